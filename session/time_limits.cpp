// The caller's minutes counted from PCBOARD.SYS's logon minute, the time
// left written back into it, the check that ends a session whose time is
// gone, the warnings of the last minutes, the sysop's time credits and the
// shortening of a session for the board's scheduled event. Minute-of-day
// values smaller than the logon minute lie after midnight. The minutes of
// the call are the wall clock's at the door's start, counted on by the
// platform's monotonic clock, so that a wall clock stepped back (a time
// correction, the end of summer time) neither adds a day of use nor takes
// minutes away; the event is a time of day and stays on the wall clock.
// Calls the session record, the text helpers' clock, the platform clock,
// the console output path, the line editor's redraw request and the
// caller log.
#include "session/time_limits.h"

#include <string_view>

#include "console/line_editor.h"
#include "console/output.h"
#include "platform/clock.h"
#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/text_helpers.h"
#include "text/caller_log.h"

namespace {

enum : std::int16_t { MINUTES_A_DAY = 1440, NO_EVENT = 9999, WARN_BELOW = 5 };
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
    char tens = text[from], units = text[from + 1];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return 0;
    return static_cast<std::int16_t>((tens - '0') * 10 + (units - '0'));
}

bool time_enforced() { return session.start.start_mode == '-' || session.start.start_mode == 'N'; }

}  // namespace

void start_time_count() {
    call_clock.set = true;
    call_clock.generation = clock_generation();
    call_clock.wall_ms_of_day = clock_millis_of_day();
    call_clock.monotonic_ms = clock_monotonic_ms();
}

std::int16_t call_minute_of_day() {
    const CallClock& origin = call_clock_origin();
    std::int64_t elapsed = clock_monotonic_ms() - origin.monotonic_ms;
    if (elapsed < 0) elapsed = 0;
    return static_cast<std::int16_t>((origin.wall_ms_of_day + elapsed) % MS_A_DAY / MS_A_MINUTE);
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

bool check_event(std::uint8_t mode) {
    const BoardConfig& b = session.board;
    if (!b.event_active) return false;
    if (!b.event_slides && minutes_to_event() < time_left()) {
        if (session.time.event_notice_pending) {
            session.macro.param_word5 = static_cast<std::uint16_t>(minutes_to_event());
            display_line("$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in $5W$ minutes.");
            session.time.event_notice_pending = false;
        }
        set_sys_word(pcb_sys::conference_add_time,
                     static_cast<std::uint16_t>(sys_int(pcb_sys::conference_add_time) + minutes_to_event() -
                                                sys_int(pcb_sys::minutes_left)));
    }
    if (mode == 1) return time_left() >= minutes_to_event();
    return minutes_to_event() + b.event_margin < 1;
}

void check_time_limit() {
    if (session.time.in_time_check) return;
    session.time.in_time_check = true;
    std::int16_t left = time_left();
    if (time_enforced() && !session.chat.chat_active && left <= 0 && !session.end.logged_off) {
        session.end.logged_off = true;
        new_line();
        display_and_log("Time Limit Exceeded!", true);
    }
    session.time.in_time_check = false;
}

void adjust_time(std::int32_t seconds) {
    if (session.time.in_adjust_time) return;
    session.time.in_adjust_time = true;
    std::int32_t minutes = seconds / 60;
    set_sys_word(pcb_sys::chat_credit_minutes,
                 static_cast<std::uint16_t>(sys_int(pcb_sys::chat_credit_minutes) + minutes));
    if (minutes > 0) check_event(1);
    session.time.in_adjust_time = false;
}

void show_time_left(bool full) {
    display_text(full ? "$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) "
                      : "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

namespace {

// The warning for left minutes, once per value, in runs of start mode "-".
void warn_for(std::int16_t left) {
    if (left == session.time.last_warned_left || session.start.start_mode != '-') return;
    session.time.last_warned_left = left;
    if (left >= WARN_BELOW || session.end.logged_off) return;
    erase_line(0);
    disconnect_warning(left);
    beep();
    request_redraw();
}

}  // namespace

void warn_before_disconnect() { warn_for(time_left()); }

void warn_while_idle() {
    std::int16_t left = time_left();
    if (left <= 0) {
        check_time_limit();
        return;
    }
    warn_for(left);
}

void disconnect_warning(std::int16_t minutes) {
    session.macro.param_word5 = static_cast<std::uint16_t>(minutes < 0 ? 0 : minutes);
    display_text("$RED$Warning: Automatic disconnect in ($5W$) minute");
    display_raw_line(minutes == 1 ? "! " : "s! ");
}
