// Stacked commands across "Press (Enter) to continue:": at every pause of
// the door (the information screen's, a scan's, the title's) a bare Enter
// lets the commands stacked behind go on, and an answer typed at the pause
// takes their place. build/kestrix runs LOCAL with the keys typed ahead on
// the console pty, the output read from the capture file; and once for a
// remote caller over a socket, who reads it on his line.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/text_checks.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;

const std::string PAUSE = "Press (Enter) to continue:";

struct StackedCase {
    const char* name;
    const char* keys;   // after the title's Enter
    int information;    // information screens shown
    int pauses;         // pauses, the title's included
    int menus;          // "KESTRIX MAIN MENU" shown
    int scans;          // "Total Files Scanned" shown
};

const StackedCase stacked_cases[] = {
    {"I;Q shows the information, pauses, then quits", "I;Q\r\r", 1, 2, 1, 0},
    {"I;I;Q pauses after each", "I;I;Q\r\r\r", 2, 3, 1, 0},
    {"A;I;Q goes on after the scan's pause and the information's", "A;I;Q\r\r\r", 1, 3, 1, 1},
    {"an answer at the information's pause replaces the stacked Q", "I;Q\rA\r\rQ\r", 1, 3, 2, 1},
    {"I Q, stacked with a blank", "I Q\r\r", 1, 2, 1, 0},
};

TEST(StackedPause, BareEnterGoesOnAndAnAnswerReplaces) {
    for (const StackedCase& c : stacked_cases) {
        Board board;
        board.write_all();
        RunOptions o;
        o.args = Board::door_args({"LOCAL"});
        o.pty_console = true;
        o.keys = std::string("\r") + c.keys;
        o.env["PRODEBUG"] = "ON";
        RunResult r = board.run(o);
        ASSERT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.errors;
        const std::string sent = Board::read_file(board.root / "DEBUG.OUT");
        EXPECT_EQ(count_of(sent, "Kestrix Version"), 1 + c.information) << c.name;
        EXPECT_EQ(count_of(sent, PAUSE), c.pauses) << c.name;
        EXPECT_EQ(count_of(sent, "KESTRIX MAIN MENU"), c.menus) << c.name;
        EXPECT_EQ(count_of(sent, "Total Files Scanned"), c.scans) << c.name;
        EXPECT_EQ(count_of(sent, "Now Returning To "), 1) << c.name;
        EXPECT_EQ(count_of(sent, "Keyboard Time Expired!"), 0) << c.name << ": every key was taken";
    }
}

TEST(StackedPause, ARemoteCallersIAndQ) {
    Board board;
    make_remote(board);
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_TRUE(door.wait_for(PAUSE)) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("I;Q\r");
    ASSERT_TRUE(door.wait_for("Kestrix Version")) << door.seen;
    ASSERT_TRUE(door.wait_for(PAUSE)) << door.seen;
    const std::size_t at_pause = door.seen.size();
    door.type("\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    const std::string after = door.seen.substr(at_pause);
    EXPECT_NE(after.find("Now Returning To"), std::string::npos) << after;
    EXPECT_EQ(after.find("Command?"), std::string::npos) << "no menu between the pause and the end: " << after;
}

}  // namespace
