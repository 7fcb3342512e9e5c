// The mirror of the PC screen on the local console: what changed since the
// last flush, found against a shadow copy of what the terminal shows, drawn
// in one write as code page 437 turned to UTF-8 and PC attributes turned to
// the host's 16 colours, with the bells asked for and the cursor where the
// PC's stands. A scroll of whole rows is a scroll on the terminal too (its
// scroll region set to those rows, then line feeds at the bottom, or
// reverse line feeds at the top); the other changes are drawn cell by cell
// with the fewest cursor moves and colour changes that do it, and a row's
// changed tail of blanks on black is erased (black looks the same on a
// terminal that erases in its own background, or wider than the screen).
// The rows a scroll brings in are drawn whole. A local terminal that does not take a whole frame at
// once gets the rest when it can; the changes made meanwhile are joined in
// the next frame. An attached console is drawn a frame at a time. Stands in
// for the PC's video memory as its monitor showed it. Calls the screen, the
// code page 437 table, the clock, the host's poll and the terminal and
// attach parts of the console.
#include "platform/local_console.h"

#include <poll.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/local_console_state.h"
#include "platform/screen.h"

using namespace local_console_detail;

namespace {

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr char pc_to_ansi_colour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// CAN ends a cut sequence; the scroll region is the whole terminal again (and the cursor home).
constexpr char FULL_REDRAW_START[] = "\x18\x1b[0m\x1b[?7l\x1b[H\x1b[2J\x1b[r";
constexpr int BELLS_PER_FLUSH = 8;  // bell requests beyond this since the last flush ring as this many
constexpr int REWRITE_GAP = 4;      // unchanged cells up to this many are written again rather than skipped
constexpr int ERASE_AT_LEAST = 4;   // a tail of blanks this long is erased, not written

// Appends the decimal digits of n.
void append_number(std::string& s, int n) {
    char digits[4];
    s.append(digits, put_number(digits, n));
}

// Appends the move of the cursor to row and column.
void append_cursor(std::string& s, int row, int column) {
    s += "\x1b[";
    append_number(s, row);
    s += ';';
    append_number(s, column);
    s += 'H';
}

// The SGR that sets attr from scratch.
void append_whole_sgr(std::string& s, std::uint8_t attr) {
    s += "\x1b[0;3";
    s += pc_to_ansi_colour[attr & 7];
    s += ";4";
    s += pc_to_ansi_colour[(attr >> 4) & 7];
    if (attr & 0x08) s += ";1";
    if (attr & 0x80) s += ";5";
    s += 'm';
}

// The SGR that turns from (-1 unknown) into attr: only what differs, or
// from scratch when that is no longer.
void append_sgr(std::string& s, int from, std::uint8_t attr) {
    std::string whole;
    append_whole_sgr(whole, attr);
    if (from < 0) {
        s += whole;
        return;
    }
    std::string part = "\x1b[";
    auto add = [&part](char first, char second) {
        if (part.size() > 2) part += ';';
        part += first;
        if (second) part += second;
    };
    if ((from & 0x08) && !(attr & 0x08)) add('2', '2');  // bright off
    if ((from & 0x80) && !(attr & 0x80)) add('2', '5');  // blink off
    if ((from & 7) != (attr & 7)) add('3', pc_to_ansi_colour[attr & 7]);
    if (((from >> 4) & 7) != ((attr >> 4) & 7)) add('4', pc_to_ansi_colour[(attr >> 4) & 7]);
    if (!(from & 0x08) && (attr & 0x08)) add('1', 0);
    if (!(from & 0x80) && (attr & 0x80)) add('5', 0);
    part += 'm';
    s += part.size() < whole.size() ? part : whole;
}

// The shadow's cells of a row: what the terminal shows there.
ScreenCell* shadow_row(int row) {
    return &console.shadow[(row - 1) * SCREEN_COLUMNS];
}

// Puts the terminal in attr's colours, unless it is in them already.
void set_colour(std::string& out, std::uint8_t attr) {
    if (console.host_attr == attr) return;
    append_sgr(out, console.host_attr, attr);
    console.host_attr = attr;
}

// Puts the terminal's scroll region on rows top..bottom.
void set_region(std::string& out, int top, int bottom) {
    if (console.region_top == top && console.region_bottom == bottom) return;
    out += "\x1b[";
    append_number(out, top);
    out += ';';
    append_number(out, bottom);
    out += 'r';
    console.region_top = top;
    console.region_bottom = bottom;
    console.host_row = 1;  // setting the region homes the cursor
    console.host_column = 1;
}

// Scrolls the terminal's rows top..bottom as the screen did, and the shadow
// with them; the rows brought in are not known until drawn.
void repeat_scroll(std::string& out, const ScreenScroll& s, int shown_rows) {
    const int height = s.bottom - s.top + 1;
    const int lines = s.lines > 0 ? s.lines : -s.lines;
    if (lines == 0 || lines >= height || s.bottom > shown_rows) return;  // the cells tell it as well
    set_region(out, s.top, s.bottom);
    const int edge = s.lines > 0 ? s.bottom : s.top;
    if (console.host_row != edge || console.host_column == 0) {
        append_cursor(out, edge, 1);
        console.host_column = 1;
    } else if (s.lines > 0 && console.host_column != 1) {
        out += '\r';  // the row brought in is drawn from its start
        console.host_column = 1;
    }
    console.host_row = edge;
    for (int i = 0; i < lines; ++i) out += s.lines > 0 ? "\n" : "\x1bM";
    const std::size_t cells = static_cast<std::size_t>(height - lines) * SCREEN_COLUMNS;
    const std::size_t first = static_cast<std::size_t>(s.top - 1) * SCREEN_COLUMNS;
    const std::size_t step = static_cast<std::size_t>(lines) * SCREEN_COLUMNS;
    auto shadow = console.shadow.begin() + static_cast<std::ptrdiff_t>(first);
    auto unknown = console.row_unknown.begin() + (s.top - 1);
    if (s.lines > 0) {
        std::copy(shadow + static_cast<std::ptrdiff_t>(step), shadow + static_cast<std::ptrdiff_t>(step + cells), shadow);
        std::copy(unknown + lines, unknown + height, unknown);
        std::fill(unknown + (height - lines), unknown + height, true);
    } else {
        std::copy_backward(shadow, shadow + static_cast<std::ptrdiff_t>(cells), shadow + static_cast<std::ptrdiff_t>(step + cells));
        std::copy_backward(unknown, unknown + (height - lines), unknown + height);
        std::fill(unknown, unknown + lines, true);
    }
}

// Moves the terminal's cursor to column c of row r, the cheapest way:
// writing again a few unchanged cells in the colour in force, a move right
// along the row, or a move to the place.
void move_to(std::string& out, int r, int c, const ScreenCell* cells, ScreenCell* shown) {
    if (console.host_row == r && console.host_column == c) return;
    if (console.host_row == r && console.host_column > 0 && console.host_column < c) {
        const int gap = c - console.host_column;
        bool same_colour = gap <= REWRITE_GAP;
        for (int k = console.host_column; same_colour && k < c; ++k) same_colour = cells[k - 1].attr == console.host_attr;
        if (same_colour) {
            char utf8[3];
            for (int k = console.host_column; k < c; ++k) {
                out.append(utf8, cp437_to_utf8(cells[k - 1].ch, utf8));
                shown[k - 1] = cells[k - 1];
            }
        } else {
            out += "\x1b[";
            if (gap > 1) append_number(out, gap);
            out += 'C';
        }
    } else {
        append_cursor(out, r, c);
    }
    console.host_row = r;
    console.host_column = c;
}

// Draws what differs in row r between the screen and the terminal.
void draw_row(std::string& out, int r, int shown_columns, bool all) {
    const ScreenCell* cells = screen_row(r);
    ScreenCell* shown = shadow_row(r);
    const bool unknown = all || console.row_unknown[r - 1];
    if (!unknown && std::equal(cells, cells + shown_columns, shown)) return;
    // A tail of blanks in one colour is erased when it has to be drawn.
    int tail = shown_columns + 1;
    const std::uint8_t tail_attr = cells[shown_columns - 1].attr;
    while (tail > 1 && cells[tail - 2].ch == ' ' && cells[tail - 2].attr == tail_attr) --tail;
    bool erase = (tail_attr & 0x70) == 0 && shown_columns + 1 - tail >= ERASE_AT_LEAST;
    if (erase && !unknown) {
        erase = false;
        for (int c = tail; c <= shown_columns && !erase; ++c) erase = shown[c - 1] != cells[c - 1];
    }
    const int last = erase ? tail - 1 : shown_columns;
    for (int c = 1; c <= last; ++c) {
        const ScreenCell cell = cells[c - 1];
        if (!unknown && shown[c - 1] == cell) continue;
        move_to(out, r, c, cells, shown);
        set_colour(out, cell.attr);
        char utf8[3];
        out.append(utf8, cp437_to_utf8(cell.ch, utf8));
        shown[c - 1] = cell;
        console.host_column = c < shown_columns ? c + 1 : 0;  // no wrap: position unknown
    }
    if (erase) {
        move_to(out, r, tail, cells, shown);
        set_colour(out, tail_attr);
        out += "\x1b[K";
        for (int c = tail; c <= shown_columns; ++c) shown[c - 1] = ScreenCell{' ', tail_attr};
    }
    console.row_unknown[r - 1] = false;
}

// Writes what is left of the last frame; true when the terminal took it all.
bool send_rest(bool wait) {
    if (console.out_sent >= console.out.size()) return true;
    const long n = write_some(console.out.data() + console.out_sent, console.out.size() - console.out_sent, wait);
    if (n < 0) {
        console.out.clear();
        console.out_sent = 0;
        console.full_redraw = true;  // draw it all once it takes output again
        return false;
    }
    console.out_sent += static_cast<std::size_t>(n);
    if (console.out_sent < console.out.size()) return false;
    console.out.clear();
    console.out_sent = 0;
    return true;
}

// Draws the changes since the last frame; wait lets a slow terminal take
// the frame before it and this one.
void flush_frame(bool wait) {
    serve_listener();
    if (console.fd < 0 || console.suspended) return;
    if (!console.socket && !send_rest(wait)) {
        console.last_frame_ms = clock_real_coarse_ms();  // the time slice tries again a frame later
        return;  // still behind: the changes join the next frame
    }
    const int rows = screen_rows();
    if (rows != console.shadow_rows) console.full_redraw = true;
    const std::uint32_t bells_asked = screen_bell_count() - console.seen_bells;
    const bool bell = bells_asked != 0;
    if (!console.full_redraw && !bell && screen_change_count() == console.seen_changes) return;
    if (console.socket) {
        // A console is drawn a frame at a time: changes between frames wait
        // (the time slice draws them when due), so that a busy screen costs
        // the door at most one drawing a frame, however fast it writes.
        const std::int64_t now = clock_real_coarse_ms();
        if (now - console.last_frame_ms < CONSOLE_FRAME_MS) {
            console.frame_held = true;
            return;
        }
        console.last_frame_ms = now;
        console.frame_held = false;
        if (console.stalled) {
            // Until the console takes output again, skip without waiting.
            pollfd p{console.fd, POLLOUT, 0};
            const int ready = poll(&p, 1, 0);
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                detach_console({});  // gone while it took nothing
                return;
            }
            if (ready <= 0 || !(p.revents & POLLOUT)) return;
        }
    }

    std::string& out = console.out;
    out.clear();
    console.out_sent = 0;
    ScreenScroll scrolls[SCREEN_SCROLL_LOG];
    const int scroll_count = screen_take_scrolls(scrolls, SCREEN_SCROLL_LOG);
    const int shown_rows = rows < console.view_rows ? rows : console.view_rows;
    const int shown_columns = console.view_columns;
    if (console.full_redraw) {
        out += FULL_REDRAW_START;
        console.host_attr = -1;
        console.host_row = 1;
        console.host_column = 1;
        console.host_cursor_hidden = false;
        console.region_top = console.region_bottom = 0;
        console.shadow_rows = rows;
    } else {
        for (int i = 0; i < scroll_count; ++i) repeat_scroll(out, scrolls[i], shown_rows);
    }
    const bool all = console.full_redraw;
    for (int r = 1; r <= shown_rows; ++r) draw_row(out, r, shown_columns, all);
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
    if (console.socket) {
        if (!write_all(out.data(), out.size())) console.full_redraw = true;  // draw it all once it takes output again
        out.clear();
        return;
    }
    if (!send_rest(wait)) console.last_frame_ms = clock_real_coarse_ms();
}

}  // namespace

namespace local_console_detail {

// Draws what has changed now, without waiting for the next frame, and
// waits a little for a terminal that is slow to take it.
void flush_now() {
    console.last_frame_ms = 0;
    flush_frame(true);
}

bool output_pending() {
    return console.out_sent < console.out.size();
}

}  // namespace local_console_detail

void local_console_flush() {
    if (console.fd < 0 && !console.listening) return;  // headless: nothing to draw or serve
    flush_frame(false);
}

void local_console_redraw() {
    console.full_redraw = true;
}
