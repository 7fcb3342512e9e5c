// Many nodes of one board at once: sixteen doors, each on its own node
// directory with its own PCBOARD.SYS and caller log, share one users file
// and one transfer log of 20,000 lines. Every caller, on a socket of his
// own, scans with A, takes his downloads' listing with C through a real
// lrzsz rz, and waits at "Command?" until all have come; then all leave
// at once, half with Q and half by hanging up, so that sixteen write-backs
// meet at the users file. Each listing must be its caller's alone, each
// user record must carry its own node's changes and nobody else's, and no
// caller-log line may be torn.
#include <gtest/gtest.h>

#include "tests/harness/node_board.h"

namespace {

using namespace node_board;

constexpr int NODES = 16;
constexpr long LOG_LINES = 20000;

bool have(const char* program) { return !run_host_command(std::string("command -v ") + program).empty(); }

TEST(NodesAtOnce, EveryCallerGetsHisOwnListingAndRecordWhileAllRunTogether) {
    for (const char* p : {"zip", "unzip", "rz", "sz"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed";
    // Ten times real time: the hang-ups' second of grace and wait pass quickly.
    NodeBoard board(NODES, LOG_LINES, 0.2, 16, "1992-06-05 21:30:00 x10");
    for (NodeCaller& c : board.callers) c.ending = c.node % 2 ? END_HANG_UP : END_QUIT;

    Gate gate;
    std::vector<NodeResult> results(NODES);
    std::vector<std::thread> callers;
    for (int k = 1; k <= NODES; ++k)
        callers.emplace_back([&, k] {
            run_node(board, k, KESTRIX_BINARY, std::string(KESTRIX_SOURCE_DIR) + "/contrib", 30000, &gate,
                     results[static_cast<std::size_t>(k - 1)]);
        });
    EXPECT_TRUE(gate.wait_all(NODES, 90000)) << "not every caller came back to Command?";
    gate.let_go();
    for (std::thread& t : callers) t.join();

    for (const NodeResult& r : results) {
        SCOPED_TRACE("node " + std::to_string(r.node));
        EXPECT_FALSE(board.caller(r.node).both.empty());
        for (const std::string& f : node_faults(board, r)) ADD_FAILURE() << f;
    }
    for (const std::string& f : users_faults(board, results)) ADD_FAILURE() << f;
}

}  // namespace
