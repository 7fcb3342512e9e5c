// What waiting at "Command?" costs: the door runs LOCAL on the sample board
// with a pty as its console, is taken past the title to the menu prompt,
// and left alone for 10 seconds (another length as the third argument);
// prints the processor time it used meanwhile, and its peak memory (VmHWM)
// at the prompt beside that of bench_minimal_program, a minimal C++
// program, waiting for its input in the same run. Targets: under 0.1 s, and
// a peak under 3.6 MB.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/door_process.h"
#include "tests/harness/door_idle.h"

namespace {

using namespace door_process;

// The minimal program's peak while it waits for its line, or -1 (0 when the host does not tell).
long minimal_program_peak_kb() {
    const fs::path program = fs::canonical("/proc/self/exe").parent_path() / "bench_minimal_program";
    int in[2];
    if (::pipe(in) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(in[0]);
        ::close(in[1]);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    // Waiting for its line: asleep in the read, no longer starting up.
    long peak = -1;
    harness::wait_until([&] {
        const bool asleep = harness::look_at_process(pid).state == 'S';
        if (asleep) peak = harness::process_hwm_kb(pid);
        return asleep;
    }, 5000, 2);
    (void)!::write(in[1], "\n", 1);
    ::close(in[1]);
    ::waitpid(pid, nullptr, 0);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);   // a reference that did not start leaves its pipe without a reader
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    Door door(fs::absolute(program_path(argc, argv)), sample_path(argc, argv));
    if (!door.wait_for("Press (Enter)", 5000)) {
        std::fprintf(stderr, "the title did not appear\n");
        return 2;
    }
    door.type("\r");
    if (!door.wait_for("Command?", 5000)) {
        std::fprintf(stderr, "the menu prompt did not appear\n");
        return 2;
    }
    const long door_peak = harness::process_hwm_kb(door.pid);
    const long minimal_peak = minimal_program_peak_kb();
    double before = door.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = door.cpu_seconds() - before;
    door.type("q\r");
    door.wait_exit(5000);
    double limit = 0.1 * seconds / 10.0;
    std::printf("waiting at Command? for %d s: %.3f s of processor time (target under %.2f s)\n", seconds, used, limit);
    const double limit_kb = 3.6 * 1024;
    std::printf("peak memory at Command?: %.2f MB (target under 3.6 MB); a minimal C++ program: %.2f MB\n",
                door_peak / 1024.0, minimal_peak / 1024.0);
    return used < limit && door_peak > 0 && door_peak < limit_kb ? 0 : 1;
}
