// Time limits and events: the check that ends a session whose time is
// gone, the warnings of the last minutes, the sysop's time credits, and the
// shortening of a session for a scheduled event, on the call's time count
// (board/time_count.h).
// Calls the time count, the console output path, the line editor's redraw
// request and the console's show-and-log.
#pragma once

#include <cstdint>

// Credits (or, negative, takes) chat-credit time in seconds, reapplying the
// event rule after a credit; returns at once when entered again.
void adjust_time(std::int32_t seconds);
// The red "Warning: Automatic disconnect in (N) minutes!" line (0 for a negative N).
void disconnect_warning(std::int16_t minutes);
// Computes the time left and, outside chat in a run of start mode "-" or
// "N", ends the session once it is used up ("Time Limit Exceeded!"). Returns
// at once when entered again while it runs.
void check_time_limit();
// Shows the time prefix of a prompt: used and left when full, else left.
void show_time_left(bool full);
// In a run of start mode "-", warns once for each minute value below 5
// (0 for a time already gone, which the time-limit check then ends) and
// asks the waiting input line to be drawn again below the warning.
void warn_before_disconnect();
// The same warning for a caller idle at a line, from the key wait's
// once-a-second step: a time that ran out while he waited is ended by the
// time-limit check instead, without a warning of 0 minutes after the 1.
void warn_while_idle();
// Shortens the session for a coming event, showing the notice the first
// time; mode 1 tells whether the event limits the session, any other mode
// whether the event is due.
bool check_event(std::uint8_t mode);
