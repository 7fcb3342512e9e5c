// The headless copy of the console's standard-output lines on the door's
// standard error: the check that standard error is not the caller's line,
// and the conversion to plain text. Where standard error is the line, the
// copy goes to the system log instead, one datagram a line on its local
// socket, connected at the check so that a fault's handler only sends.
// Calls the host's descriptor and socket services, the line's identity,
// the local console and the CP437 table.
#include "platform/standard_error.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/host_fd.h"
#include "platform/line_identity.h"
#include "platform/local_console.h"

namespace {

volatile sig_atomic_t takes_copy = 0;
volatile sig_atomic_t log_fd = -1;   // the system log's socket, when the copy goes there

// The system log's local socket; KESTRIX_SYSLOG_SOCKET names another (tests).
constexpr const char* SYSTEM_LOG_SOCKET = "/dev/log";
// A line's priority and tag: facility daemon, severity notice.
constexpr const char* SYSTEM_LOG_PRIORITY = "<29>";
constexpr std::size_t SYSTEM_LOG_LINE_MAX = 480;

// The line gathered so far for the system log (the main line's copy only).
char log_line[SYSTEM_LOG_LINE_MAX];
std::size_t log_line_length = 0;

// Where an ANSI sequence cut between two writes stands.
enum class Escape { none, started, control };
Escape escape = Escape::none;

void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Connects a datagram socket to the system log; -1 when there is none.
int open_system_log() {
    const char* path = std::getenv("KESTRIX_SYSLOG_SOCKET");
    if (path == nullptr || *path == '\0') path = SYSTEM_LOG_SOCKET;
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path);
    HostFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return -1;
    if (connect(fd.get(), reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd.release();
}

// Closes the system log's socket, taken out of use first so that a
// signal's report never sends on a closed descriptor.
void close_system_log() {
    const int fd = log_fd;
    if (fd < 0) return;
    log_fd = -1;
    close(fd);
}

// Sends one line, without its end, to the system log as "kestrix[PID]: text"
// (async-signal-safe: std::to_chars neither allocates nor locks). Blank
// lines are not sent.
void send_log_line(const char* text, std::size_t count) {
    const int fd = log_fd;
    if (fd < 0) return;
    while (count > 0 && (text[count - 1] == '\r' || text[count - 1] == ' ')) --count;
    std::size_t first = 0;
    while (first < count && text[first] == ' ') ++first;
    if (first == count) return;
    char message[SYSTEM_LOG_LINE_MAX + 64];
    std::size_t at = 0;
    for (const char* p = SYSTEM_LOG_PRIORITY; *p; ++p) message[at++] = *p;
    for (const char* p = "kestrix["; *p; ++p) message[at++] = *p;
    char pid[12];
    const char* pid_end = std::to_chars(pid, pid + sizeof pid, getpid()).ptr;
    for (const char* p = pid; p < pid_end; ++p) message[at++] = *p;
    message[at++] = ']';
    message[at++] = ':';
    message[at++] = ' ';
    for (std::size_t i = first; i < count && at < sizeof message; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x20) message[at++] = text[i];
    while (send(fd, message, at, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

// Gathers plain text into lines for the system log, sending each whole one.
void log_plain(const std::string& plain) {
    for (char c : plain) {
        if (c == '\n') {
            send_log_line(log_line, log_line_length);
            log_line_length = 0;
        } else if (log_line_length < sizeof log_line) {
            log_line[log_line_length++] = c;
        }
    }
}

}  // namespace

void standard_error_check_line(const char* comdev, int com_port) {
    struct stat target {};
    const bool open = fstat(STDERR_FILENO, &target) == 0;
    const bool line = open && descriptor_is_caller_line(STDERR_FILENO, comdev, com_port);
    takes_copy = open && !line;
    if (line && log_fd < 0) log_fd = open_system_log();
    if (!line) close_system_log();
}

bool standard_error_takes_copy() { return takes_copy != 0; }

bool standard_error_to_system_log() { return log_fd >= 0; }

void standard_error_log_lines(const char* text, std::size_t count) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= count; ++i) {
        if (i == count || text[i] == '\n') {
            send_log_line(text + start, i - start);
            start = i + 1;
        }
    }
}

void standard_error_reset() {
    takes_copy = 0;
    escape = Escape::none;
    close_system_log();
    log_line_length = 0;
}

void standard_error_copy(std::string_view text) {
    if ((!takes_copy && log_fd < 0) || local_console_fd_out() >= 0) return;
    std::string plain;
    plain.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (escape == Escape::started) {
            escape = byte == '[' ? Escape::control : Escape::none;
            continue;
        }
        if (escape == Escape::control) {
            if (byte >= 0x40 && byte <= 0x7E) escape = Escape::none;
            continue;
        }
        if (byte == 0x1B) {
            escape = Escape::started;
        } else if (byte == '\n' || byte == '\t') {
            plain += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            plain += c;
        } else if (byte >= 0x80) {
            char utf8[3];
            plain.append(utf8, cp437_to_utf8(byte, utf8));
        }
    }
    if (takes_copy) write_all(plain);
    else log_plain(plain);
}
