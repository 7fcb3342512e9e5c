// A caller at a plain UTF-8 terminal: tmux, in the C.UTF-8 locale, is the
// caller's terminal, and its pane's pty is the door's line (COMDEV the
// pty's path, COMUTF8=1), the local console headless. What the pane shows:
// the menu box in its double-line characters, every row 79 columns wide,
// cell for cell what the menu's code page 437 text names. What the caller
// types: "é" at the sysop's file-name search arrives as the code page's
// byte 130, since the search finds the transfer log's row whose file name
// holds that byte (and only that row), a Backspace takes the whole "é"
// back, and the row's columns line up in characters (skipped where tmux is
// missing). And over a socket: bytes that are no sound UTF-8 (cut off, also
// by the line going quiet, overlong, a surrogate, a stray continuation)
// reach the prompt as "?" keys, one for each, and the prompt goes on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "platform/cp437.h"
#include "tests/harness/remote_fixture.h"
#include "tests/harness/tmux_pane.h"

namespace {

using board_fixture::Board;
using board_fixture::PcbSysSpec;

// The pane's rows.
std::vector<std::string> rows_of(const std::string& capture) {
    std::vector<std::string> rows;
    std::istringstream in(capture);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

// Characters (not bytes) in UTF-8 text.
int characters(const std::string& text) {
    int n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The character column at which what stands in row, -1 when it does not.
int column_of(const std::string& row, const std::string& what) {
    const std::size_t at = row.find(what);
    return at == std::string::npos ? -1 : characters(row.substr(0, at));
}

// What a menu line shows: its code page 437 characters in UTF-8, without
// its colour codes and trailing blanks.
std::string shown_line(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "@X") == 0) {
            i += 3;
            continue;
        }
        char utf8[4] = {};
        out.append(utf8, cp437_to_utf8(static_cast<std::uint8_t>(line[i]), utf8));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A remote call from the sysop (user 1, so that the file-name search is
// his) on COM1, with typed input unfiltered so that accented letters reach
// the line editor, and a transfer log with a file name that holds "é".
void make_board(Board& board) {
    board.dat_lines[52] = "COM1";
    board.dat_lines[71] = "-1";
    board.door_config[0] = "INTERRUPT";
    PcbSysSpec spec;
    spec.user_number = 1;
    spec.first_name = "SYSOP";
    spec.full_name = "SYSOP";
    spec.connect_speed = "9600";
    board.pcboard_sys = board_fixture::make_pcboard_sys(spec);
    board.download_txt = {
        "(D) JOHN DOE,06-03-1992,18:38,CAF\x82.ZIP,Z,0,1650",
        "(D) MARY SMITH,06-04-1992,10:00,CAFE.ZIP,Z,0,1000",
        "(U) JOHN DOE,06-04-1992,11:00,CAF?.ZIP,Z,0,1000",
    };
    board.write_all();
}

class Utf8Caller : public ::testing::Test {
protected:
    Board board;
    harness::TmuxPane terminal{"utf8", "pane", true};

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        make_board(board);
        const std::string root = board.root.string();
        const std::string script = "cd '" + root + "' || exit 1\n" +
                                   "env -u LOCALCON -u PRODEBUG LANG=C.UTF-8 COMDEV=\"$(tty)\" COMUTF8=1 LOCALCON=none "
                                   "DOSDRIVE_C='" + root + "' DOSCLOCK='1992-06-05 21:30:00' '" + KESTRIX_BINARY +
                                   "' 'C:\\PCB\\KESTRIX.CFG' 'C:\\PCB' </dev/null >/dev/null 2>'" + root +
                                   ".err'\necho EXIT=$?\n";
        ASSERT_TRUE(terminal.start_script(root + ".sh", script));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove(board.root.string() + ".sh", ec);
        std::filesystem::remove(board.root.string() + ".err", ec);
    }
};

TEST_F(Utf8Caller, TheBoxLinesUpAndAnAccentedLetterIsOneCodePageKey) {
    ASSERT_TRUE(terminal.shows("Press (Enter) to continue:")) << terminal.capture();
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Command?")) << terminal.capture();

    // The box, the sysop's block included, row for row.
    const std::vector<std::string> rows = rows_of(terminal.capture());
    const std::vector<std::string> box = menu_box_lines(true);
    int top = -1;
    for (int y = 0; y < static_cast<int>(rows.size()) && top < 0; ++y)
        if (rows[y].find("\u2554") != std::string::npos) top = y;
    ASSERT_GE(top, 0) << terminal.capture();
    ASSERT_LE(top + box.size(), rows.size()) << terminal.capture();
    for (std::size_t i = 0; i < box.size(); ++i) {
        EXPECT_EQ(rows[top + i], shown_line(box[i])) << "menu line " << i + 1;
        EXPECT_EQ(characters(rows[top + i]), 79) << "menu line " << i + 1 << ": " << rows[top + i];
    }
    EXPECT_EQ(rows[top].substr(0, 7), " \u2554\u2550");
    EXPECT_EQ(column_of(rows[top], "\u2557"), 78);

    // "é" typed, rubbed out and typed again at the file-name search.
    terminal.keys("F Enter");
    ASSERT_TRUE(terminal.shows("Enter The Filename To Scan For:")) << terminal.capture();
    terminal.keys("caf\u00e9", true);
    terminal.keys("BSpace");
    terminal.keys("\u00e9.zip", true);
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Total Files Scanned")) << terminal.capture();
    const std::string shown = terminal.capture();
    EXPECT_NE(shown.find("By Filename (CAF\u00e9.ZIP)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Total Files Scanned: 1"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("MARY SMITH"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("CAF?.ZIP"), std::string::npos) << shown;
    int found = 0;
    for (const std::string& row : rows_of(shown)) {
        if (row.find("CAF\u00e9.ZIP") == std::string::npos || row.find("JOHN DOE") == std::string::npos) continue;
        ++found;
        EXPECT_EQ(column_of(row, "CAF\u00e9.ZIP"), 7) << row;
        EXPECT_EQ(column_of(row, "JOHN DOE"), 21) << "the columns after the name count characters: " << row;
    }
    EXPECT_EQ(found, 1) << shown;

    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Command?")) << terminal.capture();
    terminal.keys("Q Enter");
    ASSERT_TRUE(terminal.shows("EXIT=")) << terminal.capture();
    EXPECT_NE(terminal.capture().find("EXIT=0"), std::string::npos) << terminal.capture();
}

TEST(Utf8CallerLine, UnsoundSequencesAreQuestionMarkKeysAndNeverAStall) {
    Board board;
    make_board(board);
    remote_fixture::RemoteDoor door(board, remote_fixture::LINE_SOCKET, {{"COMUTF8", "1"}});
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("F\r");
    ASSERT_TRUE(door.wait_for("Enter The Filename To Scan For: ")) << door.seen;
    door.type("\xc3");   // and nothing more for a while: its "?" is echoed
    ASSERT_TRUE(door.wait_for("?")) << door.seen;
    door.type("\xc0\xaf\xed\xa0\x80\x80" "A\xe2\x95\r");
    ASSERT_TRUE(door.wait_for("(????A?)")) << door.seen;
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\rQ\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_NE(door.seen.find("\u2554\u2550\u2550"), std::string::npos) << "the box in UTF-8 on this line too";
}

}  // namespace
