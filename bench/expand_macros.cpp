// Speed of macro expansion on the lines of the door's main menu (colour
// codes, box characters, plain text; the sysop's box of 14 lines, taken in
// turn), with ANSI graphics on: expanded lines a second. The door's target
// is at least 200,000.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"
#include "text/macros.h"

int main() {
    install_layer_hooks();
    session.caller.ansi_graphics = true;
    std::vector<Str255> sources;
    for (const std::string& line : menu_box_lines(true)) sources.emplace_back(line);
    constexpr int lines = 1000000;
    std::size_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) {
        Str255 text(sources[static_cast<std::size_t>(i) % sources.size()]);
        expand_macros(text);
        total += text.len;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("expand_macros: %d menu lines in %.3f s = %.0f lines/s (%zu bytes out)\n", lines, seconds,
                lines / seconds, total);
    return lines / seconds >= 200000 ? 0 : 1;
}
