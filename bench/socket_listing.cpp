// Speed of a non-stop listing to a remote caller: build/kestrix runs on a
// board whose transfer log holds 100,000 of the caller's downloads, with
// the caller's line a socket (COMDEV=fd:N) and the interrupt driver. The
// caller types "D NS" at "Command?" and reads as fast as it can; the time
// runs from the command to the listing's total. Every row must arrive, in
// order, with no "More:" prompt on the way. Beside the figure, the byte
// rate of cat sending the same bytes to the same kind of socket. Target: at
// least 50,000 rows a second.
// Usage: bench_socket_listing [build/kestrix [rows]]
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

// Seconds that cat takes to send a file's bytes over a socket pair to a reader as fast as this one.
double cat_seconds(const std::string& path, std::size_t bytes) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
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
    ::waitpid(pid, &status, 0);
    return got == bytes ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    find_program(argc, argv);
    const int rows = rows_from_args(argc, argv);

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
    auto start = Clock::now();
    door.type("D NS\r");
    int prompts = 0;
    bool done = read_until(door.from_door, door.seen, from, "Total Files Scanned", prompts);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
    double cat_s = cat_seconds(copy, listing.size());

    double rate = rows / seconds;
    std::printf("listing: %d rows, %zu bytes in %.3f s = %.0f rows/s, %.1f MB/s; %d rows in order; "
                "%d More prompts answered; door exit %d\n",
                rows, listing.size(), seconds, rate, listing.size() / seconds / 1e6, in_order, prompts, code);
    if (cat_s > 0)
        std::printf("cat:     the same %zu bytes over a socket pair in %.3f s = %.1f MB/s\n", listing.size(), cat_s,
                    listing.size() / cat_s / 1e6);
    return rate >= 50000 && in_order == rows && prompts == 0 && code == 0 ? 0 : 1;
}
