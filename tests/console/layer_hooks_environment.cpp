// The console's tests run with the console's own entries in the hooks
// records below it (board, text), as at start-up. The layers above the
// console are not linked: in the console's own record stand two small
// doubles for what the console's tests lean on, the time check of a door
// run and the answer translation of a board without translation tables;
// its other entries stay empty.
#include "board/time_count.h"
#include "console/command_input.h"
#include "console/console_hooks.h"
#include "console/display_and_log.h"
#include "console/hook_entries.h"
#include "console/output.h"
#include "support/door_session.h"
#include "tests/fixtures/layer_hooks_environment.h"

namespace {

// Ends the session once the call's time count has no minute left, outside
// chat and in a run whose time is enforced, telling both screens and the log.
void time_check_double() {
    static bool running = false;   // the line end below reaches the output waits, which check again
    if (running) return;
    running = true;
    std::int16_t left = time_left();
    bool enforced = session.start.start_mode == '-' || session.start.start_mode == 'N';
    if (enforced && !session.chat.chat_active && left <= 0 && !session.end.logged_off) {
        session.end.logged_off = true;
        new_line();
        display_and_log("Time Limit Exceeded!", true);
    }
    running = false;
}

// A board without translation tables: the answer is only taken apart into
// its command word and put back, as the translation does when it finds no table.
void translation_double(std::string_view) {
    parse_command();
    unparse_command();
}

// The console's own entries, and the two doubles in its record.
void install_linked_layers() {
    install_console_hook_entries();
    ConsoleHooks hooks;
    hooks.check_time_limit = time_check_double;
    hooks.translate_answer = translation_double;
    set_console_hooks(hooks);
}

LAYER_HOOKS_ENVIRONMENT(install_linked_layers);

}  // namespace
