// The connect-back line ("tcp:HOST:PORT"): the door connects to a host that
// listens for it and relays the call. The connection is a plain descriptor
// line afterwards (host_line_descriptor.cpp): carrier while it is open.
// What went wrong (a port out of range, a name that does not resolve, a
// refused or unanswered connection) is told in words for the fatal report.
// Calls the host's resolver and sockets, and the clock's real time.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/host_fd.h"
#include "platform/host_line_kinds.h"

namespace {

constexpr int CONNECT_MS = 10000;  // the longest a connection may take to be answered, all addresses together

// The port number of a decimal text, 0 when it is not one from 1 to 65535.
int port_number(const std::string& text) {
    unsigned long long port = 0;
    if (text.size() > 5 || !decimal_whole(text, 65535, port)) return 0;
    return static_cast<int>(port);
}

// Connects a socket to one address, waiting until the real-time clock
// reaches end_ms; the errno, 0 when connected.
int connect_one(int fd, const addrinfo* a, std::int64_t end_ms) {
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, end_ms - clock_real_ms())));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

}  // namespace

int tcp_line_connect(const std::string& address, std::string& error) {
    std::string where = "tcp:" + address;
    std::size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
    if (host.size() >= 2 && host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host.empty() || port_number(port) == 0) {
        error = "Bad COMDEV " + where + ": needs HOST:PORT, port 1 to 65535";
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "Can't resolve " + where + ": " + ::gai_strerror(rc);
        return -1;
    }
    int err = 0;
    HostFd fd;
    const std::int64_t end_ms = clock_real_ms() + CONNECT_MS;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        fd.reset(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd.valid()) {
            err = errno;
            continue;
        }
        err = connect_one(fd.get(), a, end_ms);
        if (err == 0) break;
        fd.reset();
    }
    ::freeaddrinfo(found);
    if (!fd.valid()) {
        error = "Can't connect to " + where + ": " + std::strerror(err);
        return -1;
    }
    // Blocking like any descriptor handed over; the line makes it non-blocking while it is the door's.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}
