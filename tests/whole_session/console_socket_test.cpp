// build/kestrix and its local console as a whole: every bell of the fatal
// exit reaches the sysop's terminal, and the console socket of
// LOCALCON=listen: at start-up: a path it cannot use is a clear fatal
// report, a stale socket is taken over, a live door's is not (and a
// second door on one node's socket says so at once), the socket is gone
// when the door ends, and the default place cannot be taken from the door
// by another user.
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

#include "tests/harness/board.h"
#include "tests/harness/console_socket.h"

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
    EXPECT_NE(door_err().find("Node 4: console socket in use by another door: " + path), std::string::npos)
        << door_err();
    EXPECT_TRUE(fs::exists(path)) << "the other door's socket stays";
}

// Two doors given one node: the second says so at once, naming the node,
// on its standard error and in the caller log, while its fatal pause (on
// the real clock) has yet to end.
TEST_F(ConsoleSocketTest, TwoDoorsOnOneNodesSocketAreReportedAtOnce) {
    const std::string path = (board.root / "node%N.sock").string();
    const std::string socket_path = (board.root / "node4.sock").string();
    auto start = [&](const fs::path& stderr_file) {
        board_fixture::DoorChild child;
        child.env = board_fixture::door_env(board.root, "1992-06-05 21:30:00", "listen:" + path);
        child.env["KESTRIX_NODE"] = "4";
        child.args = Board::door_args({"LOCAL"});
        return board_fixture::start_door(board.root, stderr_file, child);
    };
    const fs::path first_err = board.root.string() + ".first", second_err = board.root.string() + ".second";
    const pid_t first = start(first_err);
    harness::wait_until([&] { return door_at(socket_path) == first; }, 10000, 2);
    ASSERT_EQ(door_at(socket_path), first) << "the first door listens";

    const pid_t second = start(second_err);
    const std::string report = "Node 4: console socket in use by another door: " + socket_path;
    int status = 0;
    bool ended = false;
    auto reported = [&] {
        return Board::read_file(second_err).find(report) != std::string::npos &&
               board.caller_log().find("Node 4: console socket in use by another door") != std::string::npos;
    };
    harness::wait_until([&] { return reported() || board_fixture::child_ended(second, status, ended); }, 10000, 2);
    EXPECT_TRUE(reported()) << Board::read_file(second_err) << "\n" << board.caller_log();
    EXPECT_FALSE(board_fixture::child_ended(second, status, ended)) << "reported before the fatal pause, not after";
    EXPECT_NE(door_err().find(report), std::string::npos) << door_err();
    EXPECT_EQ(door_err().find('@'), std::string::npos) << "no token left unexpanded: " << door_err();
    for (pid_t pid : {first, second}) ::kill(pid, SIGKILL);
    ::waitpid(first, nullptr, 0);
    if (!ended) ::waitpid(second, &status, 0);
    fs::remove(first_err);
    fs::remove(second_err);
}

// The old default directory, /tmp/kestrix-UID, made first by another
// user: the door's default is in its own home, and where that cannot be
// used and the door falls back to /tmp, the taken directory costs the
// attached console only, never the caller's session.
TEST_F(ConsoleSocketTest, TheOldDefaultDirectoryTakenByAnotherUserKeepsNoDoorFromRunning) {
    if (::getuid() != 0) GTEST_SKIP() << "making a directory another user's needs root (chown)";
    const fs::path squatted = "/tmp/kestrix-" + std::to_string(::getuid());
    if (fs::exists(squatted)) GTEST_SKIP() << squatted << " is in use on this machine";
    const HostUser other = other_host_user();
    ASSERT_EQ(::mkdir(squatted.c_str(), 0755), 0);
    ASSERT_EQ(::chown(squatted.c_str(), other.uid, other.gid), 0);
    struct Remove {
        fs::path p;
        ~Remove() { fs::remove_all(p); }
    } remove_squat{squatted};

    // At home: the socket is HOME/.kestrix/node4.sock, and a console attaches there.
    {
        const std::string path = (board.root / ".kestrix" / "node4.sock").string();
        std::atomic<bool> done{false};
        std::string answer;
        std::thread console([&] {
            while (!done && answer.empty()) {
                const int fd = console_socket::attach_console(path, &answer);
                if (fd >= 0) ::close(fd);
                ::usleep(2000);
            }
        });
        RunResult r = run_listening("");
        done = true;
        console.join();
        EXPECT_EQ(r.exit_code, 0) << door_err() << r.errors;
        EXPECT_EQ(answer, "OK node 4");
    }
    // A home too deep for a socket's path: /tmp it is, and it is taken.
    {
        const fs::path deep = board.root / std::string(100, 'h');
        fs::create_directories(deep);
        fs::permissions(deep, fs::perms::owner_all);
        RunOptions o;
        o.args = Board::door_args({"LOCAL"});
        o.env = {{"LOCALCON", "listen:"}, {"KESTRIX_NODE", "4"}, {"HOME", deep.string()}};
        o.timeout_ms = 8000;
        RunResult r = board.run(o);
        EXPECT_EQ(r.exit_code, 0) << door_err() << r.errors;
        const std::string note = "No console socket for node 4: console socket directory belongs to another user";
        EXPECT_NE(r.errors.find(note + ": " + squatted.string()), std::string::npos) << r.errors;
        EXPECT_NE(board.caller_log().find("No console socket for node 4"), std::string::npos) << board.caller_log();
    }
}

}  // namespace
