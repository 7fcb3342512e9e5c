// The program's entry point. "kestrix --help" and "kestrix --version"
// print their text and end before anything else starts. "kestrix --attach
// PATH [--takeover]" is the sysop's side of an attached console and runs
// nothing of the door. Any other command line is the door: the hooks of
// the console's listening socket are filled (the board's node, the caller
// log, the fatal exit), then the door program takes the command line the
// BBS starts it with and runs the toolkit's unit start-ups, the start-up
// from the BBS's files, its own menu and the return to the BBS, in that
// order. Calls the command line's informational options, the attach
// client, the listening socket's hooks, the door program, the session's
// board configuration, the caller log and the fatal exit.
#include <string>
#include <string_view>

#include "app/command_line_info.h"
#include "app/door_program.h"
#include "platform/attach_client.h"
#include "platform/console_listen.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "text/caller_log.h"

namespace {

// The board's node number once PCBOARD.DAT has given it ("1" for a blank one).
std::string board_node() {
    if (!session.board.node_text_read) return {};
    std::string_view node = session.board.node_text.view();
    while (!node.empty() && node.front() == ' ') node.remove_prefix(1);
    while (!node.empty() && node.back() == ' ') node.remove_suffix(1);
    return node.empty() ? std::string("1") : std::string(node);
}

void console_log_line(std::string_view text) { log_line(text); }

void console_fault(std::string_view message) { fatal_error(message); }

}  // namespace

int main(int argc, char** argv) {
    if (command_line_info(argc, argv)) return 0;
    if (attach_client_wanted(argc, argv)) return attach_client_main(argc, argv);
    console_listen_set_hooks(ConsoleListenHooks{board_node, console_log_line, console_fault});
    door_main(argc, argv);
}
