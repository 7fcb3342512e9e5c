// The sysop's side of an attached console's socket, for the tests and
// benchmarks that speak to a door's LOCALCON=listen:PATH themselves rather
// than through "kestrix --attach": connecting, the hello line, the door's
// answer line, and sending without SIGPIPE.
#pragma once

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/console_protocol.h"

namespace console_socket {

// The hello of a console of columns x rows, asking to take over when takeover is set.
inline std::string hello(int columns = 80, int rows = 25, bool takeover = false) {
    return std::string(CONSOLE_HELLO_WORD) + " " + std::to_string(CONSOLE_PROTOCOL_VERSION) +
           " TERM=xterm COLS=" + std::to_string(columns) + " ROWS=" + std::to_string(rows) +
           (takeover ? " TAKEOVER" : "") + "\n";
}

// Connects to the console socket at path; the descriptor, or -1.
inline int connect_console(const std::string& path, bool nonblocking = false) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends all of text on fd, waiting for room; false when the peer is gone.
inline bool send_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return false;
        }
    }
    return true;
}

// The door's answer line (without its newline), read a byte at a time so
// that nothing after it is taken; "" when none came within timeout_ms.
inline std::string answer_line(int fd, int timeout_ms = 10000) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end && line.size() < 1024) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char ch;
        const ssize_t n = ::recv(fd, &ch, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        if (ch == '\n') return line;
        line += ch;
    }
    return line;
}

// Connects and says hello; the descriptor once the door accepted, else -1
// (the answer in answer when given).
inline int attach_console(const std::string& path, std::string* answer = nullptr, bool takeover = false) {
    const int fd = connect_console(path);
    if (fd < 0) return -1;
    const std::string got = send_all(fd, hello(80, 25, takeover)) ? answer_line(fd) : "";
    if (answer) *answer = got;
    if (got.rfind(CONSOLE_ACCEPT_WORD, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything fd has now, waiting up to wait_ms for the first byte; appended to out.
inline void read_available(int fd, std::string& out, int wait_ms = 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace console_socket
