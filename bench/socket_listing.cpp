// Speed of a non-stop listing to a remote caller: build/kestrix runs on a
// board whose transfer log holds a million of the caller's downloads (or
// the rows given), with the caller's line a socket (COMDEV=fd:N) and the
// interrupt driver. The caller types "D NS" at "Command?" and reads as
// fast as it can; the time and the door's processor time run from the
// command to the listing's total. Every row must arrive, in order, with no
// "More:" prompt on the way. Beside the figure, in the same run, cat
// sending the same bytes to the same kind of socket, its time and its
// processor time, and the ratio of the two times. Targets: at least 50,000
// rows a second, and the listing within 10 times cat's time.
// Usage: bench_socket_listing [build/kestrix [rows]]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/listing_board.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace listing_board;
using namespace remote_fixture;
using Clock = std::chrono::steady_clock;

constexpr const char* MORE_PROMPT = "(NS)non-stop? ";
constexpr int DEFAULT_ROWS = 1000000;
constexpr double CAT_RATIO_TARGET = 10;  // the listing's time over cat's, measured in the same run

// Reads from fd until text appears in what was read after from, counting
// and answering "NS" at any "More:" prompt on the way (non-stop should
// bring none); false at end of file or after 60 s.
bool read_until(int fd, std::string& seen, std::size_t from, const std::string& text, int& prompts) {
    std::vector<char> buf(1 << 16);
    auto end = Clock::now() + std::chrono::seconds(60);
    std::size_t answered = from;
    for (;;) {
        std::size_t look = seen.size() > from + 64 ? seen.size() - 64 : from;
        long n = ::read(fd, buf.data(), buf.size());
        if (n > 0) {
            seen.append(buf.data(), static_cast<std::size_t>(n));
            if (seen.find(text, look) != std::string::npos) return true;
            std::size_t more = seen.find(MORE_PROMPT, std::max(look, answered));
            if (more != std::string::npos) {
                answered = more + 1;
                ++prompts;
                if (::write(fd, "NS\r", 3) != 3) return false;
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        if (Clock::now() > end) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
}

// What cat took to send a file's bytes over a socket pair to a reader as fast as this one.
struct CatRun {
    double seconds = -1;    // wall time, -1 when not every byte came
    double processor = -1;  // cat's user plus system time
};

CatRun cat_run(const std::string& path, std::size_t bytes) {
    CatRun run;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return run;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(sv[1], 1);
        ::close(sv[0]);
        ::close(sv[1]);
        ::execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sv[1]);
    std::vector<char> buf(1 << 16);
    std::size_t got = 0;
    for (long n; (n = ::read(sv[0], buf.data(), buf.size())) > 0;) got += static_cast<std::size_t>(n);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(sv[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid)
        run.processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (got == bytes) run.seconds = s;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    find_program(argc, argv);
    const int rows = argc > 2 ? rows_from_args(argc, argv) : DEFAULT_ROWS;

    Board board;
    fill_transfer_log(board, rows);
    make_remote(board);

    RemoteDoor door(board, LINE_SOCKET);
    if (!door.wait_for("continue:")) {
        std::fprintf(stderr, "bench_socket_listing: no title from %s\n%s", harness::door_program().c_str(), door.errors().c_str());
        return 2;
    }
    door.type("\r");
    if (!door.wait_for("Command?")) return 2;
    std::size_t from = door.seen.size();
    // Room for the whole listing, its pages touched now: the reader's page
    // faults as the text grows would otherwise be timed as the door's.
    door.seen.resize(from + static_cast<std::size_t>(rows) * 112 + (1 << 20), '\0');
    door.seen.resize(from);
    double cpu_start = door_process::cpu_seconds(door.pid);
    auto start = Clock::now();
    door.type("D NS\r");
    int prompts = 0;
    bool done = read_until(door.from_door, door.seen, from, "Total Files Scanned", prompts);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = door_process::cpu_seconds(door.pid) - cpu_start;
    if (!done) {
        std::fprintf(stderr, "bench_socket_listing: the listing did not end after %.1f s, %zu bytes: ...%s\n", seconds, door.seen.size() - from, door.seen.substr(door.seen.size() > 300 ? door.seen.size() - 300 : 0).c_str());
        return 2;
    }
    std::string listing = door.seen.substr(from);
    int in_order = rows_in_order(listing, rows);
    door.wait_for("continue:");
    door.type("\r");
    door.wait_for("Command?");
    door.type("Q\r");
    int code = door.finish();

    std::string copy = (board.root / "listing.bytes").string();
    Board::write_file(copy, listing);
    CatRun cat = cat_run(copy, listing.size());

    double rate = rows / seconds;
    std::printf("listing: %d rows, %zu bytes in %.3f s = %.0f rows/s, %.1f MB/s, %.3f s of processor (%.2f us a row); "
                "%d rows in order; %d More prompts answered; door exit %d\n",
                rows, listing.size(), seconds, rate, listing.size() / seconds / 1e6, cpu, cpu / rows * 1e6, in_order,
                prompts, code);
    bool near_cat = false;
    if (cat.seconds > 0) {
        std::printf("cat:     the same %zu bytes over a socket pair in %.3f s = %.1f MB/s, %.3f s of processor\n",
                    listing.size(), cat.seconds, listing.size() / cat.seconds / 1e6, cat.processor);
        double ratio = seconds / cat.seconds;
        near_cat = ratio <= CAT_RATIO_TARGET;
        std::printf("ratio:   the listing took %.1fx cat's time (target: at most %.0fx)\n", ratio, CAT_RATIO_TARGET);
    } else {
        std::printf("cat:     did not send the same bytes\n");
    }
    return rate >= 50000 && near_cat && in_order == rows && prompts == 0 && code == 0 ? 0 : 1;
}
