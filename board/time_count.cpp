// The call's time count. Minute-of-day values smaller than the logon
// minute lie after midnight. The minutes of the call are the wall clock's
// at the door's start, counted on by the platform's monotonic clock, so
// that a wall clock stepped back (a time correction, the end of summer
// time) neither adds a day of use nor takes minutes away; the event is a
// time of day and stays on the wall clock. Calls the session record,
// PCBOARD.SYS's fields, the clock's texts and the platform clock.
#include "board/time_count.h"

#include <charconv>
#include <string_view>

#include "board/pcboard_sys.h"
#include "platform/clock.h"
#include "support/date_time.h"
#include "support/door_session.h"

namespace {

enum : std::int16_t { MINUTES_A_DAY = 1440, NO_EVENT = 9999 };
constexpr std::int64_t MS_A_MINUTE = 60000, MS_A_DAY = MS_A_MINUTE * MINUTES_A_DAY;

// Where the count of the call's time starts: the wall clock's time of day
// and the monotonic clock, read together, and the clock they were read on.
struct CallClock {
    bool set = false;
    unsigned generation = 0;
    std::int64_t wall_ms_of_day = 0;
    std::int64_t monotonic_ms = 0;
};
CallClock call_clock;

// The minute the count last reached, and the coarse real time below which
// it cannot have turned (0: read the clock again). The time checks look at
// the count at every listed line; this keeps them off the fine clock.
struct HeldMinute {
    unsigned generation = 0;
    std::int64_t until = 0;
    std::int16_t minute = 0;
};
HeldMinute held_minute;

// The count's start, taken again when another clock has been put in force.
const CallClock& call_clock_origin() {
    if (!call_clock.set || call_clock.generation != clock_generation()) start_time_count();
    return call_clock;
}

// A minute of the day counted on past midnight from the logon minute.
std::int16_t after_logon(std::int16_t minute) {
    if (minute < sys_int(pcb_sys::logon_minute)) minute = static_cast<std::int16_t>(minute + MINUTES_A_DAY);
    return minute;
}

// The wall clock's minute of the day, counted on past midnight from the
// logon minute when the call's own count has passed midnight (a wall
// clock stepped back behind the logon minute is not the next day).
std::int16_t wall_minute_since_logon_day() {
    std::int16_t now = minutes_now();
    std::int16_t logon = sys_int(pcb_sys::logon_minute);
    if (now < logon && logon + minutes_used() >= MINUTES_A_DAY) now = static_cast<std::int16_t>(now + MINUTES_A_DAY);
    return now;
}

// The decimal value of a two-character part of the event time; 0 when it is not a number.
std::int16_t time_part(std::string_view text, std::size_t from) {
    if (text.size() < from + 2) return 0;
    const char* first = text.data() + from;
    unsigned value = 0;   // unsigned: no sign is read
    const auto [stop, error] = std::from_chars(first, first + 2, value);
    if (error != std::errc{} || stop != first + 2) return 0;
    return static_cast<std::int16_t>(value);
}

}  // namespace

void start_time_count() {
    call_clock.set = true;
    call_clock.generation = clock_generation();
    call_clock.wall_ms_of_day = clock_millis_of_day();
    call_clock.monotonic_ms = clock_monotonic_ms();
    held_minute.until = 0;
}

std::int16_t call_minute_of_day() {
    if (held_minute.until != 0 && held_minute.generation == clock_generation() &&
        clock_real_coarse_ms() < held_minute.until)
        return held_minute.minute;
    const CallClock& origin = call_clock_origin();
    const std::int64_t real = clock_real_ms();   // before the reading the promise is made from
    std::int64_t elapsed = clock_monotonic_ms() - origin.monotonic_ms;
    if (elapsed < 0) elapsed = 0;
    const std::int64_t in_day = (origin.wall_ms_of_day + elapsed) % MS_A_DAY;
    held_minute.generation = call_clock.generation;
    held_minute.minute = static_cast<std::int16_t>(in_day / MS_A_MINUTE);
    held_minute.until = clock_monotonic_hold_until(MS_A_MINUTE - in_day % MS_A_MINUTE, real);
    return held_minute.minute;
}

std::int16_t minutes_used() {
    return static_cast<std::int16_t>(after_logon(call_minute_of_day()) - sys_int(pcb_sys::logon_minute));
}

std::int16_t time_left() {
    std::int16_t left = static_cast<std::int16_t>(sys_int(pcb_sys::time_allowed) - minutes_used() +
                                                  sys_int(pcb_sys::conference_add_time) +
                                                  sys_int(pcb_sys::chat_credit_minutes) +
                                                  sys_int(pcb_sys::time_credit));
    set_sys_word(pcb_sys::minutes_left, static_cast<std::uint16_t>(left));
    return left;
}

std::int16_t minutes_to_event() {
    const BoardConfig& b = session.board;
    if (!b.event_active) return NO_EVENT;
    std::string_view text = b.event_time.view();
    std::int16_t event = static_cast<std::int16_t>(time_part(text, 0) * 60 + time_part(text, 3));
    if (event < sys_int(pcb_sys::logon_minute)) event = static_cast<std::int16_t>(event + MINUTES_A_DAY);
    return static_cast<std::int16_t>(event - (wall_minute_since_logon_day() + b.event_margin));
}
