// How soon the door's title line reaches the sysop's screen: from just
// before the process is made until "Kestrix Version 2.0a" has been drawn on
// the local console's pty, over 20 LOCAL runs on the sample board. Beside
// it, in the same rounds, the reference: echo started the same way with
// the same kind of pty as its output, printing that line. The pty's slave
// stays open on this side throughout, so the wait sleeps until output
// comes rather than spinning on a hung-up master. Prints the median and
// the slowest run of each. Target: the door's slowest within 50 ms.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/door_process.h"

namespace {

using namespace door_process;

constexpr const char* TITLE = "Kestrix Version 2.0a";

// One run of echo printing the title on a fresh pty: milliseconds from
// just before the process is made until the line was read, or -1.
double echo_once() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const Clock::time_point start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 1);
        ::close(master);
        ::close(slave);
        ::execlp("echo", "echo", TITLE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    double ms = -1;
    const auto end = start + std::chrono::seconds(5);
    while (Clock::now() < end) {
        harness::read_available(master, 5, seen);
        if (seen.find(TITLE) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    ::close(slave);
    return ms;
}

// The median and the slowest of the runs.
std::pair<double, double> spread(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path program = fs::absolute(program_path(argc, argv));   // the door runs in its board
    const fs::path sample = sample_path(argc, argv);
    constexpr int RUNS = 20;
    std::vector<double> door_ms, echo_ms;
    for (int i = 0; i < RUNS; ++i) {
        Door door(program, sample);
        Clock::time_point seen;
        if (!door.wait_for(TITLE, 5000, &seen)) {
            std::fprintf(stderr, "the title did not appear\n");
            return 2;
        }
        door_ms.push_back(std::chrono::duration<double, std::milli>(seen - door.started).count());
        door.type("\rq\r");
        door.wait_exit(5000);
        const double echo = echo_once();
        if (echo < 0) {
            std::fprintf(stderr, "echo's line did not appear\n");
            return 2;
        }
        echo_ms.push_back(echo);
    }
    const auto [median, worst] = spread(door_ms);
    const auto [echo_median, echo_worst] = spread(echo_ms);
    double load[3] = {0, 0, 0};
    (void)!::getloadavg(load, 3);
    std::printf("title line on screen: median %.1f ms, slowest %.1f ms of %d runs (target 50 ms); "
                "echo of the same line: median %.1f ms, slowest %.1f ms; load %.2f %.2f %.2f\n",
                median, worst, RUNS, echo_median, echo_worst, load[0], load[1], load[2]);
    return worst <= 50.0 ? 0 : 1;
}
