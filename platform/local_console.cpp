// The local console: choosing the terminal, raw mode and its restoration,
// the mirror of the PC screen drawn from a shadow copy, and the attached
// console of a socket (taking it, refusing a second one, a take-over, the
// detach, the pty relay for a child), the terminal refused when it is the
// caller's line, and the part a small terminal shows. Calls the host's
// terminal services, the screen, the code page 437 table, the exit
// actions, the environment, the clock, the keyboard's reset, the time
// slice, the listening socket, the pty relay, the line identity and the
// standard error copy.
#include "platform/local_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console_listen.h"
#include "platform/console_protocol.h"
#include "platform/console_pty_relay.h"
#include "platform/cp437.h"
#include "platform/host_exit.h"
#include "platform/keyboard.h"
#include "platform/line_identity.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/standard_error.h"
#include "platform/time_slice.h"

namespace {

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr char pc_to_ansi_colour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

constexpr char FULL_REDRAW_START[] = "\x18\x1b[0m\x1b[?7l\x1b[H\x1b[2J";  // CAN ends a cut sequence
constexpr char GIVE_BACK[] = "\x1b[0m\x1b[?7h\x1b[?25h";
// Modes a child may have left on (the alternate screen, application cursor
// keys and keypad, bracketed paste, mouse reports): off again for the door.
constexpr char CHILD_MODES_OFF[] = "\x1b[?1049l\x1b[?1l\x1b>\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l";
constexpr int STALL_WAIT_MS = 50;  // longest wait for a terminal that is slow to take output
constexpr int BELLS_PER_FLUSH = 8;  // bell requests beyond this since the last flush ring as this many
constexpr std::int64_t LISTEN_SERVICE_MS = 25;  // a busy door looks at the listening socket this often
constexpr int HELLOS_PER_SERVICE = 8;  // consoles answered per look; more wait for the next one
constexpr std::int64_t CONSOLE_FRAME_MS = 20;   // an attached console is drawn at most this often
constexpr std::int64_t CONSOLE_KEY_LOOK_MS = 5;  // a busy door looks for its keys this often
constexpr char TAKEN_OVER[] = "taken over by another console";

struct ConsoleState {
    int fd = -1;               // the terminal, -1 headless
    bool input = false;        // keys are read from fd
    bool raw = false;          // fd is in raw mode
    bool has_saved = false;    // saved holds the terminal's own settings
    bool suspended = false;
    bool exit_registered = false;
    bool line_refused = false; // the terminal found was the caller's line: headless
    pid_t foreground = -1;     // the door's process group, when it had the terminal's foreground at suspend
    termios saved{};
    // What the terminal shows.
    std::array<ScreenCell, SCREEN_COLUMNS * SCREEN_MAX_ROWS> shadow{};
    bool full_redraw = true;
    bool stalled = false;      // the last flush found the terminal taking nothing
    int shadow_rows = 0;
    int host_attr = -1;        // current SGR as a PC attribute, -1 unknown
    int host_row = 0;          // host cursor, 0 unknown
    int host_column = 0;
    bool host_cursor_hidden = false;
    std::uint32_t seen_changes = 0;
    std::uint32_t seen_bells = 0;
    std::string out;
    // The attached console (LOCALCON=listen:PATH).
    bool listening = false;        // a socket is listened at, or will be once the node is known
    bool listen_failed = false;    // binding it failed and was reported
    bool listen_held = false;      // not bound before the start-up has read the board
    bool serving = false;          // inside serve_listener
    std::string listen_pattern;
    std::int64_t next_service_ms = 0;
    bool socket = false;           // fd is an attached console's socket
    ConsoleHello hello;            // what that console said of itself
    int view_columns = SCREEN_COLUMNS;  // the part of the screen the terminal shows
    int view_rows = SCREEN_MAX_ROWS;
    char small_notice[128] = {};   // said once at the end on a terminal smaller than the screen
    std::size_t small_notice_length = 0;
    bool relaying = false;         // relay runs for a child on the console
    ConsolePtyRelay relay;
    std::int64_t last_frame_ms = 0;  // when the attached console was last drawn
    bool frame_held = false;         // changes wait for the next frame
    std::int64_t next_key_look_ms = 0;  // when a key poll next reads the console's socket
    bool keys_left = false;             // the last read took all it asked for: more may wait
};

ConsoleState console;

// Writes the decimal digits of a row or column number (0 to 9999) at out
// and returns their count; no library formatting, so the exit path may use it.
std::size_t put_number(char* out, int n) {
    char d[4];
    std::size_t k = 0;
    do {
        d[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && k < sizeof d);
    for (std::size_t i = 0; i < k; ++i) out[i] = d[k - 1 - i];
    return k;
}

void append_cursor(std::string& s, int row, int column) {
    char digits[4];
    s += "\x1b[";
    s.append(digits, put_number(digits, row));
    s += ';';
    s.append(digits, put_number(digits, column));
    s += 'H';
}

void append_sgr(std::string& s, std::uint8_t attr) {
    s += "\x1b[0;3";
    s += pc_to_ansi_colour[attr & 7];
    s += ";4";
    s += pc_to_ansi_colour[(attr >> 4) & 7];
    if (attr & 0x08) s += ";1";
    if (attr & 0x80) s += ";5";
    s += 'm';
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

void detach_console(std::string_view farewell);

// Writes what the signal-safe paths have to say, without waiting.
void write_now(const char* text, std::size_t length) {
    if (console.socket) {
        console_socket_send(console.fd, text, length);
        return;
    }
    ssize_t ignored = write(console.fd, text, length);
    (void)ignored;
}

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
            if (poll(&p, 1, STALL_WAIT_MS) > 0 && (p.revents & POLLOUT)) continue;
            console.stalled = true;
            return false;
        }
        return false;
    }
    return true;
}

// The signal-safe part of giving the terminal back: attributes, wrap and
// cursor reset, the cursor below the last output, the saved settings.
void give_back_terminal() {
    if (console.fd < 0) return;
    char text[64];
    std::size_t n = 0;
    for (const char* p = GIVE_BACK; *p; ++p) text[n++] = *p;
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
}

// Draws what has changed now, without waiting for the next frame.
void flush_now() {
    console.last_frame_ms = 0;
    local_console_flush();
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

// Opens a device for drawing; -1 when it cannot be opened.
int open_device(const char* path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd;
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
    watch_input();
    console.full_redraw = true;
}

// Closes the terminal once it is given back (or must not be written to).
void release_terminal() {
    console.input = false;
    close(console.fd);
    console.fd = -1;
    console.has_saved = false;
    console.suspended = false;
}

// Takes the terminal opened on fd, unless it is the caller's line (then
// headless, and noted); true when taken.
bool take_unless_line(int fd, int com_port) {
    if (fd < 0) return false;
    if (terminal_is_caller_line(fd, host_getenv("COMDEV"), com_port)) {
        close(fd);
        console.line_refused = true;
        return false;
    }
    take_terminal(fd);
    return true;
}

// The node's name in the console's lines.
std::string node_words() {
    const std::string node = console_listen_node();
    return node.empty() ? std::string("this node") : "node " + node;
}

// Makes the socket of a console whose hello was accepted the console:
// answered, watched for keys, its TERM the one the keys are decoded for,
// drawn afresh at the next flush.
void attach_console(int fd, const ConsoleHello& hello) {
    console.fd = fd;
    console.socket = true;
    console.hello = hello;
    console.input = true;
    console.has_saved = false;
    console.raw = false;
    console.suspended = false;
    console.stalled = false;
    console.view_columns = hello.columns < SCREEN_COLUMNS ? hello.columns : SCREEN_COLUMNS;
    console.view_rows = hello.rows < SCREEN_MAX_ROWS ? hello.rows : SCREEN_MAX_ROWS;
    setenv("TERM", hello.term.c_str(), 1);  // for the key decoder, and a shell run from the console
    keyboard_reset();
    console_socket_send_line(fd, std::string(CONSOLE_ACCEPT_WORD) + " " + node_words() + "\n");
    watch_input();
    console.full_redraw = true;
    console.last_frame_ms = 0;
    console.frame_held = false;
    console.next_key_look_ms = 0;
    console.keys_left = false;
}

// Lets the attached console go (with a farewell line when one is given)
// and runs headless again.
void detach_console(std::string_view farewell) {
    if (!console.socket) return;
    if (console.relaying) console_pty_relay_close(console.relay);
    console.relaying = false;
    if (!farewell.empty()) {
        const std::string bye = std::string(GIVE_BACK) + "\r\n" + CONSOLE_BYE_MARK + std::string(farewell) + "\r\n";
        console_socket_send(console.fd, bye.data(), bye.size());
    }
    unwatch_input();
    close(console.fd);
    console.fd = -1;
    console.socket = false;
    console.input = false;
    console.suspended = false;
    console.stalled = false;
    console.frame_held = false;
    console.view_columns = SCREEN_COLUMNS;
    console.view_rows = SCREEN_MAX_ROWS;
}

// Binds the listening socket once its path is known; a failure is reported once.
void bind_listener() {
    if (console.listen_held || console.listen_failed || console_listen_fd() >= 0) return;
    const std::string node = console_listen_node();
    if (node.empty() && console_listen_needs_node(console.listen_pattern)) return;
    std::string error;
    const std::string path = console_listen_path_for(console.listen_pattern, node);
    if (console_listen_start(path, error)) {
        time_slice_watch(SLICE_LISTEN, console_listen_fd());
        return;
    }
    console.listen_failed = true;
    const ConsoleListenHooks& hooks = console_listen_hooks();
    if (console.listen_pattern.empty() && console_listen_failure() == ListenFailure::directory) {
        // The default place taken by another user keeps no caller from his door: headless, and said.
        const std::string note = "No console socket for " + node_words() + ": " + error;
        standard_error_copy(note + "\r\n");
        if (hooks.log_line) hooks.log_line(note);
        return;
    }
    if (console_listen_failure() == ListenFailure::in_use) {
        std::string who = node_words();
        who[0] = 'N';
        error = who + ": console socket in use by another door: " + path;
    }
    if (hooks.fault) hooks.fault(error);
}

// Serves the listening socket when a wait found a peer at it, or every
// little while for a door too busy to wait: binds it when it can, takes a
// console, refuses a second one, hands over on a take-over. True when a
// console attached.
bool serve_listener() {
    if (!console.listening || console.serving || console.suspended) return false;
    const std::int64_t now = clock_real_ms();
    if (!time_slice_input_reported(SLICE_LISTEN) && !time_slice_input_reported(SLICE_LISTEN_PEER) &&
        now < console.next_service_ms)
        return false;
    console.next_service_ms = now + LISTEN_SERVICE_MS;
    console.serving = true;
    bind_listener();
    bool attached = false;
    if (console_listen_fd() >= 0) {
        time_slice_input_taken(SLICE_LISTEN);
        ConsoleHello hello;
        for (int n = 0, fd; n < HELLOS_PER_SERVICE && (fd = console_listen_poll(hello)) >= 0; ++n) {
            if (console.socket && !hello.takeover) {
                console_socket_send_line(fd, std::string(CONSOLE_REFUSE_WORD) + " a console is attached to " +
                                                 node_words() + " already (--takeover takes it over)\n");
                close(fd);
                continue;
            }
            detach_console(TAKEN_OVER);
            attach_console(fd, hello);
            attached = true;
        }
        // A hello that comes later ends the wait it comes in.
        time_slice_watch(SLICE_LISTEN_PEER, console_listen_newest_waiting());
    }
    console.serving = false;
    return attached;
}

// In how many milliseconds the attached console's held-back drawing (or
// its redraw after a stall) is due; -1 when nothing is held back.
int frame_due_in_ms() {
    if (!console.socket || console.suspended || !(console.frame_held || console.stalled)) return -1;
    const std::int64_t left = console.last_frame_ms + CONSOLE_FRAME_MS - clock_real_ms();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Draws what was held back once it is due.
void draw_held_frame() {
    if (frame_due_in_ms() == 0) local_console_flush();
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
        if (strcasecmp(localcon, "none") == 0) return false;
        if (strncasecmp(localcon, "listen:", 7) == 0) {
            // Headless until a console attaches; the socket is given back at every way out.
            console.listening = true;
            console.listen_pattern = localcon + 7;
            if (!console.exit_registered) console.exit_registered = host_at_exit(restore_at_exit);
            time_slice_set_drawing(frame_due_in_ms, draw_held_frame);
            bind_listener();
            return false;
        }
        return take_unless_line(open_device(localcon), com_port);
    }
    return take_unless_line(open_device("/dev/tty"), com_port);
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
        local_console_flush();
        give_back_terminal();
        say_small_terminal();
        unwatch_input();
    }
    release_terminal();
}

bool local_console_active() {
    return console.fd >= 0 && !console.suspended;
}

void local_console_flush() {
    serve_listener();
    if (console.fd < 0 || console.suspended) return;
    const int rows = screen_rows();
    if (rows != console.shadow_rows) console.full_redraw = true;
    const std::uint32_t bells_asked = screen_bell_count() - console.seen_bells;
    const bool bell = bells_asked != 0;
    if (!console.full_redraw && !bell && screen_change_count() == console.seen_changes) return;
    if (console.socket) {
        // A console is drawn a frame at a time: changes between frames wait
        // (the time slice draws them when due), so that a busy screen costs
        // the door at most one drawing a frame, however fast it writes.
        const std::int64_t now = clock_real_ms();
        if (now - console.last_frame_ms < CONSOLE_FRAME_MS) {
            console.frame_held = true;
            return;
        }
        console.last_frame_ms = now;
        console.frame_held = false;
    }
    if (console.stalled) {
        // Until the terminal takes output again, skip without waiting.
        pollfd p{console.fd, POLLOUT, 0};
        const int ready = poll(&p, 1, 0);
        if (console.socket && ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            detach_console({});  // gone while it took nothing
            return;
        }
        if (ready <= 0 || !(p.revents & POLLOUT)) return;
    }

    std::string& out = console.out;
    out.clear();
    if (console.full_redraw) {
        out += FULL_REDRAW_START;
        console.host_attr = -1;
        console.host_row = 1;
        console.host_column = 1;
        console.host_cursor_hidden = false;
        console.shadow_rows = rows;
    }
    const bool all = console.full_redraw;
    const int shown_rows = rows < console.view_rows ? rows : console.view_rows;
    const int shown_columns = console.view_columns;
    for (int r = 1; r <= shown_rows; ++r) {
        for (int c = 1; c <= shown_columns; ++c) {
            const ScreenCell cell = screen_cell(c, r);
            ScreenCell& shown = console.shadow[(r - 1) * SCREEN_COLUMNS + (c - 1)];
            if (!all && shown == cell) continue;
            if (console.host_row != r || console.host_column != c) append_cursor(out, r, c);
            if (console.host_attr != cell.attr) {
                append_sgr(out, cell.attr);
                console.host_attr = cell.attr;
            }
            char utf8[3];
            out.append(utf8, cp437_to_utf8(cell.ch, utf8));
            shown = cell;
            console.host_row = r;
            console.host_column = c < shown_columns ? c + 1 : 0;  // no wrap: position unknown
        }
    }
    // Every bell asked for rings (a few at most), not one for all since the last flush.
    out.append(bells_asked < BELLS_PER_FLUSH ? bells_asked : BELLS_PER_FLUSH, '\a');
    if (screen_cursor_visible() && screen_cursor_row() <= shown_rows && screen_cursor_column() <= shown_columns) {
        const int r = screen_cursor_row(), c = screen_cursor_column();
        if (console.host_row != r || console.host_column != c) append_cursor(out, r, c);
        console.host_row = r;
        console.host_column = c;
        if (console.host_cursor_hidden) out += "\x1b[?25h";
        console.host_cursor_hidden = false;
    } else if (!console.host_cursor_hidden) {
        out += "\x1b[?25l";
        console.host_cursor_hidden = true;
    }
    console.full_redraw = false;
    console.seen_changes = screen_change_count();
    console.seen_bells = screen_bell_count();
    if (!write_all(out.data(), out.size())) console.full_redraw = true;  // draw it all once it takes output again
}

void local_console_redraw() {
    console.full_redraw = true;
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
    if (serve_listener() || frame_due_in_ms() == 0) local_console_flush();
    if (local_console_fd_in() < 0 || console.suspended || size <= 0) return 0;
    if (console.socket) {
        // A door polling for keys at every line of output reads the socket
        // only when a wait found keys there, more may wait, or a little
        // while has passed: not a system call a line.
        const std::int64_t now = clock_real_ms();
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
