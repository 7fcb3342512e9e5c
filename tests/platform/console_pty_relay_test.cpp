// The attached console's pty relay: a socket pair stands for the console
// socket (the test holds the console's end), and a shell runs on the pty.
// Shown: the child's output and the console's keys cross, the window size
// is the console's, a console that vanishes hangs the child's terminal up,
// a console that stops reading holds the child back without ever blocking
// the relay and loses nothing, and a long paste reaches the child whole.
#include "platform/console_pty_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

constexpr int LONGEST_WAIT_MS = 10000;  // a step that takes this long has failed

class PtyRelay : public ::testing::Test {
protected:
    ConsolePtyRelay relay;
    int console_end = -1;  // the sysop's side of the console socket
    int door_end = -1;
    pid_t child = -1;

    void SetUp() override {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        console_end = sv[0];
        door_end = sv[1];
        fcntl(door_end, F_SETFL, fcntl(door_end, F_GETFL) | O_NONBLOCK);
    }

    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        console_pty_relay_close(relay);
        if (console_end >= 0) close(console_end);
        close(door_end);
    }

    // Starts script under /bin/sh on the relay's pty, as the door starts the sysop's shell.
    void start(const char* script) {
        const int slave = console_pty_relay_child_fd(relay);
        ASSERT_GE(slave, 0);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            console_pty_relay_child_terminal(slave);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // One turn of the door's wait: poll the relay's set briefly, move what is ready.
    void turn(int timeout_ms = 20) {
        pollfd fds[CONSOLE_PTY_RELAY_MAX_FDS];
        const int n = console_pty_relay_wait_set(relay, fds, CONSOLE_PTY_RELAY_MAX_FDS);
        if (n == 0) return;
        if (poll(fds, static_cast<nfds_t>(n), timeout_ms) > 0) console_pty_relay_result(relay, fds, n);
    }

    // Relays, reading the console's end, until what it got holds want.
    std::string relay_until(const std::string& want) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONGEST_WAIT_MS);
        while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
            turn();
            char buffer[4096];
            const ssize_t n = recv(console_end, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Relays until the child has ended; its wait status, or -1 when it did not end.
    int relay_until_child_ends() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONGEST_WAIT_MS);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return status;
            }
            turn();
            if (console_end >= 0) {
                char buffer[4096];
                while (recv(console_end, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
            }
        }
        return -1;
    }
};

TEST_F(PtyRelay, ChildOutputAndConsoleKeysCrossWithTheConsolesWindowSize) {
    ASSERT_TRUE(console_pty_relay_open(relay, door_end, 100, 30));
    start("stty size; read word; echo \"got:$word\"");
    EXPECT_NE(relay_until("30 100").find("30 100"), std::string::npos);
    ASSERT_EQ(send(console_end, "kestrix\r", 8, 0), 8);
    const std::string got = relay_until("got:kestrix");
    EXPECT_NE(got.find("kestrix\r\n"), std::string::npos) << "the pty echoes the typed line";
    EXPECT_NE(got.find("got:kestrix\r\n"), std::string::npos);
    EXPECT_EQ(relay_until_child_ends(), 0);
    EXPECT_FALSE(relay.console_gone);
}

TEST_F(PtyRelay, WindowSideOutOfRangeIsTheDefault) {
    struct Case {
        int columns, rows;
        const char* size;  // as stty shows it: rows, columns
    };
    for (const Case c : {Case{0, 0, "25 80"}, Case{-5, 40, "40 80"}, Case{132, 100000, "25 132"}}) {
        ASSERT_TRUE(console_pty_relay_open(relay, door_end, c.columns, c.rows));
        start("stty size");
        EXPECT_NE(relay_until(c.size).find(c.size), std::string::npos) << c.columns << "x" << c.rows;
        relay_until_child_ends();
        console_pty_relay_close(relay);
    }
}

TEST_F(PtyRelay, ConsoleThatVanishesHangsTheChildUp) {
    ASSERT_TRUE(console_pty_relay_open(relay, door_end, 80, 25));
    start("echo ready; while read line; do :; done; echo 'after end'");
    relay_until("ready");
    close(console_end);
    console_end = -1;
    const int status = relay_until_child_ends();
    EXPECT_NE(status, -1) << "the shell reading the pty must end once the console is gone";
    EXPECT_TRUE(relay.console_gone);
    pollfd fds[CONSOLE_PTY_RELAY_MAX_FDS];
    EXPECT_EQ(console_pty_relay_wait_set(relay, fds, CONSOLE_PTY_RELAY_MAX_FDS), 0);
}

TEST_F(PtyRelay, ConsoleThatStopsReadingNeverBlocksTheRelayAndLosesNothing) {
    ASSERT_TRUE(console_pty_relay_open(relay, door_end, 80, 25));
    // 2,000,000 bytes of x: far beyond what the socket, the pty and the relay hold.
    start("head -c 2000000 /dev/zero | tr '\\0' x; echo; echo done");
    // Every turn returns although the console reads nothing (a relay that
    // waited for the console would hang here), and holds no more than its buffer.
    const auto held = [&] { return relay.to_console_end - relay.to_console_start; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONGEST_WAIT_MS);
    for (int after_full = 0; after_full < 50 && std::chrono::steady_clock::now() < end;) {
        turn(0);
        console_pty_relay_pump(relay);
        ASSERT_LE(held(), CONSOLE_PTY_RELAY_BUFFER);
        if (held() == CONSOLE_PTY_RELAY_BUFFER) ++after_full;
        usleep(1000);
    }
    EXPECT_EQ(held(), CONSOLE_PTY_RELAY_BUFFER) << "the relay's side fills up and stays full";
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the child waits for the console";
    const std::string got = relay_until("done");
    std::size_t xs = 0;
    for (char ch : got) xs += ch == 'x';
    EXPECT_EQ(xs, 2000000u);
    EXPECT_EQ(relay_until_child_ends(), 0);
}

TEST_F(PtyRelay, LongPasteReachesTheChildWhole) {
    ASSERT_TRUE(console_pty_relay_open(relay, door_end, 80, 25));
    start("stty -echo; echo ready; wc -c");
    relay_until("ready");
    // 1,000,000 bytes in lines of 100: the console sends faster than the child reads.
    std::string paste;
    for (int i = 0; i < 10000; ++i) paste += std::string(99, 'p') + '\r';
    paste += '\x04';
    fcntl(console_end, F_SETFL, fcntl(console_end, F_GETFL) | O_NONBLOCK);
    std::size_t sent = 0;
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LONGEST_WAIT_MS);
    while (got.find("1000000") == std::string::npos && std::chrono::steady_clock::now() < end) {
        if (sent < paste.size()) {
            const ssize_t n = send(console_end, paste.data() + sent, paste.size() - sent, MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        turn(5);
        char buffer[4096];
        const ssize_t n = recv(console_end, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(got.find("1000000"), std::string::npos) << got;
    EXPECT_EQ(relay_until_child_ends(), 0);
}

TEST_F(PtyRelay, ChildsLastOutputReachesTheConsoleAtClose) {
    ASSERT_TRUE(console_pty_relay_open(relay, door_end, 80, 25));
    start("echo last words");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    console_pty_relay_close(relay);
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = recv(console_end, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    EXPECT_NE(got.find("last words"), std::string::npos);
    EXPECT_EQ(console_pty_relay_child_fd(relay), -1);
    console_pty_relay_close(relay);  // a second close changes nothing
}

TEST_F(PtyRelay, WaitSetNeedsRoomForBothDescriptors) {
    pollfd fds[CONSOLE_PTY_RELAY_MAX_FDS];
    EXPECT_EQ(console_pty_relay_wait_set(relay, fds, CONSOLE_PTY_RELAY_MAX_FDS), 0) << "closed";
    ASSERT_TRUE(console_pty_relay_open(relay, door_end, 80, 25));
    EXPECT_EQ(console_pty_relay_wait_set(relay, fds, 1), 0);
    ASSERT_EQ(console_pty_relay_wait_set(relay, fds, CONSOLE_PTY_RELAY_MAX_FDS), 2);
    EXPECT_EQ(fds[0].fd, relay.master);
    EXPECT_EQ(fds[1].fd, door_end);
    EXPECT_TRUE(fds[0].events & POLLIN);
    EXPECT_TRUE(fds[1].events & POLLIN);
}

}  // namespace
