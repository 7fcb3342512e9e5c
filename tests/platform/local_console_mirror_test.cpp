// The mirror in a real terminal emulator (tmux), change by change: after
// each kind of change (scrolls one at a time and joined, a status line
// rewritten, a colour change, a clear, cursor moves, a full-screen display
// file, the sysop's chat, inserted and deleted lines, a scroll of a narrow
// window, a parked cursor) the pane shows what the in-memory screen holds,
// cell for cell and with the cursor in its place; and the same session
// drawn the old way, the whole screen at every step, leaves its pane
// exactly as the mirror leaves its own, step by step to the last.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/local_console.h"
#include "platform/screen.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"

namespace {

constexpr int ROWS = 25;
constexpr int WINDOW_BOTTOM = 23;  // the status line takes rows 24 and 25

// The mirror's flush after every piece of output, as the door does.
void flush() { local_console_flush(); }

// Writes a line through the teletype in attr, then a new line.
void line(const std::string& text, std::uint8_t attr) {
    screen_set_attribute(attr);
    screen_write(text);
    flush();
    screen_set_attribute(0x07);
    screen_write("\r\n");
    flush();
}

// A row of a listing: a file name, a date and a size in three colours.
void listing_row(int n) {
    char name[16], rest[40];
    std::snprintf(name, sizeof name, "F%06d.ZIP", n);
    std::snprintf(rest, sizeof rest, "  06-%02d-92  %7d bytes", n % 28 + 1, n * 37 % 900000);
    screen_set_attribute(0x0E);
    screen_write(name);
    flush();
    screen_set_attribute(n % 2 ? 0x0B : 0x03);
    screen_write(rest);
    flush();
    screen_set_attribute(0x07);
    screen_write("\r\n");
    flush();
}

// Rewrites the two status rows below the window, as the status line does.
void status_line(const std::string& who, std::uint8_t attr) {
    std::string top = " " + who + "  (Node 1)  Time on 12  Left 48";
    top.resize(80, ' ');
    for (int c = 1; c <= 80; ++c) screen_set_cell(c, 24, ScreenCell{static_cast<std::uint8_t>(top[c - 1]), attr});
    std::string bottom = " ALT-H=Help  F1=Sysop  F2=Chat";
    bottom.resize(80, ' ');
    for (int c = 1; c <= 80; ++c) screen_set_cell(c, 25, ScreenCell{static_cast<std::uint8_t>(bottom[c - 1]), 0x70});
    flush();
}

struct Step {
    const char* name;
    std::function<void()> act;
};

// The fixed session: every kind of change the door makes to the screen.
const std::vector<Step>& steps() {
    static const std::vector<Step> all = {
        {"title and status line",
         [] {
             screen_set_window(1, 1, 80, WINDOW_BOTTOM);
             screen_set_attribute(0x07);
             screen_clear_window();
             line("Kestrix Version 2.0a", 0x0F);
             line("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB", 0x1F);
             line("\xBA  Menu    \xBA", 0x1F);
             line("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC", 0x1F);
             status_line("SYSOP TEST", 0x4F);
         }},
        {"scrolls one at a time", [] { for (int n = 1; n <= 60; ++n) listing_row(n); }},
        {"scrolls joined in one frame",
         [] {
             for (int n = 61; n <= 65; ++n) {
                 screen_set_attribute(0x0A);
                 screen_write("joined row " + std::to_string(n) + "\r\n");
             }
             flush();
             for (int n = 66; n <= 100; ++n) screen_write("a screenful and more " + std::to_string(n) + "\r\n");
             flush();
         }},
        {"status line rewritten", [] { status_line("ANOTHER CALLER", 0x1E); }},
        {"colour change",
         [] {
             const ScreenCell* row = screen_row(10);
             std::vector<ScreenCell> cells(row, row + 80);
             for (int c = 1; c <= 80; ++c) screen_set_cell(c, 10, ScreenCell{cells[c - 1].ch, 0x5E});
             flush();
         }},
        {"cursor moves",
         [] {
             const int places[][2] = {{1, 1}, {40, 12}, {80, 23}, {2, 2}, {79, 3}, {41, 12}, {10, 20}};
             for (const auto& p : places) {
                 screen_go_to(p[0], p[1]);
                 screen_set_attribute(static_cast<std::uint8_t>(0x09 + p[1]));
                 screen_put_char('*');
                 flush();
             }
             screen_go_to(30, 15);
             flush();
         }},
        {"clear in a colour",
         [] {
             screen_set_attribute(0x17);
             screen_clear_window();
             flush();
             screen_write("On blue.");
             flush();
         }},
        {"full-screen display file",
         [] {
             screen_set_attribute(0x07);
             screen_clear_window();
             for (int r = 0; r < WINDOW_BOTTOM + 3; ++r) {
                 std::string text(static_cast<std::size_t>(41 + r), static_cast<char>(0xB0 + r % 3));
                 screen_set_attribute(static_cast<std::uint8_t>(0x01 + r % 15 + 16 * (r % 8)));
                 screen_write(text.substr(0, 40));
                 screen_set_attribute(0x0C);
                 screen_write(text.substr(40) + (r + 1 < WINDOW_BOTTOM + 3 ? "\r\n" : ""));
             }
             flush();
         }},
        {"the sysop's chat",
         [] {
             screen_set_attribute(0x07);
             screen_clear_window();
             flush();
             const std::string typed =
                 "Hello caller, this is the sysop. How are you getting on with the new files tonight? "
                 "Back\b\b\b\bspace works.\r\nA new line.\r\n";
             for (int round = 0; round < 4; ++round) {
                 for (char ch : typed) {
                     screen_set_attribute(round % 2 ? 0x0B : 0x0E);
                     screen_write(std::string(1, ch));
                     flush();
                 }
             }
             for (int n = 0; n < 20; ++n) {
                 screen_write("chat line " + std::to_string(n) + "\r\n");
                 flush();
             }
         }},
        {"inserted and deleted lines, a scroll down",
         [] {
             screen_go_to(1, 5);
             screen_insert_line();
             screen_write("inserted");
             flush();
             screen_go_to(1, 12);
             screen_delete_line();
             flush();
             screen_scroll_down(2, 0x20);
             flush();
             screen_scroll_up(1, 0x07);
             screen_scroll_down(1, 0x07);
             screen_scroll_up(3, 0x07);
             flush();
         }},
        {"more scrolls than the log holds",
         [] {
             for (int n = 0; n < 12; ++n) {
                 screen_scroll_up(1, 0x07);
                 screen_write("up " + std::to_string(n));
                 screen_scroll_down(1, 0x07);
             }
             flush();
         }},
        {"a narrow window scrolls",
         [] {
             screen_set_window(20, 5, 60, 15);
             screen_set_attribute(0x30);
             screen_clear_window();
             for (int n = 0; n < 30; ++n) {
                 screen_write("narrow " + std::to_string(n) + "\r\n");
                 flush();
             }
             screen_set_window(1, 1, 80, WINDOW_BOTTOM);
             screen_go_to(1, WINDOW_BOTTOM);
             flush();
         }},
        {"cursor parked and the bottom row scrolled",
         [] {
             screen_set_attribute(0x07);
             for (int n = 0; n < 3; ++n) listing_row(900 + n);
             screen_set_cursor(1, 26);
             flush();
         }},
    };
    return all;
}

// The screen as a text: the cursor, then a row a line of four hex digits a
// cell (character, attribute).
std::string dump_screen() {
    std::ostringstream s;
    s << screen_cursor_visible() << ' ' << screen_cursor_row() << ' ' << screen_cursor_column() << '\n';
    char hex[5];
    for (int r = 1; r <= ROWS; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const ScreenCell cell = screen_cell(c, r);
            std::snprintf(hex, sizeof hex, "%02x%02x", cell.ch, cell.attr);
            s << hex;
        }
        s << '\n';
    }
    return s.str();
}

// The whole screen as the mirror drew it before it drew only changes: home,
// clear, then every cell in its colours set from scratch, then the cursor.
std::string old_full_redraw() {
    static const char ansi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    std::string out = "\x18\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
    for (int r = 1; r <= ROWS; ++r) {
        out += "\x1b[" + std::to_string(r) + ";1H";
        for (int c = 1; c <= 80; ++c) {
            const ScreenCell cell = screen_cell(c, r);
            out += std::string("\x1b[0;3") + ansi[cell.attr & 7] + ";4" + ansi[(cell.attr >> 4) & 7];
            if (cell.attr & 0x08) out += ";1";
            if (cell.attr & 0x80) out += ";5";
            out += 'm';
            char utf8[3];
            out.append(utf8, cp437_to_utf8(cell.ch, utf8));
        }
    }
    if (screen_cursor_visible() && screen_cursor_row() <= ROWS)
        out += "\x1b[" + std::to_string(screen_cursor_row()) + ";" + std::to_string(screen_cursor_column()) + "H\x1b[?25h";
    else
        out += "\x1b[?25l";
    return out;
}

using harness::PaneCell;

// Where the pane differs from a screen dump; empty when it shows it.
std::string differences(const harness::TmuxPane& pane, const std::string& dump) {
    std::istringstream in(dump);
    int visible = 0, row = 0, column = 0;
    in >> visible >> row >> column;
    const auto cells = harness::parse_pane(pane.capture(true));
    std::ostringstream diff;
    for (int r = 1; r <= ROWS; ++r) {
        std::string hex;
        in >> hex;
        for (int c = 1; c <= 80 && hex.size() >= 320; ++c) {
            const auto ch = static_cast<std::uint8_t>(std::stoi(hex.substr((c - 1) * 4, 2), nullptr, 16));
            const int attr = std::stoi(hex.substr((c - 1) * 4 + 2, 2), nullptr, 16);
            char utf8[3];
            const std::string want(utf8, cp437_to_utf8(ch, utf8));
            const bool there = static_cast<std::size_t>(r - 1) < cells.size() && static_cast<std::size_t>(c - 1) < cells[r - 1].size();
            const PaneCell cell = there ? cells[r - 1][c - 1] : PaneCell{" "};
            const std::string got = cell.ch.empty() ? " " : cell.ch;
            bool same = got == want;
            // A blank shows only its background, and an erased one beyond
            // the row's last drawn cell is not in the capture.
            if (same && ch != ' ') same = harness::pc_attribute(cell) == attr;
            if (same && ch == ' ' && there) same = (harness::pc_attribute(cell) & 0x70) == (attr & 0x70);
            if (!same && diff.str().size() < 2000)
                diff << "row " << r << " column " << c << ": want '" << want << "' in " << attr << ", got '" << got
                     << "' in " << harness::pc_attribute(cell) << "\n";
        }
    }
    if (visible) {
        const std::string at = pane.display("#{cursor_y} #{cursor_x}");
        const std::string want = std::to_string(row - 1) + " " + std::to_string(column - 1);
        if (at != want) diff << "cursor at " << at << ", want " << want << "\n";
    }
    return diff.str();
}

// The pane's screen as cells, comparable between two panes: the character,
// and the colours of what is not a blank, and the background of a blank.
std::string pane_look(const harness::TmuxPane& pane) {
    const auto cells = harness::parse_pane(pane.capture(true));
    std::string look;
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < 80; ++c) {
            const bool there = static_cast<std::size_t>(r) < cells.size() && static_cast<std::size_t>(c) < cells[r].size();
            const PaneCell cell = there ? cells[r][c] : PaneCell{" "};
            const std::string ch = cell.ch.empty() ? " " : cell.ch;
            look += ch;
            if (ch != " ") look += "/" + std::to_string(harness::pc_attribute(cell));
        }
        look += '\n';
    }
    // A hidden cursor stands nowhere that shows.
    return look + (pane.display("#{cursor_flag}") == "1" ? pane.display("#{cursor_y} #{cursor_x}") : "hidden");
}

class TmuxMirrorTest : public ::testing::Test {
protected:
    FileTestDir dir;

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }
    // Starts this test program in the pane as the session's child, the way named.
    bool start_child(harness::TmuxPane& pane, const std::string& way, const std::string& steps_dir) {
        char self[4096];
        const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
        if (len <= 0) return false;
        self[len] = '\0';
        std::filesystem::create_directories(steps_dir);
        const std::string child = "env -u LOCALCON -u COMDEV KESTRIX_MIRROR_CHILD='" + steps_dir + "' KESTRIX_MIRROR_WAY=" +
                                  way + " '" + std::string(self) + "' --gtest_filter=LocalConsoleMirrorChild.Session";
        return pane.start(child, 80, ROWS);
    }
    std::string step_file(const std::string& steps_dir, std::size_t i, const char* what) {
        return steps_dir + "/" + what + "-" + std::to_string(i);
    }
};

TEST_F(TmuxMirrorTest, AfterEachKindOfChangeThePaneShowsTheScreen) {
    harness::TmuxPane pane{"mirror", "km"};
    const std::string steps_dir = dir.name("steps");
    ASSERT_TRUE(start_child(pane, "mirror", steps_dir));
    for (std::size_t i = 0; i < steps().size(); ++i) {
        const std::string done = step_file(steps_dir, i, "done");
        ASSERT_TRUE(harness::wait_until([&] { return std::filesystem::exists(done); }, 20000)) << steps()[i].name;
        const std::string dump = read_host_file(done);
        std::string diff;
        const bool shows = harness::wait_until([&] { return (diff = differences(pane, dump)).empty(); }, 5000, 20);
        EXPECT_TRUE(shows) << "after \"" << steps()[i].name << "\":\n" << diff << pane.capture(false);
        std::ofstream(step_file(steps_dir, i, "go")) << "go\n";
    }
    ASSERT_TRUE(harness::wait_until([&] { return pane.display("#{pane_dead}") == "1"; }, 20000));
}

TEST_F(TmuxMirrorTest, EachStepEndsAsTheOldFullRedrawLeftIt) {
    harness::TmuxPane mirror{"mirror-new", "kn"};
    harness::TmuxPane old{"mirror-old", "ko"};
    const std::string new_dir = dir.name("new"), old_dir = dir.name("old");
    ASSERT_TRUE(start_child(mirror, "mirror", new_dir));
    ASSERT_TRUE(start_child(old, "old", old_dir));
    for (std::size_t i = 0; i < steps().size(); ++i) {
        const std::string new_done = step_file(new_dir, i, "done"), old_done = step_file(old_dir, i, "done");
        ASSERT_TRUE(harness::wait_until([&] { return std::filesystem::exists(new_done) && std::filesystem::exists(old_done); }, 20000))
            << steps()[i].name;
        // Each pane is read once it has taken all it was sent.
        const std::string new_dump = read_host_file(new_done), old_dump = read_host_file(old_done);
        ASSERT_EQ(new_dump, old_dump) << "the same session";
        EXPECT_TRUE(harness::wait_until([&] { return differences(old, old_dump).empty(); }, 5000, 20)) << differences(old, old_dump);
        EXPECT_TRUE(harness::wait_until([&] { return differences(mirror, new_dump).empty(); }, 5000, 20));
        EXPECT_EQ(pane_look(mirror), pane_look(old)) << "after \"" << steps()[i].name << "\"";
        std::ofstream(step_file(new_dir, i, "go")) << "go\n";
        std::ofstream(step_file(old_dir, i, "go")) << "go\n";
    }
    ASSERT_TRUE(harness::wait_until([&] { return mirror.display("#{pane_dead}") == "1"; }, 20000));
    ASSERT_TRUE(harness::wait_until([&] { return old.display("#{pane_dead}") == "1"; }, 20000));
}

// The program that runs inside tmux for the tests above: performs the
// session's steps, drawing the way KESTRIX_MIRROR_WAY names ("mirror": the
// local console; "old": the whole screen at every step, written here), and
// after each step leaves the screen's dump in done-N and waits for go-N.
TEST(LocalConsoleMirrorChild, Session) {
    const char* steps_dir = getenv("KESTRIX_MIRROR_CHILD");
    if (steps_dir == nullptr) GTEST_SKIP() << "runs inside the terminal tests only";
    const bool old_way = std::string(getenv("KESTRIX_MIRROR_WAY") ? getenv("KESTRIX_MIRROR_WAY") : "") == "old";
    screen_reset();
    if (!old_way) {
        ASSERT_TRUE(local_console_open());
    }
    for (std::size_t i = 0; i < steps().size(); ++i) {
        steps()[i].act();
        if (old_way) {
            const std::string frame = old_full_redraw();
            FILE* tty = std::fopen("/dev/tty", "w");
            ASSERT_NE(tty, nullptr);
            std::fwrite(frame.data(), 1, frame.size(), tty);
            std::fclose(tty);
        }
        const std::string base = std::string(steps_dir) + "/";
        {
            std::ofstream(base + "dump.tmp") << dump_screen();
        }
        std::filesystem::rename(base + "dump.tmp", base + "done-" + std::to_string(i));
        const std::string go = base + "go-" + std::to_string(i);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(go) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    local_console_close();
}

}  // namespace
