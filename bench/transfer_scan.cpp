// Benchmark: the A scan (uploads and downloads) of a large DOWNLOAD.TXT,
// run non-stop ("A NS"), against `grep -c -F` of the caller's name on the
// same file. Makes a log of 1,000,000 lines (about 70 MB; another count as
// the first argument) of which every 1000th is the caller's, SYSOP of the
// sample board, the others by users with names of three parts (one in 20
// a SYSOPOULOS, whose lines hold the caller's name too), CR LF ends. The door
// runs LOCAL on a copy of the sample board with a pty as its console,
// whose output is read and discarded. The scan is timed from typing the
// command to the total drawn on the console; grep from its start to its
// end; best of five each, the file in the page cache. Also reads the
// door's peak memory (VmHWM) after the scan. Exits 0 when the scan found
// every line of the caller's, took at most twice grep's time and peaked
// under 16 MB.
// Usage: bench_transfer_scan [lines [build/kestrix [sample]]]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/door_process.h"

namespace {

using namespace door_process;

constexpr const char* CALLER = "SYSOP";

// The log: lines of about 70 bytes, the caller's every 1000th.
void make_log(const fs::path& path, long lines) {
    static const char* const firsts[] = {"JOHN", "MARY", "ROBERT", "PATRICIA", "MICHAEL", "LINDA", "WILLIAM",
                                         "BARBARA", "DAVID", "ELIZABETH", "RICHARD", "SUSAN", "JOSEPH", "JESSICA",
                                         "THOMAS", "SARAH", "CHARLES", "KAREN", "CHRISTOPHER", "NANCY"};
    static const char* const middles[] = {"ANNE", "LEE", "MARIE", "JAMES", "RAY", "LYNN", "EDWARD", "JEAN"};
    static const char* const lasts[] = {"SMITH", "JOHNSON-HARDING", "WILLIAMS", "BROWN", "JONES-MACKENZIE",
                                        "GARCIA LOPEZ", "MILLER", "DAVIS", "RODRIGUEZ", "MARTINEZ", "HERNANDEZ",
                                        "WILSON", "ANDERSON", "THOMPSON", "WHITEHEAD", "HARRISON", "CLARKSON",
                                        "ROBINSON", "YOUNGBLOOD", "SYSOPOULOS"};
    static const char* const files[] = {"PKZ204G.EXE", "DSZ0920.ZIP", "QMODEM45.ZIP", "TELIX322.ZIP",
                                        "DOOM1_9.ZIP", "WOLF3D14.ZIP", "ARJ241.EXE", "LHA213.EXE",
                                        "MAPS0692.ZIP", "NEWSLTR6.TXT", "SCHEDULE.ARC", "GIFS0592.ZIP"};
    static const char protocols[] = "ZZZXYGCOFA";
    std::mt19937 random(1992);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string text;
    text.reserve(1 << 20);
    char line[160];
    for (long i = 0; i < lines; ++i) {
        std::string name = CALLER;
        if (i % 1000 != 500) {
            name = std::string(firsts[random() % std::size(firsts)]) + " " + middles[random() % std::size(middles)] +
                   " " + lasts[random() % std::size(lasts)];
            name.resize(std::min<std::size_t>(name.size(), 25));
        }
        int n = std::snprintf(line, sizeof line, "(%c) %s,%02u-%02u-1992,%02u:%02u,%s,%c,%u,%u\r\n",
                              random() % 3 ? 'D' : 'U', name.c_str(), 1 + static_cast<unsigned>(random() % 12),
                              1 + static_cast<unsigned>(random() % 28), static_cast<unsigned>(random() % 24),
                              static_cast<unsigned>(random() % 60), files[random() % std::size(files)],
                              protocols[random() % 10], static_cast<unsigned>(random() % 4),
                              300 + static_cast<unsigned>(random() % 19000));
        text.append(line, static_cast<std::size_t>(n));
        if (text.size() > (1 << 20) - 200) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Reads the whole file once, so that both contenders find it in the page cache.
void warm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {}
}

// One run of grep -c -F on the file: its wall time in seconds and the count it printed.
double grep_once(const fs::path& log, long* count) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    std::string file = log.string();
    Clock::time_point start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("grep", "grep", "-c", "-F", CALLER, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[64];
    for (long n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *count = std::atol(out.c_str());
    return seconds;
}

// The door's peak resident memory in kilobytes.
long peak_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
}

struct ScanRun {
    double seconds = -1;
    double cpu = -1;
    long peak = -1;
    bool total_seen = false;
    std::string total;
};

// One door run: past the title to the menu, then "A NS" timed to its total.
ScanRun scan_once(const fs::path& program, const fs::path& sample, const fs::path& log) {
    ScanRun run;
    Door door(program, sample);
    fs::remove(door.board / "DOWNLOAD.TXT");
    fs::create_hard_link(log, door.board / "DOWNLOAD.TXT");
    if (!door.wait_for("Press (Enter) to continue:", 5000)) {
        std::fprintf(stderr, "the title's pause did not appear\n");
        return run;
    }
    door.type("\r");
    if (!door.wait_for("Command?", 5000)) {
        std::fprintf(stderr, "the menu's prompt did not appear\n");
        return run;
    }
    door.console.clear();
    double cpu_before = door.cpu_seconds();
    Clock::time_point start = Clock::now(), seen;
    door.type("A NS\r");
    run.total_seen = door.wait_for("Total Files Scanned:", 60000, &seen);
    if (run.total_seen && door.console.find("Press (Enter)", door.console.find("Total Files Scanned:")) == std::string::npos)
        run.total_seen = door.wait_for("Press (Enter)", 5000);
    run.seconds = std::chrono::duration<double>(seen - start).count();
    run.cpu = door.cpu_seconds() - cpu_before;
    run.peak = peak_kb(door.pid);
    // The count after the text, past the colour and cursor sequences of the drawing.
    const std::string& c = door.console;
    std::size_t q = c.find("Total Files Scanned:");
    for (q = q == std::string::npos ? c.size() : q + 20; q < c.size();) {
        if (c[q] == '\033') {
            while (++q < c.size() && !(c[q] >= 0x40 && c[q] <= 0x7E && c[q] != '[')) {}
            ++q;
        } else if (c[q] >= '0' && c[q] <= '9') {
            run.total += c[q++];
        } else if (c[q] == ' ' && run.total.empty()) {
            ++q;
        } else {
            break;
        }
    }
    door.type("\rQ\r");
    door.wait_exit(5000);
    return run;
}

// Runs both contenders on a log of `lines` lines; true when the targets are met.
bool measure(long lines, const fs::path& program, const fs::path& sample, const fs::path& dir) {
    fs::path log = dir / ("DOWNLOAD-" + std::to_string(lines) + ".TXT");
    make_log(log, lines);
    warm(log);
    const long expected = lines / 1000 + (lines % 1000 > 500 ? 1 : 0);
    constexpr int RUNS = 5;
    double best_grep = 1e9, best_scan = 1e9, best_cpu = 1e9;
    long grep_count = -1, peak = 0;
    bool counted = true;
    for (int i = 0; i < RUNS; ++i) {
        best_grep = std::min(best_grep, grep_once(log, &grep_count));
        ScanRun run = scan_once(program, sample, log);
        if (!run.total_seen) {
            std::fprintf(stderr, "the scan's total did not appear\n");
            return false;
        }
        best_scan = std::min(best_scan, run.seconds);
        best_cpu = std::min(best_cpu, run.cpu);
        peak = std::max(peak, run.peak);
        if (run.total != std::to_string(expected)) {
            std::fprintf(stderr, "the scan counted %s, not %ld\n", run.total.c_str(), expected);
            counted = false;
        }
    }
    const double ratio = best_scan / best_grep;
    std::printf("%ld lines (%.1f MB), %ld of the caller's: scan %.1f ms (door CPU %.1f ms), grep -c -F %.1f ms "
                "(counted %ld); ratio %.2f (target 2); door's peak memory %.1f MB (target 16)\n",
                lines, static_cast<double>(fs::file_size(log)) / 1e6, expected, best_scan * 1e3, best_cpu * 1e3,
                best_grep * 1e3, grep_count, ratio, static_cast<double>(peak) / 1024.0);
    fs::remove(log);
    return counted && ratio <= 2.0 && peak < 16 * 1024;
}

}  // namespace

int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    char* door_argv[] = {argv[0], argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr, nullptr};
    int door_argc = argc > 3 ? 3 : argc > 2 ? 2 : 1;
    const fs::path program = program_path(door_argc, door_argv);
    const fs::path sample = sample_path(door_argc, door_argv);
    fs::path dir = fs::temp_directory_path() / ("kx-scan-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    bool ok = measure(lines, program, sample, dir);
    if (argc <= 1) ok = measure(4 * lines, program, sample, dir) && ok;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
