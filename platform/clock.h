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

// Reads DOSCLOCK and KESTRIX_CLOCK_STEP_FILE (called once at start, else
// on the first reading of the clock; an unset or malformed DOSCLOCK means
// the host clock). A DOSCLOCK clock starts
// at its time when it is read.
void clock_init_from_env();
// Sets a DOSCLOCK clock from text ("YYYY-MM-DD HH:MM:SS", a year from 1980
// to 2099, optionally " xN" with N from 1 to CLOCK_MAX_SPEED); false, with
// the clock left as it was, when the text is not that.
bool clock_use_dosclock(const char* text);
enum : int { CLOCK_MAX_SPEED = 1000000 };
// The current date and time.
DosDateTime clock_now();
// BIOS tick count since midnight (18.2 a second, 1573040 a day): the
// milliseconds of the day times 1573040 / 86400000.
std::uint32_t clock_bios_ticks();
// Milliseconds since midnight.
std::int32_t clock_millis_of_day();
// Milliseconds on the clock since an arbitrary origin, running on past
// midnight and never going back while the same clock is in force, however
// the wall clock is stepped: what waits and elapsed time are measured on.
std::int64_t clock_monotonic_ms();
// Milliseconds of real time since an arbitrary origin, whatever clock is in
// force: for what the host itself takes time over (a line's state held
// for a look, a terminal's pause between the bytes of a key, a lock's
// wait). The platform's one reading of the host's monotonic clock, which
// the clocks above count on too.
std::int64_t clock_real_ms();
// The same clock as the kernel last ticked it: up to a tick (a few
// milliseconds) behind clock_real_ms and never ahead, at a few nanoseconds
// where clock_real_ms costs tens. For a look-every-little-while made at
// every line of output; against a time taken from clock_real_ms it may
// find the time not yet come for up to a tick after it came.
std::int64_t clock_real_coarse_ms();

// Real milliseconds (at least 1) until the clock in force reaches its next
// whole second; 0 under the manual clock, which moves only by give-ups.
int clock_real_ms_to_next_second();
// The minute of the day now (0..1439, as minutes_now counts it), and in
// *until the clock_real_coarse_ms before which it stays the same while the clock
// in force runs on as it does (no step of the wall clock, no other clock
// put in force: clock_setting_count tells of those); *until is 0 where no
// such time can be promised: under the manual clock and while a step file
// may step the wall clock at any time.
int clock_minute_of_day(std::int64_t* until);
// A number that changes whenever a clock is put in force or the wall clock is stepped.
unsigned clock_setting_count();
// The clock_real_coarse_ms before which the monotonic clock in force has
// moved on by less than clock_ms from where it stood at the clock_real_ms
// reading since, the coarse clock's lag allowed for; 0 where none can be
// promised (the manual clock, which tests move at will, or a promise
// shorter than that lag). A value read on the monotonic clock after since
// was read may be held while the coarse clock is below it.
std::int64_t clock_monotonic_hold_until(std::int64_t clock_ms, std::int64_t since);

// Test clock: fixed at the given time, advanced by clock_advance_ms and by
// every give-up of the time slice (by step_ms each).
void clock_use_manual(int year, int month, int day, int hour, int minute, int second, int step_ms = 10);
// Moves the manual clock on by ms; no effect on the other clocks.
void clock_advance_ms(std::int64_t ms);
// Called by every give-up of the time slice: under the manual clock it
// moves the clock on by step_ms and answers true (the caller then does not
// wait); otherwise false.
bool clock_manual_step();
// Back to the host clock (or DOSCLOCK as read at start).
void clock_use_host();
bool clock_is_manual();
// Steps the wall clock (dates and times of day) by ms, as the host's clock
// is stepped by a correction, leaving the monotonic clock as it runs.
// Undone by putting a clock in force. A process started with
// KESTRIX_CLOCK_STEP_FILE naming a file steps its wall clock besides by the
// signed number of seconds the file holds, read again whenever the file
// changes (tests of a clock stepped while the door runs).
void clock_step_wall(std::int64_t ms);
// A number that changes whenever a clock is put in force (init, DOSCLOCK,
// manual, host), so that a count taken on the monotonic clock can tell
// that it must start again.
unsigned clock_generation();
// Milliseconds the clock advances for a real millisecond (the xN factor;
// 1 for the host and the manual clock).
int clock_speed();
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
void civil_from_days(std::int64_t z, int* year, int* month, int* day);
