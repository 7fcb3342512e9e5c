// build/kestrix started on a Board (board.h) with a caller's line
// that the test made itself and names in COMDEV as it likes: the accepted
// end of a TCP connection handed over as "telnet:fd:N", a socket pair, or
// no descriptor at all for a "tcp:HOST:PORT" line that the door makes. The
// test holds the caller's end, reads what the door sends and types as the
// caller. Beside it, the caller's half of telnet written out plainly (the
// door's own codec is not used), so that the tests can talk telnet to the
// door and decode it for rz.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include "tests/harness/board.h"

namespace handed_line {

using namespace board_fixture;

// The door running with the line the test gave it.
struct HandedDoor {
    pid_t pid = -1;
    int caller = -1;       // the caller's end of the line (-1 until the test sets it, for tcp:)
    std::string seen;      // every byte the door sent so far
    std::size_t mark = 0;
    int status = 0;
    bool ended = false;
    std::string stderr_file;

    // Starts the door with COMDEV=comdev; door_fd (when >= 0) is inherited
    // by the door and closed here; caller_fd is the test's end.
    HandedDoor(const Board& board, const std::string& comdev, int door_fd, int caller_fd,
               std::map<std::string, std::string> extra_env = {}, std::vector<std::string> args = Board::door_args())
        : caller(caller_fd) {
        DoorChild child;
        child.env = door_env(board.root, "1992-06-05 21:30:00", "none");
        child.env["COMDEV"] = comdev;
        for (const auto& [k, v] : extra_env) child.env[k] = v;
        child.args = std::move(args);
        child.inherit_fd = door_fd;
        if (caller >= 0) {
            set_nonblocking(caller);
            ::fcntl(caller, F_SETFD, FD_CLOEXEC);
        }
        stderr_file = board.stderr_path().string();
        pid = start_door(board.root, stderr_file, child);
        if (door_fd >= 0) ::close(door_fd);
    }
    ~HandedDoor() {
        if (!ended && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        hang_up();
    }
    HandedDoor(const HandedDoor&) = delete;
    HandedDoor& operator=(const HandedDoor&) = delete;

    // Takes the caller's end of a line the door made (a tcp: connection the test accepted).
    void take_caller(int fd) {
        caller = fd;
        set_nonblocking(caller);
        ::fcntl(caller, F_SETFD, FD_CLOEXEC);
    }
    // Reads what the door sent, waiting up to ms for something; false at end of file.
    bool pump(int ms) {
        return caller >= 0 && read_available(caller, ms, seen);
    }
    // Waits until text came after the mark (which moves past it); true when it did.
    bool wait_for(const std::string& text, int timeout_ms = 10000) {
        return wait_for_text(seen, mark, text, timeout_ms, [&](int ms) { return pump(ms) || !exited(); });
    }
    // Sends bytes as the caller, all of them, however slowly the door takes them.
    void type(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size() && caller >= 0) {
            long n = ::send(caller, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            else pump(1);
        }
    }
    void hang_up() {
        if (caller >= 0) ::close(caller);
        caller = -1;
    }
    bool exited() { return child_ended(pid, status, ended); }
    // Waits for the door to end, reading meanwhile; its exit code, -1 when it did not end in time.
    int finish(int timeout_ms = 15000) {
        if (!wait_child_reading(pid, status, ended, timeout_ms, [&] { return caller >= 0 && pump(5); })) return -1;
        if (caller >= 0) pump(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const { return Board::read_file(stderr_file); }
};

// A listening TCP socket on the loopback; port is set to its port.
inline int listen_on_loopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Accepts one connection within ms; the connected descriptor or -1.
inline int accept_within(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The caller's half of telnet: strips what the door sends of commands and
// answers its requests (binary agreed or not), and escapes what the caller
// sends. Bytes of a command cut at the end of a read wait for the next.
struct CallerTelnet {
    bool binary = true;     // agree to binary both ways, else refuse it
    int state = 0;          // 0 data, 1 after IAC, 2 after a verb, 3 in SB, 4 SB after IAC, 5 after CR (not binary)
    unsigned char verb = 0;
    std::string commands;   // every command the door sent, as it came

    // The data in bytes from the door; the answers to send back are added to reply.
    std::string decode(const std::string& bytes, std::string& reply) {
        std::string data;
        for (char ch : bytes) {
            unsigned char b = static_cast<unsigned char>(ch);
            switch (state) {
            case 5:
                state = 0;
                if (b == 0) break;
                [[fallthrough]];
            case 0:
                if (b == 255) {
                    state = 1;
                } else {
                    data += ch;
                    if (b == '\r' && !binary) state = 5;
                }
                break;
            case 1:
                if (b == 255) {
                    data += ch;
                    state = 0;
                } else if (b >= 251) {
                    verb = b;
                    state = 2;
                } else {
                    state = b == 250 ? 3 : 0;
                }
                commands += '\xff';
                commands += ch;
                break;
            case 2: {
                commands += ch;
                state = 0;
                // The door may echo and suppress go-ahead, and binary goes as chosen; the caller does nothing else.
                if (verb == 251) {   // WILL: DO or DONT
                    bool yes = b == 1 || b == 3 || (b == 0 && binary);
                    reply += std::string("\xff") + (yes ? '\xfd' : '\xfe') + ch;
                }
                if (verb == 253) {   // DO: WILL or WONT
                    bool yes = b == 0 && binary;
                    reply += std::string("\xff") + (yes ? '\xfb' : '\xfc') + ch;
                }
                break;
            }
            case 3: state = b == 255 ? 4 : 3; break;
            case 4: state = b == 240 ? 0 : 3; break;
            }
        }
        return data;
    }
    // Bytes the caller sends, escaped (CR as CR NUL unless binary).
    std::string encode(const std::string& bytes) const {
        std::string out;
        for (char ch : bytes) {
            out += ch;
            if (ch == '\xff') out += ch;
            else if (ch == '\r' && !binary) out += '\0';
        }
        return out;
    }
};

// Runs lrzsz rz with options in into, on one end of a socket pair, and
// relays the caller's telnet line to it (decoded) and back (escaped) until
// it ends, or for 60 s at most. first is what came for it before it
// started; left is set to what came after it had ended. Its exit code (-1
// killed by a signal, -2 not run or out of time).
inline int relay_telnet_to_rz(int line, CallerTelnet& telnet, const fs::path& into, const std::string& first,
                              const std::vector<std::string>& options, std::string& left) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -2;
    pid_t rz = start_rz(into, pair[0], options);
    ::close(pair[0]);
    set_nonblocking(pair[1]);
    std::string to_rz = first, to_caller;
    int code = -2;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[16384];
    auto flush = [&](int fd, std::string& bytes) {
        long put = bytes.empty() ? 0 : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put > 0) bytes.erase(0, static_cast<std::size_t>(put));
    };
    while (std::chrono::steady_clock::now() < end) {
        pollfd p[2] = {{line, POLLIN, 0}, {pair[1], POLLIN, 0}};
        ::poll(p, 2, 5);
        long n;
        while ((n = ::read(line, buf, sizeof buf)) > 0) {
            std::string reply;
            to_rz += telnet.decode(std::string(buf, static_cast<std::size_t>(n)), reply);
            to_caller += reply;
        }
        while ((n = ::read(pair[1], buf, sizeof buf)) > 0)
            to_caller += telnet.encode(std::string(buf, static_cast<std::size_t>(n)));
        flush(pair[1], to_rz);
        flush(line, to_caller);
        int status = 0;
        if (::waitpid(rz, &status, WNOHANG) == rz) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            rz = -1;
            break;
        }
    }
    if (rz > 0) {
        ::kill(rz, SIGKILL);
        ::waitpid(rz, nullptr, 0);
    }
    // What the receiver wrote just before it ended (its last answer) goes on too.
    for (long n; (n = ::read(pair[1], buf, sizeof buf)) > 0;)
        to_caller += telnet.encode(std::string(buf, static_cast<std::size_t>(n)));
    ::close(pair[1]);
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !to_caller.empty() && std::chrono::steady_clock::now() < give_up;) {
        pollfd p{line, POLLOUT, 0};
        ::poll(&p, 1, 20);
        flush(line, to_caller);
    }
    left = to_rz;
    return code;
}

}  // namespace handed_line
