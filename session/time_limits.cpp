// The caller's minutes from PCBOARD.SYS's time fields and the time-limit
// check; the event rule is a seam for now. Calls the session record, the
// text helpers' clock, the console output path and the caller log.
#include "session/time_limits.h"

#include "console/output.h"
#include "text/caller_log.h"
#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/text_helpers.h"

std::int16_t minutes_used() {
    std::int16_t logon = sys_int(pcb_sys::logon_minute);
    std::int16_t now = minutes_now();
    if (now < logon) now = static_cast<std::int16_t>(now + 1440);
    return static_cast<std::int16_t>(now - logon);
}

std::int16_t time_left() {
    std::int16_t left = static_cast<std::int16_t>(sys_int(pcb_sys::time_allowed) - minutes_used() +
                                                  sys_int(pcb_sys::conference_add_time) +
                                                  sys_int(pcb_sys::chat_credit_minutes) +
                                                  sys_int(pcb_sys::time_credit));
    set_sys_word(pcb_sys::minutes_left, static_cast<std::uint16_t>(left));
    return left;
}

void show_time_left(bool full) {
    display_text(full ? "$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) "
                      : "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void warn_before_disconnect() {}

void check_time_limit() {
    if (session.in_time_check) return;
    session.in_time_check = true;
    std::int16_t left = time_left();
    if ((session.start_mode == '-' || session.start_mode == 'N') && !session.chat_active && left <= 0 &&
        !session.logged_off) {
        session.logged_off = true;
        new_line();
        display_and_log("Time Limit Exceeded!", true);
    }
    session.in_time_check = false;
}

bool check_event(std::uint8_t) { return false; }

std::int16_t minutes_to_event() { return 9999; }
void adjust_time(std::int32_t seconds) { (void)seconds; }
void disconnect_warning(std::int16_t minutes) { (void)minutes; }
