// Modem control and the carrier watch: noticing that the caller's carrier
// has gone (ending the session once), dropping the line at logoff and
// taking the modem off hook. A local caller or a session without a port has
// no carrier to lose and no line to drop. A hang-up signal stands for a
// carrier gone for good. Calls the serial driver, the output path, the
// local screen and the show-and-log.
#pragma once

#include <cstdint>

// If the carrier is gone (or a hang-up signal came): tells and logs it once
// and sets session.end.logged_off.
void check_carrier();
// What check_carrier does while the carrier is there (the fault report
// kept to the minute), answering true; false, with nothing done, where
// check_carrier would find the carrier gone and act on it.
bool check_carrier_unless_lost();
// Lets the modem's buffer empty (5 s when the connect and port speeds
// differ, else 0.5 s), then drops DTR.
void hang_up();
// Lifts the line with the board's off-hook command, trying up to six times;
// nothing on a local call or on a line a host relays (no modem is behind it).
void modem_off_hook();
// Collects one reply line from the modem into session.input.command_line, "?" after about 5 seconds.
void read_modem_reply();
// Notes a hang-up signal; safe to call from a signal handler. The next
// carrier check ends the session.
void note_hangup_signal();
// A hang-up signal has come in this run.
bool hangup_signalled();
// Replaces the reader of the modem's replies in the off-hook dialogue (a
// modem double that answers what was sent); null restores read_modem_reply.
void set_modem_reply_reader(void (*reader)());
// Replaces the second of grace's wait (tests that let the carrier come
// back meanwhile); null restores the delay helper.
void set_carrier_grace_delay(void (*delay)(std::int32_t ms));
