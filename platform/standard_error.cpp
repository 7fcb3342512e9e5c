// The headless copy of the console's standard-output lines on the door's
// standard error: the check that standard error is not the caller's line,
// and the conversion to plain text. Calls the host's descriptor services,
// the local console and the CP437 table.
#include "platform/standard_error.h"

#include <errno.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/local_console.h"

namespace {

volatile sig_atomic_t takes_copy = 0;

// Where an ANSI sequence cut between two writes stands.
enum class Escape { none, started, control };
Escape escape = Escape::none;

bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool fd_is(int fd, const struct stat& target) {
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && same_file(st, target);
}

bool path_is(const char* path, const struct stat& target) {
    struct stat st {};
    return stat(path, &st) == 0 && same_file(st, target);
}

// The descriptor numbers of "N" or "N,M" (up to two); their count, 0 when malformed.
int descriptor_numbers(const char* text, int numbers[2]) {
    int count = 0;
    while (count < 2) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text, &end, 10);
        if (end == text || errno != 0 || n < 0 || n > 65535) return 0;
        numbers[count++] = static_cast<int>(n);
        if (*end == '\0') return count;
        if (*end != ',') return 0;
        text = end + 1;
    }
    return 0;
}

// True when the open file target is the caller's line as comdev names it.
bool is_line(const struct stat& target, const char* comdev, int com_port) {
    if (comdev == nullptr || *comdev == '\0') {
        if (com_port < 1 || com_port > 8) return false;
        char path[32];
        std::snprintf(path, sizeof path, "/dev/ttyS%d", com_port - 1);
        return path_is(path, target);
    }
    if (strncasecmp(comdev, "telnet:", 7) == 0) comdev += 7;
    if (strcasecmp(comdev, "stdio") == 0) return fd_is(STDIN_FILENO, target) || fd_is(STDOUT_FILENO, target);
    if (strncasecmp(comdev, "tcp:", 4) == 0) return false;   // a connection of the door's own
    if (strncasecmp(comdev, "fd:", 3) == 0) {
        int numbers[2] = {-1, -1};
        const int count = descriptor_numbers(comdev + 3, numbers);
        for (int i = 0; i < count; ++i)
            if (fd_is(numbers[i], target)) return true;
        return false;
    }
    return path_is(comdev, target);
}

void write_all(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void standard_error_check_line(const char* comdev, int com_port) {
    struct stat target {};
    takes_copy = fstat(STDERR_FILENO, &target) == 0 && !is_line(target, comdev, com_port);
}

bool standard_error_takes_copy() { return takes_copy != 0; }

void standard_error_reset() {
    takes_copy = 0;
    escape = Escape::none;
}

void standard_error_copy(std::string_view text) {
    if (!takes_copy || local_console_fd_out() >= 0) return;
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
    write_all(plain);
}
