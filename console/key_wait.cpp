// The key wait. Sources are taken in a fixed order: the typeahead, the
// input file, then, in a loop, the local keyboard and the caller's line.
// In every pass in which the second has not changed the loop sleeps in the
// host until input comes or the next second begins, so that a waiting door
// wakes about once a second and costs next to no processor time; the
// checks of a new second (time-out, status refresh, warning bells) run at
// most once a second, and among them the disconnect warning of the last
// minutes, so that a caller who types nothing still sees it. A hang-up
// signal ends the wait as a lost carrier does. Calls the serial driver,
// the carrier watch, the local screen layer, the DOS file layer and the
// clock's texts; the show-and-log of the keyboard time-out, the time
// limits, the status line and the sysop function keys through the console's
// hooks record.
#include "console/key_wait.h"

#include "console/console_hooks.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "support/date_time.h"
#include "support/delays.h"
#include "support/door_session.h"
#include "support/fatal_error.h"

TextFileRecord input_file;

namespace {

enum : std::uint8_t { KEY_EXTENDED = 0 };
enum : std::int32_t { ELAPSED_TRUSTED = 9999, WARNING_SECONDS = 90 };

enum : std::uint8_t { CTRL_Z = 26 };

// True when the text file has no character left: its data is used up, or
// the next character is the Ctrl-Z that ends a DOS text. Refills the
// file's buffer as the text-file driver does.
bool text_file_at_end(TextFileRecord& f) {
    if (f.mode != TEXT_INPUT) return true;
    if (f.buf_pos >= f.buf_end) {
        int got = dos_read(f.handle, f.buffer, f.buffer_size);
        if (got < 0) runtime_error(RUNTIME_DISK_READ);
        f.buf_pos = 0;
        f.buf_end = static_cast<std::uint16_t>(got < 0 ? 0 : got);
    }
    return f.buf_pos >= f.buf_end || f.buffer[f.buf_pos] == CTRL_Z;
}

// The next character of the input file; false at its end, which closes it.
bool next_input_file_char(std::uint8_t& c) {
    if (text_file_at_end(input_file)) {
        text_close_file(input_file);
        session.input.input_from_file = false;
        return false;
    }
    c = input_file.buffer[input_file.buf_pos++];
    return true;
}

// True while neither keyboard has a key for the wait: asked after the
// interrupts have run, before the wait sleeps until the next second.
bool nothing_to_take() {
    if (local_key_pressed()) return false;
    if (session.caller.local_login || session.input.local_keys_only) return true;
    return carrier_present() && !byte_waiting();
}

// True when a second of the wait is one at which the status line is redrawn.
bool refresh_second(std::int32_t elapsed) {
    std::int32_t s = elapsed % 60;
    return s == 2 || s == 30 || s == 55 || s == 58;
}

// The polling loop of the wait, once typeahead and input file are empty;
// line_waiting: an input line waits for this key.
std::uint8_t wait_for_input(bool line_waiting) {
    drain_output();
    // No byte holds output while the door waits for a key: Ctrl-S is a key
    // then, and so is 255 (a typed CP437 255 or a telnet IAC IAC), which the
    // line editor ignores while the byte after it counts.
    xoff_char = XOFF_NONE;
    std::int64_t start = elapsed_seconds_now();
    std::int32_t previous = 0;
    std::int16_t limit = static_cast<std::int16_t>(60 * session.board.keyboard_timeout);
    for (;;) {
        if (console_hooks().check_time_limit) console_hooks().check_time_limit();
        if (hangup_signalled()) check_carrier();
        if (session.end.logged_off) return LOST_KEY;

        if (local_key_pressed()) {
            session.input.remote_input = false;
            std::uint8_t key = local_read_key();
            if (key == KEY_EXTENDED && session.output.sysop_keys_enabled) {
                std::uint8_t scan_code = local_read_key();
                if (console_hooks().sysop_key) console_hooks().sysop_key(scan_code);
                return NO_KEY;
            }
            if (key == LOST_KEY) return NO_KEY;
            return key;
        }

        // A redraw request waits for the line editor; a cancel still pending
        // is the Ctrl-K itself.
        if (session.output.line_count > LINE_COUNT_CANCEL_LAST) return CTRL_K;
        if (session.output.line_count >= LINE_COUNT_CANCELLED) return NO_KEY;

        if (!session.caller.local_login) {
            if (!session.input.local_keys_only) session.input.remote_input = true;
            if (!carrier_present()) {
                check_carrier();
                if (!carrier_present()) return LOST_KEY;
            }
            if (!session.input.local_keys_only && byte_waiting()) {
                std::uint8_t b = read_byte();
                if (b != LOST_KEY) return b;
            }
        }

        std::int64_t now = elapsed_seconds_now();
        if (now < start || now - start > ELAPSED_TRUSTED) start = now;   // another clock put in force
        std::int32_t elapsed = static_cast<std::int32_t>(now - start);
        if (elapsed == previous) {
            // Nothing to do before the next second: sleep in the host until
            // input comes or that second begins, unless output still waits
            // in the transmit ring for the UART.
            if (serial_port.transmit.count > 0) give_up_time_slice();
            else idle_until_next_second(nothing_to_take);
        } else {
            if (limit > 0 && elapsed >= limit) {
                keyboard_timed_out();
                return LOST_KEY;
            }
            if (refresh_second(elapsed)) {
                if (console_hooks().redraw_status_line) console_hooks().redraw_status_line();
                if (elapsed >= 55 && session.chat.chat_active) start = now;
                if (limit > 0 && limit - elapsed < WARNING_SECONDS) beep();
            }
            // An idle caller at an input line hears of the last minutes
            // too; a warning asks the waiting line to be drawn again.
            if (line_waiting && !session.chat.chat_active && console_hooks().warn_while_idle)
                console_hooks().warn_while_idle();
        }
        previous = elapsed;
    }
}

}  // namespace

std::uint8_t wait_for_key() {
    // Only the wait of the editor that asked for it; a wait nested in a
    // sysop key has no line of its own.
    const bool line_waiting = session.input.line_waiting;
    session.input.line_waiting = false;
    char activity = session.status.activity_code;
    std::uint8_t key = 0;
    if (!session.output.typeahead.empty()) {
        key = session.output.typeahead.byte(0);
        session.output.typeahead.assign(session.output.typeahead.view().substr(1));
        session.input.remote_input = false;
    } else if (session.input.input_from_file && next_input_file_char(key)) {
        session.input.remote_input = false;
    } else {
        key = wait_for_input(line_waiting);
    }
    if (console_hooks().set_activity_code) console_hooks().set_activity_code(activity);
    return key;
}

void keyboard_timed_out() {
    new_line();
    if (console_hooks().display_and_log) console_hooks().display_and_log("Keyboard Time Expired!", true);
    session.end.logged_off = true;
}
