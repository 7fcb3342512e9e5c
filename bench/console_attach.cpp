// The attached console beside a busy caller: build/kestrix runs on a
// board whose transfer log holds 100,000 of the caller's downloads, with
// the caller's line a socket (COMDEV=fd:N) and the local console a socket
// (LOCALCON=listen:PATH). Five figures:
//   0. from connecting to the whole screen (the menu's "Command?" and the
//      status rows with the caller's name) drawn on the console, the
//      median and the slowest of 10 attaches to a door asleep at "Command?";
//   1. the caller's non-stop listing ("D NS") with nobody attached, rows a
//      second, best of five;
//   2. the same with a console attached that reads everything, best of
//      three;
//   3. the same, best of five, with a console attached that has stopped
//      reading and goes on not reading for 30 seconds (another length as
//      the fourth argument); then it reads again, and what it got must
//      draw the door's screen as a console attached afresh sees it (a
//      clean redraw);
//   4. the door's processor time at "Command?" over 10 seconds (another
//      length as the fifth argument) with nobody attached, beside the
//      same door started with LOCALCON=none, whose listing rate is shown
//      too.
// Targets: 0 within 100 ms, 3 within 10% of 1, the stalled console's
// redraw clean, and 4 under 0.1 s in 10 s. Figure 2 is shown beside them:
// what drawing for a console that keeps up costs the caller. The door's
// processor time for one listing is shown for 1 to 3 as well: on a machine
// busy with other work the rates wander by some per cent, that time less.
// Usage: bench_console_attach [build/kestrix [rows [stall_seconds [idle_seconds]]]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/listing_board.h"
#include "tests/harness/console_socket.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace listing_board;
using namespace remote_fixture;
using Clock = std::chrono::steady_clock;

constexpr const char* LISTING_END = "Total Files Scanned";

// Runs the caller's non-stop listing from "Command?" back to "Command?";
// its rows a second, or -1 when it did not end or lost rows.
// The door's processor time for the listing goes to cpu.
double listing_rate(RemoteDoor& door, int rows, double& cpu) {
    const std::size_t from = door.seen.size();
    door.mark = from;
    const double cpu_before = door_process::cpu_seconds(door.pid);
    const auto start = Clock::now();
    door.type("D NS\r");
    if (!door.wait_for(LISTING_END, 120000)) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = door_process::cpu_seconds(door.pid) - cpu_before;
    char last[16];
    std::snprintf(last, sizeof last, "F%06d.ZIP", rows);
    const bool whole = door.seen.find(last, from) != std::string::npos && door.seen.find("non-stop?", from) == std::string::npos;
    if (!door.wait_for("continue:")) return -1;
    door.type("\r");
    if (!door.wait_for("Command?")) return -1;
    return whole ? rows / seconds : -1;
}

// The best rate of runs listings; the least processor time of one goes to least_cpu.
double best_of(int runs, RemoteDoor& door, int rows, double& least_cpu) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        double cpu = 0;
        const double r = listing_rate(door, rows, cpu);
        if (r < 0) return -1;
        best = std::max(best, r);
        least_cpu = i == 0 ? cpu : std::min(least_cpu, cpu);
    }
    return best;
}

// Attaches a console once the door has let the one before go (it does at
// its next look at a closed console); the descriptor, or -1 after 5 s.
int attach_when_free(const std::string& path, RemoteDoor& door, std::string* answer = nullptr) {
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    int fd = -1;
    while ((fd = console_socket::attach_console(path, answer)) < 0 && Clock::now() < give_up) door.pump(5);
    return fd;
}

// The door's screen as a console of 80 x 25 draws it from everything it got.
std::string screen_text(const std::string& drawn) { return TerminalScreen(drawn).text(); }

// What a console attached afresh is shown, once the drawing has settled.
std::string fresh_screen(const std::string& path, RemoteDoor& door) {
    std::string answer;
    const int fd = attach_when_free(path, door, &answer);
    if (fd < 0) return "no attach: " + answer + "\n";
    std::string drawn;
    for (int quiet = 0; quiet < 20;) {
        const std::size_t before = drawn.size();
        console_socket::read_available(fd, drawn, 10);
        door.pump(0);
        quiet = drawn.size() == before ? quiet + 1 : 0;
    }
    ::close(fd);
    return screen_text(drawn);
}

// Milliseconds from connecting to the session's whole screen drawn on the
// console, -1 when it did not come within 5 s.
double attach_ms(const std::string& path, RemoteDoor& door) {
    // The console before has just closed, and the door lets it go at its
    // next look: the time runs from the connection that is let in.
    auto start = Clock::now();
    const auto give_up = start + std::chrono::seconds(5);
    int fd = -1;
    for (; fd < 0 && Clock::now() < give_up; door.pump(1)) {
        start = Clock::now();
        fd = console_socket::attach_console(path);
    }
    if (fd < 0) return -1;
    std::string drawn;
    double ms = -1;
    while (Clock::now() < give_up + std::chrono::seconds(5)) {
        console_socket::read_available(fd, drawn, 1);
        const TerminalScreen screen(drawn);
        if (screen.text().find("Command?") != std::string::npos && screen.line(23).find("JOHN DOE") != std::string::npos &&
            !screen.line(24).empty()) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    ::close(fd);
    return ms;
}

// Seconds of processor time the door at "Command?" uses in seconds of real time.
double idle_cpu(RemoteDoor& door, int seconds) {
    door.pump(200);
    const double before = door_process::cpu_seconds(door.pid);
    for (int i = 0; i < seconds * 10; ++i) door.pump(100);
    return door_process::cpu_seconds(door.pid) - before;
}

std::unique_ptr<RemoteDoor> start_door(const Board& board, const std::string& localcon) {
    auto door = std::make_unique<RemoteDoor>(board, LINE_SOCKET, std::map<std::string, std::string>{{"LOCALCON", localcon}});
    if (!door->wait_for("continue:")) {
        std::fprintf(stderr, "bench_console_attach: no title from %s\n%s", harness::door_program().c_str(), door->errors().c_str());
        std::exit(2);
    }
    door->type("\r");
    if (!door->wait_for("Command?")) std::exit(2);
    return door;
}

}  // namespace

int main(int argc, char** argv) {
    find_program(argc, argv);
    const int rows = rows_from_args(argc, argv);
    int stall_seconds = argc > 3 ? std::atoi(argv[3]) : 30;
    if (stall_seconds <= 0) stall_seconds = 30;
    int idle_seconds = argc > 4 ? std::atoi(argv[4]) : 10;
    if (idle_seconds <= 0) idle_seconds = 10;

    Board board;
    fill_transfer_log(board, rows);
    make_remote(board);
    const std::string path = (board.root / "run" / "node1.sock").string();
    auto door = start_door(board, "listen:" + path);

    // 0. Attaching at "Command?".
    std::vector<double> attaches;
    for (int i = 0; i < 10; ++i) {
        door->pump(200);  // the console before is let go meanwhile, and the door goes back to sleep
        attaches.push_back(attach_ms(path, *door));
    }
    std::sort(attaches.begin(), attaches.end());
    const double slowest_attach = attaches.front() < 0 ? -1 : attaches.back();
    const double median_attach = attaches[attaches.size() / 2];

    // 1. Nobody attached: three runs now and two after the others, so that
    // a machine that grows busier or quieter meanwhile favours neither.
    double alone_cpu = 0;
    double alone = best_of(3, *door, rows, alone_cpu);

    // 2. A console that keeps up, read by a thread of its own.
    double reading = -1, reading_cpu = 0;
    {
        const int fd = attach_when_free(path, *door);
        if (fd < 0) {
            std::fprintf(stderr, "bench_console_attach: the console was not let in\n");
            return 2;
        }
        std::atomic<bool> stop{false};
        std::size_t got = 0;
        std::thread reader([&] {
            std::string sink;
            while (!stop) {
                sink.clear();
                console_socket::read_available(fd, sink, 10);
                got += sink.size();
            }
        });
        reading = best_of(3, *door, rows, reading_cpu);
        stop = true;
        reader.join();
        ::close(fd);
        std::printf("reading console: took %zu bytes of drawing during the listings\n", got);
    }

    // 3. A console that stops reading.
    double stalled = -1, stalled_cpu = 0;
    bool clean = false;
    std::size_t after_bytes = 0;
    {
        const int fd = attach_when_free(path, *door);
        if (fd < 0) {
            std::fprintf(stderr, "bench_console_attach: the console was not let in\n");
            return 2;
        }
        std::string drawn;
        for (int i = 0; i < 20; ++i) {
            console_socket::read_available(fd, drawn, 10);
            door->pump(0);
        }
        const auto stop_reading = Clock::now();
        stalled = best_of(5, *door, rows, stalled_cpu);
        const double listed = std::chrono::duration<double>(Clock::now() - stop_reading).count();
        while (Clock::now() - stop_reading < std::chrono::seconds(stall_seconds)) door->pump(100);
        const std::size_t before = drawn.size();
        // Read until a second has passed with nothing more.
        for (int quiet = 0; quiet < 100;) {
            const std::size_t had = drawn.size();
            console_socket::read_available(fd, drawn, 10);
            door->pump(0);
            quiet = drawn.size() == had ? quiet + 1 : 0;
        }
        after_bytes = drawn.size() - before;
        const std::string redrawn = screen_text(drawn);
        const bool full_redraw = drawn.find("\x1b[2J", before) != std::string::npos;
        ::close(fd);
        const std::string fresh = fresh_screen(path, *door);
        // Clean: the screen it shows is the door's; a console that fell far enough behind gets it as a full redraw.
        clean = redrawn == fresh && redrawn.find("Command?") != std::string::npos;
        std::printf("stalled console: listings took %.1f s of its %d s stall; %zu bytes read after it, "
                    "a full redraw among them: %s; its screen %s a fresh console's\n",
                    listed, stall_seconds, after_bytes, full_redraw ? "yes" : "no",
                    redrawn == fresh ? "equals" : "differs from");
        if (redrawn != fresh) std::printf("--- stalled console shows:\n%s--- a fresh console shows:\n%s", redrawn.c_str(), fresh.c_str());
    }

    double alone_after_cpu = 0;
    const double alone_after = best_of(2, *door, rows, alone_after_cpu);
    alone = alone < 0 || alone_after < 0 ? -1 : std::max(alone, alone_after);
    alone_cpu = std::min(alone_cpu, alone_after_cpu);

    // 4. Idle at "Command?" with nobody attached, and the same with no console at all.
    const double idle_listen = idle_cpu(*door, idle_seconds);
    door->type("Q\r");
    const int code = door->finish();
    door.reset();
    auto plain = start_door(board, "none");
    const double idle_none = idle_cpu(*plain, idle_seconds);
    double headless_cpu = 0;
    const double headless = best_of(3, *plain, rows, headless_cpu);
    plain->type("Q\r");
    const int plain_code = plain->finish();

    const double low = alone * 0.9;
    std::printf("attach at Command? to the whole screen drawn: median %.1f ms, slowest of 10 %.1f ms (target within "
                "100 ms)\n",
                median_attach, slowest_attach);
    std::printf("listing, %d rows non-stop: nobody attached %.0f rows/s (best of 5); console reading %.0f rows/s "
                "(%.1f%%, best of 3); console not reading %.0f rows/s (%.1f%%, best of 5)\n",
                rows, alone, reading, 100.0 * reading / alone, stalled, 100.0 * stalled / alone);
    std::printf("listing with LOCALCON=none: %.0f rows/s (best of 3)\n", headless);
    std::printf("the door's processor time for one listing, least of the runs: nobody attached %.3f s, console "
                "reading %.3f s, console not reading %.3f s, LOCALCON=none %.3f s\n",
                alone_cpu, reading_cpu, stalled_cpu, headless_cpu);
    std::printf("idle at Command? for %d s with nobody attached: %.3f s of processor time (LOCALCON=none: %.3f s); "
                "target under 0.1 s per 10 s\n",
                idle_seconds, idle_listen, idle_none);
    std::printf("door exits %d and %d\n", code, plain_code);
    const bool ok = slowest_attach >= 0 && slowest_attach <= 100 && alone > 0 && reading > 0 && stalled >= low && clean &&
                    idle_listen * 10.0 / idle_seconds < 0.1 && code == 0 && plain_code == 0;
    return ok ? 0 : 1;
}
