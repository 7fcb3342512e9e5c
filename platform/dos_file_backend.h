// The host side of the DOS file services, as a record of function pointers:
// the real host files behind it, or a test double (the fault-injecting one
// of dos_fault.h) put in its place. Stands in for the disk under DOS.
// Calls the host's file system only.
#pragma once

#include "platform/dos_errors.h"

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
    // Reads at an offset without moving the descriptor's position. A
    // double may leave it null (the services then seek and read through
    // its own entries); one that replaces read must replace or clear it.
    long (*read_at)(int fd, void* buf, unsigned long n, long long offset);
};

// The real host files.
extern const DosFileBackend dos_real_backend;

// Puts a backend behind the services (nullptr restores the real one) and
// returns the one that was in force.
const DosFileBackend* dos_use_backend(const DosFileBackend* backend);
// The backend behind the services now.
const DosFileBackend* dos_backend_in_force();

// For the file services' own files.
namespace dos_files_detail {
// The backend in force.
extern const DosFileBackend* backend;
// What stands at path, or fd, through the backend (the real look where a
// double has none).
int node_kind(const char* path, int fd);
}  // namespace dos_files_detail
