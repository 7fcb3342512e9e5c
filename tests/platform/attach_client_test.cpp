// The attach client against a stand-in door (a socket the test answers
// on), with a pty as the sysop's terminal: the hello it sends, a refusal
// printed with a non-zero status, nobody listening, the relay both ways,
// Ctrl-] and the terminal given back as it was, a small terminal told so,
// a take-over, every signal that ends the program, and a node number for a
// path.
#include "platform/attach_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/console_listen.h"
#include "platform/console_protocol.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/host_users.h"

namespace {

// Reads what fd has, waiting up to wait_ms for each piece, until want came.
std::string read_for(int fd, const std::string& want, int wait_ms = 3000) {
    std::string got;
    // An empty want never matches, so the loop then runs until the wait passes in silence or the
    // other end closes. wait_ms is counted anew for each piece, so a slow sender can take longer
    // than that in all.
    while (want.empty() || got.find(want) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // A time-out or a closed end returns what came so far, so the caller's comparison fails
        // with the text at hand instead of the test hanging.
        if (poll(&p, 1, wait_ms) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Compares member by member, since padding in termios may differ between equal settings. Line
// speeds are left out.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The door is bound and listening before start() forks, so the client can connect and send its
// hello before the test calls accept. Each test plays the door on the accepted socket and the
// sysop on master.
class AttachClientTest : public ::testing::Test {
protected:
    FileTestDir dir;
    std::string path;
    int door = -1;  // the stand-in door's listening socket
    // master is the sysop's keyboard and screen, slave is the client's input, output and messages.
    // The test keeps slave open too: it can then read the settings after the client has ended, and
    // what was shown stays readable from master.
    int master = -1, slave = -1;
    termios before{};
    pid_t client = -1;

    void SetUp() override {
        path = (dir.root / "node.sock").string();
        door = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(door, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(door, 4), 0);
    }
    void TearDown() override {
        // The test for a positive pid matters: kill(-1, SIGKILL) would signal every process the
        // user may signal. A client is left here only when a test did not wait for its end.
        if (client > 0) {
            kill(client, SIGKILL);
            waitpid(client, nullptr, 0);
        }
        if (door >= 0) close(door);
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Starts the client on a pty of the given size; its messages go to the pty too.
    void start(bool takeover = false, int columns = 80, int rows = 25, const char* term = "xterm-256color") {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        // Taken before the fork, so the client can't have touched the settings yet.
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        client = fork();
        // The child leaves by _exit, so it never returns into the test run and does not run the
        // destructor that belongs to the parent's test directory. TERM changes in the child alone.
        if (client == 0) {
            setenv("TERM", term, 1);
            _exit(attach_client_run(path, takeover, slave, slave, slave));
        }
    }
    // The client's exit status.
    int finish() {
        int status = 0;
        waitpid(client, &status, 0);
        // Once waited for, the pid may be given to another process, so it is forgotten before
        // TearDown could kill it. A client ended by a signal gives -1, which a normal exit status
        // can't be.
        client = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Accepts the client and reads its hello line.
    int accept_hello(std::string& hello) {
        const int fd = accept(door, nullptr, nullptr);
        hello = read_for(fd, "\n");
        return fd;
    }
};

TEST_F(AttachClientTest, SaysHelloWithTheTerminalAndAPrintedRefusalEndsIt) {
    start(false, 100, 30);
    std::string hello;
    const int fd = accept_hello(hello);
    EXPECT_EQ(hello, "KESTRIX-ATTACH 1 TERM=xterm-256color COLS=100 ROWS=30\n");
    const std::string refusal = "REFUSED a console is attached to node 2 already (--takeover takes it over)\n";
    ASSERT_EQ(write(fd, refusal.data(), refusal.size()), static_cast<ssize_t>(refusal.size()));
    EXPECT_EQ(finish(), ATTACH_REFUSED);
    EXPECT_NE(read_for(master, "node 2").find("REFUSED a console is attached to node 2"), std::string::npos);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_settings(before, after)) << "never put in raw mode";
    close(fd);
}

TEST_F(AttachClientTest, ATakeOverSaysSoAndABadTermIsNotPassedOn) {
    // A terminal name with a semicolon and a space in it would break into the space-separated
    // hello line; the door is told dumb in its place.
    start(true, 80, 25, "x;rm -rf");
    std::string hello;
    const int fd = accept_hello(hello);
    EXPECT_EQ(hello, "KESTRIX-ATTACH 1 TERM=dumb COLS=80 ROWS=25 TAKEOVER\n");
    // The door closes before any OK or REFUSED line, which is a failure. The same close after an
    // OK counts as a detach.
    close(fd);
    EXPECT_EQ(finish(), ATTACH_FAILED) << "closed without an answer";
}

TEST_F(AttachClientTest, NobodyListeningIsAFailure) {
    close(door);
    // start() opens new descriptors and may get this number again; TearDown would then close one
    // of them twice.
    door = -1;
    // Closing a Unix socket leaves its name in the directory, so the name is removed as well.
    unlink(path.c_str());
    start();
    EXPECT_EQ(finish(), ATTACH_FAILED);
    EXPECT_NE(read_for(master, path).find("can't attach to " + path), std::string::npos);
}

TEST_F(AttachClientTest, RelaysBothWaysAndCtrlRightBracketGivesTheTerminalBack) {
    start();
    std::string hello;
    const int fd = accept_hello(hello);
    // The answer line and the first of the screen go out in one write, so the client must pass on
    // what follows the newline it read.
    const std::string screen = "OK node 1\nTHE DOOR'S SCREEN";
    ASSERT_EQ(write(fd, screen.data(), screen.size()), static_cast<ssize_t>(screen.size()));
    // Waiting for the screen text also makes sure the client has got as far as the relay before
    // its terminal settings are looked at.
    EXPECT_NE(read_for(master, "THE DOOR'S SCREEN").find("THE DOOR'S SCREEN"), std::string::npos);
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while attached";

    ASSERT_EQ(write(master, "\x1b[Ahi\x03", 6), 6);
    EXPECT_EQ(read_for(fd, "hi\x03"), "\x1b[Ahi\x03") << "keys as typed, Ctrl-C among them";
    ASSERT_EQ(write(master, "x\x1dnot sent", 10), 10);
    EXPECT_EQ(finish(), ATTACH_DETACHED);
    // The byte 01 never comes, so this reads until the client's end of the socket closes. Of the
    // ten bytes typed, only the x before Ctrl-] (1D) arrives; the eight after it are dropped.
    EXPECT_EQ(read_for(fd, "\x01"), "x") << "the door sees the console go";
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_settings(before, after)) << "the terminal as it was";
    const std::string shown = read_for(master, "Detached");
    // In order: attributes reset, line wrap on, cursor shown, scroll region back to the whole
    // screen.
    EXPECT_NE(shown.find("\x1b[0m\x1b[?7h\x1b[?25h\x1b[r"), std::string::npos) << "a scroll region the door set is gone too";
    close(fd);
}

TEST_F(AttachClientTest, ASmallTerminalIsToldSo) {
    start(false, 60, 20);
    std::string hello;
    const int fd = accept_hello(hello);
    EXPECT_EQ(hello, "KESTRIX-ATTACH 1 TERM=xterm-256color COLS=60 ROWS=20\n");
    ASSERT_EQ(write(fd, "OK node 1\n", 10), 10);
    EXPECT_NE(read_for(master, "top-left").find("This terminal is 60x20, smaller than the door's 80x25 screen"),
              std::string::npos);
    close(fd);
    EXPECT_EQ(finish(), ATTACH_DETACHED) << "the door closed the console";
}

TEST_F(AttachClientTest, AConsoleTakenOverEndsWithItsOwnStatus) {
    start();
    std::string hello;
    const int fd = accept_hello(hello);
    // The bye mark in the stream makes the difference: a door that just closes after its OK gives
    // ATTACH_DETACHED.
    const std::string text = std::string("OK node 1\n") + "\r\n" + CONSOLE_BYE_MARK + "taken over by another console\r\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    EXPECT_EQ(finish(), ATTACH_SENT_AWAY);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_settings(before, after));
}

// Each signal whose default action ends the program gives the terminal
// back: those that stop the relay end the attach as a detach does, a
// fault ends the program by its own signal.
TEST_F(AttachClientTest, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    struct Case {
        int signo;
        bool fault;
    };
    const Case cases[] = {{SIGHUP, false},  {SIGTERM, false},   {SIGINT, false},   {SIGQUIT, false}, {SIGALRM, false},
                          {SIGUSR1, false}, {SIGUSR2, false},   {SIGXCPU, false},  {SIGXFSZ, false}, {SIGVTALRM, false},
                          {SIGPROF, false}, {SIGIO, false},     {SIGPWR, false},   {SIGRTMIN, false}, {SIGRTMAX, false},
                          {SIGSEGV, true},  {SIGBUS, true},     {SIGFPE, true},    {SIGILL, true},   {SIGABRT, true},
                          {SIGTRAP, true},  {SIGSYS, true}};
    rlimit core{}, no_core{};
    getrlimit(RLIMIT_CORE, &core);
    // The soft limit stays 0 from the initializer while the hard limit is kept, since a process
    // without privilege could not raise a lowered hard limit again. The forked clients inherit the
    // limit.
    no_core.rlim_max = core.rlim_max;
    setrlimit(RLIMIT_CORE, &no_core);  // the faulting clients leave no core files behind
    for (const Case& c : cases) {
        const std::string name = strsignal(c.signo);
        start();
        std::string hello;
        const int fd = accept_hello(hello);
        ASSERT_EQ(write(fd, "OK node 1\nSCREEN", 16), 16);
        // The signal must find the client in raw mode, so the test waits for the screen first.
        // Sent earlier, it could end the client before there was anything to give back.
        EXPECT_NE(read_for(master, "SCREEN").find("SCREEN"), std::string::npos) << name;
        termios raw{};
        tcgetattr(slave, &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << name << ": raw while attached";
        kill(client, c.signo);
        int status = 0;
        // Waited for here and not through finish(), which turns every death by signal into -1 and
        // so would hide which signal it was.
        waitpid(client, &status, 0);
        client = -1;
        if (c.fault)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo) << name << ": " << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ATTACH_DETACHED) << name << ": " << status;
        termios after{};
        tcgetattr(slave, &after);
        EXPECT_TRUE(same_settings(before, after)) << name << ": the terminal as it was";
        close(fd);
        // Each round's start() opens a new pty over these members, so the old pair is closed
        // first; -1 keeps TearDown from closing it again.
        close(master);
        close(slave);
        master = slave = -1;
    }
    setrlimit(RLIMIT_CORE, &core);
}

// Runs the client on a pty for path until it ends; its exit status (-1
// when it did not exit), and in shown what the pty showed, up to until.
int attach_on_pty(const std::string& path, const std::string& until, std::string& shown) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    const pid_t client = fork();
    if (client == 0) _exit(attach_client_run(path, false, slave, slave, slave));
    int status = 0;
    // After a failed fork client is -1, and waitpid would then wait for any child, such as the
    // impostor of the test below. The pty is read only after the client's end, so what it shows
    // must fit the pty's buffer.
    const bool waited = client > 0 && waitpid(client, &status, 0) == client;
    shown = read_for(master, until);
    close(master);
    close(slave);
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Before it sends or shows anything, the client makes sure the listener
// is the door's: a listener of another user (one that binds as root in
// root's own directory and listens after dropping to that user) is
// refused, and so is a socket in a directory others may write in.
TEST(AttachClientPeer, AListenerOfAnotherUserGetsNothingAndShowsNothing) {
    if (getuid() != 0) GTEST_SKIP() << "playing another user's listener needs root (setuid)";
    FileTestDir dir;
    const std::string path = (dir.root / "node1.sock").string();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t impostor = fork();
    ASSERT_GE(impostor, 0);
    if (impostor == 0) {
        close(report[0]);
        close(ready[0]);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        // The order is the point: bind needs root's right to the directory, and Linux gives a
        // connecting client the listener's credentials as they were at listen(). Dropping to the
        // other user between the two makes the socket that user's in the client's eyes.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !become_host_user(other_host_user()) ||
            listen(fd, 1) != 0)
            _exit(2);
        // Sent only once the socket listens, so the parent does not start the client too early.
        if (write(ready[1], "r", 1) != 1) _exit(2);
        const int peer = accept(fd, nullptr, nullptr);
        const char fake[] = "OK node 1\nFAKE SCREEN";
        (void)send(peer, fake, sizeof fake - 1, MSG_NOSIGNAL);  // the client may be gone already
        std::string got;
        char buffer[256];
        // Counts all that the client sends until it closes, so a late hello or key would be in the
        // number as well.
        for (ssize_t n; (n = read(peer, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
        const std::string count = std::to_string(got.size());
        if (write(report[1], count.data(), count.size()) < 0) _exit(3);
        _exit(0);
    }
    // With the parent's write ends closed, an impostor that fails early shows up as end of file on
    // ready, and the reading of report ends when the impostor does.
    close(report[1]);
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1) << "the other user's listener is up";
    std::string shown;
    // The pty's output processing turns the message's newline into CR LF, hence the text waited
    // for.
    EXPECT_EQ(attach_on_pty(path, "root\r\n", shown), ATTACH_REFUSED);
    EXPECT_NE(shown.find("won't attach to " + path + ": the socket is held by user id " +
                         std::to_string(other_host_user().uid)),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("FAKE SCREEN"), std::string::npos) << shown;
    std::string count;
    char buffer[32];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) count.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(count, "0") << "no hello, no key reached the listener";
    waitpid(impostor, nullptr, 0);
    for (int fd : {report[0], ready[0]}) close(fd);
}

TEST(AttachClientPeer, ASocketInADirectoryOthersMayWriteInIsRefusedUnconnected) {
    FileTestDir dir;
    const std::filesystem::path open_dir = dir.root / "open";
    std::filesystem::create_directories(open_dir);
    std::filesystem::permissions(open_dir, std::filesystem::perms::all);
    const std::string path = (open_dir / "node1.sock").string();
    // Non-blocking, so that the accept at the end returns at once when no connection is queued.
    const int door = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(door, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(door, 1), 0);
    std::string shown;
    EXPECT_EQ(attach_on_pty(path, "\r\n", shown), ATTACH_REFUSED);
    EXPECT_NE(shown.find("console socket directory open to other users: " + open_dir.string()), std::string::npos)
        << shown;
    // The client has ended by now, so a connection it had made would be waiting in the queue.
    EXPECT_LT(accept(door, nullptr, nullptr), 0) << "it never connected";
    close(door);
}

TEST(AttachClientPath, ANodeNumberNamesItsDefaultSocket) {
    EXPECT_EQ(attach_client_socket_path("/run/x.sock"), "/run/x.sock");
    // The number must lead to the path the listener itself would choose; the next check pins the
    // file name, so that both can't be wrong alike.
    EXPECT_EQ(attach_client_socket_path("12"), console_listen_path_for("", "12"));
    EXPECT_NE(attach_client_socket_path("12").find("node12.sock"), std::string::npos);
}

}  // namespace
