// The DOS file services by handle, carried out on host files. DOS names are
// mapped to host paths here (drives through DOSDRIVE_X, components matched
// without regard to case), DOS handles 5 to 19 stand for host descriptors,
// and every host errno becomes a DOS error code in dos_error_from_errno.
// The host is reached only through the DosFileBackend in force: the real
// one below (POSIX calls), or a test double put in with dos_use_backend.
#include "platform/dos_files.h"

#include "platform/dos_fault.h"
#include "platform/host_exit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// ---- The real backend -----------------------------------------------------

int real_open(const char* host_path, int flags, int perm) {
    int fd;
    do {
        fd = ::open(host_path, flags, perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -errno;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -EISDIR;
    }
    return fd;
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
    int fd = ::open(host_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int done = ::fsync(fd) < 0 ? -errno : 0;
    ::close(fd);
    return done;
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
    real_lock, real_set_append, real_fs_magic, real_node_kind,
};

namespace {

const DosFileBackend* backend = &dos_real_backend;

// One DOS handle: the host descriptor behind it, the access it was opened
// with, and how it stands with locks and the host's append mode.
struct HandleSlot {
    int fd = -1;
    int access = DOS_OPEN_READ;
    bool append = false;    // the descriptor is in the host's append mode
    bool no_locks = false;  // its file system refused a lock: take none
    int own_locks = 0;      // locks taken through dos_file_lock and not given back
    bool waits = false;     // a FIFO, socket or device: non-blocking, its waits end at a stop signal
};
HandleSlot handles[DOS_MAX_HANDLES];

// ---- DOS names --------------------------------------------------------------

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A name DOS could not parse: empty, all blanks, or holding a NUL or
// another control character.
bool unusable_name(std::string_view name) {
    bool all_blank = true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
        if (c != ' ') all_blank = false;
    }
    return all_blank;
}

std::string join_path(const std::string& dir, std::string_view entry) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(entry);
    return out;
}

// Splits text at every "/" (and "\\" when asked), dropping empty parts.
std::vector<std::string> split_components(std::string_view text, bool backslash_too) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/' || (backslash_too && c == '\\')) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The host directory that is the root of drive letter (upper case):
// DOSDRIVE_X made absolute and without a trailing "/", or "/".
std::string drive_root(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return "/";
    char var[] = "DOSDRIVE_X";
    var[9] = letter;
    const char* value = std::getenv(var);
    if (!value || !*value) return "/";
    std::string root = value;
    if (root[0] != '/') root = join_path(dos_host_current_dir(), root);
    std::string out = "/";
    for (const std::string& part : split_components(root, false)) out = join_path(out, part);
    return out;
}

// The components of path below root, or false when path lies outside it.
bool components_below(const std::string& root, const std::string& path, std::vector<std::string>& out) {
    std::vector<std::string> r = split_components(root, false), p = split_components(path, false);
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return false;
    out.assign(p.begin() + static_cast<long>(r.size()), p.end());
    return true;
}

struct MatchSearch {
    std::string_view wanted;
    std::string found;
};

// The entry of dir equal to component without regard to case (the first
// of several in byte order), or "" when there is none.
std::string match_entry_nocase(const std::string& dir, std::string_view component) {
    MatchSearch search{component, {}};
    backend->list_dir(dir.c_str(), [](const char* entry, void* context) {
        auto* s = static_cast<MatchSearch*>(context);
        if (ascii_equal_nocase(entry, s->wanted) && (s->found.empty() || s->found > entry)) s->found = entry;
        return true;
    }, &search);
    return search.found;
}

bool host_exists(const std::string& path) {
    return backend->stat(path.c_str(), nullptr, nullptr, nullptr) == 0;
}

bool host_is_dir(const std::string& path) {
    bool is_dir = false;
    return backend->stat(path.c_str(), &is_dir, nullptr, nullptr) == 0 && is_dir;
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The DOS code for a failed call on path: a missing file whose directory
// is missing too is a missing path (3), as DOS tells them apart.
int path_error(int err, const std::string& path) {
    int code = dos_error_from_errno(err);
    if (code == DOS_FILE_NOT_FOUND && !host_is_dir(parent_of(path))) code = DOS_PATH_NOT_FOUND;
    return code;
}

// ---- The crash point and the fault point -------------------------------------

long ops_done = 0;
int last_host_errno = 0;  // dos_last_host_errno's: set by dos_error_from_errno, cleared by each call
long kill_at = -1;        // KESTRIX_KILL_AT_FILE_OP, 0 for none; -1 not read yet
int trace_fd = -2;        // KESTRIX_FILE_OP_TRACE's descriptor; -2 not opened yet

// Counts one service call, traces it, and raises SIGKILL when it is the one
// the environment names. Answers what the environment's fault point makes
// of the call (dos_fault_answer): 0 to do it, a DOS code to fail with, or
// a write's short answer.
int count_op(const char* service, std::string_view what) {
    if (kill_at < 0) {
        const char* k = std::getenv("KESTRIX_KILL_AT_FILE_OP");
        kill_at = k ? std::strtol(k, nullptr, 10) : 0;
        if (kill_at < 0) kill_at = 0;
        const char* t = std::getenv("KESTRIX_FILE_OP_TRACE");
        trace_fd = t && *t ? ::open(t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    ++ops_done;
    last_host_errno = 0;
    int fault = dos_fault_at_op(ops_done, service);
    if (trace_fd >= 0) {
        char line[176], mark[20] = "";
        if (fault) std::snprintf(mark, sizeof mark, " fault %d", fault);
        int n = std::snprintf(line, sizeof line, "%ld %s %.*s%s\n", ops_done, service,
                              static_cast<int>(std::min<std::size_t>(what.size(), 120)), what.data(), mark);
        if (n > 0) {
            ssize_t put = ::write(trace_fd, line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
            (void)put;   // a trace that can't be written is no trace
        }
    }
    if (ops_done == kill_at) ::raise(SIGKILL);
    return fault;
}

int count_op(const char* service, int handle) {
    char text[12];
    std::snprintf(text, sizeof text, "%d", handle);
    return count_op(service, text);
}

// ---- Handles -----------------------------------------------------------------

// The lowest file handle not in use, or -1 when the table is full.
int free_handle() {
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        if (handles[h].fd < 0) return h;
    return -1;
}

// The slot of an open file handle, or null for any other number.
HandleSlot* file_slot(int handle) {
    if (handle < DOS_FIRST_FILE_HANDLE || handle >= DOS_MAX_HANDLES || handles[handle].fd < 0) return nullptr;
    return &handles[handle];
}

int node_kind(const char* path, int fd);

// Puts an open descriptor in handle's slot.
void fill_slot(int handle, int fd, int flags, int access, bool waits) {
    handles[handle] = HandleSlot{};
    handles[handle].fd = fd;
    handles[handle].access = access;
    handles[handle].append = (flags & O_APPEND) != 0;
    handles[handle].waits = waits;
}

// Opens a mapped name on the host into a free handle; the handle or -code.
// The open itself never waits (a FIFO without a writer, a device without
// carrier); a regular file is then used as usual, while anything else
// stays non-blocking and its reads and writes wait in the host's poll,
// which a hang-up or stop signal ends.
int open_host(const std::string& path, int flags, int perm, int access) {
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int handle = free_handle();
    if (handle < 0) return -DOS_TOO_MANY_FILES;
    int fd = backend->open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, perm);
    if (fd < 0) return -path_error(-fd, path);
    const bool waits = node_kind(nullptr, fd) == DOS_NODE_OTHER;
    if (!waits) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fill_slot(handle, fd, flags, access, waits);
    return handle;
}

// Whether an answer of -EAGAIN from a descriptor that waits may be tried
// again: after the host's poll says it is ready; false once a stop signal
// has come (or with the descriptor broken).
bool wait_ready(const HandleSlot& slot, short events) {
    for (;;) {
        pollfd p{slot.fd, events, 0};
        int ready = host_poll_unless_stopped(&p, 1, -1);
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR && host_stop_signal() == 0) continue;
        return false;
    }
}

// ---- Locks ---------------------------------------------------------------------

long lock_refusals = 0;

bool lock_refused(int err) {
    return err != EAGAIN && err != EACCES;
}

long long monotonic_ms() {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Takes a lock on the slot's file, waiting up to DOS_LOCK_WAIT_MS while
// another holds the region: 0 when had, 1 when the file system takes no
// locks (the slot then takes none again), -EAGAIN past the wait.
int wait_for_lock(HandleSlot& slot, int kind, long long start, long long length) {
    if (slot.no_locks) return 1;
    long long deadline = 0;
    long sleep_us = 50;
    for (int tries = 0;; ++tries) {
        int done = backend->lock(slot.fd, kind, start, length);
        if (done == 0) return 0;
        if (lock_refused(-done)) {
            slot.no_locks = true;
            ++lock_refusals;
            return 1;
        }
        long long now = monotonic_ms();
        if (tries == 0) deadline = now + dos_lock_wait_ms();
        if (now >= deadline) return -(last_host_errno = EAGAIN);
        if (tries < 20) {
            ::sched_yield();
            continue;
        }
        struct timespec pause = {0, sleep_us * 1000};
        ::nanosleep(&pause, nullptr);
        sleep_us = std::min<long>(sleep_us * 2, 10000);
    }
}

void give_back_lock(HandleSlot& slot, long long start, long long length) {
    (void)backend->lock(slot.fd, DOS_UNLOCK, start, length);
}

// The lock one read or write holds on its bytes, from the descriptor's
// position: none while the handle holds locks of its own, where the file
// system takes none, or where the descriptor has no position (a device).
struct SpanLock {
    bool held = false;
    long long start = 0, length = 0;
};

// Locks the span; -5 (as a DOS answer) when another holds it past the wait.
int lock_span(HandleSlot& slot, int kind, long long length, SpanLock& span) {
    if (slot.own_locks > 0 || slot.no_locks) return 0;
    long long at = backend->seek(slot.fd, 0, SEEK_CUR);
    if (at < 0) return 0;
    int done = wait_for_lock(slot, kind, at, length);
    if (done < 0) return -DOS_ACCESS_DENIED;
    span.held = done == 0;
    span.start = at;
    span.length = length;
    return 0;
}

void unlock_span(HandleSlot& slot, const SpanLock& span) {
    if (span.held) give_back_lock(slot, span.start, span.length);
}

// ---- Find first ----------------------------------------------------------------

bool has_wildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// DOS wildcard match without regard to case: "*" any run, "?" one character.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || ascii_equal_nocase(pattern.substr(p, 1), name.substr(n, 1)))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The DOS attribute of a host entry: directory, or archive with read-only
// when the process may not write the file.
std::uint8_t host_attribute(const std::string& path, bool is_dir) {
    std::uint8_t attr = is_dir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    if (!is_dir && ::access(path.c_str(), W_OK) != 0 && errno == EACCES) attr |= DOS_ATTR_READONLY;
    return attr;
}

// The DOS packed date and time of a host time stamp, in local time, held
// to the years DOS can stamp (1980 to 2107).
void pack_dos_stamp(long long mtime, std::uint16_t* date, std::uint16_t* time) {
    std::time_t t = static_cast<std::time_t>(mtime);
    struct tm tm {};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80) {
        *date = (1 << 5) | 1;  // 1980-01-01, the first day DOS can stamp
        *time = 0;
        return;
    }
    if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
    *date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Fills found for path when its kind is one the attribute asks for.
bool fill_found(const std::string& path, std::string_view entry, std::uint8_t attribute, DosFindRecord* found) {
    bool is_dir = false;
    long long size = 0, mtime = 0;
    if (backend->stat(path.c_str(), &is_dir, &size, &mtime) < 0) return false;
    if (is_dir && !(attribute & DOS_ATTR_DIRECTORY)) return false;
    if (found) {
        found->attribute = host_attribute(path, is_dir);
        pack_dos_stamp(mtime, &found->date, &found->time);
        found->size = is_dir ? 0 : static_cast<std::uint32_t>(std::min<long long>(size, 0xFFFFFFFFLL));
        std::size_t n = std::min<std::size_t>(entry.size(), sizeof found->name - 1);
        std::memcpy(found->name, entry.data(), n);
        found->name[n] = 0;
    }
    return true;
}

struct WildSearch {
    std::string_view pattern;
    std::vector<std::string> names;
};

}  // namespace

std::string dos_drive_root(char letter) { return drive_root(letter); }

std::string dos_host_current_dir() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

const DosFileBackend* dos_backend_in_force() { return backend; }

const DosFileBackend* dos_use_backend(const DosFileBackend* next) {
    const DosFileBackend* was = backend;
    backend = next ? next : &dos_real_backend;
    return was;
}

int dos_last_host_errno() { return last_host_errno; }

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

std::string dos_host_path(std::string_view name) {
    if (unusable_name(name)) return "";

    std::string root;
    std::vector<std::string> base;  // components below root the name starts from
    std::string_view rest = name;
    if (!name.empty() && name[0] == '/') {
        root = "/";
    } else if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        root = drive_root(letter);
        rest = name.substr(2);
        bool from_root = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
        if (!from_root && letter == 'C' && !components_below(root, dos_host_current_dir(), base)) {
            base.clear();
        }
    } else if (name[0] == '\\') {
        root = drive_root('C');
    } else {
        root = drive_root('C');
        std::string cwd = dos_host_current_dir();
        if (!components_below(root, cwd, base)) {
            root = "/";
            base = split_components(cwd, false);
        }
    }

    std::vector<std::string> parts = base;
    for (const std::string& part : split_components(rest, true)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    std::string path = root;
    bool exists = true;  // whether path so far names an existing entry
    for (const std::string& part : parts) {
        std::string exact = join_path(path, part);
        if (exists && !host_exists(exact)) {
            std::string other = match_entry_nocase(path, part);
            if (!other.empty()) {
                path = join_path(path, other);
                continue;
            }
            exists = false;
        }
        path = exact;
    }
    return path;
}

int dos_file_open(std::string_view dos_name, int mode) {
    if (int fault = count_op("open", dos_name); fault > 0) return -fault;
    // Bits 4-6 choose sharing: every file is opened deny-none here, and the
    // inherit bit (7) has no meaning, since children get no DOS handles.
    int access = mode & 7;
    if (access > DOS_OPEN_READ_WRITE) return -DOS_INVALID_ACCESS;
    int flags = access == DOS_OPEN_READ ? O_RDONLY : access == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
    return open_host(dos_host_path(dos_name), flags, 0, access);
}

int dos_file_create(std::string_view dos_name, std::uint8_t attribute) {
    if (int fault = count_op("create", dos_name); fault > 0) return -fault;
    if (attribute & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return -DOS_ACCESS_DENIED;
    int perm = (attribute & DOS_ATTR_READONLY) ? 0444 : 0666;
    return open_host(dos_host_path(dos_name), O_RDWR | O_CREAT | O_TRUNC, perm, DOS_OPEN_READ_WRITE);
}

namespace {

enum : int { OWN_FILE_TRIES = 4 };   // links put back at the name between the look and the open

// What stands at path, or fd, through the backend (the real look where a
// double has none).
int node_kind(const char* path, int fd) {
    return backend->node_kind ? backend->node_kind(path, fd) : dos_real_backend.node_kind(path, fd);
}

bool a_link(int kind) { return kind == DOS_NODE_SYMLINK || kind == DOS_NODE_LINKED_FILE; }

// Removes a link at path as the work files' rule asks; 0 when the name is
// free or holds a regular file of its own, else -errno (EACCES for what
// must not be written through, or why the link could not go).
int clear_own_path(const std::string& path) {
    for (int tries = 0; tries < OWN_FILE_TRIES; ++tries) {
        int kind = node_kind(path.c_str(), -1);
        if (kind == -ENOENT || kind == DOS_NODE_FILE) return 0;
        if (kind < 0) return kind;
        if (!a_link(kind)) return kind == DOS_NODE_DIRECTORY ? -EISDIR : -EACCES;
        int removed = backend->remove(path.c_str());
        if (removed < 0 && removed != -ENOENT) return removed;
    }
    return -EACCES;
}

// Opens a work file on the host by the rule above: flags are the access
// and append bits; cut makes the file empty. The descriptor or -errno.
int open_own_fd(const std::string& path, int flags, bool cut) {
    for (int tries = 0; tries < OWN_FILE_TRIES; ++tries) {
        int cleared = clear_own_path(path);
        if (cleared < 0) return cleared;
        // O_NONBLOCK: should a FIFO be put at the name after the look,
        // the open must not wait for it; O_NOFOLLOW: nor go through a link.
        int fd = backend->open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd == -ELOOP) continue;   // a link came back at the name: clear it again
        if (fd < 0) return fd;
        int kind = node_kind(nullptr, fd);
        if (kind != DOS_NODE_FILE) {
            backend->close(fd);
            if (kind == DOS_NODE_LINKED_FILE) continue;
            return kind < 0 ? kind : -EACCES;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (cut) {
            int done = backend->truncate(fd, 0);
            if (done < 0) {
                backend->close(fd);
                return done;
            }
        }
        return fd;
    }
    return -EACCES;
}

// A work file opened into a free handle: the handle or -code.
int open_own(std::string_view dos_name, int flags, int access, bool cut) {
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int handle = free_handle();
    if (handle < 0) return -DOS_TOO_MANY_FILES;
    int fd = open_own_fd(path, flags, cut);
    if (fd < 0) return -path_error(-fd, path);
    fill_slot(handle, fd, flags, access, false);
    return handle;
}

}  // namespace

int dos_file_create_own(std::string_view dos_name) {
    if (int fault = count_op("create", dos_name); fault > 0) return -fault;
    return open_own(dos_name, O_RDWR, DOS_OPEN_READ_WRITE, true);
}

int dos_file_open_append_own(std::string_view dos_name) {
    if (int fault = count_op("append", dos_name); fault > 0) return -fault;
    int append = dos_append_mode_on() ? O_APPEND : 0;
    int handle = open_own(dos_name, O_RDWR | append, DOS_OPEN_READ_WRITE, false);
    if (handle == -DOS_ACCESS_DENIED) handle = open_own(dos_name, O_WRONLY | append, DOS_OPEN_WRITE, false);
    return handle;
}

int dos_file_clear_own(std::string_view dos_name) {
    if (int fault = count_op("delete", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int cleared = clear_own_path(path);
    return cleared < 0 ? -path_error(-cleared, path) : 0;
}

int dos_file_open_append(std::string_view dos_name) {
    if (int fault = count_op("append", dos_name); fault > 0) return -fault;
    int append = dos_append_mode_on() ? O_APPEND : 0;
    std::string path = dos_host_path(dos_name);
    int handle = open_host(path, O_RDWR | O_CREAT | append, 0666, DOS_OPEN_READ_WRITE);
    // A file the door may write but not read is appended to at its end,
    // with no end mark looked for.
    if (handle == -DOS_ACCESS_DENIED) handle = open_host(path, O_WRONLY | O_CREAT | append, 0666, DOS_OPEN_WRITE);
    return handle;
}

long dos_file_read(int handle, void* buf, std::uint16_t count) {
    if (int fault = count_op("read", handle); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    if (slot->access == DOS_OPEN_WRITE) return -DOS_ACCESS_DENIED;
    if (count == 0) return 0;
    SpanLock span;
    if (int locked = lock_span(*slot, DOS_LOCK_SHARED, count, span); locked < 0) return locked;
    long got = backend->read(slot->fd, buf, count);
    // A FIFO's writer who has nothing yet: wait for it, until a stop
    // signal, which ends the data there.
    while (got == -EAGAIN && slot->waits) got = wait_ready(*slot, POLLIN) ? backend->read(slot->fd, buf, count) : 0;
    unlock_span(*slot, span);
    return got < 0 ? -dos_error_from_errno(static_cast<int>(-got)) : got;
}

namespace {

// The checks a write or an append starts with: the slot of a handle open
// for writing, with count cut as a planted fault wants it; null, with the
// service's answer in answer, when nothing is to be written.
HandleSlot* writable_slot(int handle, std::uint16_t& count, long& answer) {
    int fault = count_op("write", handle);
    HandleSlot* slot = fault > 0 ? nullptr : file_slot(handle);
    if (fault > 0) answer = -fault;
    else if (!slot) answer = -DOS_INVALID_HANDLE;
    else if (slot->access == DOS_OPEN_READ) answer = -DOS_ACCESS_DENIED;
    else if (fault == DOS_FAULT_WRITE_NOTHING && count > 0) answer = 0;
    else {
        if (fault == DOS_FAULT_WRITE_HALF && count > 0) count = static_cast<std::uint16_t>((count + 1) / 2);
        return slot;
    }
    return nullptr;
}

}  // namespace

long dos_file_write(int handle, const void* buf, std::uint16_t count) {
    long answer = 0;
    HandleSlot* slot = writable_slot(handle, count, answer);
    if (!slot) return answer;
    SpanLock span;
    if (!slot->append) {
        // A cut reaches from the position to the end.
        if (int locked = lock_span(*slot, DOS_LOCK_EXCLUSIVE, count, span); locked < 0) return locked;
    }
    long put;
    if (count == 0) {
        long long at = backend->seek(slot->fd, 0, SEEK_CUR);
        put = at < 0 ? at : backend->truncate(slot->fd, at);
    } else {
        put = backend->write(slot->fd, buf, count);
        // A FIFO whose reader takes nothing: wait for room, until a stop
        // signal, which makes the write a short one.
        while (put == -EAGAIN && slot->waits) put = wait_ready(*slot, POLLOUT) ? backend->write(slot->fd, buf, count) : 0;
    }
    unlock_span(*slot, span);
    if (put == -ENOSPC || put == -EDQUOT) return 0;  // a full disk is a short count
    return put < 0 ? -dos_error_from_errno(static_cast<int>(-put)) : put;
}

int dos_file_lock(int handle, std::uint32_t offset, std::uint32_t length, int kind) {
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    if (kind == DOS_UNLOCK) {
        if (slot->own_locks == 0) return 0;
        give_back_lock(*slot, offset, length);
        --slot->own_locks;
        return 0;
    }
    if (kind != DOS_LOCK_SHARED && kind != DOS_LOCK_EXCLUSIVE) return -DOS_EINVAL_FUNCTION;
    int done = wait_for_lock(*slot, kind, offset, length);
    if (done < 0) return -DOS_ACCESS_DENIED;
    if (done > 0) return -DOS_EINVAL_FUNCTION;
    ++slot->own_locks;
    return 0;
}

long dos_lock_refusals() { return lock_refusals; }

int dos_lock_wait_ms() {
    const char* text = std::getenv("KESTRIX_LOCK_WAIT_MS");
    if (!text || !*text) return DOS_LOCK_WAIT_MS;
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    if (*end || ms < 0 || ms > 60000) return DOS_LOCK_WAIT_MS;
    return static_cast<int>(ms);
}

bool dos_append_mode_on() {
    const char* off = std::getenv("KESTRIX_NO_APPEND_MODE");
    return !(off && *off && std::strcmp(off, "0") != 0);
}

namespace {

constexpr std::uint8_t CTRL_Z = 0x1A;
constexpr long long MARK_BLOCK = 128;      // the text-file block the end mark is looked for in
constexpr int MARK_BLOCKS_MOST = 16;       // blocks of end marks looked through, from the end

// Where an append begins: the start of the run of Ctrl-Z that ends a file
// of size bytes, or size when it ends in none.
long long end_of_text(int fd, long long size) {
    long long p = size;
    std::uint8_t block[MARK_BLOCK];
    for (int n = 0; n < MARK_BLOCKS_MOST && p > 0; ++n) {
        long long from = (p - 1) & ~(MARK_BLOCK - 1);
        if (backend->seek(fd, from, SEEK_SET) < 0) return size;
        long got = backend->read(fd, block, static_cast<unsigned long>(p - from));
        if (got != p - from) return size;
        while (p > from && block[p - from - 1] == CTRL_Z) --p;
        if (p > from) break;   // a byte of text before the marks in this block
    }
    return p;
}

// Puts the descriptor in the append mode wanted (when it can).
void use_append_mode(HandleSlot& slot, bool on) {
    if (slot.append == on) return;
    if (backend->set_append(slot.fd, on) == 0) slot.append = on;
}

}  // namespace

long dos_file_append(int handle, const void* buf, std::uint16_t count) {
    const long want = count;
    long answer = 0;
    HandleSlot* slot = writable_slot(handle, count, answer);
    if (!slot) return answer;

    bool locked = false;
    if (slot->own_locks == 0) {
        int done = wait_for_lock(*slot, DOS_LOCK_EXCLUSIVE, 0, 0);
        if (done < 0) return -DOS_ACCESS_DENIED;
        locked = done == 0;
    }
    long put = 0;
    long long size = backend->seek(slot->fd, 0, SEEK_END);
    long long at = size;
    if (size < 0) {
        put = static_cast<long>(size);
    } else {
        if (count == 0) {
            put = 0;
        } else {
            at = end_of_text(slot->fd, size);
            bool mark = at < size;
            use_append_mode(*slot, !mark && dos_append_mode_on());
            if (slot->append || backend->seek(slot->fd, at, SEEK_SET) >= 0) {
                put = backend->write(slot->fd, buf, count);
            } else {
                put = -EIO;
            }
            if (put == -ENOSPC || put == -EDQUOT) put = 0;
            if (put > 0 && put < want) {
                // Cut back what the disk took of it; in the append mode the
                // write began where the file ended just before it.
                long long began = slot->append ? backend->seek(slot->fd, 0, SEEK_END) - put : at;
                if (began >= 0) (void)backend->truncate(slot->fd, began);
            }
        }
    }
    if (locked) give_back_lock(*slot, 0, 0);
    return put < 0 ? -dos_error_from_errno(static_cast<int>(-put)) : put;
}

long long dos_file_seek(int handle, std::int32_t offset, int method) {
    if (int fault = count_op("seek", handle); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method < DOS_SEEK_SET || method > DOS_SEEK_END) return -DOS_EINVAL_FUNCTION;
    long long at = backend->seek(slot->fd, offset, whence[method]);
    if (at == -EINVAL) return -DOS_SEEK_ERROR;  // a position before the start of the file
    return at < 0 ? -dos_error_from_errno(static_cast<int>(-at)) : at;
}

int dos_file_close(int handle) {
    int fault = count_op("close", handle);
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    int done = backend->close(slot->fd);
    slot->fd = -1;   // as on the host, a close that fails still frees the handle
    if (fault > 0) return -fault;
    return done < 0 ? -dos_error_from_errno(-done) : 0;
}

int dos_file_delete(std::string_view dos_name) {
    if (int fault = count_op("delete", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->remove(path.c_str());
    return done < 0 ? -path_error(-done, path) : 0;
}

int dos_file_rename(std::string_view from, std::string_view to) {
    if (int fault = count_op("rename", from); fault > 0) return -fault;
    std::string source = dos_host_path(from), dest = dos_host_path(to);
    if (source.empty() || dest.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->rename(source.c_str(), dest.c_str());
    if (done >= 0) return 0;
    int code = path_error(-done, source);
    if (code == DOS_FILE_NOT_FOUND && !host_is_dir(parent_of(dest))) code = DOS_PATH_NOT_FOUND;
    return -code;
}

int dos_file_replace(std::string_view from, std::string_view to) {
    if (int fault = count_op("replace", from); fault > 0) return -fault;
    std::string source = dos_host_path(from), dest = dos_host_path(to);
    if (source.empty() || dest.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->replace(source.c_str(), dest.c_str());
    if (done >= 0) return 0;
    int code = path_error(-done, source);
    if (code == DOS_FILE_NOT_FOUND && !host_is_dir(parent_of(dest))) code = DOS_PATH_NOT_FOUND;
    return -code;
}

int dos_file_commit(int handle) {
    if (int fault = count_op("commit", handle); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    int done = backend->sync(slot->fd);
    return done < 0 ? -dos_error_from_errno(-done) : 0;
}

int dos_dir_commit(std::string_view dos_name) {
    if (int fault = count_op("commit_dir", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->sync_dir(parent_of(path).c_str());
    return done < 0 ? -path_error(-done, path) : 0;
}

int dos_file_create_unnamed(std::string_view dos_name) {
    if (int fault = count_op("unnamed", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int handle = free_handle();
    if (handle < 0) return -DOS_TOO_MANY_FILES;
    int fd = backend->create_unnamed(parent_of(path).c_str(), 0666);
    if (fd == -EOPNOTSUPP || fd == -EISDIR || fd == -EINVAL) return -DOS_EINVAL_FUNCTION;
    if (fd < 0) return -path_error(-fd, path);
    fill_slot(handle, fd, 0, DOS_OPEN_READ_WRITE, false);
    return handle;
}

int dos_file_link(int handle, std::string_view dos_name) {
    if (int fault = count_op("link", dos_name); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->link(slot->fd, path.c_str());
    return done < 0 ? -path_error(-done, path) : 0;
}

int dos_find_first(std::string_view dos_name, std::uint8_t attribute, DosFindRecord* found) {
    if (int fault = count_op("find", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    if (attribute == DOS_ATTR_VOLUME) return -DOS_NO_MORE_FILES;
    std::string dir = parent_of(path);
    std::string last = path.substr(path.find_last_of('/') + 1);
    if (!host_is_dir(dir)) return -DOS_PATH_NOT_FOUND;

    if (!has_wildcards(last)) {
        if (last.empty()) last = "/";  // the host root itself
        return fill_found(path, last, attribute, found) ? 0 : -DOS_FILE_NOT_FOUND;
    }
    WildSearch search{last, {}};
    backend->list_dir(dir.c_str(), [](const char* entry, void* context) {
        auto* s = static_cast<WildSearch*>(context);
        if (wildcard_match(s->pattern, entry)) s->names.push_back(entry);
        return true;
    }, &search);
    std::sort(search.names.begin(), search.names.end());
    for (const std::string& entry : search.names)
        if (fill_found(join_path(dir, entry), entry, attribute, found)) return 0;
    return -DOS_NO_MORE_FILES;
}

int dos_open_handles() {
    int n = 0;
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        if (handles[h].fd >= 0) ++n;
    return n;
}

long dos_file_ops() { return ops_done; }

DosFileSystem dos_file_system_of_magic(long long magic) {
    switch (static_cast<unsigned long long>(magic)) {
    case 0x6969: return DOS_FS_NFS;            // NFS
    case 0x517B: return DOS_FS_SMB;            // SMB
    case 0xFE534D42: return DOS_FS_SMB;        // SMB2
    case 0xFF534D42: return DOS_FS_CIFS;       // CIFS
    case 0x65735546: return DOS_FS_FUSE;       // FUSE
    default: return DOS_FS_LOCAL;
    }
}

DosFileSystem dos_file_system(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return DOS_FS_LOCAL;
    long long magic = backend->fs_magic(path.c_str());
    if (magic < 0) magic = backend->fs_magic(parent_of(path).c_str());
    return magic < 0 ? DOS_FS_LOCAL : dos_file_system_of_magic(magic);
}

const char* dos_file_system_name(DosFileSystem kind) {
    switch (kind) {
    case DOS_FS_NFS: return "NFS";
    case DOS_FS_SMB: return "SMB";
    case DOS_FS_CIFS: return "CIFS";
    case DOS_FS_FUSE: return "FUSE";
    default: return "local";
    }
}
