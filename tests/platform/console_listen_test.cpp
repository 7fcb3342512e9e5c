// The attached console, the door's side: the socket and its directory,
// the user id check (a test double), the hello lines, the whole screen on
// attach and the changes after it, keys through the key decoder for the
// console's TERM, one console at a time and the take-over, a console that
// stops reading or vanishes, junk from consoles, the node in the path, and
// a child program's pty relayed to the console.
#include "platform/console_listen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/console_protocol.h"
#include "platform/keyboard.h"
#include "platform/local_console.h"
#include "platform/screen.h"
#include "platform/time_slice.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/host_users.h"

namespace {

namespace fs = std::filesystem;

// The exact bytes that open a whole redraw: CAN, which cancels a half-sent escape sequence, then
// attributes off, autowrap off, cursor home and clear screen. The tests look for them to tell a
// whole redraw from a mere change.
const std::string FULL_REDRAW = "\x18\x1b[0m\x1b[?7l\x1b[H\x1b[2J";

// Both lists live outside the fixture because the hooks that fill them are free functions; SetUp
// empties them, so a test sees just its own lines.
std::vector<std::string> logged;
std::vector<std::string> faults;
// Empty means the board names no node yet. The door then takes the number from KESTRIX_NODE, and
// with neither of them it cannot fill in %N.
std::string board_node;
unsigned fake_peer_uid = 0;
unsigned fake_own_uid = 0;

std::string test_node() { return board_node; }
void test_log(std::string_view text) { logged.emplace_back(text); }
void test_fault(std::string_view message) { faults.emplace_back(message); }
// Ignores the descriptor and reports the planted user id, so another user's console can be played
// without a second account.
bool fake_peer(int, unsigned& uid) {
    uid = fake_peer_uid;
    return true;
}
unsigned fake_own() { return fake_own_uid; }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character on, so overlapping matches count: "aa" is found twice in
    // "aaa". FULL_REDRAW cannot overlap itself, since its first byte does not recur in it.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Another door's socket at path, and its address: bound, and listening
// with that backlog unless it is negative; -1 when it cannot be had.
int other_door_at(const std::string& path, sockaddr_un& a, int backlog) {
    fs::create_directories(fs::path(path).parent_path());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // bind fails when a file is already at the path, so a caller must clear it first. A negative
    // backlog skips listen, which still leaves a socket file there.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (backlog >= 0 && listen(fd, backlog) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// One look of the door at its console: a wait of the time slice, then what
// a key poll and an output flush do.
void door_step() {
    give_up_time_slice_host(1);
    keyboard_key_pressed();
    local_console_flush();
}

// Declared here because the fixture's vanishing-console helper calls it; the body stands further
// down, beside the tests on slow consoles.
void fill_console(int frames);

// The door and its consoles share one thread here, so nothing moves on the door's side until a
// test steps it. A test that wants another path or node changes the environment after SetUp and
// before open_listening.
class ListenConsoleTest : public ::testing::Test {
protected:
    FileTestDir dir;
    std::string path;
    // An unset TERM and an empty one are both kept as the empty string, and TearDown unsets TERM
    // for either.
    std::string saved_term;

    void SetUp() override {
        screen_reset();
        keyboard_reset();
        logged.clear();
        faults.clear();
        board_node.clear();
        if (const char* t = getenv("TERM")) saved_term = t;
        console_listen_set_hooks(ConsoleListenHooks{test_node, test_log, test_fault});
        // The path with the node already filled in, while LOCALCON below holds %N. The two agree
        // just as long as the door puts 7 in its place.
        path = (dir.root / "run" / "node7.sock").string();
        setenv("LOCALCON", ("listen:" + (dir.root / "run" / "node%N.sock").string()).c_str(), 1);
        setenv("KESTRIX_NODE", "7", 1);
    }
    void TearDown() override {
        // Closing comes first, while the test's hooks and environment are still in place; the real
        // peer check and empty hooks follow, so no double reaches the next test.
        local_console_close();
        console_listen_set_peer_check(console_peer_check_host());
        console_listen_set_hooks(ConsoleListenHooks{});
        unsetenv("LOCALCON");
        unsetenv("KESTRIX_NODE");
        if (saved_term.empty()) unsetenv("TERM");
        else setenv("TERM", saved_term.c_str(), 1);
        screen_reset();
        keyboard_reset();
    }

    // False is the expected answer: the door listens but has no console yet. A failed ASSERT
    // leaves this helper alone, and the calling test goes on.
    void open_listening() { ASSERT_FALSE(local_console_open()) << "headless while nobody is attached"; }

    // The kernel completes a connect once the peer is queued, before the door accepts it, so one
    // thread can play both sides. With the backlog full this call would block. The caller owns the
    // descriptor.
    int connect_console() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        return fd;
    }

    // Reads from the console's socket, letting the door step, until want
    // has come (or the console's end, or a generous number of steps).
    static std::string read_until(int fd, const std::string& want, int steps = 400) {
        std::string got;
        // Searching all that has come so far finds want even when it is split over two reads. The
        // polls alone can add up to 400 x 5 ms, two seconds; after that the partial text is
        // returned, so callers must check it.
        for (int i = 0; i < steps && got.find(want) == std::string::npos; ++i) {
            door_step();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Zero is the door closing its end, so a refused console's read stops here without
            // using up its steps.
            if (n == 0) break;
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Connects and says hello; what the door answered (its line and what followed, up to until).
    std::string attach(int& fd, const std::string& hello, const std::string& until = "\n") {
        fd = connect_console();
        // The hello waits in the socket until the door takes the connection. MSG_NOSIGNAL turns a
        // write to a closed socket into an error instead of a SIGPIPE that would kill the test
        // program.
        send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        // With the default until, reading stops at the first chunk that holds a newline. After an
        // OK that chunk may carry screen output too, so tests compare just the start of it; a
        // refusal is compared whole.
        return read_until(fd, until);
    }

    static std::string hello(const char* term = "xterm", bool takeover = false, int columns = 80, int rows = 25) {
        ConsoleHello h;
        h.term = term;
        h.takeover = takeover;
        h.columns = columns;
        h.rows = rows;
        return console_hello_line(h);
    }

    // Attaches a console, queues for it ten frames more than its socket
    // takes at once, and closes it with that output still waiting.
    void attach_and_vanish_with_output_queued() {
        int fd = -1;
        // A failed ASSERT returns from this helper alone, which is why its callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(attach(fd, hello()).substr(0, 3), "OK ");
        int small = 4096;
        // Shrinks the door's own end of the connection, which exists just after the attach. Ten
        // frames carry about 13,000 characters, more than the small buffer takes, so output is
        // left queued when the console closes.
        setsockopt(local_console_fd_out(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        fill_console(10);
        close(fd);
    }
};

TEST_F(ListenConsoleTest, SocketIsOwnerOnlyInAPrivateDirectoryAndGoneAtClose) {
    open_listening();
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link to a socket would not pass for one.
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << "the node number stands for %N";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir.root / "run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(console_listen_path(), path);
    // Listening alone gives no console: it stays inactive, with both descriptors at -1, until a
    // hello is accepted.
    EXPECT_FALSE(local_console_active());
    EXPECT_EQ(local_console_fd_in(), -1);
    EXPECT_EQ(local_console_fd_out(), -1);
    local_console_close();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ListenConsoleTest, APeerOfAnotherUserIsRefusedAndLoggedRootIsLetIn) {
    // Both ids are planted, so the outcome does not depend on who runs the tests: 4242 against
    // 1000 is a stranger, 0 is root, and 1000 against 1000 is the door's own user.
    struct Case {
        unsigned peer, own;
        bool let_in;
    } cases[] = {{4242, 1000, false}, {0, 1000, true}, {1000, 1000, true}};
    for (const Case& c : cases) {
        fake_peer_uid = c.peer;
        fake_own_uid = c.own;
        console_listen_set_peer_check(ConsolePeerCheck{fake_peer, fake_own});
        open_listening();
        // Emptied after the open, so the checks below count just what the attach itself logs.
        logged.clear();
        int fd = -1;
        const std::string got = attach(fd, hello());
        if (c.let_in) {
            EXPECT_EQ(got.substr(0, 10), "OK node 7\n") << c.peer;
            EXPECT_TRUE(local_console_active());
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_EQ(got, "REFUSED user id 4242 may not attach: only the door's own user or root may\n");
            EXPECT_FALSE(local_console_active());
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0], "Console attach refused: user id 4242");
        }
        close(fd);
        local_console_close();
    }
}

TEST_F(ListenConsoleTest, WhatIsNoHelloIsRefused) {
    open_listening();
    // Each line has its own defect: a wrong first word, version 2, no TERM, zero columns, too many
    // rows, a semicolon in TERM, TAKEOVER twice, a doubled space, and raw bytes. The last needs
    // its length of 6 spelled out, because its NUL would otherwise end the string after three
    // bytes.
    const std::string bad[] = {
        "HELLO 1 TERM=xterm COLS=80 ROWS=25\n",
        "KESTRIX-ATTACH 2 TERM=xterm COLS=80 ROWS=25\n",
        "KESTRIX-ATTACH 1 COLS=80 ROWS=25\n",
        "KESTRIX-ATTACH 1 TERM=xterm COLS=0 ROWS=25\n",
        "KESTRIX-ATTACH 1 TERM=xterm COLS=80 ROWS=99999\n",
        "KESTRIX-ATTACH 1 TERM=x;rm COLS=80 ROWS=25\n",
        "KESTRIX-ATTACH 1 TERM=xterm COLS=80 ROWS=25 TAKEOVER TAKEOVER\n",
        "KESTRIX-ATTACH 1  TERM=xterm COLS=80 ROWS=25\n",
        std::string("\x1b[A\x00\xff\n", 6),
    };
    for (const std::string& line : bad) {
        int fd = -1;
        const std::string got = attach(fd, line);
        EXPECT_EQ(got, "REFUSED not a console's hello\n") << line;
        close(fd);
    }
    int fd = -1;
    // The text before the x's is 22 characters and the newline one more, so the line is 23 bytes
    // over CONSOLE_HELLO_MAX.
    EXPECT_EQ(attach(fd, "KESTRIX-ATTACH 1 TERM=" + std::string(CONSOLE_HELLO_MAX, 'x') + "\n"),
              "REFUSED not a console's hello\n")
        << "an over-long line";
    close(fd);
    EXPECT_FALSE(local_console_active());
}

TEST(ConsoleHelloLine, ItsPartsComeBack) {
    ConsoleHello h;
    h.term = "tmux-256color";
    h.columns = 132;
    h.rows = 43;
    h.takeover = true;
    const std::string line = console_hello_line(h);
    // The exact text is pinned besides the round trip, since a writer and a parser changed in the
    // same way would still agree with each other.
    EXPECT_EQ(line, "KESTRIX-ATTACH 1 TERM=tmux-256color COLS=132 ROWS=43 TAKEOVER\n");
    ConsoleHello back;
    ASSERT_TRUE(console_hello_parse(line, back));
    EXPECT_EQ(back.term, h.term);
    EXPECT_EQ(back.columns, 132);
    EXPECT_EQ(back.rows, 43);
    EXPECT_TRUE(back.takeover);
}

TEST_F(ListenConsoleTest, AttachDrawsTheWholeScreenThenFollowsIt) {
    // All this is drawn before any console exists, so what the console later shows must come from
    // the kept screen and not from following the writes.
    screen_go_to(1, 1);
    screen_put_text("TOP ROW OF THE MENU");
    screen_go_to(1, 24);
    screen_put_text("STATUS ROW ONE");
    screen_go_to(1, 25);
    screen_put_text("STATUS ROW TWO");
    screen_go_to(5, 10);
    open_listening();
    local_console_flush();  // headless: nothing drawn, nothing lost

    int fd = -1;
    const std::string got = attach(fd, hello(), "STATUS ROW TWO");
    EXPECT_EQ(got.substr(0, 10), "OK node 7\n");
    // The redraw must start right behind the ten characters of "OK node 7" and its newline.
    EXPECT_EQ(got.substr(10, FULL_REDRAW.size()), FULL_REDRAW);
    EXPECT_NE(got.find("TOP ROW OF THE MENU"), std::string::npos);
    EXPECT_NE(got.find("STATUS ROW ONE"), std::string::npos);
    EXPECT_NE(got.find("STATUS ROW TWO"), std::string::npos);

    screen_go_to(1, 12);
    screen_put_text("LIVE");
    local_console_flush();
    const std::string live = read_until(fd, "LIVE");
    // screen_go_to takes column then row, while the terminal's sequence has row first: (1, 12)
    // becomes 12;1.
    EXPECT_NE(live.find("\x1b[12;1H"), std::string::npos) << live;
    EXPECT_EQ(live.find(FULL_REDRAW), std::string::npos) << "only the change";
    EXPECT_EQ(live.find("TOP ROW"), std::string::npos);
    close(fd);
}

TEST_F(ListenConsoleTest, ASmallConsoleGetsOnlyTheTopLeftPart) {
    screen_go_to(1, 20);
    screen_put_text("BELOW THE SMALL CONSOLE");
    screen_go_to(1, 3);
    // Fifty dots put RIGHT in columns 51 to 55, outside a console of 40 columns, just as row 20
    // lies outside its 10 rows.
    screen_put_text(std::string(50, '.') + "RIGHT");
    open_listening();
    int fd = -1;
    // Waits for the start of the cursor show or hide sequence; leaving off its last letter lets
    // either one match.
    const std::string got = attach(fd, hello("xterm", false, 40, 10), "\x1b[?25");
    EXPECT_EQ(got.find("BELOW"), std::string::npos);
    EXPECT_EQ(got.find("RIGHT"), std::string::npos);
    // Asks for 39 dots and not 40, so the test leaves open what happens in the last column.
    EXPECT_NE(got.find(std::string(39, '.')), std::string::npos);
    EXPECT_EQ(got.find("\x1b[11;"), std::string::npos) << "nothing placed below its rows";
    close(fd);
}

TEST_F(ListenConsoleTest, KeysGoThroughTheKeyDecoderForTheConsolesTerm) {
    open_listening();
    // A special key arrives as two reads, 0 and then its scan code, so Up is {0, 72}. The same
    // bytes ESC [23~ appear twice, to show that the TERM in the hello picks the meaning.
    struct Case {
        const char* term;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"xterm", "\x1b[A", {0, 72}},                  // Up
        {"xterm", "\x1b[21~", {0, 68}},                // F10
        {"xterm", "\x1bn", {0, 49}},                   // Alt-N
        {"xterm", "\x1b[23~", {0, 133}},               // F11
        {"linux", "\x1b[23~", {0, 84}},                // Shift-F1 where the terminal sends it so
        {"xterm", "hi\r", {'h', 'i', '\r'}},
    };
    for (const Case& c : cases) {
        int fd = -1;
        // Takes over because the previous round closed its console without letting the door step,
        // so the door may still count that one as attached.
        const std::string got = attach(fd, hello(c.term, true));
        ASSERT_EQ(got.substr(0, 3), "OK ") << c.term;
        send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        std::vector<int> keys;
        for (int i = 0; i < 400 && keys.size() < c.keys.size(); ++i) {
            give_up_time_slice_host(1);
            while (keyboard_key_pressed()) keys.push_back(keyboard_read_key());
        }
        // Leaves off the first byte, which is ESC in the special-key cases, so a failure message
        // does not send an escape sequence to the tester's own terminal.
        EXPECT_EQ(keys, c.keys) << c.term << " " << c.bytes.substr(1);
        close(fd);
    }
}

TEST_F(ListenConsoleTest, OneConsoleAtATimeUnlessTheSecondTakesOver) {
    open_listening();
    int first = -1, second = -1, third = -1;
    ASSERT_EQ(attach(first, hello()).substr(0, 3), "OK ");
    // The byte waited for is not expected here, so the call runs through its 20 steps and drains
    // the first screen; later reads then start with new output.
    read_until(first, "\x01", 20);  // the rest of the screen

    const std::string refused = attach(second, hello());
    EXPECT_EQ(refused, "REFUSED a console is attached to node 7 already (--takeover takes it over)\n");
    close(second);
    screen_put_text("STILL_THE_FIRST");
    local_console_flush();
    const std::string still = read_until(first, "STILL_THE_FIRST");
    EXPECT_NE(still.find("STILL_THE_FIRST"), std::string::npos) << still;

    EXPECT_EQ(attach(third, hello("xterm", true)).substr(0, 3), "OK ");
    // This text is not expected either: the read goes on until the door closes the first console's
    // socket, so the whole goodbye is gathered.
    const std::string bye = read_until(first, "\x01never");
    EXPECT_NE(bye.find(std::string("\r\n") + CONSOLE_BYE_MARK + "taken over by another console\r\n"),
              std::string::npos)
        << bye;
    char c;
    // Zero is an orderly end of the connection; a socket still open with nothing to read would
    // give -1.
    EXPECT_EQ(recv(first, &c, 1, MSG_DONTWAIT), 0) << "the first one is let go";
    screen_put_text("NOW_THE_THIRD");
    local_console_flush();
    EXPECT_NE(read_until(third, "NOW_THE_THIRD").find("NOW_THE_THIRD"), std::string::npos);
    close(first);
    close(third);
}

// Changes most of the screen for each of a number of frames, letting the
// door draw each one (the door never waits on the console for it).
void fill_console(int frames) {
    for (int i = 0; i < frames; ++i) {
        for (int row = 1; row <= 20; ++row) {
            screen_go_to(1, row);
            // The letter moves on by one with each frame, so all 60 cells of a row change and the
            // door has to send them again. Row 1 is filled with b in frame 0 and with c in frame
            // 1.
            screen_put_text("ROUND" + std::to_string(i) + std::string(60, static_cast<char>('a' + (i + row) % 26)));
        }
        local_console_flush();
        give_up_time_slice_host(30);  // a frame's time: the held-back drawing goes out
    }
}

TEST_F(ListenConsoleTest, AConsoleThatFallsBehindGetsAWholeRedrawWhenItReadsAgain) {
    open_listening();
    int fd = -1;
    const std::string first = attach(fd, hello());
    ASSERT_EQ(first.substr(0, 3), "OK ");
    int small = 4096;
    // The buffer is shrunk after the first screen has begun to arrive, so the attach itself is not
    // held up.
    setsockopt(local_console_fd_out(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fill_console(40);  // never read: far more than the socket holds
    screen_go_to(1, 22);
    screen_put_text("THE_LAST_WORD");
    local_console_flush();
    EXPECT_TRUE(local_console_active()) << "a slow console stays attached";

    // The text read during the attach is put in front because it can already hold the first
    // redraw, which the count of two below includes.
    std::string got = first + read_until(fd, "THE_LAST_WORD", 2000);
    // The last redraw is the one that matters: the final text has to come after it, or the console
    // would be left with an outdated screen.
    const std::size_t redraw = got.rfind(FULL_REDRAW);
    ASSERT_NE(redraw, std::string::npos);
    EXPECT_GE(count_of(got, FULL_REDRAW), 2u) << "the first screen, and the one after the stall";
    EXPECT_NE(got.find("THE_LAST_WORD", redraw), std::string::npos) << "the redraw shows the screen as it is";
    // 40 frames of 20 rows with 60 letters each make 48,000 characters, so a door that had queued
    // everything would send at least that much.
    EXPECT_LT(got.size(), 40u * 20u * 60u) << "what it could not take was dropped";
    close(fd);
}

TEST_F(ListenConsoleTest, AConsoleThatVanishesMidWriteIsLetGo) {
    open_listening();
    ASSERT_NO_FATAL_FAILURE(attach_and_vanish_with_output_queued());
    // Each frame gives the door another write that can find the console gone; 20 frames bound the
    // wait, and the loop ends as soon as it has let go.
    for (int i = 0; i < 20 && local_console_active(); ++i) fill_console(1);
    EXPECT_FALSE(local_console_active());
    EXPECT_EQ(local_console_fd_in(), -1);
    int again = -1;
    EXPECT_EQ(attach(again, hello()).substr(0, 3), "OK ") << "the socket still listens";
    close(again);
}

TEST_F(ListenConsoleTest, AConsoleGoneJustAsAChildStartsLeavesTheSocketListening) {
    open_listening();
    ASSERT_NO_FATAL_FAILURE(attach_and_vanish_with_output_queued());
    // A fresh change, so that the suspend below has something to send to the closed console.
    screen_put_text("LAST_BEFORE_THE_CHILD");
    local_console_suspend();  // its flush finds the console gone
    EXPECT_EQ(local_console_fd_out(), -1) << "the child runs without a console";
    local_console_resume();
    int again = -1;
    EXPECT_EQ(attach(again, hello()).substr(0, 3), "OK ") << "the next console is let in";
    close(again);
}

TEST_F(ListenConsoleTest, JunkAndFloodsFromConsolesNeitherCrashNorStallTheDoor) {
    open_listening();
    // A thousand peers that connect and close at once, and a few that never say hello.
    for (int i = 0; i < 1000; ++i) {
        close(connect_console());
        // Steps the door every eighth peer to empty its backlog; without this the blocking connect
        // would wait for a door that runs in the same thread.
        if (i % 8 == 0) door_step();
    }
    // Kept open to the end of the test, so these six are still waiting without a hello when the
    // real console attaches.
    std::vector<int> silent;
    for (int i = 0; i < 6; ++i) {
        door_step();  // the test's own connect waits while the door's backlog is full
        silent.push_back(connect_console());
    }
    int fd = -1;
    ASSERT_EQ(attach(fd, hello()).substr(0, 3), "OK ");

    // Random bytes, half escape sequences, then a paste of a megabyte.
    std::mt19937 random(12);
    std::string junk;
    for (int i = 0; i < 65536; ++i) junk += static_cast<char>(random() & 0xFF);
    // Sequences broken off halfway: cursor and function key prefixes cut by the next ESC, and the
    // first two bytes of a three-byte UTF-8 character.
    junk += "\x1b[\x1b[1;\x1bO\x1b[[\xe2\x95\x1b";
    junk += std::string(1 << 20, 'p');
    std::size_t sent = 0;
    long keys = 0;
    const int flags = fcntl(fd, F_GETFL);
    // The door reads in this same thread, so a blocking send into a full socket would hang the
    // test.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    for (int i = 0; i < 200000 && sent < junk.size(); ++i) {
        const ssize_t n = send(fd, junk.data() + sent, junk.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        give_up_time_slice_host(0);
        // Bounded by the queue size, so a queue that refills while it is being read cannot keep
        // the loop from its next send.
        for (int k = 0; k < KEYBOARD_QUEUE_SIZE && keyboard_key_pressed(); ++k) {
            keyboard_read_key();
            ++keys;
        }
    }
    EXPECT_EQ(sent, junk.size()) << "the door kept reading";
    // 1 << 19 is half of the 1 << 20 letters pasted. The exact number is left open, since junk can
    // be swallowed as parts of escape sequences.
    EXPECT_GT(keys, 1 << 19);
    fcntl(fd, F_SETFL, flags);
    screen_put_text("STILL_DRAWING");
    local_console_flush();
    EXPECT_NE(read_until(fd, "STILL_DRAWING").find("STILL_DRAWING"), std::string::npos);
    close(fd);
    for (int s : silent) close(s);
}

TEST_F(ListenConsoleTest, TheBoardsNodeNamesThePathOnceKnown) {
    unsetenv("KESTRIX_NODE");
    open_listening();
    // Opening without a node is no failure: the door just has no socket yet.
    EXPECT_EQ(console_listen_fd(), -1) << "no node yet";
    board_node = "3";
    // connect_console uses this field, so it has to follow the node to the new name.
    path = (dir.root / "run" / "node3.sock").string();
    for (int i = 0; i < 100 && console_listen_fd() < 0; ++i) door_step();
    EXPECT_TRUE(fs::exists(path));
    int fd = -1;
    EXPECT_EQ(attach(fd, hello()).substr(0, 10), "OK node 3\n");
    close(fd);
}

TEST_F(ListenConsoleTest, ARelativePathIsKeptWholeSoTheSocketGoesWhenTheDirectoryChanges) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.root);
    setenv("LOCALCON", "listen:rel/node%N.sock", 1);
    open_listening();
    EXPECT_EQ(console_listen_path(), (dir.root / "rel" / "node7.sock").string());
    // Back in the old directory the relative name points elsewhere, so the removal below works
    // just if the door kept the full path from the time of opening.
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir.root / "rel" / "node7.sock"));
    local_console_close();
    EXPECT_FALSE(fs::exists(dir.root / "rel" / "node7.sock"));
}

TEST_F(ListenConsoleTest, APathThatCannotBeUsedIsReportedOnce) {
    write_host_file(dir.root / "plain", "a file");
    // 5 + 120 + 2 characters make 127, past the 107 that fit in a socket address with its closing
    // NUL.
    const std::string too_long = "/tmp/" + std::string(120, 'y') + "/s";
    // A null report marks the case that must work: /tmp is open to all but sticky. The process id
    // in that name keeps two test runs from meeting on one socket.
    struct Case {
        std::string path;
        const char* report;
    } cases[] = {
        {too_long, "console socket path over 107 bytes"},
        {(dir.root / "plain" / "node.sock").string(), "console socket directory is no directory"},
        {"/tmp/node-in-a-sticky-directory-" + std::to_string(getpid()) + ".sock", nullptr},
        {(dir.root / "plain").string(), "console socket path taken by a file that is no socket"},
        {(dir.root / "open" / "node.sock").string(), "console socket directory open to other users"},
        {(dir.root / "theirs" / "node.sock").string(), "console socket directory belongs to another user"},
    };
    fs::create_directories(dir.root / "open");
    // Open to everybody and without the sticky bit, which is what sets it apart from the accepted
    // /tmp case.
    fs::permissions(dir.root / "open", fs::perms::all);
    fs::create_directories(dir.root / "theirs");
    const HostUser other = other_host_user();
    const bool can_give = chown((dir.root / "theirs").c_str(), other.uid, other.gid) == 0;
    for (const Case& c : cases) {
        if (!can_give && c.path.find("theirs") != std::string::npos) continue;  // needs root
        faults.clear();
        setenv("LOCALCON", ("listen:" + c.path).c_str(), 1);
        open_listening();
        // More looks at a path that cannot be used must not add a second report; the count below
        // is still one.
        for (int i = 0; i < 5; ++i) door_step();
        if (c.report == nullptr) {
            EXPECT_TRUE(faults.empty()) << c.path << ": " << (faults.empty() ? "" : faults[0]);
            EXPECT_GE(console_listen_fd(), 0) << "a sticky directory open to all is fine";
        } else {
            ASSERT_EQ(faults.size(), 1u) << c.path;
            EXPECT_NE(faults[0].find(c.report), std::string::npos) << faults[0];
        }
        local_console_close();
    }
}

TEST_F(ListenConsoleTest, AStaleSocketIsTakenALiveDoorsIsNot) {
    sockaddr_un a{};
    const int old = other_door_at(path, a, 1);
    ASSERT_GE(old, 0);
    open_listening();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("Node 7: console socket in use by another door: " + path), std::string::npos);
    // The door did not get this path, so its close must not remove the file that belongs to the
    // other one.
    local_console_close();
    EXPECT_TRUE(fs::exists(path)) << "the live door's socket stays";

    // Closing a listening socket leaves its file behind, and a connect to it is then refused. The
    // door may take such a path over.
    close(old);  // now stale
    faults.clear();
    open_listening();
    EXPECT_TRUE(faults.empty());
    int fd = -1;
    EXPECT_EQ(attach(fd, hello()).substr(0, 3), "OK ");
    close(fd);
}

TEST_F(ListenConsoleTest, ADoorStoppedWithItsQueueFullIsLiveAndTheProbeDoesNotWait) {
    sockaddr_un a{};
    const int old = other_door_at(path, a, 0);
    ASSERT_GE(old, 0);
    // Peers it never takes, until its queue has no room.
    std::vector<int> queued;
    for (int i = 0; i < 16; ++i) {
        const int p = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        queued.push_back(p);
        // A non-blocking connect to a full queue fails with EAGAIN, which ends the filling. The
        // socket is stored before the connect, so the last one is closed at the end too.
        if (connect(p, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EAGAIN) break;
    }
    alarm(10);   // a probe that waits for room ends the test here
    open_listening();
    // Cancels the timer; left running, it would kill the test program during a later test.
    alarm(0);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("Node 7: console socket in use by another door: " + path), std::string::npos) << faults[0];
    EXPECT_TRUE(fs::exists(path)) << "the stopped door's socket stays";
    local_console_close();
    for (int p : queued) close(p);
    close(old);
}

TEST_F(ListenConsoleTest, TheEndLeavesASocketAnotherDoorPutAtThePathSince) {
    open_listening();
    ASSERT_TRUE(faults.empty());
    // The sysop cleared the path and started another door on it.
    ASSERT_EQ(unlink(path.c_str()), 0);
    sockaddr_un a{};
    // Bound but not listening: the file at the path is all that counts here.
    const int other = other_door_at(path, a, -1);
    ASSERT_GE(other, 0);
    // The name is the door's own but the file is now another, so a close that went by the name
    // alone would delete the wrong socket.
    local_console_close();
    EXPECT_TRUE(fs::exists(path)) << "the other door's socket stays";
    close(other);
    unlink(path.c_str());
    open_listening();
    ASSERT_TRUE(faults.empty());
    local_console_close();
    EXPECT_FALSE(fs::exists(path)) << "its own socket goes";
}

TEST_F(ListenConsoleTest, AChildRunsOnAPtyRelayedToTheConsoleAndTheScreenComesBack) {
    open_listening();
    int fd = -1;
    ASSERT_EQ(attach(fd, hello()).substr(0, 3), "OK ");
    read_until(fd, "\x01", 20);  // the rest of the screen
    local_console_suspend();
    // While suspended, the console descriptors are the child's side of the pty, one descriptor for
    // both input and output.
    const int child = local_console_fd_out();
    ASSERT_GE(child, 0);
    EXPECT_TRUE(isatty(child));
    EXPECT_EQ(local_console_fd_in(), child);
    EXPECT_TRUE(local_console_child_on_pty());
    // The test writes in the child's place. Nothing reaches the console until the loop below
    // relays it.
    ASSERT_EQ(write(child, "from the shell\n", 15), 15);
    std::string got;
    for (int i = 0; i < 400 && got.find("from the shell") == std::string::npos; ++i) {
        pollfd p[4];
        // One turn of the relay: ask which descriptors to wait on, poll them, and hand the results
        // back. The console's end is read in each turn as well, so the relay has room to go on.
        const int n = local_console_relay_wait_set(p, 4);
        ASSERT_GT(n, 0);
        poll(p, static_cast<nfds_t>(n), 5);
        local_console_relay_result(p, n);
        char buffer[4096];
        const ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
    }
    EXPECT_NE(got.find("from the shell"), std::string::npos);
    local_console_resume();
    // With no child there is nothing to wait on, so an empty set is right even for a null array
    // with no room.
    EXPECT_EQ(local_console_relay_wait_set(nullptr, 0), 0);
    EXPECT_FALSE(local_console_child_on_pty());
    EXPECT_NE(read_until(fd, FULL_REDRAW).find(FULL_REDRAW), std::string::npos) << "redrawn after the child";
    close(fd);
}

}  // namespace
