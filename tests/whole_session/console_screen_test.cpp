// The sysop's terminal at the door's end and when it is too small: a door
// run for a caller clears its status rows from the terminal at its end, as
// a LOCAL run does; a terminal of 80x24 is drawn no further than its last
// row and is told once, at the end, that the door's screen is 80x25.
// build/kestrix runs with its local console a pty of the size the case
// gives, and the keys (Enter at the title's pause, Q at the menu) are
// typed there.
#include <gtest/gtest.h>

#include "tests/harness/board.h"

namespace {

using namespace board_fixture;

constexpr char SMALL_NOTICE[] =
    "This terminal is 80x24, smaller than the door's 80x25 screen: only its top-left part was shown.";

struct ConsoleRun {
    int exit_code = -1;
    std::string out;  // everything drawn on the console
};

// Runs the door on board with a console pty of rows x 80, typing Enter at
// the pause and Q at the menu, and waits for its end.
ConsoleRun run_on_console(const Board& board, int rows, const std::vector<std::string>& args) {
    ConsoleRun r;
    int master = -1, slave = -1;
    if (!open_console_pty(master, slave, rows)) return r;
    DoorChild child;
    child.env = door_env(board.root, "1992-06-05 21:30:00", ::ttyname(slave));
    child.args = args;
    const pid_t pid = start_door(board.root, board.stderr_path(), child);
    int status = 0;
    bool ended = false, entered = false, quit = false;
    wait_child_reading(pid, status, ended, 20000, [&] {
        const std::size_t before = r.out.size();
        read_available(master, 5, r.out);
        if (r.out.size() == before) return false;
        const std::string shown = TerminalScreen(r.out).text();
        if (!entered && shown.find("continue:") != std::string::npos) {
            entered = ::write(master, "\r", 1) == 1;
        } else if (entered && !quit && shown.find("Command?") != std::string::npos) {
            quit = ::write(master, "Q\r", 2) == 2;
        }
        return true;
    });
    read_available(master, 0, r.out);
    ::close(master);
    ::close(slave);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

struct EndCase {
    const char* name;
    bool local;
};

class ConsoleAtTheEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ConsoleAtTheEnd, KeepsNoStatusRows) {
    Board board;
    board.write_all();
    const ConsoleRun r = run_on_console(board, 25, Board::door_args(GetParam().local ? std::vector<std::string>{"LOCAL"}
                                                                                    : std::vector<std::string>{}));
    EXPECT_EQ(r.exit_code, 0) << Board::read_file(board.stderr_path());
    EXPECT_NE(r.out.find("(Home)=Help"), std::string::npos) << "the status rows were drawn while the door ran";
    const TerminalScreen screen(r.out);
    EXPECT_NE(screen.text().find("Command?"), std::string::npos) << "the last screen is kept: " << screen.text();
    EXPECT_EQ(screen.text().find("(Home)=Help"), std::string::npos) << screen.text();
    EXPECT_EQ(screen.line(23), "") << screen.text();
    EXPECT_EQ(screen.line(24), "") << screen.text();
    EXPECT_EQ(r.out.find("smaller than the door's"), std::string::npos) << "an 80x25 terminal is told nothing";
}

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleAtTheEnd,
                         ::testing::Values(EndCase{"door_run", false}, EndCase{"local_run", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleSize, An80x24TerminalIsDrawnToItsLastRowAndToldOnce) {
    Board board;
    board.write_all();
    const ConsoleRun r = run_on_console(board, 24, Board::door_args());
    EXPECT_EQ(r.exit_code, 0) << Board::read_file(board.stderr_path());
    EXPECT_NE(r.out.find("JOHN DOE - Springfield, IL"), std::string::npos) << "the first status row, in row 24";
    EXPECT_EQ(r.out.find("(Home)=Help"), std::string::npos) << "the second status row, in row 25, is not drawn";
    EXPECT_EQ(r.out.find("\x1b[25;"), std::string::npos) << "nothing is drawn below the terminal's last row";
    std::size_t count = 0, at = 0;
    for (std::size_t p = 0; (p = r.out.find(SMALL_NOTICE, p)) != std::string::npos; p += sizeof SMALL_NOTICE - 1) {
        ++count;
        at = p;
    }
    ASSERT_EQ(count, 1u) << r.out;
    EXPECT_EQ(r.out.find_first_not_of("\r\n", at + sizeof SMALL_NOTICE - 1), std::string::npos)
        << "the notice is the last thing on the terminal, where it stays";
}

}  // namespace
