// build/kestrix and its local console as a whole: every bell of the fatal
// exit reaches the sysop's terminal, and the console socket of
// LOCALCON=listen: at start-up: a path it cannot use is a clear fatal
// report, a stale socket is taken over, a live door's is not, and the
// socket is gone when the door ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/whole_session/board_fixture.h"

namespace {

using board_fixture::Board;
using board_fixture::RunOptions;
using board_fixture::RunResult;

namespace fs = std::filesystem;

// A socket bound at path and then closed without removing it, as a killed door leaves one.
void leave_stale_socket(const std::string& path, bool keep_listening, int& fd) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (keep_listening) {
        ASSERT_EQ(::listen(fd, 4), 0);
        return;
    }
    ::close(fd);
    fd = -1;
}

struct ConsoleSocketTest : ::testing::Test {
    Board board;
    void SetUp() override { board.write_all(); }

    // A LOCAL run with the console socket at path, typed nothing: it ends
    // at the menu's time-out or on its first fatal report.
    RunResult run_listening(const std::string& path) {
        RunOptions o;
        o.args = Board::door_args({"LOCAL"});
        o.env = {{"LOCALCON", "listen:" + path}, {"KESTRIX_NODE", "4"}};
        o.timeout_ms = 8000;
        return board.run(o);
    }
    // "$door.err" of a report made before the board was read lands in the current directory.
    std::string door_err() const {
        return Board::read_file(board.root / "$door.err") + Board::read_file(board.pcb() / "$door.err");
    }
};

TEST_F(ConsoleSocketTest, TheFatalExitRingsEveryBellItAsksFor) {
    RunOptions o;
    o.pty_console = true;  // no parameters: the usage, then the fatal exit and its pause
    RunResult r = board.run(o);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\a'), 4)
        << "two with the error line and two with the pause prompt";
}

TEST_F(ConsoleSocketTest, APathTheDoorCannotUseIsAFatalReportAtStart) {
    Board::write_file(board.root / "plain", std::string("a file, not a directory"));
    struct Case {
        std::string path;
        const char* report;
    } cases[] = {
        {"/tmp/" + std::string(120, 'x') + "/node.sock", "console socket path over 107 bytes"},
        {(board.root / "plain" / "sub" / "node.sock").string(), "can't create the console socket's directory"},
        {(board.root / "plain").string(), "console socket path taken by a file that is no socket"},
    };
    for (const Case& c : cases) {
        fs::remove(board.root / "$door.err");
        RunResult r = run_listening(c.path);
        EXPECT_EQ(r.exit_code, 99) << c.path;
        EXPECT_NE(door_err().find(c.report), std::string::npos) << c.path << "\n" << door_err();
    }
}

TEST_F(ConsoleSocketTest, AStaleSocketIsTakenAndTheSocketIsGoneAtTheEnd) {
    const fs::path dir = board.root / "run";
    fs::create_directories(dir);
    const std::string path = (dir / "node4.sock").string();
    int fd = -1;
    leave_stale_socket(path, false, fd);
    RunOptions o;
    o.args = Board::door_args({"LOCAL"});
    o.env = {{"LOCALCON", "listen:" + (dir / "node%N.sock").string()}, {"KESTRIX_NODE", "4"}};
    o.timeout_ms = 8000;
    // While the door runs, the socket answers.
    std::atomic<bool> done{false}, answered{false};
    std::thread watcher([&] {
        while (!done && !answered) {
            const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) answered = true;
            ::close(probe);
            ::usleep(2000);
        }
    });
    RunResult r = board.run(o);
    done = true;
    watcher.join();
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(answered) << "the door listened on the stale socket's path";
    EXPECT_NE(r.exit_code, 99) << door_err();
    EXPECT_FALSE(fs::exists(path)) << "removed at the door's end";
}

// The door's process id, from the peer credentials of a connection to its socket; -1 until it listens.
pid_t door_at(const std::string& path) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    pid_t pid = -1;
    if (::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ucred cred{};
        socklen_t length = sizeof cred;
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) pid = cred.pid;
    }
    ::close(probe);
    return pid;
}

TEST_F(ConsoleSocketTest, TheSocketIsGoneAfterASignalEndsTheDoor) {
    const fs::path dir = board.root / "run";
    const std::string path = (dir / "node4.sock").string();
    // The hang-ups, a fault, and the other signals that end a program by default.
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT, SIGUSR1, SIGXCPU, SIGRTMIN}) {
        std::atomic<bool> done{false}, sent{false};
        std::thread killer([&] {
            while (!done && !sent) {
                const pid_t pid = door_at(path);
                if (pid > 0) sent = ::kill(pid, signo) == 0;
                ::usleep(1000);
            }
        });
        RunResult r = run_listening(path);
        done = true;
        killer.join();
        ASSERT_TRUE(sent) << strsignal(signo);
        EXPECT_FALSE(r.timed_out);
        EXPECT_FALSE(fs::exists(path)) << strsignal(signo);
    }
}

TEST_F(ConsoleSocketTest, ALiveDoorsSocketIsNotTaken) {
    const fs::path dir = board.root / "run";
    fs::create_directories(dir);
    const std::string path = (dir / "node4.sock").string();
    int fd = -1;
    leave_stale_socket(path, true, fd);
    RunResult r = run_listening(path);
    ::close(fd);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_NE(door_err().find("another door listens on the console socket"), std::string::npos) << door_err();
    EXPECT_TRUE(fs::exists(path)) << "the other door's socket stays";
}

}  // namespace
