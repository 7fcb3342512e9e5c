// The call's time count: the caller's minutes counted from the logon
// minute in PCBOARD.SYS on the monotonic clock from the door's start, the
// time left written back into PCBOARD.SYS, and the minutes to the board's
// scheduled event. A pure count: it shows nothing and ends nothing (the
// checks that act on it are in limits/time_limits.h). Calls the session
// record, PCBOARD.SYS's fields, the clock's texts and the platform
// clock.
#pragma once

#include <cstdint>

// Starts the count of the call's time: the wall clock's time of day now,
// counted on from here by the monotonic clock. Called at start-up (and
// by the first count when start-up has not run).
void start_time_count();
// The minute of the day (0-1439) that the call's count has reached: the
// wall clock's at the count's start plus the monotonic time since. Once
// read, a minute is held on the coarse real clock until the time at which
// it can turn, so the checks made at every line of output read no fine
// clock; the manual clock is read every time.
std::int16_t call_minute_of_day();
// Minutes since logon, on the call's count; a minute earlier than the
// logon minute lies after midnight.
std::int16_t minutes_used();
// The time left: allowance - used + conference add time + chat credit +
// time credit; stored in pcb_sys.minutes_left.
std::int16_t time_left();
// Minutes until the session must end for the board's event; 9999 without one.
std::int16_t minutes_to_event();
