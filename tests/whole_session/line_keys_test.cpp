// What the caller's line carries and what a caller sees of it, over a
// whole session: a typed 255 (a plain byte on a socket, IAC IAC on a
// telnet line) is the ignored key and keeps the byte after it; a page the
// door clears for starts at the top of a VT100-style terminal; a COMDEV
// that names no line is a fatal report at start; the socket the BBS hands
// over, and its pipes and ptys, keep their flags.
#include <gtest/gtest.h>

#include "tests/harness/handed_line.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace handed_line;
using remote_fixture::make_remote;

// Text without its CSI sequences (the colours the echo is shown in).
std::string visible(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && (text[j] < 0x40 || text[j] > 0x7E)) ++j;
            i = j;
            continue;
        }
        out += text[i];
    }
    return out;
}

CallerTelnet binary_refused() {
    CallerTelnet t;
    t.binary = false;
    return t;
}

// A connected socket pair: [0] the caller's end, [1] the door's (both then HandedDoor's to close).
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
};

// The caller on a socket pair handed over as fd:N, or as telnet:fd:N with
// the caller's side of telnet (binary refused, so CR goes as CR NUL).
struct LineCaller {
    bool telnet;
    SocketPair pair;
    HandedDoor door;
    CallerTelnet codec = binary_refused();
    std::string data;   // what the door sent, decoded
    std::size_t decoded = 0;
    std::size_t mark = 0;   // in the visible text

    LineCaller(const Board& board, bool tn, std::map<std::string, std::string> env = {})
        : telnet(tn),
          door(board, (tn ? "telnet:fd:" : "fd:") + std::to_string(pair.fds[1]), pair.fds[1], pair.fds[0],
               std::move(env)) {}

    void decode() {
        std::string raw = door.seen.substr(decoded);
        decoded = door.seen.size();
        if (!telnet) {
            data += raw;
            return;
        }
        std::string reply;
        data += codec.decode(raw, reply);
        if (!reply.empty()) door.type(reply);
    }
    // Waits for visible text after the mark (which moves past it).
    bool wait_for(const std::string& text, int timeout_ms = 10000) {
        decode();
        std::string shown = visible(data);
        return harness::wait_for_text(shown, mark, text, timeout_ms, [&](int ms) {
            const bool more = door.pump(ms) || !door.exited();
            decode();
            shown = visible(data);
            return more;
        });
    }
    // Types keys as the caller (escaped on a telnet line).
    void type(const std::string& keys) { door.type(telnet ? codec.encode(keys) : keys); }
};

class TypedByte255 : public ::testing::TestWithParam<bool> {};

TEST_P(TypedByte255, IsIgnoredAndTheByteAfterItCounts) {
    Board board;
    make_remote(board);
    LineCaller caller(board, GetParam());
    ASSERT_TRUE(caller.wait_for("continue:")) << caller.data << caller.door.errors();
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Command?")) << caller.data;

    // "A", 255, "B": both letters are echoed, nothing for the 255.
    caller.type("A\xff" "B");
    ASSERT_TRUE(caller.wait_for("AB")) << visible(caller.data);
    caller.type("\b\b");
    ASSERT_TRUE(caller.wait_for("\b \b\b \b")) << visible(caller.data);

    // "D", 255, CR: the Enter counts, and the command runs.
    caller.type("D\xff\r");
    ASSERT_TRUE(caller.wait_for("PKZ204G.EXE")) << visible(caller.data);
    ASSERT_TRUE(caller.wait_for("continue:")) << visible(caller.data);
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Command?")) << visible(caller.data);
    caller.type("Q\r");
    EXPECT_EQ(caller.door.finish(), 0) << caller.door.errors();
    EXPECT_EQ(board.caller_log().find("Carrier Lost"), std::string::npos) << board.caller_log();
}

INSTANTIATE_TEST_SUITE_P(Lines, TypedByte255, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "telnet" : "socket"; });

// A caller's terminal that, like a VT100, leaves the cursor where it was
// on a clear: every page the door clears for starts at the top, the title
// and the information page alike, seen through the terminal's own rules.
TEST(ClearedPage, StartsAtTheTopOfAVt100StyleTerminal) {
    Board board;
    make_remote(board);
    LineCaller caller(board, false);
    ASSERT_TRUE(caller.wait_for("continue:")) << caller.data << caller.door.errors();
    EXPECT_NE(TerminalScreen(caller.data).line(0).find("Kestrix Version"), std::string::npos)
        << TerminalScreen(caller.data).text();
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Command?")) << caller.data;
    caller.type("I\r");
    ASSERT_TRUE(caller.wait_for("continue:")) << visible(caller.data);
    TerminalScreen page(caller.data);
    EXPECT_EQ(page.line(0), " Kestrix Version 2.0a") << page.text();
    caller.type("\rQ\r");
    EXPECT_EQ(caller.door.finish(), 0) << caller.door.errors();
}

// A COMDEV that names no line, or one that will not open, is a fatal
// report at start that names the text: on standard error and in
// "$door.err", at once and with exit code 99; the call is not taken for a
// hang-up, so PCBOARD.SYS and the users file are left as the BBS wrote them.
TEST(BadComdev, IsAFatalReportAtStartThatNamesIt) {
    const struct {
        const char* comdev;
        const char* words;
    } cases[] = {
        {"/dev/no-such-tty", "Can't open COMDEV /dev/no-such-tty"},
        {"fd:42", "Bad COMDEV fd:42"},
        {"fd:banana", "Bad COMDEV fd:banana"},
        {"fd:3,", "Bad COMDEV fd:3,"},
        {"fd:", "Bad COMDEV fd:"},
        {"telnet:fd:42", "Bad COMDEV telnet:fd:42"},
        {"telnet:/dev/no-such-tty", "Bad COMDEV telnet:/dev/no-such-tty"},
        {"telnet:", "Bad COMDEV telnet:"},
        {"fd:0,42", "Bad COMDEV fd:0,42"},   // one of the two closed
        {"fd:42,1", "Bad COMDEV fd:42,1"},
        {"telnet:fd:0,42", "Bad COMDEV telnet:fd:0,42"},
        {"tcp:", "Bad COMDEV tcp:"},
        {"tcp:127.0.0.1", "Bad COMDEV tcp:127.0.0.1"},
        {"tcp:127.0.0.1:99999", "Bad COMDEV tcp:127.0.0.1:99999"},
        {"/", "Can't open COMDEV /"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comdev);
        Board board;
        make_remote(board);
        const Bytes sys_before = board.pcboard_sys;
        DoorChild child;
        child.env = door_env(board.root, "1992-06-05 21:30:00 x1000", "none");
        child.env["COMDEV"] = c.comdev;
        child.args = Board::door_args();
        child.close_fds = {42};   // not open in the door, whatever the test holds
        const pid_t pid = start_door(board.root, board.stderr_path(), child);
        int status = 0;
        bool ended = false;
        ASSERT_TRUE(wait_child_reading(pid, status, ended, 20000, [] { return false; })) << "the door hung";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 99);
        const std::string errors = Board::read_file(board.stderr_path());
        EXPECT_NE(errors.find(c.words), std::string::npos) << errors;
        EXPECT_NE(board.door_err().find(c.words), std::string::npos) << board.door_err();
        EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS")), sys_before) << "PCBOARD.SYS untouched";
        EXPECT_EQ(Board::read_bytes(board.path("USERS")), users_file(board)) << "the users file untouched";
        EXPECT_EQ(board.caller_log().find("Carrier Lost"), std::string::npos) << board.caller_log();
    }
}

// The socket the BBS hands over is one open file it shares with the door:
// the door never makes it non-blocking, so the BBS's own descriptor is
// still blocking while the door runs, after Q, and after the door is
// killed with SIGKILL, which no exit action survives.
TEST(HandedSocket, StaysBlockingAfterQAndAfterSigkill) {
    for (const char* form : {"fd:", "telnet:fd:"}) {
        for (bool kill_it : {false, true}) {
            SCOPED_TRACE(std::string(form) + (kill_it ? " SIGKILL" : " Q"));
            Board board;
            make_remote(board);
            SocketPair pair;
            const int bbs_copy = ::dup(pair.fds[1]);   // the BBS's own descriptor of the socket
            ASSERT_GE(bbs_copy, 0);
            auto blocking = [&] { return (::fcntl(bbs_copy, F_GETFL) & O_NONBLOCK) == 0; };
            HandedDoor door(board, form + std::to_string(pair.fds[1]), pair.fds[1], pair.fds[0]);
            CallerTelnet codec = binary_refused();
            std::string data, reply;
            auto wait_for = [&](const std::string& text) {
                return harness::wait_until([&] {
                    if (data.find(text) != std::string::npos) return true;
                    std::size_t before = door.seen.size();
                    door.pump(5);
                    std::string raw = door.seen.substr(before);
                    if (std::string(form) == "fd:") {
                        data += raw;
                    } else {
                        reply.clear();
                        data += codec.decode(raw, reply);
                        if (!reply.empty()) door.type(reply);
                    }
                    return data.find(text) != std::string::npos;
                }, 10000, 0);
            };
            ASSERT_TRUE(wait_for("continue:")) << data << door.errors();
            EXPECT_TRUE(blocking()) << "while the door runs";
            door.type("\r");
            ASSERT_TRUE(wait_for("Command?")) << data;
            if (kill_it) {
                ::kill(door.pid, SIGKILL);
                ::waitpid(door.pid, &door.status, 0);
                door.ended = true;
                EXPECT_TRUE(WIFSIGNALED(door.status));
            } else {
                door.type("Q\r");
                EXPECT_EQ(door.finish(), 0) << door.errors();
            }
            EXPECT_TRUE(blocking());
            ::close(bbs_copy);
        }
    }
}

// Pipes and ptys the BBS hands over (as the door's standard input and
// output, or named by number) are shared with it just as a socket is: the
// BBS's descriptors keep their flags while the door runs, after Q and
// after SIGKILL.
TEST(HandedPipesAndPtys, StayBlockingAfterQAndAfterSigkill) {
    enum Kind { STDIO_PIPES, STDIO_PTY, FD_PTY, FD_PIPE_PAIR };
    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {{STDIO_PIPES, "stdio on pipes"}, {STDIO_PTY, "stdio on a pty"}, {FD_PTY, "fd:N on a pty"},
                 {FD_PIPE_PAIR, "fd:IN,OUT on pipes"}};
    for (const auto& k : kinds) {
        for (bool kill_it : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (kill_it ? " SIGKILL" : " Q"));
            Board board;
            make_remote(board);
            int to_door[2] = {-1, -1}, from_door[2] = {-1, -1}, master = -1, slave = -1;
            int door_in = -1, door_out = -1;   // the door's ends, which the test keeps as the BBS does
            int caller_in = -1, caller_out = -1;
            if (k.kind == STDIO_PIPES || k.kind == FD_PIPE_PAIR) {
                ASSERT_EQ(::pipe2(to_door, O_CLOEXEC), 0);
                ASSERT_EQ(::pipe2(from_door, O_CLOEXEC), 0);
                door_in = to_door[0], door_out = from_door[1];
                caller_in = from_door[0], caller_out = to_door[1];
            } else {
                ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
                ::fcntl(master, F_SETFD, FD_CLOEXEC);
                ::fcntl(slave, F_SETFD, FD_CLOEXEC);
                door_in = door_out = slave;
                caller_in = caller_out = master;
            }
            set_nonblocking(caller_in);
            auto blocking = [&] {
                return (::fcntl(door_in, F_GETFL) & O_NONBLOCK) == 0 && (::fcntl(door_out, F_GETFL) & O_NONBLOCK) == 0;
            };
            DoorChild child;
            child.env = door_env(board.root, "1992-06-05 21:30:00", "none");
            child.args = Board::door_args();
            if (k.kind == STDIO_PIPES || k.kind == STDIO_PTY) {
                child.env["COMDEV"] = "stdio";
                child.stdin_fd = door_in;
                child.stdout_fd = door_out;
            } else if (k.kind == FD_PTY) {
                child.env["COMDEV"] = "fd:" + std::to_string(slave);
                child.inherit_fd = slave;
            } else {
                child.env["COMDEV"] = "fd:0," + std::to_string(door_out);
                child.stdin_fd = door_in;
                child.inherit_fd = door_out;
            }
            const pid_t pid = start_door(board.root, board.stderr_path(), child);
            int status = 0;
            bool ended = false;
            std::string seen;
            auto wait_for = [&](const std::string& text) {
                return harness::wait_until([&] {
                    read_available(caller_in, 5, seen);
                    return seen.find(text) != std::string::npos;
                }, 10000, 0);
            };
            auto type = [&](const std::string& keys) { ASSERT_EQ(::write(caller_out, keys.data(), keys.size()), static_cast<long>(keys.size())); };
            ASSERT_TRUE(wait_for("continue:")) << seen << Board::read_file(board.stderr_path());
            EXPECT_TRUE(blocking()) << "while the door runs";
            type("\r");
            ASSERT_TRUE(wait_for("Command?")) << seen;
            if (kill_it) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status));
            } else {
                type("Q\r");
                ASSERT_TRUE(wait_child_reading(pid, status, ended, 15000, [&] { return read_available(caller_in, 5, seen); }));
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Board::read_file(board.stderr_path());
            }
            EXPECT_TRUE(blocking());
            for (int fd : {to_door[0], to_door[1], from_door[0], from_door[1], master, slave})
                if (fd >= 0) ::close(fd);
        }
    }
}

}  // namespace
