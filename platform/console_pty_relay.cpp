// The pty relay of an attached console: the pty, its window size, and the
// two buffered directions between its master side and the console socket.
// Calls the host's pty, terminal, socket, descriptor and poll services only.
#include "platform/console_pty_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 25;
constexpr int LONGEST_SIDE = 1000;  // a window side beyond this is taken as the default
constexpr int CLOSING_ROUNDS = 64;  // most read-and-send rounds when the relay closes

void set_flags(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags >= 0) fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
}

// Cooked settings as a fresh login terminal has them: echo, line editing,
// signals from Ctrl-C and Ctrl-Z, CR to NL on input, NL to CR NL on output.
void set_sane(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    t.c_iflag = ICRNL | IXON | IUTF8 | BRKINT | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8 | CREAD;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VQUIT] = 0x1c;
    t.c_cc[VERASE] = 0x7f;
    t.c_cc[VKILL] = 0x15;
    t.c_cc[VEOF] = 0x04;
    t.c_cc[VSUSP] = 0x1a;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

int window_side(int n, int fallback) {
    return n > 0 && n <= LONGEST_SIDE ? n : fallback;
}

// Hangs the pty up: with the master closed the child's terminal reads end.
void hang_up(ConsolePtyRelay& relay) {
    if (relay.master >= 0) close(relay.master);
    relay.master = -1;
    relay.to_child_start = relay.to_child_end = 0;
    relay.to_console_start = relay.to_console_end = 0;
}

void console_lost(ConsolePtyRelay& relay) {
    relay.console_gone = true;
    hang_up(relay);
}

// One read without waiting: the count, 0 at the end, -1 with errno.
ssize_t read_some(int fd, bool socket, char* buffer, std::size_t size) {
    return socket ? recv(fd, buffer, size, MSG_DONTWAIT) : read(fd, buffer, size);
}

// One write without waiting and without SIGPIPE on a socket.
ssize_t write_some(int fd, bool socket, const char* buffer, std::size_t size) {
    return socket ? send(fd, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, buffer, size);
}

enum class Moved { some, none, ended };

// Reads from fd into the free end of buffer: some bytes, none waiting (or
// no room), or the end of fd (end of file or an error).
Moved fill(int fd, bool socket, char* buffer, std::size_t& start, std::size_t& end) {
    if (start == end) start = end = 0;
    if (end == CONSOLE_PTY_RELAY_BUFFER) return Moved::none;
    for (;;) {
        const ssize_t n = read_some(fd, socket, buffer + end, CONSOLE_PTY_RELAY_BUFFER - end);
        if (n > 0) {
            end += static_cast<std::size_t>(n);
            return Moved::some;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Moved::none : Moved::ended;
    }
}

// Writes buffer[start..end) to fd as far as fd takes it without waiting.
Moved drain(int fd, bool socket, const char* buffer, std::size_t& start, std::size_t& end) {
    Moved moved = Moved::none;
    while (start < end) {
        const ssize_t n = write_some(fd, socket, buffer + start, end - start);
        if (n > 0) {
            start += static_cast<std::size_t>(n);
            moved = Moved::some;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return moved;
        return Moved::ended;
    }
    start = end = 0;
    return moved;
}

// The child's output towards the console; false when something ended.
bool move_to_console(ConsolePtyRelay& relay, bool read_master) {
    if (relay.master < 0) return false;
    if (read_master) {
        const Moved got = fill(relay.master, false, relay.to_console, relay.to_console_start, relay.to_console_end);
        if (got == Moved::ended && relay.to_console_start == relay.to_console_end) {
            hang_up(relay);  // the child's side is closed everywhere
            return false;
        }
    }
    if (drain(relay.console, relay.console_socket, relay.to_console, relay.to_console_start,
              relay.to_console_end) == Moved::ended) {
        console_lost(relay);
        return false;
    }
    return true;
}

// The console's keys towards the child; false when something ended.
bool move_to_child(ConsolePtyRelay& relay, bool read_console) {
    if (relay.master < 0) return false;
    if (read_console &&
        fill(relay.console, relay.console_socket, relay.to_child, relay.to_child_start, relay.to_child_end) ==
            Moved::ended) {
        console_lost(relay);
        return false;
    }
    if (drain(relay.master, false, relay.to_child, relay.to_child_start, relay.to_child_end) == Moved::ended) {
        hang_up(relay);
        return false;
    }
    return true;
}

}  // namespace

bool console_pty_relay_open(ConsolePtyRelay& relay, int console_fd, int columns, int rows) {
    console_pty_relay_close(relay);
    relay.console_gone = false;
    relay.console = console_fd;
    struct stat st {};
    relay.console_socket = fstat(console_fd, &st) == 0 && S_ISSOCK(st.st_mode);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(window_side(columns, DEFAULT_COLUMNS));
    size.ws_row = static_cast<unsigned short>(window_side(rows, DEFAULT_ROWS));
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
    set_flags(master);
    const int slave_flags = fcntl(slave, F_GETFD);
    if (slave_flags >= 0) fcntl(slave, F_SETFD, slave_flags | FD_CLOEXEC);
    set_sane(slave);
    relay.master = master;
    relay.slave = slave;
    return true;
}

int console_pty_relay_child_fd(const ConsolePtyRelay& relay) {
    return relay.slave;
}

bool console_pty_relay_child_terminal(int fd) {
    if (setsid() < 0) return false;
    return ioctl(fd, TIOCSCTTY, 0) == 0;
}

int console_pty_relay_wait_set(ConsolePtyRelay& relay, pollfd* fds, int max) {
    if (relay.master < 0 || max < CONSOLE_PTY_RELAY_MAX_FDS) return 0;
    const bool child_output_waits = relay.to_console_end > relay.to_console_start;
    const bool keys_wait = relay.to_child_end > relay.to_child_start;
    fds[0] = pollfd{relay.master, static_cast<short>((child_output_waits ? 0 : POLLIN) | (keys_wait ? POLLOUT : 0)), 0};
    fds[1] = pollfd{relay.console,
                    static_cast<short>((keys_wait ? 0 : POLLIN) | (child_output_waits ? POLLOUT : 0)), 0};
    return CONSOLE_PTY_RELAY_MAX_FDS;
}

void console_pty_relay_result(ConsolePtyRelay& relay, const pollfd* fds, int count) {
    short master_events = 0, console_events = 0;
    for (int i = 0; i < count; ++i) {
        if (relay.master >= 0 && fds[i].fd == relay.master) master_events |= fds[i].revents;
        if (relay.console >= 0 && fds[i].fd == relay.console) console_events |= fds[i].revents;
    }
    if (relay.master < 0) return;
    if (console_events & POLLNVAL) {
        console_lost(relay);
        return;
    }
    // A hang-up with nothing left to read is the console gone; with bytes
    // still waiting, the read below finds them and then the end.
    const bool console_readable = console_events & (POLLIN | POLLHUP | POLLERR);
    if (!move_to_child(relay, console_readable)) return;
    const bool master_readable = master_events & (POLLIN | POLLHUP | POLLERR);
    move_to_console(relay, master_readable);
}

void console_pty_relay_pump(ConsolePtyRelay& relay) {
    if (!move_to_child(relay, true)) return;
    move_to_console(relay, true);
}

void console_pty_relay_close(ConsolePtyRelay& relay) {
    for (int round = 0; round < CLOSING_ROUNDS && relay.master >= 0; ++round) {
        const std::size_t before = relay.to_console_end - relay.to_console_start;
        if (!move_to_console(relay, true)) break;
        const std::size_t after = relay.to_console_end - relay.to_console_start;
        if (after == 0 || after >= before) {
            // Nothing more read, or the console takes no more: stop here.
            pollfd p{relay.master, POLLIN, 0};
            if (after != 0 || poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        }
    }
    hang_up(relay);
    if (relay.slave >= 0) close(relay.slave);
    relay.slave = -1;
}
