// The prepared places of a fatal signal's report, and the plain writes
// that put it there. Calls the host's file services, the local console's
// descriptor and the standard-error copy's permission.
#include "platform/fault_report.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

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

bool fault_report_append(int which, const char* bytes, std::size_t count) {
    const char* path = fault_report_file(which);
    if (*path == '\0') return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    const bool whole = write_all(fd, bytes, count);
    close(fd);
    return whole;
}

void fault_report_show(const char* text, std::size_t count) {
    int fd = local_console_fd_out();
    if (fd < 0 && standard_error_takes_copy()) fd = STDERR_FILENO;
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
