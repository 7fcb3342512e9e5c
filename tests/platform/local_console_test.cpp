// The local console: the screen mirror on a pty (what it writes, only the
// changed cells, raw mode and its restoration, keys, hang-up, a stalled
// terminal), the choice between a terminal and headless, and the mirror in
// a real terminal emulator (tmux), with keys typed there.
#include "platform/local_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/time_slice.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/harness/board.h"
#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"

namespace {

const std::string BOX_TOP = "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97";  // ╔═══╗
const std::string BOX_SIDE = "\xe2\x95\x91";                                                  // ║
const std::string BOX_BOTTOM = "\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x90\xe2\x95\x90\xe2\x95\x9d";  // ╚═══╝

// Draws a double-line box at column 3, rows 2-4, bright white on blue, a
// word in blinking bright yellow on red, and leaves the cursor on row 6.
void draw_box() {
    screen_set_attribute(0x1F);
    screen_go_to(3, 2);
    screen_put_text("\xC9\xCD\xCD\xCD\xBB");
    screen_go_to(3, 3);
    screen_put_text("\xBA K \xBA");
    screen_go_to(3, 4);
    screen_put_text("\xC8\xCD\xCD\xCD\xBC");
    screen_set_attribute(0xCE);
    screen_go_to(10, 3);
    screen_put_text("Kestrix");
    screen_set_attribute(0x07);
    screen_go_to(1, 6);
}

// Everything the pty master can read now, waiting up to wait_ms for the first byte.
std::string drain(int fd, int wait_ms = 500) {
    std::string got;
    char buffer[4096];
    int timeout = wait_ms;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
        timeout = 20;
    }
    return got;
}

class PtyConsoleTest : public ::testing::Test {
protected:
    int master = -1;
    int slave = -1;
    std::string slave_name;
    termios before{};

    void SetUp() override {
        screen_reset();
        keyboard_reset();
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        setenv("LOCALCON", name, 1);
    }
    void TearDown() override {
        local_console_close();
        unsetenv("LOCALCON");
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        screen_reset();
        keyboard_reset();
    }
    void open_and_drain() {
        ASSERT_TRUE(local_console_open());
        local_console_flush();
        drain(master);
    }
};

TEST_F(PtyConsoleTest, MirrorsBoxCharactersAndColours) {
    ASSERT_TRUE(local_console_open());
    EXPECT_GE(local_console_fd_in(), 0);
    EXPECT_EQ(local_console_fd_out(), local_console_fd_in());
    draw_box();
    local_console_flush();
    const std::string out = drain(master);
    EXPECT_NE(out.find(BOX_TOP), std::string::npos);
    EXPECT_NE(out.find(BOX_BOTTOM), std::string::npos);
    EXPECT_NE(out.find("\x1b[44;1m" + BOX_TOP), std::string::npos);      // bright white on blue, after light grey on black
    EXPECT_NE(out.find("\x1b[33;41;1;5mKestrix"), std::string::npos);    // blinking yellow on red, from light grey on black
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);                     // the first flush draws all
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);                 // no alternate screen
    EXPECT_EQ(out.substr(out.size() - 6), "\x1b[6;1H");                    // the cursor where the PC's is
}

TEST_F(PtyConsoleTest, RedrawsOnlyChangedCells) {
    open_and_drain();
    local_console_flush();
    EXPECT_EQ(drain(master, 50), "");  // nothing changed: nothing written

    screen_set_cell(10, 5, ScreenCell{'X', 0x07});
    screen_set_cell(11, 5, ScreenCell{'Y', 0x07});
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[5;10HXY\x1b[1;1H");  // still in the last colour drawn

    screen_set_cell(80, 25, ScreenCell{0xDB, 0x4F});
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[25;80H\x1b[41;1m\xe2\x96\x88\x1b[1;1H");  // only the colours that change
}

// A scroll of the window is a scroll on the terminal: its scroll region
// set to the window's rows (once), a line feed at its bottom or a reverse
// line feed at its top, then the row brought in; the status rows below are
// never touched.
TEST_F(PtyConsoleTest, AScrollOfTheWindowIsAScrollOnTheTerminal) {
    open_and_drain();
    screen_set_window(1, 1, 80, 23);
    screen_go_to(1, 23);
    screen_write("A");
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[23;1HA");
    screen_write("\r\nB");
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[1;23r\x1b[23;1H\nB\x1b[K");
    screen_write("\r\nC");
    local_console_flush();
    EXPECT_EQ(drain(master), "\r\nC\x1b[K") << "the region is set already";
    screen_write("\r\n\r\nD");
    local_console_flush();
    EXPECT_EQ(drain(master), "\r\n\n\x1b[22;1H\x1b[K\x1b[23;1HD\x1b[K") << "two scrolls in one frame, both rows drawn";
    screen_go_to(1, 1);
    screen_insert_line();
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[1;1H\x1bM\x1b[K");
    local_console_close();
    EXPECT_NE(drain(master).find("\x1b[?25h\x1b[r"), std::string::npos) << "the whole terminal scrolls again once given back";
}

// A terminal that takes output more slowly than the screen changes gets
// the rest of each frame when it can, the changes made meanwhile joined
// into the next frame: never a whole redraw for it, and, by the time a
// key wait has given up its time slice, the screen as it stands.
TEST_F(PtyConsoleTest, ATerminalThatFallsBehindGetsJoinedFramesNotARedraw) {
    open_and_drain();
    screen_set_window(1, 1, 80, 23);
    screen_go_to(1, 23);
    for (int i = 0; i < 3000; ++i) {
        screen_write("\r\nrow " + std::to_string(i) + " of a listing that nobody reads as fast as it comes");
        local_console_flush();
    }
    // Waiting for a key (the time slice given up) is enough to bring it up to date.
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        const std::string more = drain(master, 20);
        out += more;
        give_up_time_slice_host(30);
        if (more.empty() && drain(master, 20).empty()) break;
    }
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "no whole redraw";
    EXPECT_LT(out.size(), 3000u * 80u) << "frames were joined";
    const board_fixture::TerminalScreen shown(out);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(shown.line(r - 1), screen_row_text(r)) << "row " << r;
}

TEST_F(PtyConsoleTest, EveryBellAskedForBetweenFlushesRingsUpToABound) {
    open_and_drain();
    struct Case {
        int asked;
        std::size_t rung;
    } cases[] = {{1, 1}, {2, 2}, {4, 4}, {100, 8}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.asked; ++i) screen_tty_write("\a");
        local_console_flush();
        EXPECT_EQ(drain(master), std::string(c.rung, '\a')) << c.asked << " asked for";
    }
    local_console_flush();
    EXPECT_EQ(drain(master, 50), "") << "no bell twice";
}

TEST_F(PtyConsoleTest, BellCursorParkingAndFullRedraw) {
    open_and_drain();
    screen_tty_write("\a");
    local_console_flush();
    EXPECT_EQ(drain(master), "\a");

    screen_set_cursor(1, 26);  // parked below the screen
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[?25l");
    screen_set_cursor(2, 2);
    local_console_flush();
    EXPECT_EQ(drain(master), "\x1b[2;2H\x1b[?25h");

    screen_set_rows(43);  // a new row count redraws everything
    local_console_flush();
    const std::string out = drain(master);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find("\x1b[43;1H"), std::string::npos);
}

TEST_F(PtyConsoleTest, RawWhileOpenRestoredWhenClosed) {
    ASSERT_TRUE(local_console_open());
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);  // Ctrl-C is a key
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    local_console_close();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), NCCS),
              std::string(reinterpret_cast<char*>(before.c_cc), NCCS));
    const std::string out = drain(master);
    EXPECT_NE(out.find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos);  // attributes and wrap given back
    EXPECT_EQ(out.find("\x1b[2J", out.find("\x1b[0m\x1b[?7h")), std::string::npos);  // the screen is kept
    EXPECT_EQ(local_console_fd_out(), -1);
}

TEST_F(PtyConsoleTest, SuspendGivesTheTerminalBackAndResumeRedraws) {
    open_and_drain();
    draw_box();
    local_console_suspend();
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    EXPECT_EQ(cooked.c_lflag, before.c_lflag);
    EXPECT_EQ(fcntl(local_console_fd_out(), F_GETFL) & O_NONBLOCK, 0);  // a child gets a blocking terminal
    EXPECT_NE(drain(master).find(BOX_TOP), std::string::npos);           // flushed before giving it away
    screen_set_cell(1, 1, ScreenCell{'Z', 7});
    local_console_flush();
    EXPECT_EQ(drain(master, 50), "");  // nothing drawn while the child has it

    local_console_resume();
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);
    const std::string out = drain(master);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find(BOX_TOP), std::string::npos);
    EXPECT_NE(out.find("Z"), std::string::npos);
}

TEST_F(PtyConsoleTest, KeysTypedAtTheTerminal) {
    open_and_drain();
    ASSERT_EQ(write(master, "\x1b[A\x1b[1;2Pq\x03", 11), 11);
    std::vector<int> keys;
    for (int tries = 0; tries < 200 && keys.size() < 6; ++tries) {
        while (keyboard_key_pressed()) keys.push_back(keyboard_read_key());
        if (keys.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(keys, (std::vector<int>{0, 72, 0, 84, 'q', 3}));
}

TEST_F(PtyConsoleTest, HangUpEndsInputWithoutBusyWaiting) {
    open_and_drain();
    close(master);
    master = -1;
    EXPECT_FALSE(keyboard_key_pressed());
    EXPECT_EQ(local_console_fd_in(), -1);
    EXPECT_EQ(keyboard_read_key(), 0);  // no key can come: no wait
    screen_put_text("still alive");
    local_console_flush();  // the write fails quietly
}

// A key nobody reads yet (a DOS error pause, a delay) ends the first
// give-up of the time slice, not every one after it; once the console is
// read, new keys end the wait again.
TEST_F(PtyConsoleTest, UnreadKeysDoNotTurnTheWaitIntoASpin) {
    open_and_drain();
    ASSERT_EQ(write(master, "k", 1), 1);
    const auto ms_since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    };
    auto start = std::chrono::steady_clock::now();
    give_up_time_slice_host(5000);
    EXPECT_LT(ms_since(start), 2000) << "a key waiting: no wait";
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) give_up_time_slice_host(2);
    EXPECT_GE(ms_since(start), 8) << "each give-up still waits while the key lies unread";
    EXPECT_TRUE(keyboard_key_pressed());
    EXPECT_EQ(keyboard_read_key(), 'k');
    ASSERT_EQ(write(master, "j", 1), 1);
    start = std::chrono::steady_clock::now();
    give_up_time_slice_host(5000);
    EXPECT_LT(ms_since(start), 2000) << "the console was read: a new key ends the wait";
    EXPECT_EQ(keyboard_read_key(), 'j');
}

TEST_F(PtyConsoleTest, StalledTerminalDoesNotStopTheProgram) {
    ASSERT_TRUE(local_console_open());
    // Nobody reads the master: the pty fills up, the mirror skips.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
        screen_set_cell(1 + i % 80, 1, ScreenCell{static_cast<std::uint8_t>('a' + i % 26), 7});
        local_console_redraw();
        local_console_flush();
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(5));
    // Once the terminal takes output again, the whole screen comes.
    drain(master);
    screen_set_cell(5, 5, ScreenCell{'!', 7});
    local_console_flush();
    const std::string out = drain(master);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
}

// Once the port is known, a terminal that is the line is let go: its
// settings given back and nothing more written to it, not even the reset
// the end writes; one that is another terminal stays the console.
TEST_F(PtyConsoleTest, ATerminalFoundToBeTheLineOnceThePortIsKnownIsLetGoUnwritten) {
    open_and_drain();
    int m2 = -1, s2 = -1;
    char other[128];
    ASSERT_EQ(openpty(&m2, &s2, other, nullptr, nullptr), 0);
    setenv("COMDEV", other, 1);
    EXPECT_FALSE(local_console_board_known(1));
    EXPECT_TRUE(local_console_active());
    setenv("COMDEV", slave_name.c_str(), 1);
    EXPECT_TRUE(local_console_board_known(1));
    unsetenv("COMDEV");
    EXPECT_FALSE(local_console_active());
    EXPECT_TRUE(local_console_line_refused());
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the line's own settings";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    screen_set_cell(5, 5, ScreenCell{'!', 7});
    local_console_flush();
    local_console_close();
    ASSERT_EQ(write(slave, "#", 1), 1);  // behind whatever the console might have written
    std::string seen;
    while (seen.find('#') == std::string::npos) {
        const std::string more = drain(master, 2000);
        if (more.empty()) break;
        seen += more;
    }
    EXPECT_EQ(seen, "#") << "nothing written to the line";
    close(m2);
    close(s2);
}

TEST(LocalConsoleChoice, NoneIsHeadless) {
    setenv("LOCALCON", "none", 1);
    EXPECT_FALSE(local_console_open());
    EXPECT_FALSE(local_console_active());
    EXPECT_EQ(local_console_fd_in(), -1);
    EXPECT_EQ(local_console_fd_out(), -1);
    local_console_flush();
    char c;
    EXPECT_EQ(local_console_read(&c, 1), 0);
    unsetenv("LOCALCON");
}

TEST(LocalConsoleChoice, TerminalThatIsTheSerialLine) {
    int m = -1, s = -1, m2 = -1, s2 = -1;
    char name[128], name2[128];
    ASSERT_EQ(openpty(&m, &s, name, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&m2, &s2, name2, nullptr, nullptr), 0);
    const int again = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    const std::string fd_again = "fd:" + std::to_string(again);
    const std::string fd_other = "fd:" + std::to_string(s2);
    const std::string fd_pair = "fd:" + std::to_string(s2) + "," + std::to_string(again);
    const std::string telnet_fd = "telnet:fd:" + std::to_string(again);
    struct Case {
        const char* comdev;
        int com_port;
        bool line;
    };
    const Case cases[] = {
        {name, 0, true},   {name2, 0, false}, {fd_again.c_str(), 0, true}, {fd_other.c_str(), 0, false},
        {"fd:x", 0, false}, {"fd:", 0, false}, {"", 0, false},              {nullptr, 0, false},
        {"/nonexistent/tty", 0, false},
        {fd_pair.c_str(), 0, true}, {telnet_fd.c_str(), 0, true}, {"tcp:127.0.0.1:2323", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(local_console_is_line(s, c.comdev, c.com_port), c.line) << (c.comdev ? c.comdev : "(unset)");
    // stdio: the line is the process's own standard input or output.
    const int saved_in = dup(0);
    dup2(s, 0);
    EXPECT_TRUE(local_console_is_line(s, "stdio", 0));
    EXPECT_FALSE(local_console_is_line(s2, "stdio", 0));
    dup2(saved_in, 0);
    close(saved_in);
    // A pipe or socket is never a terminal.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_FALSE(local_console_is_line(p[0], "stdio", 0));
    for (int fd : {m, s, m2, s2, again, p[0], p[1]}) close(fd);
}

// The controlling terminal reached as /dev/tty (device 5:0) is the line
// that COMDEV names as its pty's path, as standard input or as a
// descriptor; another pty is not. Run in a child that leads its own
// session on the pty; each case is one bit of its exit code.
TEST(LocalConsoleChoice, TheControllingTerminalIsTheLineHoweverItIsNamed) {
    int m = -1, s = -1, m2 = -1, s2 = -1;
    char name[128], name2[128];
    ASSERT_EQ(openpty(&m, &s, name, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&m2, &s2, name2, nullptr, nullptr), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setsid() < 0 || ioctl(s, TIOCSCTTY, 0) != 0) _exit(255);
        const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
        if (tty < 0) _exit(254);
        dup2(s, 0);
        const int fd_slave = dup(s);
        const std::string fd_text = "fd:" + std::to_string(fd_slave);
        int wrong = 0;
        if (!local_console_is_line(tty, name, 0)) wrong |= 1;
        if (!local_console_is_line(tty, "stdio", 0)) wrong |= 2;
        if (!local_console_is_line(tty, "fd:0", 0)) wrong |= 4;
        if (!local_console_is_line(tty, fd_text.c_str(), 0)) wrong |= 8;
        if (local_console_is_line(tty, name2, 0)) wrong |= 16;
        if (!local_console_is_line(fd_slave, "/dev/tty", 0)) wrong |= 32;
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "cases wrong (bits): " << WEXITSTATUS(status);
    for (int fd : {m, s, m2, s2}) close(fd);
}

// --- The mirror in a real terminal emulator ---------------------------------

using harness::PaneCell;
using harness::wait_until;

class TmuxConsoleTest : public ::testing::Test {
protected:
    harness::TmuxPane pane{"console", "kc"};
    FileTestDir dir;

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }
    std::string capture(bool colours) const { return pane.capture(colours, true); }
};

TEST_F(TmuxConsoleTest, BoxAndColoursShowInTheTerminalAndKeysArriveAsScanCodes) {
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    self[len] = '\0';
    const std::string keys_file = dir.name("keys");
    const std::string child = "env -u LOCALCON -u COMDEV KESTRIX_CONSOLE_CHILD='" + keys_file + "' '" +
                              std::string(self) + "' --gtest_filter=LocalConsoleChild.DrawAndEchoKeys";
    ASSERT_TRUE(pane.start(child, 100, 30));

    ASSERT_TRUE(wait_until([&] { return capture(false).find(BOX_TOP) != std::string::npos; })) << capture(false);
    const auto rows = harness::parse_pane(capture(true));
    ASSERT_GE(rows.size(), 4u);
    ASSERT_GE(rows[1].size(), 7u);
    const PaneCell& corner = rows[1][2];  // column 3 of row 2
    EXPECT_EQ(corner.ch, "\xe2\x95\x94");
    EXPECT_EQ(corner.fg, 7);
    EXPECT_EQ(corner.bg, 4);  // PC blue is ANSI 4
    EXPECT_TRUE(corner.bold);
    EXPECT_EQ(rows[1][6].ch, "\xe2\x95\x97");
    EXPECT_EQ(rows[2][2].ch, BOX_SIDE);
    EXPECT_EQ(rows[3][2].ch, "\xe2\x95\x9a");
    ASSERT_GE(rows[2].size(), 16u);  // up to the word's end; the blanks after it are erased
    const PaneCell& word = rows[2][9];
    EXPECT_EQ(word.ch, "K");
    EXPECT_EQ(word.fg, 3);  // PC brown/yellow is ANSI 3
    EXPECT_EQ(word.bg, 1);  // PC red is ANSI 1
    EXPECT_TRUE(word.bold);
    EXPECT_TRUE(word.blink);

    struct KeyCase {
        const char* tmux_key;
        const char* pc;
    };
    const KeyCase keys[] = {
        {"F1", "0 59"},    {"F5", "0 63"},    {"F10", "0 68"},   {"S-F1", "0 84"},  {"S-F10", "0 93"},
        {"M-a", "0 30"},   {"M-x", "0 45"},   {"Up", "0 72"},    {"Down", "0 80"},  {"Left", "0 75"},
        {"Right", "0 77"}, {"Home", "0 71"},  {"End", "0 79"},   {"PPage", "0 73"}, {"NPage", "0 81"},
        {"IC", "0 82"},    {"DC", "0 83"},    {"C-c", "3"},      {"Enter", "13"},   {"Escape", "27"},
    };
    std::string expected;
    for (const KeyCase& k : keys) {
        pane.keys(k.tmux_key);
        expected += std::string(k.pc) + "\n";
        // One key at a time, so that ESC is not taken as Alt with the next.
        EXPECT_TRUE(wait_until([&] { return read_host_file(keys_file) == expected; }))
            << k.tmux_key << ": got\n" << read_host_file(keys_file);
    }
    pane.keys("q");
    // The program ends.
    ASSERT_TRUE(wait_until([&] { return pane.display("#{pane_dead}") == "1"; }));
    // The terminal keeps its last screen.
    EXPECT_NE(capture(false).find(BOX_TOP), std::string::npos);
}

// The program that runs inside tmux for the test above: draws, then writes
// each key it reads to the file named by KESTRIX_CONSOLE_CHILD until "q".
TEST(LocalConsoleChild, DrawAndEchoKeys) {
    const char* keys_file = getenv("KESTRIX_CONSOLE_CHILD");
    if (keys_file == nullptr) GTEST_SKIP() << "runs inside the terminal test only";
    ASSERT_TRUE(local_console_open());
    draw_box();
    local_console_flush();
    std::ofstream out(keys_file, std::ios::trunc);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!keyboard_key_pressed()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int key = keyboard_read_key();
        if (key == 'q' && line.empty()) break;
        line += (line.empty() ? "" : " ") + std::to_string(key);
        if (key != 0) {
            out << line << "\n" << std::flush;
            line.clear();
        }
    }
}

}  // namespace
