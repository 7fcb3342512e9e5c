// The console output path. send_text is the one routine every shown
// character passes: it takes one waiting local key (a sysop function key,
// Ctrl-K or a typed-ahead key), then hands the text to the caller's line,
// the capture file, the printer, the line bookkeeping and the local screen,
// in that order, and draws the local screen once. The display operations,
// line ends, erasing and the Ctrl-K cancel are built on it; a shown line
// and its CR LF go to each sink in one piece where nothing could come
// between the two, as a listing's rows do. Calls the serial
// driver, the carrier watch, the local screen layer, the printer, the
// fatal exit and the platform's interrupt switch; macro expansion, the
// colour codes and the sysop function keys through the console's hooks
// record.
#include "console/output.h"

#include <cstring>

#include "console/console_hooks.h"
#include "console/key_wait.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/printer.h"
#include "console/serial_driver.h"
#include "platform/pic.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/pcboard_sys_fields.h"

namespace {

enum : std::uint8_t { KEY_EXTENDED = 0, BEL = 7, CR = 13 };

// Takes one waiting local key, if any, and acts on it.
void poll_local_keyboard() {
    if (!local_key_pressed()) return;
    std::uint8_t key = local_read_key();
    if (key == KEY_EXTENDED && session.output.sysop_keys_enabled) {
        std::uint8_t scan_code = local_read_key();
        if (console_hooks().sysop_key) console_hooks().sysop_key(scan_code);
    } else if (key == CTRL_K) {
        // The serial interrupt handler shares the rings that the cancel empties.
        bool enabled = interrupts_enabled();
        disable_interrupts();
        cancel_output();
        if (enabled) enable_interrupts();
    } else if (key != LOST_KEY) {
        session.output.typeahead.push_back(static_cast<char>(key));
    }
}

constexpr std::string_view CLEAR = "\033[2J";

// Where the first clear stands in text, or npos. Looked for by its last
// byte: a listed row holds many an ESC of its colours, and seldom a J.
std::size_t find_clear(std::string_view text) {
    for (std::size_t j = text.find('J', CLEAR.size() - 1); j != std::string_view::npos; j = text.find('J', j + 1))
        if (text.substr(j + 1 - CLEAR.size(), CLEAR.size()) == CLEAR) return j + 1 - CLEAR.size();
    return std::string_view::npos;
}

// Sends text to the caller with the cursor homed after each clear (and the
// form feed that may follow it): the PC's ANSI driver homed with the clear,
// a VT100-style terminal does not, and takes the form feed as a line feed.
void send_to_caller(std::string_view text) {
    for (std::size_t at; (at = find_clear(text)) != std::string_view::npos;) {
        std::size_t end = at + CLEAR.size();
        if (end < text.size() && text[end] == '\f') ++end;
        send_remote(text.substr(0, end));
        send_remote("\033[H");
        text.remove_prefix(end);
    }
    if (!text.empty()) send_remote(text);
}

// The first character of a PCBOARD.SYS flag field.
char sys_flag_char(RecordField f) { return static_cast<char>(session.pcb_sys.bytes[f.offset]); }

// What the local sinks take of a text: all of it, less a leading bell when
// the caller's alarm is off.
std::string_view local_part(std::string_view text) {
    if (!text.empty() && static_cast<std::uint8_t>(text[0]) == BEL && sys_flag_char(pcb_sys::caller_alarm) == ' ')
        text.remove_prefix(1);
    return text;
}

// The line bookkeeping and the local screen's share of a text.
void send_to_local_sinks(std::string_view text) {
    std::string_view local = local_part(text);
    if (local.empty()) return;
    if (local[0] == CR)
        session.output.current_line.clear();
    else
        session.output.current_line.append(local);
    if (sys_flag_char(pcb_sys::display_on) == '-') local_screen_write(local);
}

// What send_text does once its key is taken: the text to the caller's
// line, the capture file, the printer, the line bookkeeping and the local
// screen, in that order.
void send_to_sinks(const Str255& out) {
    if (!session.caller.local_login) send_to_caller(out);
    if (session.output.capture_on && text_write(capture_file, out) != 0) capture_write_failed();
    if (session.output.printer_on) print_text(out);
    send_to_local_sinks(out.view());
}

// A line's CR LF on every sink, as send_text of "\r" and then of "\n" leave
// them when no key comes between: the same bytes to each, in the same order.
void send_line_end() {
    constexpr std::string_view CR_LF = "\r\n";
    if (!session.caller.local_login) send_remote(CR_LF);
    if (session.output.capture_on && text_write(capture_file, CR_LF) != 0) capture_write_failed();
    if (session.output.printer_on) print_text(CR_LF);   // a time-out at the CR keeps the LF off it too
    session.output.current_line = "\n";                  // emptied by the CR, then given the LF
    if (sys_flag_char(pcb_sys::display_on) == '-') local_screen_write(CR_LF);
}

void send_line(std::string_view text);

}  // namespace

LineCountState line_count_state(std::int16_t count) {
    if (count < 0) return LINES_NONSTOP;
    if (count < LINE_COUNT_STOPPED) return LINES_COUNTING;
    if (count < LINE_COUNT_CANCELLED) return LINES_STOPPED;
    if (count <= LINE_COUNT_CANCEL_LAST) return LINES_CANCELLED;
    return LINES_CANCEL_PENDING;
}

void send_text(std::string_view text) {
    if (session.output.line_count > LINE_COUNT_CANCEL_LAST) {
        // The counter is in the cancelled range before anything is sent, so
        // these sends don't come back here. "^K" goes on a line of its own:
        // a line that has text on it (or was only sent its CR) is ended first.
        session.output.line_count = LINE_COUNT_CANCELLED;
        if (session.output.current_line != "\n") new_line();
        display_line("^K");
    }
    poll_local_keyboard();
    if (text.empty()) return;
    send_to_sinks(Str255(text));
}

void display_raw(std::string_view text) { send_text(text); }

void display_raw_line(std::string_view text) { send_line(text.substr(0, Str255::capacity)); }

void display_text(std::string_view text) {
    Str255 expanded(text);
    if (console_hooks().expand_macros) console_hooks().expand_macros(expanded);
    send_text(expanded);
}

void display_line(std::string_view text) {
    Str255 expanded(text);
    if (console_hooks().expand_macros) console_hooks().expand_macros(expanded);
    send_line(expanded.view());
}

namespace {

// send_text of a text and then new_line, with the text and its CR LF going
// to each sink in one piece where nothing could have come between them:
// no cancel pending, no local key waiting for the three polls, no capture
// or printer, no screen clear in the text, interrupts on, a transmit ring
// with room for the text below the throttle's mark (so new_line's
// throttle would not wait) and the carrier there. The carrier is looked at before the text
// goes rather than after it; a Ctrl-K from the caller taken meanwhile is
// met where the two sends would have met it. False where it must be the
// two sends, with nothing done.
bool send_line_at_once(std::string_view text) {
    enum : std::size_t { ROOM = 255 - 2 };
    if (session.output.line_count > LINE_COUNT_CANCEL_LAST || session.output.capture_on ||
        session.output.printer_on || text.size() > ROOM)
        return false;
    // By the BIOS, or with interrupts off, each send's pump takes its own byte of the caller's.
    if ((session.start.use_bios_comm && !session.caller.local_login) || !interrupts_enabled()) return false;
    if (serial_port.transmit.count + text.size() > THROTTLE_LOW || find_clear(text) != std::string_view::npos ||
        local_key_pressed())
        return false;
    const bool carrier_there = check_carrier_unless_lost();
    if (session.output.line_count > LINE_COUNT_CANCEL_LAST) {
        // The caller's Ctrl-K, taken by the carrier's look: the text's send
        // would have put it in the ring just to see it emptied before a byte
        // of it left. The rest is the two sends'.
        send_to_local_sinks(text);
        new_line();
        return true;
    }
    if (!carrier_there) return false;
    char line[ROOM + 2];
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = CR;
    line[text.size() + 1] = '\n';
    const std::string_view whole(line, text.size() + 2);
    const std::uint32_t sent_before = serial_port.bytes_sent;
    const std::uint16_t queued_before = serial_port.transmit.count;
    if (!session.caller.local_login) send_remote(whole);
    if (session.output.line_count > LINE_COUNT_CANCEL_LAST) {
        // A Ctrl-K from the caller emptied the ring while the line went: where
        // none of its CR LF had left, it came within the text's send.
        const std::uint32_t left_ring = serial_port.bytes_sent - sent_before;
        if (left_ring <= queued_before + text.size()) {
            send_to_local_sinks(text);
            new_line();
            return true;
        }
    }
    session.output.current_line = "\n";   // emptied by the CR, then given the LF
    const std::string_view local = local_part(whole);
    if (sys_flag_char(pcb_sys::display_on) == '-') local_screen_write(local);
    session.output.line_count = static_cast<std::int16_t>(session.output.line_count + 1);
    return true;
}

// send_text, then new_line.
void send_line(std::string_view text) {
    if (!send_line_at_once(text)) {
        send_text(text);
        new_line();
    }
}

}  // namespace

void new_line() {
    throttle_output();
    check_carrier();
    // The CR's send, and the LF's with it where nothing can come between
    // them: no cancel pending or just taken, and no key for the LF's poll.
    // Then the CR LF goes to each sink in one piece, as the two sends would
    // leave it, and the caller's line is pumped once for the pair.
    if (session.output.line_count > LINE_COUNT_CANCEL_LAST) {
        send_text("\r");
        send_text("\n");
    } else {
        poll_local_keyboard();   // the CR's poll
        if (session.output.line_count <= LINE_COUNT_CANCEL_LAST && !local_key_pressed()) {
            send_line_end();
        } else {
            send_to_sinks(Str255("\r"));
            send_text("\n");
        }
    }
    session.output.line_count = static_cast<std::int16_t>(session.output.line_count + 1);
}

void send_char(char c) { send_text(std::string_view(&c, 1)); }

void beep() { send_char(BEL); }

void send_spaces(std::uint8_t count) {
    if (count == 0) return;
    static const Str255 blanks(std::string(255, ' '));
    send_text(blanks.view().substr(0, count));
}

void send_space() { send_spaces(1); }

void erase_line(std::uint8_t extra) {
    // The CR below empties current_line, so its length is taken first.
    std::uint8_t width = static_cast<std::uint8_t>(extra + session.output.current_line.size());
    if (session.output.printer_on) print_text("\n");
    if (session.caller.ansi_graphics) {
        display_raw("\r\033[K");
    } else {
        send_char(CR);
        send_spaces(width);
        send_char(CR);
    }
    select_default_colour();
}

// The caller's copy gets its home from send_to_caller; the local screen
// homes with the clear, as the PC's ANSI driver did, and its paging counts
// no move.
void clear_screen() { send_text("\033[2J"); }

void clear_to_eol() { send_text("\033[K"); }

void select_default_colour() {
    if (console_hooks().colour_text) send_text(console_hooks().colour_text(0));
}

void cancel_output() {
    clear_serial_rings();
    session.output.line_count = LINE_COUNT_CANCEL_PENDING;
    session.output.typeahead.clear();
    session.input.command_line.clear();
}
