// The one clock of the system: DOS date and time of day and the BIOS tick
// count. It is the host's local time, or the test clock: DOSCLOCK
// ("YYYY-MM-DD HH:MM:SS", optionally " xN" to run N times faster), or a
// manual clock that tests advance themselves. Waits measured on it pass in
// real time divided by N; under the manual clock, giving up the time slice
// advances it, so no test waits in real seconds.
#pragma once

#include <cstdint>

struct DosDateTime {
    int year, month, day, weekday;  // weekday 0 = Sunday
    int hour, minute, second, hundredths;
};

// Reads DOSCLOCK (called once at start; unset means the host clock).
void clock_init_from_env();
// The current date and time.
DosDateTime clock_now();
// BIOS tick count since midnight (18.2 a second, 1573040 a day).
std::uint32_t clock_bios_ticks();
// Milliseconds since midnight.
std::int32_t clock_millis_of_day();

// Test clock: fixed at the given time, advanced by clock_advance_ms and by
// every give-up of the time slice (by step_ms each).
void clock_use_manual(int year, int month, int day, int hour, int minute, int second, int step_ms = 10);
void clock_advance_ms(std::int64_t ms);
// Back to the host clock (or DOSCLOCK as read at start).
void clock_use_host();
bool clock_is_manual();
// Milliseconds the clock advances for a real millisecond (the xN factor).
int clock_speed();
