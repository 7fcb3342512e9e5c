// Speed of a non-stop listing over the line filters: build/kestrix runs on
// a board whose transfer log holds 100,000 of the caller's downloads, with
// the interrupt driver and the caller's line a socket pair: as it is
// (COMDEV=fd:N, the plain figure), speaking telnet (telnet:fd:N, the caller
// agreeing to binary as a terminal client does, and refusing it, so that
// every CR goes as CR NUL), to a UTF-8 terminal (fd:N with COMUTF8=1), and
// both filters at once. The caller types "D NS" at "Command?"
// and reads as fast as it can; the time runs from the command to the
// listing's total, and every row must arrive in order. Target: each
// filtered line within 1.5 times the plain line's time.
// Usage: bench_telnet_listing [build/kestrix [rows]]
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/listing_board.h"
#include "tests/harness/handed_line.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace handed_line;
using namespace listing_board;
using remote_fixture::make_remote;
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = -1;
    std::size_t bytes = 0;
    int in_order = 0;
    int code = -1;
};

// The caller on one kind of line: reads, answers telnet when asked, and types.
struct Caller {
    HandedDoor& door;
    bool telnet;
    CallerTelnet codec;
    std::size_t decoded = 0;

    void answer() {
        if (!telnet) return;
        std::string reply;
        codec.decode(door.seen.substr(decoded), reply);
        decoded = door.seen.size();
        if (!reply.empty()) door.type(reply);
    }
    bool wait_for(const std::string& text, int ms = 60000) {
        bool found = door.wait_for(text, ms);
        answer();
        return found;
    }
};

Run run_listing(const Board& board, const std::string& prefix, bool binary, bool utf8, int rows) {
    Run r;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return r;
    std::map<std::string, std::string> env;
    if (utf8) env["COMUTF8"] = "1";
    HandedDoor door(board, prefix + "fd:" + std::to_string(sv[1]), sv[1], sv[0], env);
    Caller caller{door, !prefix.empty(), CallerTelnet{}, 0};
    caller.codec.binary = binary;
    if (!caller.wait_for("continue:", 10000)) {
        std::fprintf(stderr, "bench_telnet_listing: no title from %s\n%s", harness::door_program().c_str(), door.errors().c_str());
        return r;
    }
    door.type("\r");
    if (!caller.wait_for("Command?", 10000)) return r;
    std::size_t from = door.seen.size();
    door.mark = from;
    auto start = Clock::now();
    door.type("D NS\r");
    bool done = door.wait_for("Total Files Scanned", 120000);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!done) {
        r.seconds = -1;
        return r;
    }
    std::string listing = door.seen.substr(from);
    r.bytes = listing.size();
    r.in_order = rows_in_order(listing, rows);
    caller.wait_for("continue:");
    door.type("\r");
    caller.wait_for("Command?");
    door.type("Q\r");
    r.code = door.finish();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    find_program(argc, argv);
    const int rows = rows_from_args(argc, argv);

    Board board;
    fill_transfer_log(board, rows);
    make_remote(board);

    struct Kind {
        const char* name;
        const char* prefix;
        bool binary;   // the telnet caller agrees to binary (else every CR goes as CR NUL)
        bool utf8;
    };
    const Kind kinds[] = {{"plain socket", "", true, false},
                          {"telnet", "telnet:", true, false},
                          {"telnet NVT", "telnet:", false, false},
                          {"UTF-8", "", true, true},
                          {"telnet UTF-8", "telnet:", true, true}};
    double plain = -1;
    bool ok = true;
    for (const Kind& k : kinds) {
        Run r = run_listing(board, k.prefix, k.binary, k.utf8, rows);
        if (r.seconds <= 0) {
            std::fprintf(stderr, "bench_telnet_listing: the %s listing did not end\n", k.name);
            return 2;
        }
        if (plain < 0) plain = r.seconds;
        double ratio = r.seconds / plain;
        std::printf("%-12s %d rows, %zu bytes in %.3f s = %.0f rows/s, %.1f MB/s; %.2f x plain; %d rows in order; door exit %d\n",
                    k.name, rows, r.bytes, r.seconds, rows / r.seconds, r.bytes / r.seconds / 1e6, ratio, r.in_order, r.code);
        ok = ok && r.in_order == rows && r.code == 0 && ratio <= 1.5;
    }
    return ok ? 0 : 1;
}
