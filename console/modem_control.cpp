// The carrier watch and the logoff steps for the modem. The carrier check
// acts once: the first time it finds the carrier gone it tells and logs it
// (after a second of grace) and sets logged_off. With a local caller or no
// port nothing is checked and the modem is never touched. Calls the serial
// driver, the output path, the caller log and the delay helper.
#include "console/modem_control.h"

#include "console/output.h"
#include "console/serial_driver.h"
#include "support/door_session.h"
#include "support/text_helpers.h"
#include "text/caller_log.h"

namespace {
bool in_carrier_check = false;   // the check reaches itself through new_line and display_and_log
}

// Sets logged_off when a remote caller's carrier is gone, telling it once.
void check_carrier() {
    if (in_carrier_check) return;
    in_carrier_check = true;
    if (!session.local_login && session.comm_port != 0 && !carrier_present()) {
        if (!session.logged_off && session.session_phase != -77) {
            delay_ms(1000);
            if (!carrier_present() && (session.start_mode == '-' || session.start_mode == 'N')) {
                new_line();
                display_and_log("Carrier Lost ...", true);
            }
        }
        session.logged_off = true;
    }
    in_carrier_check = false;
}

// Without a line there is no buffer to empty and no DTR to drop.
void hang_up() {
    if (session.local_login || session.comm_port == 0) return;
    drain_output();
    lower_dtr();
}

// Without a line there is no modem to lift off hook.
void modem_off_hook() {}

// No modem answers without a line: the reply is "?" at once.
void read_modem_reply() {
    session.command_word.clear();
    session.command_line = "?";
}
