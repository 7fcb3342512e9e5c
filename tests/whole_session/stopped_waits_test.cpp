// Whole-session tests of waits that only a hang-up can end: a transfer log
// that is a FIFO (with no writer, it is an empty log; with a writer who
// never writes, the scan waits until a hang-up signal ends the session),
// and a DSZ that never ends (a hang-up or stop signal ends it and what it
// started, by SIGTERM and, for what ignores that, SIGKILL after the grace;
// the session ends as a carrier loss does). A door killed outright leaves
// no program of its behind either, and the sysop's shell goes as DSZ does. Small scripts in the board's bin/,
// first on PATH, stand in for pkzip and dsz.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/door_idle.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;
namespace fs = std::filesystem;

// Whether the process has ended (gone, or a zombie waiting for its reaper).
bool process_gone(pid_t pid) {
    const harness::ProcessLook look = harness::look_at_process(pid);
    return !look.alive || look.state == 'Z';
}

// Waits up to ms for every process to be gone; true when they all are.
bool all_gone(const std::vector<pid_t>& pids, int ms = 10000) {
    return wait_until([&] {
        bool gone = true;
        for (pid_t p : pids) gone = gone && process_gone(p);
        return gone;
    }, ms, 10);
}

// The pids a stand-in wrote, one a line, once there are count of them.
std::vector<pid_t> pids_in(const fs::path& file, std::size_t count, int ms = 10000) {
    std::vector<pid_t> pids;
    wait_until([&] {
        pids.clear();
        std::istringstream in(Board::read_file(file));
        for (long p; in >> p;) pids.push_back(static_cast<pid_t>(p));
        return pids.size() >= count;
    }, ms, 10);
    return pids;
}

void kill_all(const std::vector<pid_t>& pids) {
    for (pid_t p : pids)
        if (p > 1) ::kill(p, SIGKILL);
}

// Sends signo to the door: the session ends as a carrier loss does, and
// none of pids is left running.
void expect_stop_ends_all(RemoteDoor& door, const Board& board, const std::vector<pid_t>& pids, int signo) {
    ::kill(door.pid, signo);
    const int code = door.finish(20000);
    const bool gone = all_gone(pids);
    if (!gone) kill_all(pids);
    EXPECT_EQ(code, 0) << door.errors();
    EXPECT_TRUE(gone) << "a program the door started is still running";
    EXPECT_NE(board.caller_log().find("Carrier Lost"), std::string::npos) << board.caller_log();
}

// A remote call whose connect speed is the port's, so that the logoff
// after a hang-up takes the short drain.
void remote_board(Board& board) {
    make_remote(board);
    PcbSysSpec spec;
    spec.connect_speed = spec.port_speed;
    board.pcboard_sys = make_pcboard_sys(spec);
    board.write_all();
}

// A board whose transfer log is a FIFO.
void fifo_log(Board& board) {
    remote_board(board);
    fs::remove(board.path("DOWNLOAD.TXT"));
    ASSERT_EQ(::mkfifo(board.path("DOWNLOAD.TXT").c_str(), 0600), 0);
}

// Whether the process holds the file open, waiting up to ms for it.
bool holds_open(pid_t pid, const fs::path& file, int ms = 10000) {
    const fs::path fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    return wait_until([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fd_dir, ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(e.path(), link_ec) == file) return true;
        }
        return false;
    }, ms, 10);
}

// From the title to the D command.
bool to_the_scan(RemoteDoor& door) {
    if (!door.wait_for("Press (Enter) to continue:")) return false;
    door.type("\r");
    if (!door.wait_for("Command?")) return false;
    door.type("D\r");
    return true;
}

TEST(StoppedWaits, AFifoLogWithoutAWriterIsAnEmptyLog) {
    Board board;
    fifo_log(board);
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_TRUE(to_the_scan(door)) << door.seen;
    ASSERT_TRUE(door.wait_for("FILENAME")) << door.seen;
    ASSERT_TRUE(door.wait_for("Total Files Scanned: ")) << door.seen;
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
}

TEST(StoppedWaits, AHangUpEndsTheScanOfAFifoWhoseWriterNeverWrites) {
    Board board;
    fifo_log(board);
    // The writer holds the FIFO open (read and write, so that the open
    // does not wait for the door) and never writes.
    int writer = ::open(board.path("DOWNLOAD.TXT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_TRUE(to_the_scan(door)) << door.seen;
    ASSERT_TRUE(holds_open(door.pid, board.path("DOWNLOAD.TXT"))) << "the scan opened the log";
    ::kill(door.pid, SIGHUP);
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_NE(board.caller_log().find("Carrier Lost"), std::string::npos) << board.caller_log();
    ::close(writer);
}

// DSZ starts a program of its own and waits for it; both ignore SIGTERM,
// so only the SIGKILL after the grace ends them. A hang-up and a stop
// from the host alike end the session as a carrier loss does.
TEST(StoppedWaits, AStopSignalEndsADszThatNeverEndsAndAllItStarted) {
    for (int signo : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signo);
        Board board;
        remote_board(board);
        const fs::path pid_file = board.root / "dsz.pids";
        program(board, "pkzip", "printf made > \"$3\"");
        program(board, "dsz", "trap '' TERM\nsleep 600 &\necho $! >> '" + pid_file.string() + "'\necho $$ >> '" +
                                  pid_file.string() + "'\nwait\nwait");
        RemoteDoor door(board, LINE_SOCKET, {{"PATH", (board.root / "bin").string() + ":" + host_path_env()}});
        ASSERT_TRUE(to_the_download(door)) << door.seen;
        const std::vector<pid_t> pids = pids_in(pid_file, 2);
        ASSERT_EQ(pids.size(), 2u);
        expect_stop_ends_all(door, board, pids, signo);
    }
}

TEST(StoppedWaits, AKilledDoorLeavesNoProgramRunning) {
    Board board;
    remote_board(board);
    const fs::path pid_file = board.root / "dsz.pids";
    program(board, "pkzip", "printf made > \"$3\"");
    program(board, "dsz", "echo $$ >> '" + pid_file.string() + "'\nexec sleep 600");
    RemoteDoor door(board, LINE_SOCKET, {{"PATH", (board.root / "bin").string() + ":" + host_path_env()}});
    ASSERT_TRUE(to_the_download(door)) << door.seen;
    const std::vector<pid_t> pids = pids_in(pid_file, 1);
    ASSERT_EQ(pids.size(), 1u);
    ::kill(door.pid, SIGKILL);
    door.finish();
    const bool gone = all_gone(pids);
    if (!gone) kill_all(pids);
    EXPECT_TRUE(gone) << "the transfer program outlived the door";
}

// The sysop's shell (F5 on the console) is ended by a hang-up as DSZ is,
// with what it started, and the session ends as a carrier loss does.
TEST(StoppedWaits, AHangUpEndsTheSysopsShellAndAllItStarted) {
    Board board;
    remote_board(board);
    const fs::path pid_file = board.root / "shell.pids";
    program(board, "shell", "trap '' TERM\nsleep 600 &\necho $! >> '" + pid_file.string() + "'\necho $$ >> '" +
                                pid_file.string() + "'\nwait\nwait");
    RemoteDoor door(board, LINE_SOCKET, {{"COMSPEC", (board.root / "bin" / "shell").string()}}, Board::door_args(),
                    true);
    ASSERT_GE(door.console_master, 0);
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    const std::string f5 = "\x1b[15~";
    ASSERT_EQ(::write(door.console_master, f5.data(), f5.size()), static_cast<long>(f5.size()));
    const std::vector<pid_t> pids = pids_in(pid_file, 2);
    ASSERT_EQ(pids.size(), 2u);
    expect_stop_ends_all(door, board, pids, SIGHUP);
}

}  // namespace
