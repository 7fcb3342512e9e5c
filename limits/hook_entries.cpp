// Fills ConsoleHooks' time entries. Calls the time limits and the
// console's hooks record.
#include "limits/hook_entries.h"

#include "console/console_hooks.h"
#include "limits/time_limits.h"

void install_limits_hook_entries() {
    ConsoleHooks hooks = console_hooks();
    hooks.check_time_limit = check_time_limit;
    hooks.warn_before_disconnect = warn_before_disconnect;
    hooks.warn_while_idle = warn_while_idle;
    hooks.show_time_left = show_time_left;
    set_console_hooks(hooks);
}
