// The sysop's keys typed in a real terminal: build/kestrix runs in a tmux
// pane of 80 by 25 on its own tmux server, with the pane's terminal as its
// local console, and the keys go in with tmux send-keys as the terminal
// sends them (F-keys, Shift-F3, Alt-letters, arrows, Home, PgUp). What the
// pane shows is read back with its colours. Covered: the status line's
// pages and colours on a network board, the sysop-next byte written back
// to PCBOARD.SYS, the display switched off and on, the time keys at the
// prompt's time left, a Shift-F macro run as typed (also Shift-F1 as the
// Linux console sends it), chat started and ended
// at the local keyboard, the DOS shell answering "pwd", the input-file
// prompt in the middle of the caller's line, and random bytes and half
// escape sequences that leave the door going and the terminal given back
// in its own mode, also after a shell that was killed, left the terminal
// in another mode or could not be started. Where a caller is needed, his line is a
// pty the test reads. Skipped where tmux is not installed.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"
#include "tests/harness/board.h"

namespace {

namespace fs = std::filesystem;
using board_fixture::Board;

using harness::PaneCell;

class SysopKeys : public ::testing::Test {
protected:
    Board board;
    harness::TmuxPane pane{"keys", "k"};

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Starts the door in the pane: a door run, or LOCAL with local set.
    // The pane's shell prints the exit code and whether the terminal's
    // settings are the ones it had before the door.
    void start(bool local, const std::string& clock = "1992-06-05 21:30:00", const std::string& extra_env = "") {
        board.write_all();
        const std::string script = board.root.string() + "/run.sh";
        std::string text = "cd '" + board.root.string() + "'\n";
        text += "before=$(stty -g)\n";
        text += "env -u LOCALCON -u COMDEV -u COMSPEC -u PRODEBUG -u CAPFILE SHELL=/bin/sh HOME='" + board.root.string() +
                "' DOSDRIVE_C='" + board.root.string() + "' DOSCLOCK='" + clock + "' " + extra_env + " '" +
                KESTRIX_BINARY + "' 'C:\\PCB\\KESTRIX.CFG' 'C:\\PCB'" + (local ? " LOCAL" : "") + "\n";
        text += "code=$?\n";
        text += "[ \"$(stty -g)\" = \"$before\" ] && echo TTY=SAME || echo TTY=CHANGED\n";
        text += "echo EXIT=$code\n";
        ASSERT_TRUE(pane.start_script(script, text));
    }
    std::string capture(bool colours = false) const { return pane.capture(colours); }
    std::vector<std::vector<PaneCell>> cells() const { return pane.cells(); }
    static std::string text_of(const std::vector<PaneCell>& row, std::size_t from = 0, std::size_t to = 80) {
        return harness::cells_text(row, from, to);
    }
    std::string row(int y) const { return pane.row(y); }
    void keys(const std::string& k) const { pane.keys(k); }
    // Asks done every 20 ms (each look at the pane runs tmux) for up to seconds.
    bool wait_until(const std::function<bool()>& done, int seconds = 10) const {
        return harness::wait_until(done, seconds * 1000, 20);
    }
    // Waits until the shell the door runs sleeps, waiting for what is typed.
    void wait_for_the_shell() const {
        ASSERT_TRUE(wait_until([&] {
            const pid_t shell = harness::newest_child_of(pane.door_pid());
            return shell > 0 && harness::process_stays_asleep(shell);
        })) << "the shell does not wait for input: " << capture();
    }
    // Waits until the door has taken every key and waits for the next.
    void wait_idle(int at_least_ms = 0) const {
        ASSERT_TRUE(pane.door_idle(10000, at_least_ms)) << "the door is not idle at its key wait: " << capture();
    }

    // The caller's line: a pty whose device the door opens as COMDEV; a
    // thread reads what the caller is sent.
    struct Line {
        int master = -1, slave = -1;
        std::string device;
        std::mutex lock;
        std::string received;
        std::atomic<bool> stop{false};
        std::thread reader;
        Line() {
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
            device = ::ttyname(slave);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            reader = std::thread([this] {
                while (!stop) {
                    char buf[4096];
                    const long n = ::read(master, buf, sizeof buf);
                    if (n > 0) {
                        std::lock_guard<std::mutex> g(lock);
                        received.append(buf, static_cast<std::size_t>(n));
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
            });
        }
        ~Line() {
            stop = true;
            if (reader.joinable()) reader.join();
            if (master >= 0) ::close(master);
            if (slave >= 0) ::close(slave);
        }
        std::string text() {
            std::lock_guard<std::mutex> g(lock);
            return received;
        }
    };
    // A remote caller at 2400 on the line.
    void call_in(Line& line) {
        ASSERT_FALSE(line.device.empty());
        board.dat_lines[52] = "COM1";
        board_fixture::put_text(board.pcboard_sys, 18, 5, "2400");
        board_fixture::put_text(board.pcboard_sys, 13, 5, "2400");
        start(false, "1992-06-05 21:30:00", "COMDEV='" + line.device + "'");
    }
    bool shows(const std::string& text, int seconds = 10) const { return pane.shows(text, seconds); }
    bool row_shows(int y, const std::string& text, int seconds = 10) const { return pane.row_shows(y, text, seconds); }
    // Past the title's pause to the menu's prompt.
    void to_the_menu() {
        ASSERT_TRUE(shows("Press (Enter) to continue:", 30)) << capture();
        keys("Enter");
        ASSERT_TRUE(shows("Command?")) << capture();
    }
    // Q at the menu: the door ends with 0 and the terminal as it was.
    void quit() {
        keys("Q Enter");
        ASSERT_TRUE(shows("EXIT=", 20)) << capture();
        EXPECT_NE(capture().find("EXIT=0"), std::string::npos) << capture();
        EXPECT_NE(capture().find("TTY=SAME"), std::string::npos) << capture();
    }
};

TEST_F(SysopKeys, StatusPagesAndTheSysopNextByte) {
    board.dat_lines[90] = "-1";
    board.dat_lines[91] = "1";
    board.pcboard_sys[8] = 'N';
    start(false);
    to_the_menu();
    ASSERT_TRUE(row_shows(24, "(Home)=Help")) << capture();

    auto rows = cells();
    const auto& top = rows[23];
    EXPECT_EQ(top[0].ch, "1");
    EXPECT_EQ(pc_attribute(top[0]), 0x0F) << "the node text in bright white on black";
    EXPECT_EQ(pc_attribute(top[3]), 0x70);
    const std::string row1 = text_of(top);
    EXPECT_EQ(row1.substr(0, 20), "1 (Local) JOHN DOE -") << row1;
    EXPECT_NE(top[65].ch, " ") << "the program name ends in column 66: " << row1;
    EXPECT_EQ(text_of(top, 66, 79), " 21:20N21:30 ") << row1;
    EXPECT_TRUE(top[72].blink) << "the sysop-next flag blinks";
    EXPECT_FALSE(top[73].blink);
    const std::string row2 = text_of(rows[24]);
    EXPECT_NE(row2.find("(06-01-92)  #On=10  Sec0=20  Up=0/0k  Dn=0/0k  (A)"), std::string::npos) << row2;
    EXPECT_EQ(text_of(rows[24], 65, 80), "0 (Home)=Help  ") << "the activity code in column 66, the row ends in 79";

    keys("Home");
    ASSERT_TRUE(wait_until([&] {
        std::string r = row(23);
        return r.size() >= 4 && r.substr(r.size() - 4) == "v3.4";
    })) << capture();
    EXPECT_NE(row(23).find("\u2191\u2193=+/-5min"), std::string::npos) << "codes 24 and 25 as arrows: " << row(23);
    keys("PageUp");
    ASSERT_TRUE(row_shows(24, " Areas: 0")) << capture();
    EXPECT_EQ(row(23), "1       M") << "only the main board: the ruler's M and blanks";
    keys("F1");
    ASSERT_TRUE(row_shows(24, "(Home)=Help")) << capture();

    keys("M-n");
    ASSERT_TRUE(row_shows(23, "21:20 21:30")) << capture();
    keys("M-n");
    ASSERT_TRUE(row_shows(23, "21:20N21:30")) << capture();
    keys("M-x");
    ASSERT_TRUE(row_shows(23, "21:20X21:30")) << capture();
    quit();
    EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS"))[8], 'X') << "written back for the BBS";
}

TEST_F(SysopKeys, FlagKeysAreWrittenBack) {
    start(false, "1992-06-05 21:30:00", "PRINTER='" + board.root.string() + "/printer.out'");
    to_the_menu();
    keys("F3");
    keys("F4");
    ASSERT_TRUE(row_shows(24, "  (PBA)  ")) << capture();
    keys("M-p");
    keys("M-f");
    ASSERT_TRUE(row_shows(24, "  (PBA)PF  ")) << "all five flags on: " << capture();
    keys("F7");
    ASSERT_TRUE(row_shows(24, "  (PB)PF  ")) << capture();
    quit();
    const auto sys = Board::read_bytes(board.path("PCBOARD.SYS"));
    EXPECT_EQ(std::string(sys.begin() + 2, sys.begin() + 8), "-1-1 0");
}

TEST_F(SysopKeys, DisplayOffKeepsTheScreenBlank) {
    // A clock 30 times fast: the 1.5 seconds watched hold the key wait's
    // status-line refreshes.
    start(true, "1992-06-05 21:30:00 x30");
    to_the_menu();
    keys("F9");
    auto blank = [&] {
        std::string all = capture();
        return all.find_first_not_of(" \n") == std::string::npos;
    };
    ASSERT_TRUE(wait_until(blank)) << capture();
    auto cursor_shown = [&] { return pane.display("#{cursor_flag}"); };
    EXPECT_TRUE(wait_until([&] { return cursor_shown() == "0"; })) << "the cursor is hidden";
    keys("?");
    keys("Enter");
    // The menu drawn again, and the door back at its key wait after 1.5
    // seconds, which hold status-line refreshes of the key wait.
    wait_idle(1500);
    EXPECT_TRUE(blank()) << "the menu drawn again stays off the screen: " << capture();
    EXPECT_EQ(cursor_shown(), "0") << "and stays hidden";
    keys("F9");
    ASSERT_TRUE(row_shows(24, "(Home)=Help")) << capture();
    EXPECT_TRUE(wait_until([&] { return cursor_shown() == "1"; })) << "the cursor is back";
    quit();
}

struct TimeCase {
    const char* name;
    const char* key;
    int allowed;      // minutes, of which 10 are used
    const char* shown;
};

TEST_F(SysopKeys, TimeKeysChangeThePromptsTimeLeft) {
    const TimeCase cases[] = {
        {"Up gives 5 minutes", "Up", 60, "55 left"},
        {"Down with 10 left takes 5", "Down", 20, " 5 left"},
        {"Down with 3 left takes 1", "Down", 13, " 2 left"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        pane.kill_server();
        board_fixture::put_u16(board.pcboard_sys, 61, c.allowed);
        start(false);
        to_the_menu();
        keys(c.key);
        keys("Enter");
        ASSERT_TRUE(shows(c.shown)) << capture();
        quit();
    }
}

// Shift-F3 as tmux sends it, and Shift-F1 as the Linux console sends it
// ("ESC [ 23 ~", F11 elsewhere), each with 'F;ZIP' as its macro.
TEST_F(SysopKeys, ShiftFunctionKeyRunsItsMacroAsTyped) {
    const struct {
        const char* name;
        const char* keys;
        int macro_line;  // of PCBOARD.DAT: macro 1 is line 97
        const char* env;
    } cases[] = {
        {"Shift-F3 in tmux", "S-F3", 99, ""},
        {"Shift-F1 on the Linux console", "-H 1b 5b 32 33 7e", 97, "TERM=linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane.kill_server();
        board.dat_lines = board_fixture::default_dat_lines();
        board.dat_lines[static_cast<std::size_t>(c.macro_line)] = "F;ZIP";
        start(true, "1992-06-05 21:30:00", c.env);
        to_the_menu();
        keys(c.keys);
        // The F command (search by file name) runs, as F;ZIP typed at the
        // prompt runs it: the search takes the stacked ZIP, or asks for a name.
        const std::string scan = "Scanning DOWNLOAD.TXT By Filename (ZIP)";
        ASSERT_TRUE(wait_until([&] {
            std::string all = capture();
            return all.find(scan) != std::string::npos || all.find("Filename To Scan For") != std::string::npos;
        }, 15)) << capture();
        if (capture().find(scan) == std::string::npos) keys("ZIP Enter");
        ASSERT_TRUE(shows(scan, 15)) << capture();
        ASSERT_TRUE(shows("Press (Enter) to continue:")) << capture();
        keys("Enter");
        ASSERT_TRUE(wait_until([&] {
            std::string all = capture();
            return all.find(scan) == std::string::npos && all.find("Command?") != std::string::npos;
        }, 15)) << capture();
        quit();
    }
}

TEST_F(SysopKeys, ChatStartsAndTheSysopsEscEndsIt) {
    start(true);
    to_the_menu();
    keys("F10");
    ASSERT_TRUE(shows("Sysop CHAT active at")) << capture();
    keys("-l hello");
    ASSERT_TRUE(shows("hello")) << capture();
    keys("Escape");
    ASSERT_TRUE(shows("Sysop CHAT ended at")) << capture();
    ASSERT_TRUE(wait_until([&] {
        std::string all = capture();
        return all.rfind("Command?") != std::string::npos && all.rfind("Command?") > all.rfind("CHAT ended");
    })) << capture();
    quit();
}

TEST_F(SysopKeys, DosShellWithPwdAndExit) {
    start(true);
    to_the_menu();
    keys("F5");
    ASSERT_TRUE(shows("Type EXIT to return to")) << capture();
    wait_for_the_shell();
    // The shell answers what is typed: its reply shows before it is left.
    keys("-l 'pwd; echo reply-$((40+2))'");
    keys("Enter");
    ASSERT_TRUE(shows("reply-42")) << capture();
    EXPECT_TRUE(shows(board.root.filename().string())) << "pwd shows the door's directory: " << capture();
    keys("-l 'cd /; exit'");
    keys("Enter");
    ASSERT_TRUE(shows("Sysop back from DOS at", 15)) << capture();
    ASSERT_TRUE(wait_until([&] {
        std::string all = capture();
        return all.rfind("Command?") != std::string::npos && all.rfind("Command?") > all.rfind("back from DOS");
    })) << capture();
    EXPECT_TRUE(row_shows(24, "(Home)=Help")) << "the status line is drawn again: " << capture();
    quit();
    EXPECT_FALSE(fs::exists(board.root / "$door.err")) << "the home directory was entered again";
}

TEST_F(SysopKeys, RandomBytesAndHalfSequencesLeaveTheDoorGoing) {
    start(true);
    to_the_menu();
    std::mt19937 random(7);
    const std::vector<std::string> halves = {"1b5b", "1b5b313b", "1b4f", "1b5b5b", "1b5b32", "1b5b313b32", "1b"};
    for (int round = 0; round < 20; ++round) {
        std::string hex;
        for (int i = 0; i < 12; ++i) {
            if (random() % 4 == 0) {
                hex += " " + halves[random() % halves.size()];
                continue;
            }
            // Bytes that type no command and no sysop key: printable ones other
            // than letters (digits and ";" also after a cut sequence), control
            // bytes but CR, LF and ESC, and bytes with bit 7 set that are not
            // Meta over a letter (stray UTF-8 continuations and leads among them).
            static const std::string safe = "0123456789;:<=>?!\"#%&'()*+,-./[]^_`{|}~ ";
            static const std::string other = std::string("\x00\x01\x02\x07\x08\x09\x0c\x0e\x10\x15\x1c\x1f\x7f", 13) +
                                             "\x80\x9b\xa0\xbf\xc0\xdb\xdf\xe0\xfb\xfe\xff";
            const unsigned char byte = random() % 3 == 0 ? static_cast<unsigned char>(other[random() % other.size()])
                                                         : static_cast<unsigned char>(safe[random() % safe.size()]);
            char b[4];
            std::snprintf(b, sizeof b, "%02x", byte);
            hex += " " + std::string(b);
        }
        keys("-H" + hex);
    }
    wait_idle();
    keys("Escape");
    wait_idle();
    keys("Escape");
    wait_idle();
    quit();
}

// Alt-I while the caller's line holds "I": the file prompt answered with
// Enter, then the caller's prompt stands again with his "I", and Enter
// runs it.
TEST_F(SysopKeys, InputFilePromptKeepsTheLineBeingTyped) {
    start(true);
    to_the_menu();
    keys("I");
    ASSERT_TRUE(shows("Command? I")) << capture();
    keys("M-i");
    ASSERT_TRUE(shows("Input from what file:")) << capture();
    keys("Enter");
    ASSERT_TRUE(wait_until([&] {
        const std::string all = capture();
        const std::size_t first = all.find("Command? I");
        return first != std::string::npos && all.find("Command? I", first + 1) != std::string::npos;
    })) << "the prompt drawn again with the caller's text: " << capture();
    keys("Enter");
    ASSERT_TRUE(shows(" Version ")) << "the I command runs: " << capture();
    keys("Enter");
    ASSERT_TRUE(shows("Command?")) << capture();
    quit();
}

TEST_F(SysopKeys, LockOutOfARemoteCaller) {
    Line line;
    call_in(line);
    to_the_menu();
    keys("F2");
    ASSERT_TRUE(shows("EXIT=", 20)) << capture();
    EXPECT_NE(capture().find("EXIT=0"), std::string::npos) << capture();
    EXPECT_NE(capture().find("TTY=SAME"), std::string::npos) << capture();
    EXPECT_TRUE(wait_until([&] { return line.text().find("Automatic Lock-Out completed!") != std::string::npos; }))
        << line.text();
    const auto users = Board::read_bytes(board.path("USERS"));
    ASSERT_GE(users.size(), 800u);
    EXPECT_EQ(users[400 + 107], 0) << "the caller's record written with security 0";
    EXPECT_NE(board.caller_log().find("Automatic Lock-Out completed!"), std::string::npos) << board.caller_log();
}

TEST_F(SysopKeys, LockOutDoesNothingInALocalRun) {
    start(true);
    to_the_menu();
    keys("F2");
    wait_idle();
    EXPECT_EQ(capture().find("Lock-Out"), std::string::npos) << capture();
    EXPECT_EQ(capture().find("EXIT="), std::string::npos) << "the session goes on";
    quit();
    EXPECT_EQ(capture().find("(Home)=Help"), std::string::npos) << "a LOCAL run clears the status rows: " << capture();
}

TEST_F(SysopKeys, DisconnectShowsPRODUMPAndEndsTheSession) {
    Board::write_file(board.root / "PRODUMP", std::string("You have been disconnected by the sysop.\r\n"));
    Line line;
    call_in(line);
    to_the_menu();
    keys("F8");
    ASSERT_TRUE(shows("EXIT=", 20)) << capture();
    EXPECT_NE(capture().find("EXIT=0"), std::string::npos) << capture();
    EXPECT_TRUE(wait_until([&] { return line.text().find("disconnected by the sysop") != std::string::npos; }))
        << line.text();
    EXPECT_EQ(line.text().find("Automatic Disconnect Completed!"), std::string::npos) << "the log line is not shown";
    EXPECT_NE(board.caller_log().find("Automatic Disconnect Completed!"), std::string::npos) << board.caller_log();
    const auto users = Board::read_bytes(board.path("USERS"));
    ASSERT_GE(users.size(), 800u);
    EXPECT_EQ(std::string(users.begin() + 400 + 87, users.begin() + 400 + 93), "920605")
        << "the caller's record written with this call's date";
    EXPECT_EQ(users[400 + 107], 20) << "his security level kept";
}

// Shells that end badly: one killed after it set the terminal's modes,
// one that cannot be started, and an interactive job-control shell killed
// while it has the terminal. The door goes on with its terminal in its
// own mode, and gives it back as it found it.
TEST_F(SysopKeys, AShellThatEndsBadlyGivesTheTerminalBack) {
    const struct {
        const char* name;
        const char* script;  // nullptr: COMSPEC names no file
    } cases[] = {
        {"killed after setting modes",
         "#!/bin/sh\nstty -echo -icanon -opost 2>/dev/null\n"
         "printf '\\033[?1049h\\033[?1h\\033=\\033[?1000h'\nkill -9 $$\n"},
        {"cannot be started", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane.kill_server();
        const std::string shell = board.root.string() + "/badshell";
        fs::remove(shell);
        if (c.script != nullptr) {
            Board::write_file(shell, std::string(c.script));
            fs::permissions(shell, fs::perms::owner_all);
        }
        start(true, "1992-06-05 21:30:00", "COMSPEC='" + shell + "'");
        to_the_menu();
        keys("F5");
        ASSERT_TRUE(shows("Sysop back from DOS at", 15)) << capture();
        ASSERT_TRUE(shows("Command?")) << capture();
        EXPECT_EQ(pane.display("#{alternate_on}#{keypad_cursor_flag}#{mouse_any_flag}"), "000")
            << "the alternate screen, cursor keys and mouse modes are off again";
        keys("Up");
        keys("Enter");
        ASSERT_TRUE(shows("125 left")) << "the arrows reach the door as arrows: " << capture();
        quit();
    }
}

TEST_F(SysopKeys, AJobControlShellKilledWhileItHasTheTerminal) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
    start(true, "1992-06-05 21:30:00", "COMSPEC=\"$(command -v bash)\"");
    to_the_menu();
    keys("F5");
    ASSERT_TRUE(shows("Type EXIT to return to")) << capture();
    wait_for_the_shell();
    keys("-l 'stty raw -echo; kill -9 $$'");
    keys("Enter");
    ASSERT_TRUE(shows("Sysop back from DOS at", 15)) << capture();
    ASSERT_TRUE(shows("Command?")) << capture();
    quit();
}

TEST_F(SysopKeys, TheShellDoesNotGetTheCallersLine) {
    const std::string shell = board.root.string() + "/lookshell";
    const std::string report = board.root.string() + "/shell.txt";
    Board::write_file(shell, "#!/bin/sh\n{ echo \"COMDEV=$COMDEV\"; ls /proc/$$/fd; } > '" + report + "'\n");
    fs::permissions(shell, fs::perms::owner_all);
    Line line;
    board.dat_lines[52] = "COM1";
    board_fixture::put_text(board.pcboard_sys, 18, 5, "2400");
    start(false, "1992-06-05 21:30:00", "COMDEV='" + line.device + "' COMSPEC='" + shell + "'");
    to_the_menu();
    keys("F5");
    ASSERT_TRUE(shows("Sysop back from DOS at", 15)) << capture();
    const std::string seen = Board::read_file(report);
    EXPECT_NE(seen.find("COMDEV=\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\n3\n"), std::string::npos) << "no descriptor 3: " << seen;
    EXPECT_TRUE(wait_until([&] { return line.text().find("Sysop back from DOS at") != std::string::npos; }))
        << "the caller is told, the line still open: " << line.text();
    // The caller's output goes on while the local display is off.
    ASSERT_TRUE(shows("Command?")) << capture();
    keys("F9");
    wait_idle();
    const std::size_t menus = [&] {
        std::string t = line.text();
        std::size_t n = 0;
        for (std::size_t p = 0; (p = t.find("KESTRIX MAIN MENU", p)) != std::string::npos; ++p) ++n;
        return n;
    }();
    keys("?");
    keys("Enter");
    EXPECT_TRUE(wait_until([&] {
        std::string t = line.text();
        std::size_t n = 0;
        for (std::size_t p = 0; (p = t.find("KESTRIX MAIN MENU", p)) != std::string::npos; ++p) ++n;
        return n > menus;
    })) << "the menu reaches the caller with the display off";
    EXPECT_EQ(capture().find("KESTRIX MAIN MENU"), std::string::npos) << capture();
    keys("F9");
    quit();
}

}  // namespace
