// The end of every run, at the top of the stack with the start-up. A caller who simply leaves has the session written
// back for the BBS, which carries on with him. A session that ended because
// the caller cannot go on (logged_off: carrier, time, keyboard time-out, the
// sysop) gets the BBS's logoff work done here first: the call logged, the
// caller's record updated, a due event handed to the BBS, the line hung up
// and PCBOARD.SYS blanked. Either way the run ends with exit code 0. Calls
// the board's exchange records, the time count and limits, the modem control, the serial
// driver, the display files, the caller log, the status line, the record
// files and the fatal-error layer's capture switch.
#pragma once

#include <cstdint>

// Writes the session back (after the logoff work when logged_off is set in
// a door run), closes everything and exits 0.
[[noreturn]] void toolkit_exit();
// The BBS's logoff work for a session that ended (carrier, time, the
// sysop); runs once a run.
void logoff_work();
// "Minutes Used" and the logoff lines of the caller log.
void log_logoff(std::int16_t minutes_used);
// The scheduled event was handed to the BBS by this run's logoff work.
bool event_handed_over();
