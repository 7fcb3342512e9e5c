// Speed of a display file: a 20,000-line file of the kind a sysop writes
// (colour codes, macros, text of 60 to 80 characters) shown non-stop with
// show_file, with ANSI graphics on, read byte by byte through the 4096-byte
// buffer, expanded and sent through the console output path to the local
// screen. Run with LOCALCON=none for the path alone. A screenful of a
// display file has to be on the caller's way well inside 50 ms, so the bar
// is 25 lines in 5 ms: 5,000 lines a second.
// Usage: bench_display_file [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/pcboard_sys.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "display/display_files.h"
#include "platform/local_console.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"

int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 20000;
    std::filesystem::path file = std::filesystem::temp_directory_path() / "kx-bench-display";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const char* const rows[] = {
            "@X0E  Welcome to the board, $FIRST$! @X07You have @TIMELEFT@ minutes left today.\r\n",
            "@X0B  New files this week are listed in the @X0FFILES@X0B conference, number 3.\r\n",
            "  Please keep your uploads to archives of 2 MB or less; thank you for calling.\r\n",
            "@X0A  The sysop is $SYSOP$, on line most evenings from eight to ten.\r\n",
        };
        for (long i = 0; i < lines; ++i) out << rows[i % 4];
    }
    install_layer_hooks();
    bool drawing = local_console_open();
    init_local_screen();
    reset_pcboard_sys();
    session.caller.ansi_graphics = true;
    session.caller.first_name = "JOHN";
    set_text_window(session.screen.text_rows);
    session.start.start_mode = 'K';   // the sysop's own run: no time limit ends it
    session.output.line_count = LINE_COUNT_NONSTOP;

    auto start = std::chrono::steady_clock::now();
    show_file(file.string());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    local_console_close();
    std::filesystem::remove(file);
    std::printf("show_file: %ld lines in %.3f s = %.0f lines/s, %.1f us a line (%s)\n", lines, seconds,
                lines / seconds, 1e6 * seconds / static_cast<double>(lines), drawing ? "drawn on the terminal" : "headless");
    return lines / seconds >= 5000 ? 0 : 1;
}
