// The local console's host terminal: taking it (raw mode from its own
// settings, non-blocking, watched for keys), writing to it without ever
// stalling the door, the part of the screen a small one shows, and giving
// it back on every way out, signals included. Stands in for the PC's
// screen and keyboard hardware, which needed no settings given back. Calls
// the host's terminal services, the screen, the exit actions, the time
// slice and the attached console's socket.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "platform/console_protocol.h"
#include "platform/host_exit.h"
#include "platform/local_console_state.h"
#include "platform/screen.h"
#include "platform/time_slice.h"

namespace local_console_detail {

ConsoleState console;

std::size_t put_number(char* out, int n) {
    return static_cast<std::size_t>(std::to_chars(out, out + 4, n < 0 ? 0 : n % 10000).ptr - out);
}

// The part of the screen a local terminal of columns x rows shows (the
// top-left part, as an attached console shows it), and the notice that a
// terminal smaller than 80x25 gets at the end, where it stays readable.
void fit_terminal(int fd) {
    winsize ws{};
    console.view_columns = SCREEN_COLUMNS;
    console.view_rows = SCREEN_MAX_ROWS;
    console.small_notice_length = 0;
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;

    if (ws.ws_col < SCREEN_COLUMNS) console.view_columns = ws.ws_col;
    if (ws.ws_row < SCREEN_MAX_ROWS) console.view_rows = ws.ws_row;
    if (ws.ws_col >= 80 && ws.ws_row >= 25) return;
    const int n = std::snprintf(console.small_notice, sizeof console.small_notice,
                                "This terminal is %dx%d, smaller than the door's 80x25 screen: "
                                "only its top-left part was shown.\r\n",
                                ws.ws_col, ws.ws_row);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof console.small_notice) console.small_notice_length = static_cast<std::size_t>(n);
}

// Says once, after the terminal is given back, that it was too small.
// Async-signal-safe.
void say_small_terminal() {
    if (console.small_notice_length == 0 || console.fd < 0 || console.socket) return;
    ssize_t ignored = write(console.fd, console.small_notice, console.small_notice_length);
    (void)ignored;
    console.small_notice_length = 0;
}

void set_nonblocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

void unwatch_input() {
    if (console.input) time_slice_watch(SLICE_CONSOLE, -1);
}

void watch_input() {
    if (console.input) time_slice_watch(SLICE_CONSOLE, console.fd);
}

// The terminal hung up: no more keys, and no busy wait on it.
void stop_input() {
    unwatch_input();
    console.input = false;
}

}  // namespace local_console_detail

namespace {

constexpr int STALL_WAIT_MS = 50;  // longest wait for a terminal that is slow to take output

using namespace local_console_detail;

// Writes what the signal-safe paths have to say, without waiting.
void write_now(const char* text, std::size_t length) {
    if (console.socket) {
        console_socket_send(console.fd, text, length);
        return;
    }
    ssize_t ignored = write(console.fd, text, length);
    (void)ignored;
}

}  // namespace

namespace local_console_detail {

// Writes all of text; false when the terminal is gone or took nothing for a
// while (an attached console: took less than all of it now).
bool write_all(const char* text, std::size_t length) {
    console.stalled = false;
    if (console.socket) {
        // Never a wait: what the console cannot take now is dropped, and redrawn later.
        const long n = console_socket_send(console.fd, text, length);
        if (n < 0) {
            detach_console({});
            return false;
        }
        console.stalled = static_cast<std::size_t>(n) < length;
        return !console.stalled;
    }
    const long n = write_some(text, length, true);
    if (n >= 0 && static_cast<std::size_t>(n) < length) console.stalled = true;
    return n >= 0 && static_cast<std::size_t>(n) == length;
}

// Writes what a local terminal takes of text now, waiting a little for it
// when wait is set; returns the count taken, -1 when the terminal is gone.
long write_some(const char* text, std::size_t length, bool wait) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = write(console.fd, text + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{console.fd, POLLOUT, 0};
            if (wait && poll(&p, 1, STALL_WAIT_MS) > 0 && (p.revents & POLLOUT)) continue;
            break;
        }
        return -1;
    }
    return static_cast<long>(done);
}

// The signal-safe part of giving the terminal back: attributes, wrap and
// cursor reset, the cursor below the last output, the saved settings.
void give_back_terminal() {
    if (console.fd < 0) return;
    char text[72];
    std::size_t n = 0;
    if (output_pending()) text[n++] = '\x18';  // CAN ends a sequence the terminal got half of
    for (const char* p = GIVE_BACK; *p; ++p) text[n++] = *p;
    if (console.region_top != 0) {
        for (const char* p = "\x1b[r"; *p; ++p) text[n++] = *p;  // the whole terminal scrolls again
    }
    int row = screen_cursor_row(), column = screen_cursor_column();
    const bool visible = screen_cursor_visible();
    if (!visible) {
        row = screen_rows();
        column = 1;
    }
    if (row > console.view_rows) row = console.view_rows;  // a terminal smaller than the screen
    if (column > console.view_columns) column = console.view_columns;
    text[n++] = '\x1b';
    text[n++] = '[';
    n += put_number(text + n, row);
    text[n++] = ';';
    n += put_number(text + n, column);
    text[n++] = 'H';
    if (!visible) {
        text[n++] = '\r';
        text[n++] = '\n';
    }
    write_now(text, n);
    if (console.raw && console.has_saved) tcsetattr(console.fd, TCSADRAIN, &console.saved);
    console.raw = false;
    if (!console.socket) set_nonblocking(console.fd, false);
    console.host_attr = -1;
    console.host_row = 0;
    console.host_cursor_hidden = false;
    console.region_top = console.region_bottom = 0;
    console.out.clear();
    console.out_sent = 0;
}

// The exit action: a last flush when that is safe, then the terminal back.
void restore_at_exit() {
    if (console.fd < 0 || console.suspended) return;
    const bool serving = console.serving;
    console.serving = true;  // no console attaches on the way out
    if (!host_exit_in_signal()) flush_now();
    console.serving = serving;
    give_back_terminal();
    say_small_terminal();
}

// Puts the terminal in raw mode from its own settings (reads never wait).
void make_raw() {
    if (!console.has_saved) return;
    termios t = console.saved;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(console.fd, TCSADRAIN, &t) == 0) console.raw = true;
}

// Makes fd the console's terminal: raw, non-blocking, watched for keys when
// it can be read, given back at exit, and drawn afresh at the next flush.
void take_terminal(int fd) {
    console.fd = fd;
    console.has_saved = tcgetattr(fd, &console.saved) == 0;
    console.input = console.has_saved && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    console.suspended = false;
    fit_terminal(fd);
    make_raw();
    set_nonblocking(fd, true);
    if (!console.exit_registered) console.exit_registered = host_at_exit(restore_at_exit);
    time_slice_set_drawing(frame_due_in_ms, draw_held_frame);  // what the terminal has not taken yet
    watch_input();
    console.full_redraw = true;
    console.out.clear();
    console.out_sent = 0;
}

// Closes the terminal once it is given back (or must not be written to).
void release_terminal() {
    if (!console.listening) time_slice_set_drawing(nullptr, nullptr);
    console.out.clear();
    console.out_sent = 0;
    console.input = false;
    close(console.fd);
    console.fd = -1;
    console.has_saved = false;
    console.suspended = false;
}

}  // namespace local_console_detail
