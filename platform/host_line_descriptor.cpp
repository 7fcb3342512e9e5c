// Lines on a host descriptor without modem lines: a connected socket or a
// pipe that the BBS handed over ("fd:N"), a pty, or the door's own standard
// input and output ("stdio"). There is no wire to sense, so the modem lines
// are made from the descriptor's state: carrier (and DSR) while the other
// side is open, with end of file, hang-up or an error counting as carrier
// loss; CTS while the host takes more bytes; lowering DTR hangs the
// connection up. A handed descriptor is one open file the host shares, so
// its status flags are never changed, and nothing is left to put back when
// the door is killed: a socket is read and written with MSG_DONTWAIT, a
// pipe or a tty through a private reopening of its own (/proc/self/fd/N)
// that is non-blocking, and anything else, or a descriptor that cannot be
// reopened, only once poll says a read or a write of a piece will not wait.
// A descriptor the door opened itself (a device path) is its own and is
// made non-blocking while the line is the door's. A tty among them is put
// in raw mode (host_line_tty.cpp). Calls the host only.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/host_line_kinds.h"
#include "platform/host_fd.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::size_t GUARDED_TTY_PIECE = 256;   // a write to a shared blocking tty, after poll says it takes more

// Sets or clears O_NONBLOCK on a descriptor, keeping its other flags.
void set_nonblocking(int fd, int saved_flags, bool on) {
    if (fd < 0 || saved_flags < 0) return;
    fcntl(fd, F_SETFL, on ? (saved_flags | O_NONBLOCK) : saved_flags);
}

// Whether poll says the descriptor is ready for events now (an error or a
// hang-up counts: the read or write that follows tells it and does not wait).
bool ready_now(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (events | POLLHUP | POLLERR | POLLNVAL));
}

// A private open file of what fd names, non-blocking and close-on-exec, in
// fd's own access mode; -1 when it cannot be had. Only pipes and ttys are
// reopened: a regular file would start again at its beginning.
int private_reopening(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || isatty(fd))) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, (flags & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Closes the private reopenings, leaving the handed descriptors as they are.
void close_reopenings(HostLine& line) {
    if (line.fd_in >= 0 && line.fd_in != line.handed_in) ::close(line.fd_in);
    if (line.fd_out >= 0 && line.fd_out != line.fd_in && line.fd_out != line.handed_out) ::close(line.fd_out);
    line.fd_in = line.handed_in;
    line.fd_out = line.handed_out;
}

// Makes a descriptor the host shares one the door can use without
// waiting: a socket as it stands, a pipe or tty by a private reopening,
// else guarded by poll. Answers the descriptor to use.
int shared_for_use(int fd, bool socket, bool& guarded) {
    guarded = false;
    if (socket) return fd;
    int mine = private_reopening(fd);
    if (mine >= 0) return mine;
    guarded = true;
    return fd;
}

// True when a pipe's reader has gone, so that writing would raise SIGPIPE.
bool pipe_reader_gone(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// Points a descriptor at /dev/null, so that its number stays taken but leads nowhere.
void point_at_null(int fd) {
    HostFd null_fd(::open("/dev/null", O_RDWR));
    if (!null_fd.valid()) return;
    if (null_fd.get() != fd) dup2(null_fd.get(), fd);
    else null_fd.release();  // it is fd itself now
}

std::uint8_t descriptor_modem_lines(HostLine& line) {
    if (line.gone || line.fd_in < 0) return 0;
    pollfd p[2];
    int n = 0;
    p[n++] = pollfd{line.fd_in, static_cast<short>(POLLIN | POLLRDHUP | (line.fd_out == line.fd_in ? POLLOUT : 0)), 0};
    if (line.fd_out != line.fd_in) p[n++] = pollfd{line.fd_out, POLLOUT, 0};
    if (poll(p, n, 0) < 0) return line.modem_cache;
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) line.gone = true;
    if (p[0].revents & POLLIN) line.input_ready = true;
    const pollfd& out = p[n - 1];
    if (n == 2 && (out.revents & (POLLERR | POLLNVAL))) line.gone = true;
    bool writable = (out.revents & POLLOUT) != 0;
    if (writable) line.output_blocked = false;
    if (line.gone) return 0;
    return UART_MSR_DCD | UART_MSR_DSR | (writable ? UART_MSR_CTS : 0);
}

bool descriptor_set_modem_control(HostLine& line, bool dtr, bool rts) {
    (void)rts;
    if (dtr || !line.dtr || line.hung_up) return !line.hung_up;
    // DTR drops: hang the connection up.
    descriptor_line_release(line);
    if (line.is_socket) shutdown(line.handed_out, SHUT_RDWR);
    close_reopenings(line);
    if (line.is_stdio) {
        point_at_null(line.handed_in);
        if (line.handed_out != line.handed_in) point_at_null(line.handed_out);
    } else {
        ::close(line.handed_in);
        if (line.handed_out != line.handed_in) ::close(line.handed_out);
    }
    line.fd_in = line.fd_out = line.handed_in = line.handed_out = -1;
    line.hung_up = true;
    line.gone = true;
    return false;
}

}  // namespace

bool descriptor_line_setup(HostLine& line, int fd_in, int fd_out, bool owns) {
    int fl_in = fcntl(fd_in, F_GETFL);
    int fl_out = fd_out == fd_in ? fl_in : fcntl(fd_out, F_GETFL);
    if (fl_in < 0 || fl_out < 0) return false;
    line.fd_in = line.handed_in = fd_in;
    line.fd_out = line.handed_out = fd_out;
    line.owns_fds = owns;
    struct stat st;
    line.in_socket = fstat(fd_in, &st) == 0 && S_ISSOCK(st.st_mode);
    bool known = fstat(fd_out, &st) == 0;
    line.is_socket = known && S_ISSOCK(st.st_mode);
    line.is_pipe = known && S_ISFIFO(st.st_mode);
    line.is_tty = isatty(fd_in) != 0;
    line.ops = &descriptor_line_ops;
    if (owns) {
        // The door's own open file: non-blocking while the line is the door's.
        line.saved_fl_in = line.in_socket ? -1 : fl_in;
        line.saved_fl_out = fd_out == fd_in || line.is_socket ? -1 : fl_out;
        set_nonblocking(fd_in, line.saved_fl_in, true);
        set_nonblocking(fd_out, line.saved_fl_out, true);
    } else {
        line.fd_in = shared_for_use(fd_in, line.in_socket, line.guarded_in);
        line.fd_out = fd_out == fd_in && line.fd_in != fd_in ? line.fd_in
                                                             : shared_for_use(fd_out, line.is_socket, line.guarded_out);
        if (fd_out == fd_in) line.guarded_out = line.guarded_in;
    }
    if (line.is_tty) {
        tty_line_make_raw(line);
        if (tty_line_probe_modem_lines(line)) line.ops = &tty_line_ops;
    }
    return true;
}

long descriptor_line_receive(HostLine& line, std::uint8_t* bytes, std::uint8_t* errors, std::size_t max) {
    if (line.fd_in < 0) return -1;
    ssize_t n;
    if (line.in_socket) {
        n = recv(line.fd_in, bytes, max, MSG_DONTWAIT);
    } else {
        if (line.guarded_in && !ready_now(line.fd_in, POLLIN)) return 0;
        n = read(line.fd_in, bytes, max);
    }
    if (n > 0) {
        std::memset(errors, 0, static_cast<std::size_t>(n));
        return static_cast<long>(n);
    }
    if (n == 0) return -1;  // end of file: the other side has gone
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

long descriptor_line_send(HostLine& line, const std::uint8_t* bytes, std::size_t count) {
    if (line.fd_out < 0) return -1;
    ssize_t n;
    if (line.is_socket) {
        n = send(line.fd_out, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
        if (line.is_pipe && pipe_reader_gone(line.fd_out)) return -1;
        if (line.guarded_out) {
            // A pipe with room takes PIPE_BUF bytes at once; a tty, a small piece.
            if (!ready_now(line.fd_out, POLLOUT)) return 0;
            count = std::min(count, line.is_pipe ? std::size_t{PIPE_BUF} : GUARDED_TTY_PIECE);
        }
        n = write(line.fd_out, bytes, count);
    }
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
}

void descriptor_line_release(HostLine& line) {
    tty_line_restore(line);
    set_nonblocking(line.handed_in, line.saved_fl_in, false);
    set_nonblocking(line.handed_out, line.saved_fl_out, false);
}

void descriptor_line_reclaim(HostLine& line) {
    set_nonblocking(line.handed_in, line.saved_fl_in, true);
    set_nonblocking(line.handed_out, line.saved_fl_out, true);
    if (line.is_tty) tty_line_make_raw(line);
}

void descriptor_line_close(HostLine& line) {
    if (line.fd_in < 0) return;
    descriptor_line_release(line);
    close_reopenings(line);
    if (line.owns_fds) {
        ::close(line.handed_in);
        if (line.handed_out != line.handed_in) ::close(line.handed_out);
    }
    line.fd_in = line.fd_out = line.handed_in = line.handed_out = -1;
}

const HostLineOps descriptor_line_ops = {
    "descriptor",
    descriptor_line_receive,
    descriptor_line_send,
    descriptor_modem_lines,
    descriptor_set_modem_control,
    descriptor_line_close,
    true,
};
