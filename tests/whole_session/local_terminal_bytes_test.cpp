// What a listing costs the sysop's local terminal: a remote caller lists
// 300 of his downloads non-stop while the console is a pty read as fast as
// it comes; the bytes drawn there for the listed rows are at most twice the
// bytes the caller's line carried for them, the rows arrive as scrolls of
// the window above the status rows, and the terminal ends showing the
// listing's last rows and its total.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;

constexpr int ROWS = 300;
constexpr const char* TOTAL = "Total Files Scanned";

TEST(LocalTerminal, AListedRowCostsTheTerminalAtMostTwiceTheCallersBytes) {
    Board board;
    fill_transfer_log(board, ROWS);
    make_remote(board);
    RemoteDoor door(board, LINE_SOCKET, {}, Board::door_args(), true);
    ASSERT_TRUE(door.wait_for("continue:")) << door.errors();
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?"));
    ASSERT_TRUE(door.idle());
    const std::size_t line_from = door.seen.size(), console_from = door.console.size();
    door.type("D NS\r");
    ASSERT_TRUE(door.wait_for(TOTAL, 30000));
    ASSERT_TRUE(door.console_shows(TOTAL, console_from));
    const std::size_t line_bytes = door.seen.find(TOTAL, line_from) - line_from;
    const std::size_t console_bytes = door.console.find(TOTAL, console_from) - console_from;
    EXPECT_LE(console_bytes, 2 * line_bytes) << "terminal " << console_bytes / ROWS << " bytes a row, caller "
                                             << line_bytes / ROWS;
    const std::string drawn = door.console.substr(console_from);
    EXPECT_NE(drawn.find("\x1b[1;23r"), std::string::npos) << "the window above the status rows scrolls";

    ASSERT_TRUE(door.wait_for("continue:"));
    ASSERT_TRUE(door.idle());
    const TerminalScreen screen(door.console);
    std::string last;
    for (int y = 0; y < 23; ++y)
        if (screen.line(y).find("F000300.ZIP") != std::string::npos) last = screen.line(y);
    EXPECT_NE(last, "") << screen.text();
    EXPECT_NE(screen.text().find(TOTAL), std::string::npos) << screen.text();
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?"));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0);
}

}  // namespace
