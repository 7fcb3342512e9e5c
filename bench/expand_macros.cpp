// Speed of macro expansion on a line of the door's main menu (six colour
// codes, box characters, plain text), with ANSI graphics on: expanded
// lines a second. The door's target is at least 200,000.
#include <chrono>
#include <cstdio>
#include <string>

#include "support/door_session.h"
#include "text/macros.h"

int main() {
    session.ansi_graphics = true;
    std::string menu_line = " @X01\xBA     @X0E[ D ]  @X0FScan Downloaded Files     @X0E[ U ]  @X0FScan Uploaded Files"
                            "            @X01\xBA";
    const Str255 source(menu_line);
    constexpr int lines = 1000000;
    std::size_t total = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) {
        Str255 text(source);
        expand_macros(text);
        total += text.len;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("expand_macros: %d menu lines in %.3f s = %.0f lines/s (%zu bytes out)\n", lines, seconds,
                lines / seconds, total);
    return lines / seconds >= 200000 ? 0 : 1;
}
