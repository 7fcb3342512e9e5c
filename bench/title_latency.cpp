// How soon the door's title line reaches the sysop's screen: from just
// before the process is made until "Kestrix Version 2.0a" has been drawn on
// the local console's pty, over 20 LOCAL runs on the sample board. Prints
// the median and the slowest run. Target: within 50 ms.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/door_process.h"

int main(int argc, char** argv) {
    using namespace door_process;
    const fs::path program = program_path(argc, argv);
    const fs::path sample = sample_path(argc, argv);
    constexpr int RUNS = 20;
    std::vector<double> ms;
    for (int i = 0; i < RUNS; ++i) {
        Door door(program, sample);
        Clock::time_point seen;
        if (!door.wait_for("Kestrix Version 2.0a", 5000, &seen)) {
            std::fprintf(stderr, "the title did not appear\n");
            return 2;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(seen - door.started).count());
        door.type("\rq\r");
        door.wait_exit(5000);
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[RUNS / 2], worst = ms.back();
    std::printf("title line on screen: median %.1f ms, slowest %.1f ms of %d runs (target 50 ms)\n", median, worst,
                RUNS);
    return worst <= 50.0 ? 0 : 1;
}
