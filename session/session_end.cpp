// The normal exit: the user record and, in door runs, PCBOARD.SYS written
// back, the port and the capture file closed, exit code 0. Calls the
// exchange records, the serial driver, the capture switch and the
// platform's exit actions.
#include "session/session_end.h"

#include <cstdlib>

#include "console/serial_driver.h"
#include "platform/host_exit.h"
#include "session/pcboard_sys.h"
#include "session/user_record.h"
#include "support/door_session.h"
#include "support/fatal_error.h"

void toolkit_exit() {
    save_user_record();
    if (!session.local_mode) save_pcboard_sys();
    close_port();
    close_capture();
    host_run_exit_actions();
    std::exit(0);
}

void logoff_work() {}
void log_logoff(std::int16_t minutes_used) { (void)minutes_used; }
