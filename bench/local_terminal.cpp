// What the sysop's local terminal costs during a listing. build/kestrix runs
// on a board whose transfer log holds the caller's downloads, the caller's
// line a socket (COMDEV=fd:N), and the caller types "D NS" at "Command?".
//
// First, bytes: the local console is a pty of 80x25 that this program reads
// as fast as it can; it counts the bytes drawn there from the command to the
// listing's total against the bytes the caller received over the same span,
// per listed row (2,000 rows, or the count in argv[2]). Target: the
// terminal's bytes at most twice the caller's.
//
// Then, speed: the same listing of 500,000 rows (argv[3]) with nobody
// watching, once headless (LOCALCON=none) and once with a listening console
// nobody has attached (LOCALCON=listen:PATH), three times each in turn, in
// rows a second from the command to the total. Target: headless at least
// as fast as the listening console (best of three against best of three).
// Usage: bench_local_terminal [build/kestrix [rows [speed_rows]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/listing_board.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace listing_board;
using namespace remote_fixture;
using Clock = std::chrono::steady_clock;

constexpr const char* TOTAL = "Total Files Scanned";

// The bytes per listed row of the caller's line and of the local terminal.
struct ByteFigures {
    double caller = 0, terminal = 0;
    bool ok = false;
};

ByteFigures terminal_bytes(int rows) {
    ByteFigures f;
    Board board;
    fill_transfer_log(board, rows);
    make_remote(board);
    RemoteDoor door(board, LINE_SOCKET, {}, Board::door_args(), true);
    if (!door.wait_for("continue:", 30000)) return f;
    door.type("\r");
    if (!door.wait_for("Command?", 30000)) return f;
    door.idle();
    const std::size_t line_from = door.seen.size(), console_from = door.console.size();
    door.type("D NS\r");
    if (!door.wait_for(TOTAL, 120000)) return f;
    if (!door.console_shows(TOTAL, console_from, 30000)) return f;
    const std::size_t line_to = door.seen.find(TOTAL, line_from);
    const std::size_t console_to = door.console.find(TOTAL, console_from);
    f.caller = static_cast<double>(line_to - line_from) / rows;
    f.terminal = static_cast<double>(console_to - console_from) / rows;
    f.ok = rows_in_order(door.seen.substr(line_from), rows) == rows;
    door.wait_for("continue:");
    door.type("\r");
    door.wait_for("Command?");
    door.type("Q\r");
    f.ok = f.ok && door.finish() == 0;
    return f;
}

// Rows a second of a listing of rows to a fast caller with the console as localcon names it; -1 on a failure.
double listing_rate(Board& board, int rows, const std::string& localcon) {
    RemoteDoor door(board, LINE_SOCKET, {{"LOCALCON", localcon}});
    if (!door.wait_for("continue:", 30000)) return -1;
    door.type("\r");
    if (!door.wait_for("Command?", 30000)) return -1;
    const std::size_t from = door.seen.size();
    const auto start = Clock::now();
    door.type("D NS\r");
    if (!door.wait_for(TOTAL, 120000)) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool all = rows_in_order(door.seen.substr(from), rows) == rows;
    door.wait_for("continue:");
    door.type("\r");
    door.wait_for("Command?");
    door.type("Q\r");
    return door.finish() == 0 && all ? rows / seconds : -1;
}

double load_average() {
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    find_program(argc, argv);
    const int rows = argc > 2 ? rows_from_args(argc, argv) : 2000;
    int speed_rows = argc > 3 ? std::atoi(argv[3]) : 500000;
    if (speed_rows <= 0 || speed_rows > 999999) speed_rows = 500000;

    const ByteFigures bytes = terminal_bytes(rows);
    if (!bytes.ok) {
        std::fprintf(stderr, "bench_local_terminal: the listing on a console pty failed\n");
        return 2;
    }
    const double ratio = bytes.terminal / bytes.caller;
    std::printf("bytes a row: terminal %.1f, caller %.1f: %.2fx the caller's (%d rows; load %.2f)\n", bytes.terminal,
                bytes.caller, ratio, rows, load_average());

    Board board;
    fill_transfer_log(board, speed_rows);
    make_remote(board);
    const std::string listen = "listen:" + (board.root / "console.sock").string();
    double best_none = 0, best_listen = 0;
    for (int run = 1; run <= 3; ++run) {
        const double none = listing_rate(board, speed_rows, "none");
        const double unattached = listing_rate(board, speed_rows, listen);
        if (none < 0 || unattached < 0) {
            std::fprintf(stderr, "bench_local_terminal: a headless listing failed\n");
            return 2;
        }
        best_none = std::max(best_none, none);
        best_listen = std::max(best_listen, unattached);
        std::printf("run %d: headless %.0f rows/s, listen: (nobody attached) %.0f rows/s: %.2fx (%d rows; load %.2f)\n",
                    run, none, unattached, none / unattached, speed_rows, load_average());
    }
    std::printf("best: headless %.0f rows/s, listen: %.0f rows/s: %.2fx\n", best_none, best_listen,
                best_none / best_listen);
    return ratio <= 2.0 && best_none >= best_listen ? 0 : 1;
}
