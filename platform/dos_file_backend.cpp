// The host side of the DOS file services: the real backend, one POSIX call
// (or a few) for each entry of the DosFileBackend record, and the choice of
// the backend in force, which a test may replace with a double. Stands in
// for the disk under DOS. Calls the host's file system only.
#include "platform/dos_file_backend.h"

#include "platform/file_locks.h"
#include "platform/host_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// ---- The real backend -----------------------------------------------------

int real_open(const char* host_path, int flags, int perm) {
    HostFd fd;
    do {
        fd.reset(::open(host_path, flags, perm));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return -errno;
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return -EISDIR;
    return fd.release();
}

int real_close(int fd) {
    // After EINTR the descriptor is gone on Linux, so it counts as closed.
    if (::close(fd) < 0 && errno != EINTR) return -errno;
    return 0;
}

long real_read(int fd, void* buf, unsigned long n) {
    ssize_t got;
    do {
        got = ::read(fd, buf, n);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : static_cast<long>(got);
}

// Writes the whole buffer unless the host stops; a partial count is the
// answer when it stops after some bytes.
long real_write(int fd, const void* buf, unsigned long n) {
    const char* p = static_cast<const char*>(buf);
    unsigned long done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, p + done, n - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;
            return -errno;
        }
        if (put == 0) break;
        done += static_cast<unsigned long>(put);
    }
    return static_cast<long>(done);
}

long real_read_at(int fd, void* buf, unsigned long n, long long offset) {
    ssize_t got;
    do {
        got = ::pread(fd, buf, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : static_cast<long>(got);
}

long long real_seek(int fd, long long offset, int whence) {
    off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    return at < 0 ? -errno : static_cast<long long>(at);
}

int real_truncate(int fd, long long length) {
    return ::ftruncate(fd, static_cast<off_t>(length)) < 0 ? -errno : 0;
}

int real_remove(const char* host_path) {
    return ::unlink(host_path) < 0 ? -errno : 0;
}

int real_rename(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -errno;
    // A file system without the no-replace flag: look first.
    struct stat st;
    if (::lstat(to, &st) == 0) return -EEXIST;
    return ::rename(from, to) < 0 ? -errno : 0;
}

int real_replace(const char* from, const char* to) {
    return ::rename(from, to) < 0 ? -errno : 0;
}

int real_sync(int fd) {
    return ::fsync(fd) < 0 ? -errno : 0;
}

int real_sync_dir(const char* host_dir) {
    HostFd fd(::open(host_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return -errno;
    return ::fsync(fd.get()) < 0 ? -errno : 0;
}

int real_create_unnamed(const char* host_dir, int perm) {
    int fd;
    do {
        fd = ::open(host_dir, O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, perm);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

// Names the file by its entry in /proc, which any process may do; where
// /proc is missing, by the descriptor itself, which takes a privilege.
int real_link(int fd, const char* to) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    int err = errno;
    if (err != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return -err;
    return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) < 0 ? -errno : 0;
}

int real_stat(const char* host_path, bool* is_dir, long long* size, long long* mtime) {
    struct stat st;
    if (::stat(host_path, &st) < 0) return -errno;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode);
    if (size) *size = static_cast<long long>(st.st_size);
    if (mtime) *mtime = static_cast<long long>(st.st_mtime);
    return 0;
}

int real_list_dir(const char* host_dir, bool (*each)(const char* entry, void* context), void* context) {
    DIR* dir = ::opendir(host_dir);
    if (!dir) return -errno;
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!each(e->d_name, context)) break;
    }
    ::closedir(dir);
    return 0;
}

// One try at an open-file-description lock (F_OFD_SETLK, never the
// waiting form): these locks belong to the descriptor, not the process,
// so two handles of one process exclude each other too, and closing any
// other descriptor of the file does not drop them.
int real_lock(int fd, int kind, long long start, long long length) {
    struct flock fl {};
    fl.l_type = kind == DOS_LOCK_SHARED ? F_RDLCK : kind == DOS_LOCK_EXCLUSIVE ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    int done;
    do {
        done = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (done < 0 && errno == EINTR);
    return done < 0 ? -errno : 0;
}

int real_set_append(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    int want = on ? flags | O_APPEND : flags & ~O_APPEND;
    if (want == flags) return 0;
    return ::fcntl(fd, F_SETFL, want) < 0 ? -errno : 0;
}

// What stands at the path (not following a link there) or what fd is.
int real_node_kind(const char* host_path, int fd) {
    struct stat st;
    if ((fd >= 0 ? ::fstat(fd, &st) : ::lstat(host_path, &st)) < 0) return -errno;
    if (S_ISLNK(st.st_mode)) return DOS_NODE_SYMLINK;
    if (S_ISDIR(st.st_mode)) return DOS_NODE_DIRECTORY;
    if (!S_ISREG(st.st_mode)) return DOS_NODE_OTHER;
    return st.st_nlink > 1 ? DOS_NODE_LINKED_FILE : DOS_NODE_FILE;
}

long long real_fs_magic(const char* host_path) {
    struct statfs fs;
    if (::statfs(host_path, &fs) < 0) return -errno;
    return static_cast<long long>(static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL);
}

}  // namespace

const DosFileBackend dos_real_backend = {
    "host", real_open, real_close, real_read, real_write, real_seek,
    real_truncate, real_remove, real_rename, real_stat, real_list_dir,
    real_replace, real_sync, real_sync_dir, real_create_unnamed, real_link,
    real_lock, real_set_append, real_fs_magic, real_node_kind, real_read_at,
};

namespace dos_files_detail {

const DosFileBackend* backend = &dos_real_backend;

// What stands at path, or fd, through the backend (the real look where a
// double has none).
int node_kind(const char* path, int fd) {
    return backend->node_kind ? backend->node_kind(path, fd) : dos_real_backend.node_kind(path, fd);
}

}  // namespace dos_files_detail

using namespace dos_files_detail;

const DosFileBackend* dos_backend_in_force() { return backend; }

const DosFileBackend* dos_use_backend(const DosFileBackend* next) {
    const DosFileBackend* was = backend;
    backend = next ? next : &dos_real_backend;
    return was;
}
