// A remote caller's session over the lines a Linux BBS hands a door: a
// socket as COMDEV=fd:N, the door's standard input and output on a pty
// and on two plain pipes, and a pty opened by its path. The test is the
// caller: it reads the title and the menu in ANSI, types commands and
// quits, holds output with XOFF and with a full socket, cancels a listing
// with Ctrl-K, and throws a seeded random stream at the door.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;

constexpr int LONG_LISTING = 10000;

// A transfer log whose rows for the caller are many, each naming its number.
std::vector<std::string> long_log(int rows) {
    std::vector<std::string> lines;
    for (int i = 1; i <= rows; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "(D) JOHN DOE,06-03-1992,18:38,F%05d.ZIP,Z,0,1650", i);
        lines.push_back(line);
    }
    return lines;
}

// How many of the rows F00001.ZIP .. arrived, in order, before the first one that did not.
int rows_in_order(const std::string& seen, int rows) {
    std::size_t at = 0;
    for (int i = 1; i <= rows; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.ZIP", i);
        at = seen.find(name, at);
        if (at == std::string::npos) return i - 1;
    }
    return rows;
}

// Past a "continue:" pause (the title's or a listing's end) to the menu's "Command?".
void to_menu(RemoteDoor& door) {
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
}

struct LineCase {
    LineKind kind;
    const char* driver;
};

class RemoteLineKinds : public ::testing::TestWithParam<LineCase> {};

TEST_P(RemoteLineKinds, CallerSeesTheMenuInAnsiListsAndQuits) {
    Board board;
    make_remote(board, GetParam().driver);
    Bytes sys_before = board.pcboard_sys;
    RemoteDoor door(board, GetParam().kind);

    ASSERT_TRUE(door.wait_for("Kestrix Version")) << door.seen;
    EXPECT_NE(door.seen.find("\033[2J"), std::string::npos);
    to_menu(door);
    EXPECT_NE(door.seen.find("KESTRIX MAIN MENU"), std::string::npos);
    EXPECT_NE(door.seen.find("\033[0;1;33m"), std::string::npos) << "colours in ANSI";
    door.type("D\r");
    ASSERT_TRUE(door.wait_for("PKZ204G.EXE")) << door.seen;
    ASSERT_TRUE(door.wait_for("Total Files Scanned"));
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_NE(door.seen.find("Now Returning To"), std::string::npos);

    Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), sys_before.size());
    for (std::size_t at : differing_offsets(sys_before, sys_after)) EXPECT_TRUE(session_field(at)) << "byte " << at;
    std::string log = board.caller_log();
    EXPECT_EQ(log.find("Minutes Used"), std::string::npos) << log;
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteLineKinds,
                         ::testing::Values(LineCase{LINE_SOCKET, "INTERRUPT"}, LineCase{LINE_SOCKET, "BIOS"},
                                           LineCase{LINE_STDIO_PTY, "INTERRUPT"},
                                           LineCase{LINE_STDIO_PIPES, "INTERRUPT"},
                                           LineCase{LINE_STDIO_PIPES, "BIOS"},
                                           LineCase{LINE_DEVICE_PTY, "INTERRUPT"}),
                         [](const auto& info) {
                             std::string name = line_kind_name(info.param.kind);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name + "_" + info.param.driver;
                         });

class RemoteHangup : public ::testing::TestWithParam<LineKind> {};

// However the line is made, the caller's hang-up at the menu is a carrier
// loss: told and logged once, the logoff lines follow, and the run ends 0.
TEST_P(RemoteHangup, HangingUpAtTheMenuIsACarrierLoss) {
    Board board;
    make_remote(board);
    // Ten times real time: the second of grace and the hang-up's wait pass quickly.
    RemoteDoor door(board, GetParam(), {{"DOSCLOCK", "1992-06-05 21:30:00 x10"}});
    to_menu(door);
    door.hang_up();
    EXPECT_EQ(door.finish(), 0) << door.errors();
    std::string log = board.caller_log();
    std::size_t lost = log.find("Carrier Lost ...");
    ASSERT_NE(lost, std::string::npos) << log;
    EXPECT_EQ(log.find("Carrier Lost ...", lost + 1), std::string::npos) << log;
    EXPECT_NE(log.find("Minutes Used", lost), std::string::npos) << log;
    EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS")).size(), board.pcboard_sys.size());
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteHangup,
                         ::testing::Values(LINE_SOCKET, LINE_STDIO_PTY, LINE_STDIO_PIPES, LINE_DEVICE_PTY),
                         [](const auto& info) {
                             std::string name = line_kind_name(info.param);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// --- Flow control through a real socket ---

class RemoteFlow : public ::testing::Test {
protected:
    Board board;
    void SetUp() override {
        board.download_txt = long_log(LONG_LISTING);
        make_remote(board);
    }
};

TEST_F(RemoteFlow, XoffStopsTheListingAndTheNextByteResumesIt) {
    RemoteDoor door(board, LINE_SOCKET);
    to_menu(door);
    door.type("D NS\r");
    ASSERT_TRUE(door.wait_for("F00010.ZIP")) << door.seen.substr(0, 2000);
    door.type("\x13");
    // What was on its way drains; then nothing more comes while held.
    for (int i = 0; i < 60; ++i) door.pump(5);
    std::size_t held_at = door.seen.size();
    for (int i = 0; i < 60; ++i) door.pump(5);
    EXPECT_EQ(door.seen.size(), held_at);
    EXPECT_EQ(door.seen.find("Total Files Scanned"), std::string::npos);
    door.type("x");  // resumes, and is no key
    ASSERT_TRUE(door.wait_for("Total Files Scanned", 20000));
    EXPECT_EQ(rows_in_order(door.seen, LONG_LISTING), LONG_LISTING);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0);
}

TEST_F(RemoteFlow, CtrlKDropsQueuedOutputAndStopsTheListing) {
    RemoteDoor door(board, LINE_SOCKET);
    to_menu(door);
    door.type("D NS\r");
    ASSERT_TRUE(door.wait_for("F00010.ZIP"));
    door.type("\x0B");
    ASSERT_TRUE(door.wait_for("^K", 20000));
    ASSERT_TRUE(door.wait_for("continue:", 20000));
    int rows = rows_in_order(door.seen, LONG_LISTING);
    EXPECT_LT(rows, LONG_LISTING);
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?"));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0);
}

TEST_F(RemoteFlow, ACallerWhoStopsReadingHoldsOutputAndLosesNothing) {
    RemoteDoor door(board, LINE_SOCKET);
    to_menu(door);
    door.type("D NS\r");
    // The socket fills: the host takes no more, which is CTS low to the door.
    ASSERT_TRUE(harness::wait_output_held(door.from_door)) << "the caller's socket never filled";
    ASSERT_TRUE(door.wait_for("Total Files Scanned", 20000));
    EXPECT_EQ(rows_in_order(door.seen, LONG_LISTING), LONG_LISTING);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0);
}

// --- Bad input ---

TEST(RemoteBadInput, SeededRandomStreamEndsWithTheRecordsWrittenAndExit0) {
    for (LineKind kind : {LINE_SOCKET, LINE_STDIO_PIPES}) {
        SCOPED_TRACE(line_kind_name(kind));
        Board board;
        make_remote(board);
        Bytes users_before = Board::read_bytes(board.path("USERS"));
        RemoteDoor door(board, kind, {{"DOSCLOCK", "1992-06-05 21:30:00 x10"}});
        to_menu(door);
        std::mt19937 rng(8);
        std::string burst;
        // Everything a line may carry, in runs: 227, telnet IAC, XOFF
        // floods, Ctrl-K floods and plain noise. The listing download's
        // letter is left out: it starts other programs.
        while (burst.size() < (1u << 20)) {
            std::size_t run = 1 + rng() % 2000;
            int what = static_cast<int>(rng() % 5);
            for (std::size_t i = 0; i < run; ++i) {
                char c;
                switch (what) {
                    case 0: c = '\xE3'; break;
                    case 1: c = '\xFF'; break;
                    case 2: c = '\x13'; break;
                    case 3: c = '\x0B'; break;
                    default: c = static_cast<char>(rng() % 256); break;
                }
                if (c == 'C' || c == 'c') c = ' ';
                burst += c;
            }
        }
        door.type(burst);
        door.hang_up();  // the door may be held by an XOFF from the burst: the hang-up frees it
        EXPECT_EQ(door.finish(30000), 0) << door.errors();
        Bytes users_after = Board::read_bytes(board.path("USERS"));
        EXPECT_EQ(users_after.size(), users_before.size());
        Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
        EXPECT_EQ(sys_after.size(), board.pcboard_sys.size());
        // Whole caller-log lines, and the session's end logged at most once.
        std::string log = board.caller_log();
        EXPECT_EQ(log.size() % 64, 0u) << log;
        for (const char* once : {"Minutes Used", "Carrier Lost ..."}) {
            std::size_t first = log.find(once);
            EXPECT_TRUE(first == std::string::npos || log.find(once, first + 1) == std::string::npos) << log;
        }
    }
}

}  // namespace
