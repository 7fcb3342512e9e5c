// The local screen's part of a listed row: rows as the door's non-stop
// listing shows them on the sysop's screen (each piece's colour code turned
// into its sequence, the row and its CR LF, as one write),
// through local_screen_write in this process. Headless (LOCALCON=none)
// against a listening console that nobody attaches (LOCALCON=listen:PATH),
// three runs each in turn, best of three. Targets: at most 0.15 us a row
// headless and with nobody attached (a listed row's whole budget, ten times
// cat's time for its bytes, is about 0.27 us), and headless at least as
// fast as listen:.
// Usage: bench_local_screen [rows]
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/local_screen.h"
#include "platform/local_console.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "text/macros.h"

namespace {

constexpr int DEFAULT_ROWS = 1000000;
constexpr int DISTINCT_ROWS = 1000;
constexpr double ROW_TARGET_US = 0.15;

// One listed row's text as the local screen gets it: the scan's pieces and their colours, and the line end.
std::string listed_row(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.ZIP   ", n);
    const std::pair<const char*, std::string> pieces[] = {
        {"", "  "},
        {"@X0C", "D  "},
        {"@X0F", name},
        {"@X0E", "06-05-92  23:59  "},
        {"@X02", "Zmodem  "},
        {"@X03", "       0 2300"},
    };
    std::string row;
    for (const auto& [code, text] : pieces) {
        if (*code) row += colour_code_text(code).view();
        row += text;
    }
    return row + "\r\n";
}

// Microseconds a row for rows written to the local screen as the door writes them.
double write_rows(const std::vector<std::string>& texts, int rows) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        local_screen_write(texts[static_cast<std::size_t>(i) % texts.size()]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 / rows;
}

// One run with the console LOCALCON names.
double run(const char* localcon, const std::vector<std::string>& texts, int rows) {
    setenv("LOCALCON", localcon, 1);
    local_console_open();
    init_local_screen();
    set_text_window(session.screen.text_rows);
    const double us = write_rows(texts, rows);
    local_console_close();
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : DEFAULT_ROWS;
    char dir[] = "/tmp/kestrix-bench-screen-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("bench_local_screen: mkdtemp");
        return 2;
    }
    const std::string listen = std::string("listen:") + dir + "/console.sock";
    session.caller.ansi_graphics = true;
    std::vector<std::string> texts;
    for (int n = 1; n <= DISTINCT_ROWS; ++n) texts.push_back(listed_row(n));

    double headless = 1e9, listening = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double h = run("none", texts, rows);
        const double l = run(listen.c_str(), texts, rows);
        std::printf("run %d: headless %.3f us a row, listen: with nobody attached %.3f us a row\n", i + 1, h, l);
        if (h < headless) headless = h;
        if (l < listening) listening = l;
    }
    unlink((std::string(dir) + "/console.sock").c_str());
    rmdir(dir);
    std::printf("local screen, %d rows of %zu bytes and their CR LF: headless %.3f us a row, listen: %.3f us a row "
                "(best of 3; target at most %.2f us); headless %s listen:\n",
                rows, texts[0].size() - 2, headless, listening, ROW_TARGET_US,
                headless <= listening ? "at least as fast as" : "slower than");
    return headless <= ROW_TARGET_US && listening <= ROW_TARGET_US && headless <= listening ? 0 : 1;
}
