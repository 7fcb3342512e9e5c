// Fills ConsoleHooks and BoardHooks with the text layer's operations:
// expand_macros, colour_text, display_and_log and display_and_log_text.
// Calls those units and the two hooks records.
#include "text/hook_entries.h"

#include <string_view>

#include "board/board_hooks.h"
#include "console/console_hooks.h"
#include "text/display_and_log.h"
#include "text/macros.h"

namespace {

// The READBAS warning names files, which are data: shown and logged as it stands.
void show_and_log(std::string_view message) { display_and_log_text(message, true); }

}  // namespace

void install_text_hook_entries() {
    ConsoleHooks console = console_hooks();
    console.expand_macros = expand_macros;
    console.colour_text = colour_text;
    console.display_and_log = display_and_log;
    set_console_hooks(console);

    BoardHooks board = board_hooks();
    board.show_and_log = show_and_log;
    set_board_hooks(board);
}
