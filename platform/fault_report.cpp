// The prepared places of a fatal signal's report, and the plain writes
// that put it there. Calls the host's file services, the local console's
// descriptor and the standard-error copy's permission.
#include "platform/fault_report.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/host_fd.h"
#include "platform/local_console.h"
#include "platform/standard_error.h"

namespace {

struct PreparedPath {
    char path[2][FAULT_PATH_MAX] = {};
    volatile sig_atomic_t current = -1;   // the buffer in use, -1 none
};

PreparedPath files[FAULT_REPORT_FILES];

// Writes all of bytes to fd, as far as the host takes them.
bool write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Where an append begins in the open file: before the run of Ctrl-Z marks
// that ends its last block, else at its end; -1 when it cannot be told.
off_t end_of_text(int fd) {
    constexpr off_t BLOCK = 128;
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0) return size;
    const off_t from = size > BLOCK ? size - BLOCK : 0;
    char tail[BLOCK];
    if (lseek(fd, from, SEEK_SET) != from) return -1;
    const ssize_t got = read(fd, tail, static_cast<std::size_t>(size - from));
    if (got != size - from) return -1;
    off_t at = size;
    while (at > from && tail[at - from - 1] == '\x1a') --at;
    return at;
}

}  // namespace

void fault_report_set_file(int which, const char* host_path) {
    if (which < 0 || which >= FAULT_REPORT_FILES) return;
    PreparedPath& p = files[which];
    const std::size_t length = host_path ? std::strlen(host_path) : 0;
    if (length == 0 || length >= FAULT_PATH_MAX) {
        p.current = -1;
        return;
    }
    const int next = p.current == 0 ? 1 : 0;
    std::memcpy(p.path[next], host_path, length + 1);
    p.current = next;
}

const char* fault_report_file(int which) {
    if (which < 0 || which >= FAULT_REPORT_FILES) return "";
    const int current = files[which].current;
    return current < 0 ? "" : files[which].path[current];
}

// Opens the door's own error log for the report, never through a link at
// its name: a symbolic link there is removed and a fresh file made, and
// what cannot be told from its end (a FIFO, a socket, a terminal) is left
// alone (-1). With the handler's plain calls only, which look at no file
// but this one: a file with other names besides is not told apart here,
// as dos_file_open_append_own tells it at every other write of the log.
int open_own_log(const char* path) {
    constexpr int TRIES = 4;
    const int own = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int tries = 0; tries < TRIES; ++tries) {
        HostFd fd(open(path, O_RDWR | own, 0666));
        // A log the door may write but not read gets the report at its end.
        if (!fd.valid() && errno == EACCES) fd.reset(open(path, O_WRONLY | O_APPEND | own, 0666));
        if (!fd.valid() && errno == ELOOP) {
            unlink(path);
            continue;
        }
        if (!fd.valid()) return -1;
        if (lseek(fd.get(), 0, SEEK_END) < 0) return -1;
        return fd.release();
    }
    return -1;
}

bool fault_report_append(int which, const char* bytes, std::size_t count) {
    const char* path = fault_report_file(which);
    if (*path == '\0') return false;
    HostFd log;
    if (which == FAULT_ERROR_LOG) {
        log.reset(open_own_log(path));
    } else {
        log.reset(open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
        // A log the door may write but not read gets the report at its end.
        if (!log.valid() && errno == EACCES) log.reset(open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
    }
    if (!log.valid()) return false;
    const int fd = log.get();
    // As the DOS layer appends: under an exclusive lock of the whole file,
    // over the Ctrl-Z marks that end a DOS text file. One try only, never a
    // wait: with the lock held elsewhere the report goes at the end in the
    // host's append mode, one write, whole.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    off_t at = -1;
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0) at = end_of_text(fd);
    if (at < 0 || lseek(fd, at, SEEK_SET) != at) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_APPEND) < 0) return false;
    }
    return write_all(fd, bytes, count);
}

void fault_report_show(const char* text, std::size_t count) {
    int fd = local_console_fd_out();
    if (fd < 0 && standard_error_takes_copy()) fd = STDERR_FILENO;
    if (fd < 0 && standard_error_to_system_log()) {
        standard_error_log_lines(text, count);
        return;
    }
    if (fd < 0) return;
    // The terminal has its own settings back by now: a line ends as a program's would, in LF.
    char plain[256];
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] == '\r') continue;
        plain[n++] = text[i];
        if (n == sizeof plain) {
            write_all(fd, plain, n);
            n = 0;
        }
    }
    write_all(fd, plain, n);
}
