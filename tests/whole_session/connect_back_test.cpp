// The connect-back line (COMDEV=tcp:HOST:PORT): the door connects to a
// listener in the test, which plays the host that relays the call. The
// session runs over it, a "Local" connect speed included; the listener's
// side closing is a carrier loss; and a name that does not resolve, a port
// out of range or a refused connection end the run with a clear fatal report.
#include <gtest/gtest.h>

#include "tests/harness/handed_line.h"

namespace {

using namespace handed_line;

void make_remote(Board& board, const std::string& connect_speed) {
    board.dat_lines[52] = "COM1";
    PcbSysSpec spec;
    spec.connect_speed = connect_speed;
    board.pcboard_sys = make_pcboard_sys(spec);
    board.door_config[0] = "INTERRUPT";
    board.write_all();
}

// The door started on tcp: to a listener of the test's, and the connection accepted.
struct ConnectedDoor {
    int listener = -1;
    std::unique_ptr<HandedDoor> door;

    ConnectedDoor(const Board& board, std::map<std::string, std::string> env = {}) {
        int port = 0;
        listener = listen_on_loopback(port);
        door = std::make_unique<HandedDoor>(board, "tcp:127.0.0.1:" + std::to_string(port), -1, -1, env);
        int accepted = accept_within(listener, 10000);
        if (accepted >= 0) door->take_caller(accepted);
    }
    ~ConnectedDoor() {
        if (listener >= 0) ::close(listener);
    }
};

// Takes the connected door from its title to the menu.
void to_menu(HandedDoor& door) {
    ASSERT_GE(door.caller, 0) << "the door never connected: " << door.errors();
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen << door.errors();
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
}

class ConnectBack : public ::testing::TestWithParam<const char*> {};

TEST_P(ConnectBack, TheSessionRunsOverTheConnection) {
    Board board;
    make_remote(board, GetParam());
    ConnectedDoor c(board);
    HandedDoor& door = *c.door;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_NE(door.seen.find("KESTRIX MAIN MENU"), std::string::npos);
    door.type("D\r");
    ASSERT_TRUE(door.wait_for("PKZ204G.EXE")) << door.seen;
    ASSERT_TRUE(door.wait_for("continue:"));
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?"));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_NE(door.seen.find("Now Returning To"), std::string::npos);
    EXPECT_EQ(board.caller_log().find("Carrier Lost"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ConnectBack, ::testing::Values("9600", "Local"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ConnectBackHangUp, ClosingTheListenersSideIsACarrierLoss) {
    Board board;
    make_remote(board, "9600");
    ConnectedDoor c(board, {{"DOSCLOCK", "1992-06-05 21:30:00 x10"}});
    HandedDoor& door = *c.door;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.hang_up();
    EXPECT_EQ(door.finish(), 0) << door.errors();
    std::string log = board.caller_log();
    std::size_t lost = log.find("Carrier Lost ...");
    ASSERT_NE(lost, std::string::npos) << log;
    EXPECT_EQ(log.find("Carrier Lost ...", lost + 1), std::string::npos) << log;
}

TEST(ConnectBackFaults, WhatCannotConnectIsAFatalReport) {
    int closed_port = 0;
    int gone = listen_on_loopback(closed_port);
    ASSERT_GE(gone, 0);
    ::close(gone);  // nobody listens there now
    struct Case {
        std::string comdev;
        std::string words;
    };
    const Case cases[] = {
        {"tcp:no-such-host.invalid:2323", "Can't resolve tcp:no-such-host.invalid:2323"},
        {"tcp:127.0.0.1:99999", "Bad COMDEV tcp:127.0.0.1:99999"},
        {"tcp:127.0.0.1:0", "Bad COMDEV tcp:127.0.0.1:0"},
        {"tcp:127.0.0.1", "Bad COMDEV tcp:127.0.0.1"},
        {"tcp:127.0.0.1:" + std::to_string(closed_port), "Can't connect to tcp:127.0.0.1:" + std::to_string(closed_port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comdev);
        Board board;
        make_remote(board, "9600");
        RunOptions o;
        o.args = Board::door_args();
        o.env["COMDEV"] = c.comdev;
        RunResult r = board.run(o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 99) << r.errors;
        std::string err = board.door_err();
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
        EXPECT_NE(board.caller_log().find(c.words), std::string::npos) << board.caller_log();
    }
}

}  // namespace

// A relayed line has no modem behind it: the off-hook dialogue that
// PCBOARD.DAT asks for after a call that ended is for a modem on a serial
// port, so the door that lost its caller does not wait on modem replies
// that can never come before it gives the node back.
TEST(RelayedLineAtExit, NoModemDialogueAfterARelayedCallEnds) {
    Board board;
    make_remote(board, "Local");
    board.dat_lines[56] = "ATH1";
    board.dat_lines[61] = "-1";
    board.write_all();
    ConnectedDoor c(board);
    HandedDoor& door = *c.door;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.hang_up();
    EXPECT_EQ(door.finish(8000), 0) << "the door waited on a modem: " << door.errors();
}
