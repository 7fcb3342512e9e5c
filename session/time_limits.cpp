// The caller's minutes from PCBOARD.SYS's time fields; the limit check and
// the event rule are seams for now. Calls the session record, the text
// helpers' clock and the console output path.
#include "session/time_limits.h"

#include "console/output.h"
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

std::int16_t minutes_left() { return time_left(); }

void show_time_left(bool full) {
    display_text(full ? "$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) "
                      : "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void warn_before_disconnect() {}

void check_time_limit() {}

bool check_event(std::uint8_t) { return false; }
