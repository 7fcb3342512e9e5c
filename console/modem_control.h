// Modem control and the carrier watch: noticing that the caller's carrier
// has gone (ending the session once), dropping the line at logoff and
// taking the modem off hook. A local caller or a session without a port has
// no carrier to lose and no line to drop; until the serial driver has a line
// behind it, the off-hook step does nothing and the modem's reply is "?".
// Calls the serial driver, the output path and the caller log.
#pragma once

// If the carrier is gone: tells and logs it once and sets session.logged_off.
void check_carrier();
// Lets the modem's buffer empty, then drops DTR.
void hang_up();
// Lifts the line with the board's off-hook command.
void modem_off_hook();
// Collects one reply line from the modem into session.command_line, "?" after about 5 seconds.
void read_modem_reply();
