// The local console: choosing the terminal (LOCALCON, the attached
// console's socket, or the controlling terminal), refusing it when it is
// the caller's line, closing it, lending it to a child program and taking
// it back, and reading the keys typed there. Stands in for the PC's own
// keyboard and screen as DOS hands them to a program. Calls the host's
// terminal services, the terminal, mirror and attach parts of the console,
// the environment, the clock, the time slice, the pty relay and the line
// identity.
#include "platform/local_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console_pty_relay.h"
#include "platform/host_exit.h"
#include "platform/host_fd.h"
#include "platform/line_identity.h"
#include "platform/local_console_state.h"
#include "platform/process.h"
#include "platform/time_slice.h"

using namespace local_console_detail;

namespace {

// Modes a child may have left on (the alternate screen, application cursor
// keys and keypad, bracketed paste, mouse reports): off again for the door.
constexpr char CHILD_MODES_OFF[] = "\x1b[?1049l\x1b[?1l\x1b>\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";
constexpr std::int64_t CONSOLE_KEY_LOOK_MS = 5;  // a busy door looks for its keys this often

// Opens a device for drawing; -1 when it cannot be opened.
int open_device(const char* path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd;
}

// Takes the terminal opened on fd, unless it is the caller's line (then
// headless, and noted); true when taken.
bool take_unless_line(HostFd fd, int com_port) {
    if (!fd.valid()) return false;
    if (terminal_is_caller_line(fd.get(), host_getenv("COMDEV"), com_port)) {
        console.line_refused = true;
        return false;
    }
    take_terminal(fd.release());
    return true;
}

}  // namespace

bool local_console_is_line(int fd, const char* comdev, int com_port) {
    return terminal_is_caller_line(fd, comdev, com_port);
}

bool local_console_open(int com_port) {
    if (console.listening) return local_console_active();
    if (console.fd >= 0) return true;
    console.line_refused = false;
    const char* localcon = host_getenv("LOCALCON");
    if (localcon != nullptr && *localcon != '\0') {
        if (strcasecmp(localcon, "none") == 0) {
            screen_keep_cells(false);  // no terminal will ever read them
            return false;
        }
        if (strncasecmp(localcon, "listen:", 7) == 0) {
            // Headless until a console attaches; the socket is given back at every way out.
            console.listening = true;
            console.listen_pattern = localcon + 7;
            if (!console.exit_registered) console.exit_registered = host_at_exit(restore_at_exit);
            time_slice_set_drawing(frame_due_in_ms, draw_held_frame);
            bind_listener();
            return false;
        }
        return take_unless_line(HostFd(open_device(localcon)), com_port);
    }
    return take_unless_line(HostFd(open_device("/dev/tty")), com_port);
}

void local_console_hold_listener() { console.listen_held = true; }

bool local_console_board_known(int com_port) {
    if (console.listen_held) {
        console.listen_held = false;
        if (console.listening) bind_listener();
    }
    if (console.listening || console.socket || console.fd < 0) return false;
    if (!local_console_is_line(console.fd, host_getenv("COMDEV"), com_port)) return false;
    // Nothing more is written to it: the caller's line is not the console's to reset.
    if (console.raw && console.has_saved) tcsetattr(console.fd, TCSADRAIN, &console.saved);
    console.raw = false;
    set_nonblocking(console.fd, false);
    unwatch_input();
    release_terminal();
    console.line_refused = true;
    return true;
}

bool local_console_line_refused() { return console.line_refused; }

void local_console_close() {
    if (console.listening) {
        if (console.socket && console.suspended) console.suspended = false;
        if (console.socket) {
            flush_now();
            give_back_terminal();
        }
        detach_console({});
        time_slice_set_drawing(nullptr, nullptr);
        time_slice_watch(SLICE_LISTEN, -1);
        time_slice_watch(SLICE_LISTEN_PEER, -1);
        console_listen_stop();
        console.listening = false;
        console.listen_failed = false;
        console.listen_pattern.clear();
        return;
    }
    if (console.fd < 0) return;
    if (!console.suspended) {
        flush_now();
        give_back_terminal();
        say_small_terminal();
        unwatch_input();
    }
    release_terminal();
}

bool local_console_active() {
    return console.fd >= 0 && !console.suspended;
}

void local_console_suspend() {
    if (console.fd < 0 || console.suspended) return;
    flush_now();
    if (console.fd < 0) return;  // an attached console that went away in that flush
    give_back_terminal();
    unwatch_input();
    if (console.socket) {
        // The child's terminal is a pty that the relay copies to the console.
        console.relaying = console_pty_relay_open(console.relay, console.fd, console.hello.columns, console.hello.rows);
        console.foreground = -1;
        console.suspended = true;
        return;
    }
    console.foreground = tcgetpgrp(console.fd) == getpgrp() ? getpgrp() : -1;
    console.suspended = true;
}

void local_console_resume() {
    if (console.fd < 0 || !console.suspended) return;
    console.suspended = false;
    if (console.socket) {
        if (console.relaying) console_pty_relay_close(console.relay);
        console.relaying = false;
        if (console.relay.console_gone) {
            console.relay.console_gone = false;
            detach_console({});
            return;
        }
        write_all(CHILD_MODES_OFF, sizeof CHILD_MODES_OFF - 1);
        watch_input();
        console.full_redraw = true;
        flush_now();
        return;
    }
    // A child that took the terminal's foreground (a job-control shell) and
    // died without giving it back would leave the door in the background,
    // stopped by its next terminal call: take the foreground back first.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    if (console.foreground > 0 && tcgetpgrp(console.fd) != console.foreground) tcsetpgrp(console.fd, console.foreground);
    make_raw();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    fit_terminal(console.fd);  // the shell's user may have resized it
    set_nonblocking(console.fd, true);
    write_all(CHILD_MODES_OFF, sizeof CHILD_MODES_OFF - 1);
    watch_input();
    console.full_redraw = true;
    local_console_flush();
}

int local_console_fd_in() {
    if (console.socket && console.suspended) return console.relaying ? console_pty_relay_child_fd(console.relay) : -1;
    return console.fd >= 0 && console.input ? console.fd : -1;
}

int local_console_fd_out() {
    if (console.socket && console.suspended) return console.relaying ? console_pty_relay_child_fd(console.relay) : -1;
    return console.fd;
}

int local_console_read(char* buffer, int size) {
    if (console.fd < 0 && !console.listening) return 0;  // headless: no keys, nothing to serve or draw
    if (serve_listener() || frame_due_in_ms() == 0) local_console_flush();
    if (local_console_fd_in() < 0 || console.suspended || size <= 0) return 0;
    if (console.socket) {
        // A door polling for keys at every line of output reads the socket
        // only when a wait found keys there, more may wait, or a little
        // while has passed: not a system call a line.
        const std::int64_t now = clock_real_coarse_ms();
        if (!time_slice_input_reported(SLICE_CONSOLE) && !console.keys_left && now < console.next_key_look_ms)
            return 0;
        time_slice_input_taken(SLICE_CONSOLE);
        console.next_key_look_ms = now + CONSOLE_KEY_LOOK_MS;
        const ssize_t n = recv(console.fd, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT);
        console.keys_left = n == size;
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        detach_console({});  // the console went away
        return 0;
    }
    time_slice_input_taken(SLICE_CONSOLE);
    pollfd p{console.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    if (p.revents & POLLIN) {
        const ssize_t n = read(console.fd, buffer, static_cast<std::size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    } else if (!(p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        return 0;
    }
    stop_input();
    return 0;
}

int local_console_relay_wait_set(pollfd* fds, int max) {
    return console.relaying ? console_pty_relay_wait_set(console.relay, fds, max) : 0;
}

void local_console_relay_result(const pollfd* fds, int count) {
    if (console.relaying) console_pty_relay_result(console.relay, fds, count);
}

bool local_console_child_on_pty() { return console.socket && console.suspended && console.relaying; }
