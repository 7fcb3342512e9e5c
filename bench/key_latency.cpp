// How soon a waiting door answers its caller's keys while the machine is
// busy: one door on a node of the many-node board (node_board.h), its
// caller on a socket (COMDEV=fd:N), and beside it one spinning process a
// core, so that the door is often put off the processor between looking
// for input and going to sleep. The caller runs 200 round trips: "A NS"
// at "Command?" to the scan's pause, and Enter at the pause back to
// "Command?", each typed the moment the prompt arrives. Prints the median,
// the 99th percentile and the slowest round trip, and how many took longer
// than half a second (a door that slept through the input it had already
// taken in until the next second's checks). Target: the slowest under
// 0.25 s. The spinning processes are this benchmark's own children and end
// with it.
// Usage: bench_key_latency [build/kestrix [rounds [spinners]]]
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/door_process.h"
#include "tests/harness/node_board.h"

namespace {

using namespace node_board;

// A child that spins until this process ends (or 10 minutes have passed).
pid_t spinner() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        auto until = Clock::now() + std::chrono::minutes(10);
        volatile unsigned long n = 0;
        while (Clock::now() < until)
            for (int i = 0; i < 1000000; ++i) n = n + 1;
        ::_exit(0);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    door_process::find_program(argc, argv);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const int spinners = argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
    if (rounds < 1 || spinners < 0 || spinners > 256) {
        std::fprintf(stderr, "usage: bench_key_latency [kestrix [rounds [spinners 0-256]]]\n");
        return 2;
    }
    NodeBoard board(1, 2000, 0.2, 7);
    std::vector<pid_t> spinning;
    for (int i = 0; i < spinners; ++i) spinning.push_back(spinner());

    NodeResult r;
    r.node = 1;
    NodeCallerRun run(board, 1, r, 10000);
    std::vector<double> trips;
    bool ok = run.start(FORK_LAUNCHER, harness::door_program(), contrib_path().string(), {}) &&
              run.wait_for("continue:", 10000);
    if (ok) {
        run.type("\r");
        ok = run.wait_for("Command?", 10000);
    }
    for (int i = 0; ok && i < rounds; ++i) {
        auto t = Clock::now();
        run.type("A NS\r");
        ok = run.wait_for("continue:", 10000);
        trips.push_back(seconds_since(t));
        t = Clock::now();
        run.type("\r");
        ok = ok && run.wait_for("Command?", 10000);
        trips.push_back(seconds_since(t));
    }
    if (r.pid > 0) run.end(END_QUIT);
    for (pid_t pid : spinning) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (!ok || trips.empty()) {
        std::string tail = r.seen.substr(r.seen.size() > 300 ? r.seen.size() - 300 : 0);
        std::fprintf(stderr, "bench_key_latency: the session did not run through after %zu round trips: %s; exit %d\n%s\n"
                     "the last the caller got: %s\n", trips.size(), r.fault.c_str(), r.exit_code, r.errors.c_str(), tail.c_str());
        return 2;
    }
    std::sort(trips.begin(), trips.end());
    long slow = std::count_if(trips.begin(), trips.end(), [](double s) { return s > 0.5; });
    std::printf("%zu round trips beside %d spinning processes: median %.1f ms, 99th percentile %.1f ms, slowest "
                "%.1f ms; %ld over 0.5 s (target: slowest under 250 ms); door exit %d\n",
                trips.size(), spinners, 1000 * trips[trips.size() / 2], 1000 * trips[trips.size() * 99 / 100],
                1000 * trips.back(), slow, r.exit_code);
    return trips.back() < 0.25 && r.exit_code == 0 ? 0 : 1;
}
