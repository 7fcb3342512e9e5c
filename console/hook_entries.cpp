// Fills BoardHooks and TextHooks with the console's operations:
// display_and_log_text, the non-stop count, force_more, wait_for_enter, beep
// and the local screen's attribute. Calls those units and the two hooks records.
#include "console/hook_entries.h"

#include <string_view>

#include "board/board_hooks.h"
#include "console/display_and_log.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/paging.h"
#include "support/door_session.h"
#include "text/text_hooks.h"

namespace {

// The READBAS warning names files, which are data: shown and logged as it stands.
void show_and_log(std::string_view message) { display_and_log_text(message, true); }

// "$NONSTOP$": the output that follows runs without a paging prompt.
void go_nonstop() { session.output.line_count = LINE_COUNT_NONSTOP; }

}  // namespace

void install_console_hook_entries() {
    BoardHooks board = board_hooks();
    board.show_and_log = show_and_log;
    set_board_hooks(board);

    TextHooks text = text_hooks();
    text.nonstop = go_nonstop;
    text.force_more = force_more;
    text.wait_for_enter = wait_for_enter;
    text.beep = beep;
    text.local_attribute = local_attribute;
    set_text_hooks(text);
}
