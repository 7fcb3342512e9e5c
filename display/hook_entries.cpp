// Fills ConsoleHooks' answer translation and help entries. Calls the
// display files and the console's hooks record.
#include "display/hook_entries.h"

#include "console/console_hooks.h"
#include "display/display_files.h"

void install_display_hook_entries() {
    ConsoleHooks hooks = console_hooks();
    hooks.translate_answer = xlat;
    hooks.show_help = show_help;
    set_console_hooks(hooks);
}
