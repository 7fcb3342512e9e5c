// Fills ConsoleHooks' and DisplayHooks' sysop entries. Calls the status
// line, the function keys, the chat-request poll and the two hooks records.
#include "sysop/hook_entries.h"

#include "console/console_hooks.h"
#include "display/display_hooks.h"
#include "sysop/chat.h"
#include "sysop/function_keys.h"
#include "sysop/status_line.h"

namespace {

void redraw_normal_page() { draw_status_line(STATUS_PAGE_NORMAL); }

}  // namespace

void install_sysop_hook_entries() {
    ConsoleHooks console = console_hooks();
    console.redraw_status_line = redraw_normal_page;
    console.set_activity_code = set_activity_code;
    console.sysop_key = sysop_key;
    console.check_chat_request = check_chat_request;
    set_console_hooks(console);

    DisplayHooks display = display_hooks();
    display.redraw_status_line = redraw_normal_page;
    set_display_hooks(display);
}
