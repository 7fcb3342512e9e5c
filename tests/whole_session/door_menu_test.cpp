// Whole-session tests of the door's menu: build/kestrix runs against a
// test board with a pty as the local console, keys typed on it. What was
// sent is read from the capture file (PRODEBUG=ON copies every byte of
// output there); what the sysop's terminal shows is read from the pty.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/menu_cases.h"
#include "tests/harness/board.h"

namespace {

using board_fixture::Board;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;
using board_fixture::TerminalScreen;

// The terminal's screen as it stood when `marker` was first drawn.
TerminalScreen screen_at(const std::string& console, const std::string& marker) {
    std::size_t p = console.find(marker);
    return TerminalScreen(p == std::string::npos ? console : console.substr(0, p + marker.size()));
}

// Visible cells of a terminal row, up to its last non-blank one.
int width(const TerminalScreen& s, int row) {
    int last = -1;
    for (int x = 0; x < 80; ++x)
        if (s.cells[row][x] != " ") last = x;
    return last + 1;
}

struct Session {
    RunResult result;
    std::string sent;   // the capture file: everything the door sent
};

Session run_door(Board& board, const std::string& keys, bool local = true) {
    board.write_all();
    RunOptions o;
    o.args = Board::door_args(local ? std::vector<std::string>{"LOCAL"} : std::vector<std::string>{});
    o.pty_console = true;
    o.keys = keys;
    o.env["PRODEBUG"] = "ON";
    Session s;
    s.result = board.run(o);
    s.sent = Board::read_file(board.root / "DEBUG.OUT");
    return s;
}

TEST(DoorMenu, TitleInRedThenTheMenuInItsFrame) {
    Board board;
    Session s = run_door(board, "\rq\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);

    TerminalScreen title = screen_at(s.result.console, "Press (Enter) to continue:");
    EXPECT_EQ(title.line(0), "  Kestrix Version 2.0a                  Compiled 06/09/92");
    std::string before_title = s.result.console.substr(0, s.result.console.find("Kestrix Version"));
    EXPECT_NE(before_title.rfind("41m"), std::string::npos) << "the title stands on red";

    TerminalScreen menu = screen_at(s.result.console, "Command? ");
    int top = -1;
    for (int y = 0; y < 25 && top < 0; ++y)
        if (menu.line(y).find("\u2554") != std::string::npos) top = y;
    ASSERT_GE(top, 0) << menu.text();
    for (int y = top; y < top + 14; ++y) EXPECT_EQ(width(menu, y), 79) << menu.line(y);
    EXPECT_EQ(menu.line(top + 13).substr(0, 4), " \u255a");
    EXPECT_NE(menu.text().find("SYSOP COMMANDS"), std::string::npos);
    EXPECT_NE(menu.text().find("Command?"), std::string::npos);
    // The status rows hold no caller output, only the status line.
    for (int y : {23, 24})
        for (const char* caller_text : {"Command", "KESTRIX", "\u2550", "Press"})
            EXPECT_EQ(menu.line(y).find(caller_text), std::string::npos) << menu.line(y);
    EXPECT_NE(menu.line(24).find("(Home)=Help"), std::string::npos) << menu.line(24);
    EXPECT_NE(s.sent.find("\033[0;1;33m"), std::string::npos) << "@X0E reaches the caller as bright yellow";
    EXPECT_NE(s.sent.find("Now Returning To "), std::string::npos);
    EXPECT_NE(s.sent.find("Test Board"), std::string::npos);
}

TEST(DoorMenu, CommandsAtTheMenu) {
    for (const MenuCase& c : menu_cases) {
        Board board;
        Session s = run_door(board, std::string("\r") + c.keys);
        ASSERT_FALSE(s.result.timed_out) << c.name;
        EXPECT_EQ(s.result.exit_code, 0) << c.name;
        EXPECT_EQ(count_of(s.sent, "KESTRIX MAIN MENU"), c.menus) << c.name;
        EXPECT_EQ(count_of(s.sent, "Command? "), c.prompts) << c.name;
        EXPECT_EQ(count_of(s.sent, "Now Returning To "), 1) << c.name;
        EXPECT_EQ(count_of(s.sent, "Keyboard Time Expired!"), 0) << c.name << ": every key was taken";
    }
}

TEST(DoorMenu, ACallerWhoIsNotTheSysop) {
    Board board;
    PcbSysSpec caller;
    caller.user_number = 2;
    board.pcboard_sys = board_fixture::make_pcboard_sys(caller);
    Session s = run_door(board, "\rF\rN\rq\r", false);
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_EQ(count_of(s.sent, "SYSOP COMMANDS"), 0);
    EXPECT_EQ(count_of(s.sent, "KESTRIX MAIN MENU"), 3) << "F and N redraw the menu";
}

TEST(DoorMenu, AStaleArchiveIsGoneBeforeTheMenu) {
    Board board;
    PcbSysSpec node3;
    node3.node_number = 3;
    board.pcboard_sys = board_fixture::make_pcboard_sys(node3);
    Board::write_file(board.root / "KSX-03.ZIP", std::string("old"));
    Board::write_file(board.root / "KSX-04.ZIP", std::string("another node's"));
    Session s = run_door(board, "\rq\r", false);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(board.root / "KSX-03.ZIP"));
    EXPECT_TRUE(std::filesystem::exists(board.root / "KSX-04.ZIP"));
}

TEST(DoorMenu, TheKeyboardTimeOutEndsTheSessionAtThePrompt) {
    Board board;
    Session s = run_door(board, "\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_EQ(count_of(s.sent, "Keyboard Time Expired!"), 1);
    EXPECT_EQ(count_of(s.sent, "Now Returning To "), 1);
}

TEST(DoorMenu, CallerOutputScrollsAboveTheStatusRows) {
    Board board;
    std::string keys = "\r";
    for (int i = 0; i < 20; ++i) keys += "\r";   // each bare Enter asks again, two lines lower
    Session s = run_door(board, keys + "q\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_EQ(count_of(s.sent, "Command? "), 21);
    EXPECT_EQ(count_of(s.sent, "KESTRIX MAIN MENU"), 1);

    // The screen as the door left it: the menu scrolled away above, the
    // farewell at the bottom of the window, the status rows below it free.
    TerminalScreen screen(s.result.console);
    int farewell = -1;
    for (int y = 0; y < 25; ++y) {
        EXPECT_EQ(screen.line(y).find("\u2554"), std::string::npos) << "the box scrolled away: " << screen.text();
        if (screen.line(y).find("Now Returning To") != std::string::npos) farewell = y;
    }
    EXPECT_GE(farewell, 18) << screen.text();
    EXPECT_LE(farewell, 22) << screen.text();
    for (int row : {23, 24}) {
        for (const char* caller_text : {"Command", " used, ", "Returning", "Press"})
            EXPECT_EQ(screen.line(row).find(caller_text), std::string::npos) << "row " << row + 1 << ": " << screen.text();
    }
}

TEST(DoorMenu, AStaleArchiveThatCantBeDeletedEndsInTheRunTimeErrorPath) {
    Board board;
    // A directory of the archive's name: it is found, and deleting it fails.
    std::filesystem::create_directories(board.root / "KSX-01.ZIP" / "inside");
    Session s = run_door(board, "\rq\r", false);
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 99);
    std::string err = board.door_err();
    EXPECT_NE(err.find("in Kestrix v2.0a"), std::string::npos) << "the door's own name is set before: " << err;
    EXPECT_NE(err.find("Runtime error"), std::string::npos) << err;
    EXPECT_EQ(count_of(s.sent, "KESTRIX MAIN MENU"), 0);
}

}  // namespace
