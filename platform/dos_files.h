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
    DOS_NO_MORE_FILES = 18,
    DOS_WRITE_FAULT = 29,
    DOS_READ_FAULT = 30,
    DOS_DISK_FULL = 39,  // reported by the fault double; real DOS shows a full disk as a short count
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

// The host side of the file services. Every entry answers >= 0 or -errno.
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
};

// The real host files.
extern const DosFileBackend dos_real_backend;

// Puts a backend behind the services (nullptr restores the real one) and
// returns the one that was in force.
const DosFileBackend* dos_use_backend(const DosFileBackend* backend);

// Maps errno to the DOS error code the system expects.
int dos_error_from_errno(int err);

// Maps a DOS name to a host path: drive letters through DOSDRIVE_X, "\"
// to "/", each component matched exactly, then without regard to case.
// A name with a NUL or control character, or an empty name, gives "".
std::string dos_host_path(const char* dos_name);

int dos_file_open(const char* dos_name, int mode);          // 3Dh: handle or -code
int dos_file_create(const char* dos_name, std::uint8_t attribute);  // 3Ch: handle or -code
long dos_file_read(int handle, void* buf, std::uint16_t count);      // 3Fh: bytes or -code
long dos_file_write(int handle, const void* buf, std::uint16_t count); // 40h: bytes or -code; 0 bytes truncates
long long dos_file_seek(int handle, std::int32_t offset, int method); // 42h: new position or -code
int dos_file_close(int handle);                                 // 3Eh: 0 or -code
int dos_file_delete(const char* dos_name);                      // 41h: 0 or -code
int dos_file_rename(const char* from, const char* to);          // 56h: 0 or -code
int dos_find_first(const char* dos_name, std::uint8_t attribute, DosFindRecord* found); // 4Eh: 0 or -code
int dos_open_handles();                                         // handles in use (tests)

// Handles 0 to 4 are DOS's standard devices; files get 5 and up, up to
// DOS_MAX_HANDLES - 1.
enum : int { DOS_FIRST_FILE_HANDLE = 5, DOS_MAX_HANDLES = 20 };
