// Speed of the console output path: the main menu's lines shown in turn
// with display_line (macro expansion, the keyboard poll, the line
// bookkeeping, the ANSI interpreter on the local screen and one draw of the
// local console per send_text), with ANSI graphics on. Run with LOCALCON=none for the path
// alone, or on a terminal to include drawing there. A 25-line menu has to
// be on the screen well inside 50 ms, so the bar is 25 lines in 5 ms:
// 5,000 lines a second.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "board/pcboard_sys.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "platform/local_console.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"

int main() {
    install_layer_hooks();
    bool drawing = local_console_open();
    init_local_screen();
    reset_pcboard_sys();
    session.caller.ansi_graphics = true;
    set_text_window(session.screen.text_rows);
    const std::vector<std::string> menu = menu_box_lines(true);
    constexpr int lines = 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) display_line(menu[static_cast<std::size_t>(i) % menu.size()]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    local_console_close();
    std::printf("display_line: %d menu lines in %.3f s = %.0f lines/s, %.1f us a line (%s)\n", lines, seconds,
                lines / seconds, 1e6 * seconds / lines, drawing ? "drawn on the terminal" : "headless");
    return lines / seconds >= 5000 ? 0 : 1;
}
