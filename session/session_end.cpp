// The exit sequence and the logoff work. The drop file's backend writes
// back: for PCBOARD.SYS the user record before PCBOARD.SYS, so that a
// failure in the second still leaves the caller's record updated; for a
// DOOR32.SYS or DOOR.SYS nothing, since no host reads those back and there
// is no record. Once the logoff work has begun, a second carrier loss or
// hang-up signal changes nothing: logged_off is already set, the carrier
// check stays silent, and the work itself runs once. Calls the exchange
// records, the time limits, the modem control, the serial driver, the
// display files, the caller log, the status line, the record files, the
// capture switch and the platform's exit actions.
#include "session/session_end.h"

#include <cstdlib>
#include <string_view>

#include "board/drop_file.h"
#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "board/user_record.h"
#include "text/display_and_log.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "display/display_files.h"
#include "limits/time_limits.h"
#include "platform/host_exit.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/path_names.h"
#include "support/record_files.h"
#include "support/saved_strings.h"
#include "sysop/status_line.h"
#include "text/caller_log.h"
#include "text/macros.h"

namespace {

constexpr std::string_view ASTERISKS = "**************************************************************";
static_assert(ASTERISKS.size() == CALLER_LOG_WIDTH);

enum : std::int16_t { MINUTES_A_DAY_PLUS_ONE = 1441, PHASE_LOGGED_OFF = -77 };

bool event_moved = false;   // the logoff work handed the scheduled event over

}  // namespace

bool event_handed_over() { return event_moved; }

void toolkit_exit() {
    if (hangup_signalled()) check_carrier();
    const bool ended = session.end.logged_off;
    if (!session.start.local_mode && ended) {
        logoff_work();
        hang_up();
        if (event_moved || session.board.offhook_at_exit) modem_off_hook();
    }
    // A DOOR32.SYS or DOOR.SYS call has no record and no drop file to write back.
    drop_file_backend().save_user();
    // The status rows are the session's: the sysop's screen keeps none of them after it.
    hide_status_line();
    if (!session.start.local_mode) drop_file_backend().save_call(ended);
    close_port();
    close_capture();
    host_run_exit_actions();
    std::exit(0);
}

void logoff_work() {
    // Once a run: not again while it runs, nor after it is done.
    if (session.end.in_logoff_work || session.start.session_phase == PHASE_LOGGED_OFF) return;
    session.end.in_logoff_work = true;
    event_moved = false;

    const bool quit = session.input.command_line.view().starts_with('Q');

    ShortString<6> today = yymmdd_str();
    if (user_text(user::last_date_on) != today.view()) {
        set_user_text(user::last_date_on, today.view());
        set_user_word(user::minutes_today, 0);
    }
    for (std::size_t i = 0; i < user::last_time_on.width; ++i)
        session.user.bytes[user::last_time_on.offset + i] = session.pcb_sys.bytes[pcb_sys::logon_time_text.offset + i];

    std::int16_t now = call_minute_of_day();   // the call's own count, not a stepped wall clock
    std::int16_t start = sys_int(pcb_sys::logon_minute);
    std::int16_t used = static_cast<std::int16_t>(now - start + 1);
    if (now < start) {
        used = static_cast<std::int16_t>(now - start + MINUTES_A_DAY_PLUS_ONE);
        start = 0;
    }
    set_user_word(user::minutes_today,
                  static_cast<std::uint16_t>(static_cast<std::int16_t>(user_word(user::minutes_today)) +
                                             (now - start + 1) - sys_int(pcb_sys::chat_credit_minutes)));

    session.output.line_count = LINE_COUNT_LOGOFF;
    if (!quit) display_file(saved_text(session.board.logoff_display_file).view(), DISPLAY_LINES);

    log_logoff(used);

    if (check_event(0)) {
        display_and_log("Scheduled Event ran at @SYSTIME@", false);
        log_line(ASTERISKS);
        move_file(path_join(session.start.system_dir, "EVENT.SYS").view(), path_join(session.start.system_dir, "EVENT.BAT").view());
        event_moved = true;
    }
    if (sys_byte(pcb_sys::sysop_next) == 'X') create_empty_file(path_join(session.start.system_dir, "ENDPCB").view());
    if (session.board.exit_after_call && sys_byte(pcb_sys::sysop_next) == ' ') set_sys_byte(pcb_sys::sysop_next, 'X');

    session.start.session_phase = PHASE_LOGGED_OFF;
    session.end.in_logoff_work = false;
}

void log_logoff(std::int16_t minutes_used) {
    new_line();
    session.macro.param_word5 = static_cast<std::uint16_t>(minutes_used);
    display_and_log("Minutes Used: $5W$", true);
    new_line();
    select_default_colour();
    Str255 line("@SYSDATE@ (@SYSTIME@) ");
    if (session.board.network) line += "($NODE$)";
    line += " $NAME$ Off ";
    line += session.start.start_mode == 'G' ? "Automatically" : "Abnormally";
    log_line(line.view());
    log_line(ASTERISKS);
}
