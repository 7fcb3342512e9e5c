// What the sysop's supervision costs a door that waits at "Command?": the
// status-line refreshes of the key wait and the chat-request poll over the
// node file. First the poll alone, in this process: one walk of a node file
// of 100 idle nodes and one of a 10 MB file (the most records a walk reads).
// Then build/kestrix runs LOCAL on a copy of the sample board made a
// network board (node 3, a node file of 100 idle nodes, polled at every
// input line, with a 1-second interval), its clock running 6 times fast so
// that the 10 seconds watched hold a whole minute of the key wait and all
// four of its status-line refreshes; it is taken past the title to the menu
// prompt (its first poll) and left alone. Prints the processor time used.
// Target: under 0.1 s in the 10 seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/door_process.h"
#include "support/door_session.h"
#include "support/text_helpers.h"
#include "sysop/chat.h"

namespace {

namespace fs = std::filesystem;

std::string node_file(std::size_t bytes) {
    std::string one = "A 1 IDLE CALLER              SOMEWHERE               ";
    one.resize(53, ' ');
    std::string all;
    all.reserve(bytes);
    while (all.size() + one.size() <= bytes) all += one;
    return all;
}

// Milliseconds of one poll of a node file of the given bytes, best of runs.
double poll_ms(const fs::path& dir, std::size_t bytes, int runs) {
    fs::path file = dir / "NODES.DAT";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << node_file(bytes);
    session = DoorSession{};
    session.board.network = true;
    session.board.node_text = "3";
    session.board.node_check_seconds = 0;
    savestr(session.board.node_file, file.string());
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        session.last_request_check = 0;
        auto t0 = std::chrono::steady_clock::now();
        check_chat_request();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best) best = ms;
    }
    free_saved(session.board.node_file);
    return best;
}

// The sample board as a network board whose node 3 polls a node file.
fs::path network_board(const fs::path& sample) {
    char tmpl[] = "/tmp/kestrix-netboard-XXXXXX";
    fs::path board = ::mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(sample)) fs::copy(e.path(), board / e.path().filename());
    std::ifstream in(board / "PCBOARD.DAT", std::ios::binary);
    std::string line, out;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == 41) line = "C:\\NODES.DAT\r";
        if (n == 90) line = "-1\r";
        if (n == 91) line = "3\r";
        if (n == 93) line = "1\r";
        out += line + "\n";
    }
    in.close();
    std::ofstream(board / "PCBOARD.DAT", std::ios::binary | std::ios::trunc) << out;
    std::ofstream(board / "NODES.DAT", std::ios::binary | std::ios::trunc) << node_file(100 * 53);
    return board;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace door_process;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;

    char tmpl[] = "/tmp/kestrix-poll-XXXXXX";
    fs::path scratch = ::mkdtemp(tmpl);
    double small = poll_ms(scratch, 100 * 53, 50);
    double big = poll_ms(scratch, 10u << 20, 5);
    fs::remove_all(scratch);
    std::printf("one poll: %.3f ms for 100 nodes, %.1f ms for a 10 MB node file\n", small, big);

    fs::path board = network_board(sample_path(argc, argv));
    ::setenv("DOSCLOCK", "1992-06-05 12:00:00 x6", 1);
    double used = 0;
    {
        Door door(program_path(argc, argv), board);
        if (!door.wait_for("Press (Enter)", 5000)) {
            std::fprintf(stderr, "the title did not appear\n");
            return 2;
        }
        double before = door.cpu_seconds();
        door.type("\r");
        if (!door.wait_for("Command?", 5000)) {
            std::fprintf(stderr, "the menu prompt did not appear\n");
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        used = door.cpu_seconds() - before;
        door.type("q\r");
        door.wait_exit(5000);
    }
    fs::remove_all(board);
    double limit = 0.1 * seconds / 10.0;
    std::printf("network board at Command? for %d s (a minute of door time): %.3f s of processor time "
                "(target under %.2f s)\n",
                seconds, used, limit);
    return used < limit ? 0 : 1;
}
