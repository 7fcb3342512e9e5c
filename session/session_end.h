// The normal end of a run: the caller's user record and, in door runs,
// PCBOARD.SYS are written back for the BBS, the port and the capture file
// are closed, and the program ends with exit code 0. The BBS's logoff work
// for a session that ended by lost carrier, time or the sysop's action is
// not done here yet. Calls the exchange records, the serial driver, the
// fatal-error layer's capture switch and the platform's exit actions.
#pragma once

#include <cstdint>

// Writes the session back, closes everything and exits 0.
[[noreturn]] void toolkit_exit();
// The BBS's logoff work for a session that ended (carrier, time, the sysop).
void logoff_work();
// "Minutes Used" and the logoff lines of the caller log.
void log_logoff(std::int16_t minutes_used);
