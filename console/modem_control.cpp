// The carrier watch and the logoff steps for the modem. The carrier check
// acts once: the first time it finds the carrier gone it tells and logs it
// (after a second of grace) and sets logged_off. A hang-up signal (the
// caller's connection closed under us, or the host ending the door) counts
// as a carrier gone for good: its handler only notes it, and the check turns
// it into logged_off on the main line. With a local caller or no port the
// line is never checked and the modem never touched. The check, which runs
// all through the session, also keeps a fatal signal's prepared report up
// to the minute. Calls the serial driver, the output path, the local
// screen, the fatal-error layer and the delay helper; the show-and-log of
// the carrier loss through the console's hooks record.
#include "console/modem_control.h"

#include <csignal>

#include "console/console_hooks.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/host_line.h"
#include "support/date_time.h"
#include "support/delays.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/pcboard_sys_fields.h"
#include "support/saved_strings.h"

namespace {

enum : std::int32_t {
    CARRIER_GRACE_MS = 1000,
    SPEED_MISMATCH_DRAIN_MS = 5000,   // a modem connected slower than its port empties its buffer
    SPEED_MATCH_DRAIN_MS = 500,
    DTR_SETTLE_MS = 500,
    DROP_CALLER_MS = 500,
    DTR_RAISED_MS = 200,
    MODEM_REPLY_SECONDS = 5,
    OFFHOOK_TRIES = 5,                // tried again while the count is not above it
};

enum : std::uint8_t { LF = 10, FIRST_PRINTABLE = 32, LAST_PRINTABLE = 126 };

bool in_carrier_check = false;   // the check reaches itself through new_line and display_and_log
volatile std::sig_atomic_t hangup_seen = 0;
void (*grace_delay)(std::int32_t ms) = delay_ms;
void (*reply_reader)() = read_modem_reply;

// The caller's line has a modem behind it.
bool line_in_use() { return !session.caller.local_login && session.start.comm_port != 0; }

bool carrier_gone() { return hangup_seen != 0 || (line_in_use() && !carrier_present()); }

}  // namespace

void note_hangup_signal() { hangup_seen = 1; }

bool hangup_signalled() { return hangup_seen != 0; }

void set_modem_reply_reader(void (*reader)()) { reply_reader = reader ? reader : read_modem_reply; }

void set_carrier_grace_delay(void (*delay)(std::int32_t ms)) { grace_delay = delay ? delay : delay_ms; }

void check_carrier() {
    if (in_carrier_check) return;
    in_carrier_check = true;
    refresh_fault_report();   // the fatal signal's report keeps the time
    if (carrier_gone()) {
        if (!session.end.logged_off && session.start.session_phase != -77) {
            if (hangup_seen == 0) grace_delay(CARRIER_GRACE_MS);
            if (carrier_gone() && (session.start.start_mode == '-' || session.start.start_mode == 'N')) {
                new_line();
                if (console_hooks().display_and_log) console_hooks().display_and_log("Carrier Lost ...", true);
            }
        }
        session.end.logged_off = true;
    }
    in_carrier_check = false;
}

bool check_carrier_unless_lost() {
    if (in_carrier_check) return true;
    if (carrier_gone()) return false;
    refresh_fault_report();
    return true;
}

void hang_up() {
    drain_output();
    bool same_speed = true;
    if (!session.caller.local_login) {
        const std::uint8_t* sys = session.pcb_sys.bytes;
        for (std::size_t i = 0; i < pcb_sys::port_speed.width; ++i)
            if (sys[pcb_sys::port_speed.offset + i] != sys[pcb_sys::connect_speed.offset + i]) same_speed = false;
    }
    delay_ms(same_speed ? SPEED_MATCH_DRAIN_MS : SPEED_MISMATCH_DRAIN_MS);
    if (line_in_use()) lower_dtr();
    delay_ms(DTR_SETTLE_MS);
}

void modem_off_hook() {
    if (session.start.comm_port == 0 || session.caller.local_login) return;
    if (host_line_relayed(session.start.comm_port)) return;  // a host's relay, no modem behind it
    local_screen_write("Going Off-Hook ...");
    int tries = 0;
    raise_dtr();
    for (;;) {
        ++tries;
        if (byte_waiting()) reply_reader();
        if (carrier_present()) {
            lower_dtr();
            delay_ms(DROP_CALLER_MS);
            raise_dtr();
            delay_ms(DTR_RAISED_MS);
        }
        send_remote("\r");
        do reply_reader();
        while (session.input.command_line != "?");
        Str255 command = saved_text(session.board.modem_offhook);
        command += '\r';
        send_remote(command.view());
        do reply_reader();
        while (!session.input.command_line.empty() && session.input.command_line[0] == 'A');
        local_screen_write(session.input.command_line.view());
        local_screen_write(" ");
        if (session.input.command_line == "OK" || session.input.command_line[0] == '?' || tries > OFFHOOK_TRIES) break;
    }
    local_screen_write("\r\n");
}

void read_modem_reply() {
    drain_output();
    std::int64_t start = elapsed_seconds_now();
    session.input.command_word.clear();
    session.input.command_line.clear();
    while (session.input.command_line.empty()) {
        std::int64_t now = elapsed_seconds_now();
        if (now - start > MODEM_REPLY_SECONDS || now < start) {
            session.input.command_line = "?";
        } else if (byte_waiting()) {
            std::uint8_t b = read_byte();
            if (b >= FIRST_PRINTABLE && b <= LAST_PRINTABLE) {
                session.input.command_word += static_cast<char>(b);
            } else if (b == LF && session.input.command_word.size() > 1) {
                session.input.command_line = session.input.command_word;
                session.input.command_word.clear();
            }
        } else {
            give_up_time_slice();
        }
    }
}
