// What waiting at "Command?" costs: the door runs LOCAL on the sample board
// with a pty as its console, is taken past the title to the menu prompt,
// and left alone for 10 seconds (another length as the third argument);
// prints the processor time it used meanwhile. Target: under 0.1 s.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/door_process.h"

int main(int argc, char** argv) {
    using namespace door_process;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    Door door(program_path(argc, argv), sample_path(argc, argv));
    if (!door.wait_for("Press (Enter)", 5000)) {
        std::fprintf(stderr, "the title did not appear\n");
        return 2;
    }
    door.type("\r");
    if (!door.wait_for("Command?", 5000)) {
        std::fprintf(stderr, "the menu prompt did not appear\n");
        return 2;
    }
    double before = door.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = door.cpu_seconds() - before;
    door.type("q\r");
    door.wait_exit(5000);
    double limit = 0.1 * seconds / 10.0;
    std::printf("waiting at Command? for %d s: %.3f s of processor time (target under %.2f s)\n", seconds, used, limit);
    return used < limit ? 0 : 1;
}
