// The informational options of the door's command line: --help, -h and
// --version print to standard output and exit 0 at once, with the local
// console (a pty here) left untouched and nothing written on the board;
// with no arguments at all the usage and the fatal end stay as they were.
#include <gtest/gtest.h>

#include "tests/harness/board.h"

namespace {

using namespace board_fixture;

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> printed;   // texts standard output must hold
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class InformationalOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(InformationalOption, PrintsToStandardOutputAndEndsAtOnce) {
    const OptionCase& c = GetParam();
    Board board;
    board.write_all();
    int master = -1, slave = -1;
    ASSERT_TRUE(open_console_pty(master, slave));
    set_nonblocking(master);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    DoorChild child;
    child.env = door_env(board.root, "1992-06-05 21:30:00", ::ttyname(slave));
    child.args = c.args;
    child.stdout_fd = out[1];
    const pid_t pid = start_door(board.root, board.stderr_path(), child);
    ::close(out[1]);
    set_nonblocking(out[0]);
    std::string printed, console;
    int status = 0;
    bool ended = false;
    ASSERT_TRUE(wait_child_reading(pid, status, ended, 10000, [&] {
        bool got = read_available(out[0], 5, printed);
        read_available(master, 0, console);
        return got;
    }));
    read_available(out[0], 0, printed);
    read_available(master, 0, console);
    ::close(out[0]);
    ::close(master);
    ::close(slave);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const std::string& text : c.printed) EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "plain text, no terminal control";
    EXPECT_EQ(console, "") << "nothing drawn or cleared on the local console";
    EXPECT_EQ(Board::read_file(board.stderr_path()), "");
    EXPECT_FALSE(fs::exists(board.root / "$door.err"));
    EXPECT_EQ(board.caller_log(), "");
    EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS")), board.pcboard_sys) << "the board's files untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Options, InformationalOption,
    ::testing::Values(
        OptionCase{"help", {"--help"}, {"Usage: kestrix CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]", "MODE", "LOCAL", "--attach"}},
        OptionCase{"h", {"-h"}, {"Usage: kestrix", "--attach"}},
        OptionCase{"help_before_a_door_command_line", {"--help", "C:\\PCB\\KESTRIX.CFG", "C:\\PCB"}, {"Usage: kestrix"}},
        OptionCase{"version", {"--version"}, {"kestrix " KESTRIX_VERSION "\n"}}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// With no arguments the door keeps its usage and its fatal end.
TEST(InformationalOption, NoArgumentsKeepTheUsageAndTheFatalEnd) {
    Board board;
    board.write_all();
    RunOptions o;
    o.pty_console = true;
    RunResult r = board.run(o);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(r.console.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos);
    EXPECT_NE(board.door_err().find("Invalid command parameters"), std::string::npos);
}

}  // namespace
