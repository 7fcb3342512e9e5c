// The DOS file services (interrupt 21h, functions 3Ch-42h, 41h, 4Eh, 56h)
// as the platform offers them: DOS names, DOS handles and DOS error codes,
// carried out on host paths. Every call answers a value >= 0 on success or
// minus the DOS error code on failure (-2 file not found, -3 path not
// found, -4 too many open files, -5 access denied, ...). Host errno values
// become DOS codes in one place, dos_error_from_errno. The host calls go
// through a DosFileBackend, a record of function pointers, so that tests
// can put the fault-injecting double behind the same services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Open access modes (low bits of AL for function 3Dh) and sharing bits.
enum : int {
    DOS_OPEN_READ = 0,
    DOS_OPEN_WRITE = 1,
    DOS_OPEN_READ_WRITE = 2,
    DOS_SHARE_DENY_NONE = 0x40,
};

// Seek methods (AL for function 42h).
enum : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// File attributes (find first, create).
enum : std::uint8_t {
    DOS_ATTR_READONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};

// What find first leaves in the DTA, the fields the system reads.
struct DosFindRecord {
    std::uint8_t attribute;
    std::uint16_t time;     // DOS packed time
    std::uint16_t date;     // DOS packed date
    std::uint32_t size;
    char name[13];          // 8.3 name as found, NUL-terminated (cut to 12)
};

// The host side of the file services. Every entry answers >= 0 or -errno;
// a backend may also answer -(DOS_ERRNO_DOS_CODE + c) to hand DOS code c
// through as it stands (the fault double does). open takes host O_ flags
// (O_CREAT in them makes it a create) and must refuse a directory with
// EISDIR; rename must not replace an existing destination (EEXIST);
// replace renames over an existing destination in one step; sync flushes
// a descriptor's data to the disk and sync_dir a directory's entries;
// list_dir calls each with every entry but "." and "..", until it answers
// false; create_unnamed makes a file with no name in a directory, open for
// reading and writing, and answers -EOPNOTSUPP, -EISDIR or -EINVAL where
// the file system has no such files; link gives such a file a name, and
// must not replace an existing one (EEXIST). lock makes one try at an
// open-file-description lock (kind as dos_file_lock's; a length of 0 runs
// to any end) and answers -EAGAIN or -EACCES while another description
// holds a lock in the way, -ENOLCK, -EINVAL or -EOPNOTSUPP where the file
// system takes no locks; set_append turns the host's append mode on or
// off for the descriptor; fs_magic answers the statfs type number of the
// file system holding a path; node_kind (which a double may leave null,
// for the real one) tells what stands at a path without following a link
// at it (fd < 0), or what a descriptor is (fd >= 0), as DosNodeKind.
enum : int { DOS_ERRNO_DOS_CODE = 0x10000 };
enum DosNodeKind : int {
    DOS_NODE_FILE = 1,          // a regular file with no other name
    DOS_NODE_LINKED_FILE = 2,   // a regular file that has other names (hard links)
    DOS_NODE_SYMLINK = 3,
    DOS_NODE_DIRECTORY = 4,
    DOS_NODE_OTHER = 5,         // a FIFO, a socket, a device
};
struct DosFileBackend {
    const char* name;
    int (*open)(const char* host_path, int flags, int perm);
    int (*close)(int fd);
    long (*read)(int fd, void* buf, unsigned long n);
    long (*write)(int fd, const void* buf, unsigned long n);
    long long (*seek)(int fd, long long offset, int whence);
    int (*truncate)(int fd, long long length);
    int (*remove)(const char* host_path);
    int (*rename)(const char* from, const char* to);
    int (*stat)(const char* host_path, bool* is_dir, long long* size, long long* mtime);
    int (*list_dir)(const char* host_dir, bool (*each)(const char* entry, void* context), void* context);
    int (*replace)(const char* from, const char* to);
    int (*sync)(int fd);
    int (*sync_dir)(const char* host_dir);
    int (*create_unnamed)(const char* host_dir, int perm);
    int (*link)(int fd, const char* to);
    int (*lock)(int fd, int kind, long long start, long long length);
    int (*set_append)(int fd, bool on);
    long long (*fs_magic)(const char* host_path);
    int (*node_kind)(const char* host_path, int fd);
};

// The real host files.
extern const DosFileBackend dos_real_backend;

// Puts a backend behind the services (nullptr restores the real one) and
// returns the one that was in force.
const DosFileBackend* dos_use_backend(const DosFileBackend* backend);
// The backend behind the services now.
const DosFileBackend* dos_backend_in_force();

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

// Maps a DOS name to a host path. "X:" is the directory in DOSDRIVE_X, or
// "/" when that is unset; a leading "\" is the root of drive C; a leading
// "/" is a host path; any other name is relative to the current directory
// (drive C being the current drive; "X:NAME" on another drive starts at its
// root). "\" becomes "/"; "." and ".." are resolved as DOS would, ".."
// never leaving the drive's root; each component is matched exactly, then
// without regard to case; components that do not exist stay as written.
// A name with a NUL or control character, or an empty or blank name,
// gives "", which the services answer with code 3 (path not found), as
// DOS answers a name it cannot parse.
std::string dos_host_path(std::string_view dos_name);
// The host directory behind a drive letter: DOSDRIVE_X made absolute, or "/".
std::string dos_drive_root(char letter);
// The host path of the current directory, "" when the host cannot tell it.
std::string dos_host_current_dir();

int dos_file_open(std::string_view dos_name, int mode);          // 3Dh: handle or -code
int dos_file_create(std::string_view dos_name, std::uint8_t attribute);  // 3Ch: handle or -code
// Opens for reading and writing (for writing only when reading is denied),
// creating the file when missing, for dos_file_append (in the host's
// append mode unless the test setting below turns it off): handle or -code.
int dos_file_open_append(std::string_view dos_name);
long dos_file_read(int handle, void* buf, std::uint16_t count);      // 3Fh: bytes or -code
// 40h: bytes or -code; 0 bytes truncates at the position; a full disk shows
// as a short count, as on DOS.
long dos_file_write(int handle, const void* buf, std::uint16_t count);
long long dos_file_seek(int handle, std::int32_t offset, int method); // 42h: new position or -code
int dos_file_close(int handle);                                 // 3Eh: 0 or -code
int dos_file_delete(std::string_view dos_name);                 // 41h: 0 or -code
int dos_file_rename(std::string_view from, std::string_view to); // 56h: 0 or -code; 5 when the destination exists
// Renames over the destination in one step, as the host's rename does, so
// that a file put in place this way is at every instant either the old
// one or the new one: 0 or -code.
int dos_file_replace(std::string_view from, std::string_view to);
// 68h, commit file: the handle's data flushed to the disk; 0 or -code.
int dos_file_commit(int handle);
// Flushes the entries of the directory that holds the named file (so that
// a rename into it survives a crash); 0 or -code.
int dos_dir_commit(std::string_view dos_name);
// Creates a file with no name yet in the directory that would hold the
// named file, open for reading and writing: until dos_file_link names it,
// nobody else sees it, and it vanishes with its handle or with a killed
// process. Handle or -code; code 1 (invalid function) where the host's
// file system cannot hold unnamed files.
int dos_file_create_unnamed(std::string_view dos_name);
// Gives the unnamed file open on handle its name, whole as it is at that
// instant: 0 or -code; 5 when the name exists.
int dos_file_link(int handle, std::string_view dos_name);
// The door's own work files (its listing, its archive, its capture file
// and its error log) are made where other local users may be able to put
// things at their names first, so they are never reached through a link:
// a symbolic link at the name, or a file that has other names besides,
// is removed (never what it leads to) and a fresh file of the door's own
// made in its place; anything else at the name that is not a regular file
// (a directory, a FIFO, a device) is refused with code 5 and left alone,
// never opened.
// Creates (or cuts to nothing) a work file, open for reading and writing:
// handle or -code.
int dos_file_create_own(std::string_view dos_name);
// Opens a work file for appending as dos_file_open_append does, creating
// it when missing: handle or -code.
int dos_file_open_append_own(std::string_view dos_name);
// Clears the name for a work file that a program will write: removes a
// link at it as above. 0 when the name is free or holds a regular file of
// its own; -5 when something else stands there.
int dos_file_clear_own(std::string_view dos_name);
// 4Eh: 0 or -code (2 no such file, 3 no such directory, 18 nothing matches
// the wildcards "*" and "?" of the last component). Directories are found
// only when the attribute asks for 10h; an attribute of 08h alone asks for
// the volume label, which the host has none of.
int dos_find_first(std::string_view dos_name, std::uint8_t attribute, DosFindRecord* found);
int dos_open_handles();                                         // handles in use (tests)

// The crash point for tests of what a killed door leaves behind: with
// KESTRIX_KILL_AT_FILE_OP=N in the environment, the Nth call of the file
// services above (every open, create, read, write, seek, close, delete,
// rename, replace, commit, unnamed create, link and find first counts one;
// an append counts as a write; locks do not count) raises SIGKILL before
// it does anything. With KESTRIX_FILE_OP_TRACE=path, each call appends a
// line "N service name-or-handle" to that host file, so that the last line
// holds the run's count of calls; a call that the fault point fails (see
// KESTRIX_FAIL_AT_FILE_OP in dos_fault.h) ends its line in " fault C",
// the answer it was given.
// File service calls made so far in this process.
long dos_file_ops();

// ---- Locks -------------------------------------------------------------------
//
// DOS's SHARE refuses a read or write of a region another program has
// locked (function 5Ch). Here the locks are the host's open-file-
// description locks, which other processes, other doors and the BBS see
// on a local disk and over a network file system, and which go with the
// descriptor: a process that dies holding one frees it. The services take
// them as SHARE checks them:
//   - every read holds a shared lock on the bytes it reads, for the time
//     of the read, and every write in place an exclusive lock on the bytes
//     it writes (a write of 0 bytes, which cuts the file, from there to the
//     end), so that no reader ever sees a record half written;
//   - dos_file_append holds an exclusive lock on the whole file around
//     finding the end and the one write;
//   - dos_file_lock takes and gives back a lock of the caller's own; while
//     a handle holds one, its reads and writes take none of their own.
// A lock another process holds is waited for up to dos_lock_wait_ms (one
// non-blocking try after another, the first ones with a yield between,
// then with sleeps that grow to 10 ms: no timer, no signal), then the call
// answers 5 (access denied), as a locked region reads on DOS. A file
// system that refuses locks (ENOLCK, EINVAL, EOPNOTSUPP) is used without
// them: the handle takes no more, the call goes on, and dos_lock_refusals
// counts it. Locks are not counted as file service calls (see below).
enum DosLockKind : int { DOS_UNLOCK = 0, DOS_LOCK_SHARED = 1, DOS_LOCK_EXCLUSIVE = 2 };
enum : int { DOS_LOCK_WAIT_MS = 500 };
// The wait in force: DOS_LOCK_WAIT_MS, or KESTRIX_LOCK_WAIT_MS (tests; 0 to
// 60000 ms) when set.
int dos_lock_wait_ms();
// Takes (or, with DOS_UNLOCK, gives back) a lock on length bytes from
// offset (a length of 0: from offset to any end): 0, -5 when another holds
// the region past the wait, -1 (invalid function) where the file system
// takes no locks, -6 for a handle not open.
int dos_file_lock(int handle, std::uint32_t offset, std::uint32_t length, int kind);
// How many times a file system has refused a lock since the start.
long dos_lock_refusals();
// Appends count bytes as one piece, as DOS text files are appended: under
// an exclusive lock on the whole file, at the start of the run of Ctrl-Z
// (1Ah) end marks that ends the file when there is one, overwriting it,
// else at the end, in the host's append mode as well, so that a writer
// who takes no lock cannot land in the middle of it. A write the disk
// takes only part of is taken back before the lock is given up (the file
// is cut where the write began) and answered as its short count, so the
// file keeps whole pieces. Bytes or -code; 5 when the file stays locked
// past the wait. Counts as one write among the file service calls.
long dos_file_append(int handle, const void* buf, std::uint16_t count);
// KESTRIX_NO_APPEND_MODE=1 (tests) makes appends use no host append mode,
// as a network file system without atomic appends behaves: only the lock
// keeps them whole.
bool dos_append_mode_on();

// ---- File systems ----------------------------------------------------------

// The kinds of file system the diagnostics name: boards shared between
// machines live on the network ones.
enum DosFileSystem : int { DOS_FS_LOCAL, DOS_FS_NFS, DOS_FS_SMB, DOS_FS_CIFS, DOS_FS_FUSE };
// The kind behind a statfs type number.
DosFileSystem dos_file_system_of_magic(long long magic);
// The file system holding the named file, or its directory when the file
// does not exist; local when the host cannot tell.
DosFileSystem dos_file_system(std::string_view dos_name);
// "NFS", "SMB", "CIFS", "FUSE" or "local".
const char* dos_file_system_name(DosFileSystem kind);

// Handles 0 to 4 are DOS's standard devices, which the system reaches
// through the local screen instead: the services answer 6 for them. Files
// get 5 and up, up to DOS_MAX_HANDLES - 1; a full table answers 4.
enum : int { DOS_FIRST_FILE_HANDLE = 5, DOS_MAX_HANDLES = 20 };
