// A caller's terminal that is also the door's controlling terminal, as a
// host that runs doors under forkpty or a getty-started board arranges it:
// the door is the session leader of the caller's pty, LOCALCON is unset,
// and COMDEV names that pty as standard input and output, as descriptor 0
// or by its path. The door must run headless: none of the sysop's status
// rows reach the caller, the F5 sequence he sends opens no shell, and the
// caller log says once why there is no console.
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "tests/fixtures/text_checks.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;

constexpr char CONSOLE_NOTE[] = "Local console is the caller's line: running headless";

enum class Named { stdio, fd0, path };

struct TerminalCase {
    const char* name;
    Named named;
};

class CallerTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(CallerTerminal, IsNeverTheSysopsConsole) {
    Board board;
    make_remote(board);
    const std::string marker = (board.root / "shell-ran").string();
    const std::string shell = (board.root / "shell.sh").string();
    Board::write_file(shell, "#!/bin/sh\n: > '" + marker + "'\n");
    fs::permissions(shell, fs::perms::owner_all);

    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    set_nonblocking(master);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    const std::string slave_path = ::ttyname(slave);

    DoorChild child;
    child.env = door_env(board.root, "1992-06-05 21:30:00", "\x01unset");
    child.env["COMSPEC"] = shell;
    child.args = Board::door_args();
    switch (GetParam().named) {
        case Named::stdio: child.env["COMDEV"] = "stdio"; break;
        case Named::fd0: child.env["COMDEV"] = "fd:0"; break;
        case Named::path: child.env["COMDEV"] = slave_path; break;
    }
    if (GetParam().named != Named::path) child.stdin_fd = child.stdout_fd = slave;
    // The door leads its own session (start_door) with the pty as its controlling terminal.
    const int terminal = GetParam().named == Named::path ? slave : 0;
    child.before_exec = [terminal] {
        if (::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(125);
    };
    const pid_t pid = start_door(board.root, board.stderr_path(), child);
    ASSERT_GT(pid, 0);

    std::string seen;
    int status = 0;
    bool ended = false;
    auto wait_for = [&](const std::string& text, std::size_t from) {
        harness::wait_until([&] {
            if (seen.find(text, from) != std::string::npos || child_ended(pid, status, ended)) return true;
            read_available(master, 5, seen);
            return false;
        }, 15000, 0);
        read_available(master, 0, seen);
        return seen.find(text, from) != std::string::npos;
    };
    auto type = [&](const std::string& keys) { ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<long>(keys.size())); };

    ASSERT_TRUE(wait_for("continue:", 0)) << seen;
    type("\r");
    ASSERT_TRUE(wait_for("Command?", 0)) << seen;
    const std::size_t after_menu = seen.size();
    type("\x1b[15~\r");  // F5 as a terminal sends it, then Enter
    ASSERT_TRUE(wait_for("Command?", after_menu)) << "the door takes it as a typed line and asks again: " << seen;
    type("Q\r");
    EXPECT_TRUE(wait_child_reading(pid, status, ended, 15000, [&] { return read_available(master, 5, seen); }));
    read_available(master, 0, seen);
    ::close(master);
    ::close(slave);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0) << Board::read_file(board.stderr_path());

    EXPECT_NE(seen.find("Now Returning To"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("(Home)=Help"), std::string::npos) << "no status row reached the caller: " << seen;
    EXPECT_EQ(seen.find("Type EXIT to return to"), std::string::npos) << seen;
    EXPECT_FALSE(fs::exists(marker)) << "the caller's F5 opened the sysop's shell";
    const std::string log = board.caller_log();
    EXPECT_EQ(log.find("Sysop exited to DOS"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, CONSOLE_NOTE), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Comdev, CallerTerminal,
                         ::testing::Values(TerminalCase{"stdio", Named::stdio}, TerminalCase{"fd0", Named::fd0},
                                           TerminalCase{"path", Named::path}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
