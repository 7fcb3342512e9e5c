// The check that ends a session whose time is gone, the warnings of the
// last minutes, the sysop's time credits and the shortening of a session
// for the board's scheduled event, all on the call's time count
// (board/time_count.h). The console reaches the checks through its hooks
// record, which install_limits_hook_entries fills. Calls the time count,
// PCBOARD.SYS's fields, the console output path, the line editor's redraw
// request and the show-and-log of the console.
#include "limits/time_limits.h"

#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "text/display_and_log.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "support/door_session.h"

namespace {

enum : std::int16_t { WARN_BELOW = 5 };

bool time_enforced() { return session.start.start_mode == '-' || session.start.start_mode == 'N'; }

}  // namespace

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
