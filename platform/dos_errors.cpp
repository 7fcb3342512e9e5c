// The one place where a host errno becomes a DOS error code, the code DOS's
// file services (interrupt 21h) answer with. Calls nothing.
#include "platform/dos_errors.h"

#include <cerrno>

namespace {
int last_host_errno = 0;  // set by dos_error_from_errno, cleared at each service call
}

int dos_last_host_errno() { return last_host_errno; }

void dos_set_last_host_errno(int err) { last_host_errno = err; }

int dos_error_from_errno(int err) {
    last_host_errno = err >= DOS_ERRNO_DOS_CODE ? 0 : err;
    if (err >= DOS_ERRNO_DOS_CODE) return err - DOS_ERRNO_DOS_CODE;
    switch (err) {
    case 0: return DOS_OK;
    case ENOENT: return DOS_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DOS_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_TOO_MANY_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EEXIST:
    case ENOTEMPTY: return DOS_ACCESS_DENIED;
    case EBADF: return DOS_INVALID_HANDLE;
    case ENOMEM: return DOS_NO_MEMORY;
    case EXDEV: return DOS_NOT_SAME_DEVICE;
    case EIO: return DOS_GENERAL_FAILURE;
    case ENOSPC:
    case EDQUOT: return DOS_DISK_FULL;
    default: return err;
    }
}
