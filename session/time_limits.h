// Time limits and events: the caller's minutes counted from the logon
// minute in PCBOARD.SYS (on the monotonic clock from the door's start),
// the time left written back into it, the check that ends a session whose
// time is gone, the warnings of the last minutes, the sysop's time
// credits, and the shortening of a session for a scheduled event. Calls the session record, the text helpers' clock, the
// console output path, the line editor's redraw request and the caller log.
#pragma once

#include <cstdint>

// Starts the count of the call's time: the wall clock's time of day now,
// counted on from here by the monotonic clock. Called at start-up (and
// by the first count when start-up has not run).
void start_time_count();
// The minute of the day (0-1439) that the call's count has reached: the
// wall clock's at the count's start plus the monotonic time since.
std::int16_t call_minute_of_day();
// Minutes since logon, on the call's count; a minute earlier than the
// logon minute lies after midnight.
std::int16_t minutes_used();
// The time left: allowance - used + conference add time + chat credit +
// time credit; stored in pcb_sys.minutes_left.
std::int16_t time_left();
// Minutes until the session must end for the board's event; 9999 without one.
std::int16_t minutes_to_event();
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
