// The console output path: every character shown to the caller or to the
// sysop passes send_text, which fans it out to the caller's line, the
// capture file, the printer, the local screen and the bookkeeping of the
// current screen line, and polls the local keyboard on every call (sysop
// function keys, Ctrl-K, typed-ahead keys). Around it sit the display
// operations, line ends, line erasing, the printer copy and the Ctrl-K
// cancel. There is no buffering here: a call returns when the text has been
// queued for the caller and written to the local sinks. Calls the serial
// driver and carrier watch, the local screen layer, the printer and the
// fatal exit; macro expansion, and the sysop function keys for an extended
// key, through the console's hooks record.
#pragma once

#include <cstdint>
#include <string_view>

// Ranges of session.output.line_count; each boundary is exact.
//   below 0             non-stop: no paging prompt comes
//   0 .. 999            ordinary counting; new_line adds 1
//   1000 .. 1999        the listing was stopped at a "More:" prompt
//   2000 .. 8000        output cancelled, or a waiting input line must be redrawn
//   above 8000          a cancel is pending; the next send_text shows "^K"
enum : std::int16_t {
    LINE_COUNT_NONSTOP = -30000,        // the "NS" answer or suffix
    LINE_COUNT_LOGOFF = -10000,         // non-stop during logoff
    LINE_COUNT_STOPPED = 1000,
    LINE_COUNT_CANCELLED = 2000,
    LINE_COUNT_DISCARD_TYPEAHEAD = 3000, // above it the line editor drops typeahead before redrawing
    LINE_COUNT_CANCEL_LAST = 8000,
    LINE_COUNT_CANCEL_PENDING = 9000,
};

enum LineCountState : std::uint8_t {
    LINES_NONSTOP,
    LINES_COUNTING,
    LINES_STOPPED,
    LINES_CANCELLED,       // cancelled, or a redraw was asked for
    LINES_CANCEL_PENDING,
};

// Which range a line_count value lies in.
LineCountState line_count_state(std::int16_t count);

// The output core: keyboard poll, then the text to every sink, byte for byte.
void send_text(std::string_view text);
// send_text of the text unchanged.
void display_raw(std::string_view text);
// display_raw, then new_line; the text and its CR LF go to each sink in
// one piece where nothing could come between them.
void display_raw_line(std::string_view text);
// Expands macros and colour codes, then send_text.
void display_text(std::string_view text);
// display_text, then new_line, as display_raw_line sends them.
void display_line(std::string_view text);
// Ends the line on every sink (after throttling and the carrier check) and counts it.
void new_line();
void send_char(char c);
// send_char of BEL.
void beep();
// send_text of count blanks; nothing for 0.
void send_spaces(std::uint8_t count);
void send_space();
// Blanks the caller's current line; extra is the length of what was typed on it.
void erase_line(std::uint8_t extra);
// ANSI clear screen, which the local screen interprets (homing the cursor,
// as the PC's ANSI driver did), and to the caller the clear and the cursor
// home, since a VT100-style terminal does not home on the clear alone.
void clear_screen();
void clear_to_eol();
// Sends the board's default colour (an empty send, a keyboard poll, without
// ANSI graphics).
void select_default_colour();
// The Ctrl-K effect: drops the caller's queued output and input, marks a cancel pending.
void cancel_output();
