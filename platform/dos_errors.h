// The DOS error codes the file services answer with (the numbers of DOS's
// extended errors), and the one place where a host errno becomes one. Every
// file service answers a value >= 0 on success or minus one of these on
// failure (-2 file not found, -3 path not found, -4 too many open files,
// -5 access denied, ...). Calls nothing.
#pragma once

// DOS error codes the system names.
enum : int {
    DOS_OK = 0,
    DOS_EINVAL_FUNCTION = 1,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_FILES = 4,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_HANDLE = 6,
    DOS_NO_MEMORY = 8,
    DOS_INVALID_ACCESS = 12,
    DOS_NOT_SAME_DEVICE = 17,
    DOS_NO_MORE_FILES = 18,
    DOS_SEEK_ERROR = 25,
    DOS_WRITE_FAULT = 29,
    DOS_READ_FAULT = 30,
    DOS_GENERAL_FAILURE = 31,
    DOS_DISK_FULL = 39,  // a full disk on create; on write it shows as a short count instead
};

// A backend's answer of -(DOS_ERRNO_DOS_CODE + c) hands DOS code c through
// as it stands (the fault double does).
enum : int { DOS_ERRNO_DOS_CODE = 0x10000 };

// Maps errno (or a backend's -answer negated) to the DOS error code the
// system expects: ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE
// 4; EACCES, EPERM, EISDIR, EROFS, ETXTBSY, EBUSY, EAGAIN (a lock), EEXIST,
// ENOTEMPTY 5; EBADF 6; ENOMEM 8; EXDEV 17; EIO 31; ENOSPC, EDQUOT 39;
// any other errno its own number.
int dos_error_from_errno(int err);
// The host's errno behind the DOS code of the last file service call that
// failed (EROFS, EACCES, EAGAIN for a lock held past the wait, ENOENT ...),
// for diagnostics; 0 when that code came from no host error. Read it right
// after the failed call: each file service call sets it afresh.
int dos_last_host_errno();
// Sets what dos_last_host_errno answers: 0 as each service call starts,
// or the errno of a failure that does not pass through dos_error_from_errno.
void dos_set_last_host_errno(int err);
