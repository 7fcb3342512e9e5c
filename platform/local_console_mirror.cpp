// The mirror of the PC screen on the local console: the cells changed since
// the last flush, found against a shadow copy of what the terminal shows,
// drawn in one write as code page 437 turned to UTF-8 and PC attributes
// turned to the host's 16 colours, with the bells asked for and the cursor
// where the PC's stands; an attached console is drawn a frame at a time.
// Stands in for the PC's video memory as its monitor showed it. Calls the
// screen, the code page 437 table, the clock, the host's poll and the
// terminal and attach parts of the console.
#include "platform/local_console.h"

#include <poll.h>

#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/local_console_state.h"
#include "platform/screen.h"

using namespace local_console_detail;

namespace {

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr char pc_to_ansi_colour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

constexpr char FULL_REDRAW_START[] = "\x18\x1b[0m\x1b[?7l\x1b[H\x1b[2J";  // CAN ends a cut sequence
constexpr int BELLS_PER_FLUSH = 8;  // bell requests beyond this since the last flush ring as this many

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

}  // namespace

namespace local_console_detail {

// Draws what has changed now, without waiting for the next frame.
void flush_now() {
    console.last_frame_ms = 0;
    local_console_flush();
}

}  // namespace local_console_detail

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
