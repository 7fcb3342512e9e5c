// The fatal exit's hooks, and the file copy's reporter, as the text layer
// fills them from its own units and the console's: macro expansion, display_and_log in white with
// the caller log, the line end and raw line of the output path, the serial
// port's close (after the report has left for a caller still on the line)
// and the local keyboard test. Calls those layers, the fatal-error record
// and the record files' reporter hook.
#include "text/fatal_hooks.h"

#include <string_view>

#include "text/display_and_log.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/record_files.h"
#include "text/macros.h"

namespace {

// The fatal message comes expanded already, and a copy's report names a
// file: both are shown and logged as they stand.
void show_and_log(std::string_view message) { display_and_log_text(message, true); }

// Lets the report reach a caller still on the line, then gives the port back.
void give_port_back() {
    if (!session.caller.local_login && session.start.comm_port != 0 && carrier_present()) drain_output();
    close_port();
}

}  // namespace

void install_fatal_hooks() {
    FatalHooks hooks;
    hooks.expand = expand_macros;
    hooks.new_line = new_line;
    hooks.display_and_log = show_and_log;
    hooks.display_raw_line = display_raw_line;
    hooks.close_port = give_port_back;
    hooks.local_key_pressed = local_key_pressed;
    set_fatal_hooks(hooks);
    set_record_files_reporter(show_and_log);
}
