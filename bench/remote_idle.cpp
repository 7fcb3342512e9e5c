// Processor time of a door whose remote caller waits at "Command?":
// build/kestrix runs on a board with the caller's line a socket
// (COMDEV=fd:N) and the interrupt driver, is taken past the title to the
// menu, and left alone for 10 seconds (another length as the second
// argument). Prints the share of one core that the door used meanwhile.
// Target: under 1% of a core.
// Usage: bench_remote_idle [build/kestrix [seconds]]
#include <cstdio>
#include <string>

#include "bench/door_process.h"
#include "tests/harness/remote_fixture.h"

int main(int argc, char** argv) {
    using namespace remote_fixture;
    door_process::find_program(argc, argv);
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (seconds <= 0) seconds = 10;

    Board board;
    make_remote(board);
    RemoteDoor door(board, LINE_SOCKET);
    if (!door.wait_for("continue:")) {
        std::fprintf(stderr, "bench_remote_idle: no title from %s\n%s", harness::door_program().c_str(), door.errors().c_str());
        return 2;
    }
    door.type("\r");
    if (!door.wait_for("Command?")) return 2;
    door.pump(200);
    double before = door_process::cpu_seconds(door.pid);
    for (int i = 0; i < seconds * 10; ++i) door.pump(100);
    double used = door_process::cpu_seconds(door.pid) - before;
    door.type("Q\r");
    int code = door.finish();
    double share = 100.0 * used / seconds;
    std::printf("remote caller waiting at Command? for %d s: %.3f s of processor time = %.2f%% of a core "
                "(target under 1%%); door exit %d\n",
                seconds, used, share, code);
    return share < 1.0 && code == 0 ? 0 : 1;
}
