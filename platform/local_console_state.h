// What the local console's own files share (local_console.cpp,
// local_console_terminal.cpp, local_console_mirror.cpp,
// local_console_attach.cpp): the console's one state record and the steps
// each file offers the others. Nothing outside the local console needs it.
// Calls nothing itself.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_listen.h"
#include "platform/console_pty_relay.h"
#include "platform/screen.h"

namespace local_console_detail {

constexpr char GIVE_BACK[] = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr std::int64_t CONSOLE_FRAME_MS = 20;   // an attached console is drawn at most this often
// The times below are on clock_real_coarse_ms, read at every write and key
// poll: a look every little while costs no more than a few nanoseconds.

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
    int region_top = 0;        // the terminal's scroll region, 0 the whole terminal
    int region_bottom = 0;
    std::array<bool, SCREEN_MAX_ROWS> row_unknown{};  // rows a scroll brought in: shown blank in some colour
    std::size_t out_sent = 0;  // how much of out a local terminal has taken; the rest waits for it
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

extern ConsoleState console;

// The host terminal (local_console_terminal.cpp).
// Writes the decimal digits of a row or column number (0 to 9999) at out
// and returns their count, by std::to_chars, which neither allocates nor
// locks, so the exit path may use it.
std::size_t put_number(char* out, int n);
// The part of the screen a local terminal shows, and the notice a small one gets at the end.
void fit_terminal(int fd);
// Says once, after the terminal is given back, that it was too small.
// Async-signal-safe.
void say_small_terminal();
void set_nonblocking(int fd, bool on);
void unwatch_input();
void watch_input();
// The terminal hung up: no more keys, and no busy wait on it.
void stop_input();
// Writes all of text; false when the terminal is gone or took nothing for a
// while (an attached console: took less than all of it now).
bool write_all(const char* text, std::size_t length);
// Writes what a local terminal takes of text now, waiting a little for it
// when wait is set; returns the count taken, -1 when the terminal is gone.
long write_some(const char* text, std::size_t length, bool wait);
// The signal-safe part of giving the terminal back: attributes, wrap and
// cursor reset, the cursor below the last output, the saved settings.
void give_back_terminal();
// The exit action: a last flush when that is safe, then the terminal back.
void restore_at_exit();
// Puts the terminal in raw mode from its own settings (reads never wait).
void make_raw();
// Makes fd the console's terminal: raw, non-blocking, watched for keys when
// it can be read, given back at exit, and drawn afresh at the next flush.
void take_terminal(int fd);
// Closes the terminal once it is given back (or must not be written to).
void release_terminal();

// The mirror (local_console_mirror.cpp).
// Draws what has changed now, without waiting for the next frame, and
// waits a little for a terminal that is slow to take it.
void flush_now();
// True while a local terminal has not yet taken all of the last frame.
bool output_pending();

// The attached console (local_console_attach.cpp).
// Lets the attached console go (with a farewell line when one is given)
// and runs headless again.
void detach_console(std::string_view farewell);
// Binds the listening socket once its path is known; a failure is reported once.
void bind_listener();
// Serves the listening socket; true when a console attached.
bool serve_listener();
// In how many milliseconds the attached console's held-back drawing (or
// its redraw after a stall) is due; -1 when nothing is held back.
int frame_due_in_ms();
// Draws what was held back once it is due.
void draw_held_frame();

}  // namespace local_console_detail
