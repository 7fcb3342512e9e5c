// Tests of the door program: the menu box line by line and its sysop
// block, the command letters' actions, the menu loop's commands typed at
// the local keyboard (bare Enter, stacked commands, quitting words,
// redraws), the colours of menu and title on the local screen, the door
// configuration, the node tag and work-file names, the stale archive, and
// the small text helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "board/pcboard_sys.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "platform/clock.h"
#include "platform/dos_file_backend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "tests/app/menu_cases.h"
#include "tests/fixtures/input_in_scratch_dir.h"

namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// The box is drawn with the line characters of code page 437, one byte to a screen column, so byte
// counts stand for columns here.
std::string bars(int n) { return std::string(static_cast<std::size_t>(n), '\xCD'); }

// The menu box line by line, colour codes included.
std::vector<std::string> expected_box(bool sysop) {
    // A row is one blank, the left edge, 76 inner columns and the right edge, 79 columns in all; a
    // colour code takes four bytes but no column. The pieces of a changed row must again add up to
    // 76: the D and U row is 5+5+2+21+5+5+2+19+12.
    const std::string left = " @X01\xBA", right = "@X01\xBA", empty = left + blanks(76) + right;
    std::vector<std::string> box = {
        " @X01\xC9" + bars(76) + "\xBB",
        left + blanks(30) + "@X0EKESTRIX MAIN MENU" + blanks(29) + right,
        " @X01\xCC" + bars(76) + "\xB9",
        empty,
        left + blanks(5) + "@X0E[ D ]" + blanks(2) + "@X0FScan Downloaded Files" + blanks(5) + "@X0E[ U ]" +
            blanks(2) + "@X0FScan Uploaded Files" + blanks(12) + right,
        left + blanks(5) + "@X0E[ A ]" + blanks(2) + "@X0FScan Downloads/Uploads" + blanks(4) + "@X0E[ C ]" +
            blanks(2) + "@X0FCreate UDFILES.ZIP" + blanks(13) + right,
        left + blanks(5) + "@X0E[ G ]" + blanks(2) + "@X0FGoodbye, Logoff" + blanks(11) + "@X0E[ I ]" +
            blanks(2) + "@X0FInformation On KESTRIX" + blanks(9) + right,
        left + blanks(5) + "@X0E[ ? ]" + blanks(2) + "@X0FRedisplay This Menu" + blanks(7) + "@X0E[ Q ]" +
            blanks(2) + "@X0FQuit Back To The BBS" + blanks(11) + right,
        empty,
    };
    // The sysop block is four more rows, so the box grows from 10 to 14. Its heading breaks the
    // bar as 30+18+28 = 76 columns, and "@X01" after the heading returns the rest of the bar to
    // the frame's colour.
    if (sysop) {
        box.push_back(" @X01\xCC" + bars(30) + "@X30  SYSOP COMMANDS  " + "@X01" + bars(28) + "\xB9");
        box.push_back(empty);
        box.push_back(left + blanks(5) + "@X0E[ N ]" + blanks(2) + "@X0FScan By User Name" + blanks(9) +
                      "@X0E[ F ]" + blanks(2) + "@X0FScan By File Name" + blanks(14) + right);
        box.push_back(empty);
    }
    // This row holds the box's only \xBC, which lets a test find the end of the menu in the sent
    // output.
    box.push_back(" @X01\xC8" + bars(76) + "\xBC");
    return box;
}

// The cells a line with "@Xbf" colour codes shows from column 1: each
// character in the colour of the code before it (start: the attribute
// before the line).
std::vector<ScreenCell> cells_of(const std::string& line, std::uint8_t start) {
    std::vector<ScreenCell> cells;
    std::uint8_t attr = start;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // compare() looks at no more than what is left of the line, so a lone "@" at its end is
        // kept as an ordinary character.
        if (line.compare(i, 2, "@X") == 0) {
            // The two digits are hexadecimal: "@X0E" gives 14, "@X30" gives 48. Other characters
            // there make stoi throw, which fails the test.
            attr = static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            // Skips three characters and the loop's own step the fourth, so that no part of "@X0E"
            // becomes a cell.
            i += 3;
            continue;
        }
        // The cast keeps line characters such as \xBA at 186 where char is signed.
        cells.push_back(ScreenCell{static_cast<std::uint8_t>(line[i]), attr});
    }
    return cells;
}

TEST(MenuBox, LineByLineAsDrawn) {
    for (bool sysop : {false, true}) {
        std::vector<std::string> lines = menu_box_lines(sysop), want = expected_box(sysop);
        // The row counts must agree before the loop indexes both lists, hence ASSERT and not
        // EXPECT.
        ASSERT_EQ(lines.size(), want.size()) << sysop;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(lines[i], want[i]) << "line " << i + 1 << (sysop ? " (sysop)" : "");
            EXPECT_EQ(cells_of(lines[i], 0).size(), 79u) << "line " << i + 1 << " is 79 columns";
        }
    }
}

// MENU_NEXT_PASS stands for whatever starts no command: G and "?" give it just as an unknown
// letter or an empty word does, and so do F and N when the caller is not the sysop.
TEST(MenuAction, OnlyTheFirstLetterCountsAndFAndNAreTheSysops) {
    struct { const char* word; bool sysop; MenuAction action; } cases[] = {
        {"Q", false, MENU_QUIT},
        {"QUIT", false, MENU_QUIT},
        {"I", false, MENU_INFORMATION},
        {"D", false, MENU_SCAN_DOWNLOADS},
        {"DOWN", false, MENU_SCAN_DOWNLOADS},
        {"U", false, MENU_SCAN_UPLOADS},
        {"A", true, MENU_SCAN_BOTH},
        {"C", false, MENU_LISTING_DOWNLOAD},
        {"N", true, MENU_SEARCH_BY_USER},
        {"F", true, MENU_SEARCH_BY_FILE},
        {"NAME", true, MENU_SEARCH_BY_USER},
        {"N", false, MENU_NEXT_PASS},
        {"F", false, MENU_NEXT_PASS},
        {"G", true, MENU_NEXT_PASS},
        {"?", true, MENU_NEXT_PASS},
        {"X", false, MENU_NEXT_PASS},
        {"", true, MENU_NEXT_PASS},
        {"\xE3", true, MENU_NEXT_PASS},   // what the editor gives when the session ended
    };
    for (auto c : cases) EXPECT_EQ(menu_action(c.word, c.sysop), c.action) << c.word << " sysop " << c.sysop;
}

TEST(DoorText, PadLeftAndUpperCase) {
    // The width is a minimum and nothing is cut: "123" padded to 2 stays "123", and width 0 leaves
    // "ab" alone.
    struct { const char* text; int width; char fill; const char* out; } pads[] = {
        {"1", 2, '0', "01"}, {"12", 2, '0', "12"}, {"123", 2, '0', "123"}, {"", 3, '*', "***"}, {"ab", 0, ' ', "ab"}};
    for (auto c : pads) EXPECT_EQ(pad_left(c.text, static_cast<std::uint8_t>(c.width), c.fill).view(), c.out);
    // Only a to z change; the byte \x84, beyond ASCII, passes through as it is.
    EXPECT_EQ(upper_case_text("quit 1;\x84z").view(), "QUIT 1;\x84Z");
    EXPECT_EQ(door_program_name().view(), "Kestrix v2.0a");
}

// The door on the input fixture's LOCAL session, in a directory of its
// own with a door configuration, the caller the sysop without ANSI.
class DoorProgram : public InputTestInScratchDir {
protected:
    void SetUp() override {
        // The base fixture goes first, because the lines below change the session and the
        // directory it provides.
        InputTestInScratchDir::SetUp();
        set_sys_word(pcb_sys::user_number, 1);
        set_sys_text(pcb_sys::graphics, "N");
        // Of these six lines the tests rely on the third, the board's name, and the sixth, the
        // path of the transfer log.
        dir.put("door.cfg", "B\r\nunused\r\nThe Test Board\r\n\r\n\r\n" + dir.name("DOWNLOAD.TXT") + "\r\n");
        dir.put("DOWNLOAD.TXT", "(D) SYSOP,06-02-1992,22:40,DSZ0920.ZIP,Y,0,1650\r\n");
        session.start.config_file_name = dir.name("door.cfg");
    }
    void TearDown() override {
        dos_use_backend(nullptr);
        InputTestInScratchDir::TearDown();
    }
};

TEST_F(DoorProgram, MenuCommandsTypedAtTheKeyboard) {
    for (const MenuCase& c : menu_cases) {
        // All cases share one session, so keys, stacked commands and the logged-off mark left by
        // one case must be removed before the next.
        keyboard_reset();
        session.input.command_line.clear();
        session.end.logged_off = false;
        // Called for its side effect: it drops the output so far, so that the counts below cover
        // this case alone.
        sent();
        // Answers the pause after the title, which comes before the first menu; the case's own
        // keys start at the first prompt.
        type("\r");
        type(c.keys);
        main_menu();
        std::string out = sent();
        EXPECT_EQ(count_of(out, "KESTRIX MAIN MENU"), c.menus) << c.name;
        EXPECT_EQ(count_of(out, "Command? "), c.prompts) << c.name;
        // The caller is the sysop here, so each menu drawn must bring its sysop block.
        EXPECT_EQ(count_of(out, "SYSOP COMMANDS"), c.menus) << c.name;
        EXPECT_FALSE(session.end.logged_off) << c.name;
        EXPECT_FALSE(keyboard_key_pressed()) << c.name << ": every key was used";
    }
}

TEST_F(DoorProgram, ABareEnterRepeatsOnlyTheTimePrefixAndThePrompt) {
    // The first Enter ends the title's pause, the next two are bare Enters at the prompt and Q
    // leaves. That makes three prompts after a single box.
    type("\r\r\rQ\r");
    main_menu();
    std::string out = sent();
    std::size_t box_end = out.find("\xBC");   // the box's bottom right corner
    // Without a match substr would get npos and throw, so the test stops here instead.
    ASSERT_NE(box_end, std::string::npos);
    std::string after = out.substr(box_end);
    EXPECT_EQ(count_of(after, "KESTRIX MAIN MENU"), 0);
    EXPECT_EQ(count_of(after, "Command? "), 3);
    EXPECT_EQ(count_of(after, " used, "), 3) << "each prompt carries the time prefix";
}

TEST_F(DoorProgram, TheLocalScreenShowsTheMenuInTheCallersColours) {
    session.caller.ansi_graphics = true;
    type("\rQ\r");
    main_menu();
    std::vector<std::string> box = menu_box_lines(true);
    // A clear, an empty line, then the box from row 2.
    for (std::size_t i = 0; i < box.size(); ++i) {
        std::vector<ScreenCell> want = cells_of(box[i], 0);
        int row = static_cast<int>(i) + 2;
        // Starts at the second cell. The first is the blank before the row's first colour code, so
        // its colour is whatever was set earlier, and the 0 given to cells_of is no statement
        // about it. Cell 1 is compared with screen column 2.
        for (std::size_t col = 1; col < want.size(); ++col)
            ASSERT_EQ(screen_cell(static_cast<int>(col) + 1, row), want[col]) << "row " << row << " column " << col + 1;
    }
}

TEST_F(DoorProgram, TheTitleStandsOnRed) {
    session.caller.ansi_graphics = true;
    type("\r");
    show_title();
    // The colour is set after the line's first blank, which is why the loop below starts at column
    // 2. Black on red, 30 and 41 in the ANSI sequence, is attribute 0x40 on the local screen.
    EXPECT_NE(sent().find("\033[0;30;41m Kestrix Version 2.0a"), std::string::npos);
    for (int col = 2; col <= 79; ++col) EXPECT_EQ(screen_cell(col, 1).attr, 0x40) << "column " << col;
    EXPECT_NE(screen_cell(80, 1).attr, 0x40) << "the line is 79 columns";
}

TEST_F(DoorProgram, ACallerWhoIsNotTheSysopSeesNoSysopBlockAndFAndNRedraw) {
    set_sys_word(pcb_sys::user_number, 2);
    session.caller.user_record_number = 1;   // the second record
    // One Enter for the title's pause, then F and N, which each redraw the menu, then Q: three
    // menus in all.
    type("\rF\rN\rQ\r");
    main_menu();
    std::string out = sent();
    EXPECT_EQ(count_of(out, "KESTRIX MAIN MENU"), 3);
    EXPECT_EQ(count_of(out, "SYSOP COMMANDS"), 0);
    EXPECT_EQ(count_of(out, "Scan By User Name"), 0);
}

TEST_F(DoorProgram, ThePromptCarriesTheTimePrefix) {
    type("\rQ\r");
    main_menu();
    std::string out = sent();
    std::size_t p = out.find("Command? ");
    ASSERT_NE(p, std::string::npos);
    // rfind searches backwards from the prompt, so a " used, " that came only after it would not
    // count.
    EXPECT_NE(out.rfind(" used, ", p), std::string::npos) << out.substr(0, p);
}

TEST_F(DoorProgram, TitleLineAndPauseBeforeTheFirstMenu) {
    type("\r");
    show_title();
    // The parts add up to 2+20+18+17+22 = 79 columns.
    std::string title = " " " " + std::string("Kestrix Version 2.0a") + std::string(18, ' ') + "Compiled 06/09/92" +
                        std::string(22, ' ');
    EXPECT_EQ(title.size(), 79u);
    // The screen's row text leaves out trailing blanks.
    EXPECT_EQ(screen_row_text(1), title.substr(0, title.find_last_not_of(' ') + 1));
    EXPECT_NE(sent().find("Press (Enter) to continue:"), std::string::npos);
}

TEST_F(DoorProgram, TheSessionEndingAtThePromptEndsTheLoop) {
    type("\r");   // the title's pause; then nothing: the keyboard time-out ends the session
    main_menu();
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(count_of(sent(), "KESTRIX MAIN MENU"), 1);
}

TEST_F(DoorProgram, InformationScreen) {
    // The Enter after I's own ends the information screen's pause. With the title's that makes two
    // pauses, and the return from the screen draws the second menu.
    type("\rI\r\rQ\r");
    main_menu();
    std::string out = sent();
    // The line end directly after the version tells this line from the title, where blanks follow.
    EXPECT_NE(out.find("Kestrix Version 2.0a\r\n"), std::string::npos);
    EXPECT_EQ(count_of(out, "KESTRIX MAIN MENU"), 2);
    EXPECT_EQ(count_of(out, "Press (Enter) to continue:"), 2);
}

TEST_F(DoorProgram, ClearingSendsTheClearOnlyToAnAnsiCaller) {
    set_sys_text(pcb_sys::graphics, "Y");
    clear_door_screen();
    set_sys_text(pcb_sys::graphics, "N");
    // Leaves a character on the local screen, so that the empty row below proves that the second
    // clear worked there although the caller was sent nothing for it.
    display_raw("x");
    clear_door_screen();
    EXPECT_EQ(sent(), "\033[2Jx");
    EXPECT_EQ(screen_row_text(1), "");
}

TEST_F(DoorProgram, DoorConfigurationLinesThreeAndSix) {
    dir.put("door.cfg", "B\r\n\r\n" + std::string(40, 'N') + "\r\n4\r\n5\r\nC:\\PCB\\DOWNLOAD.TXT\r\nmore\r\n");
    read_door_config();
    // The 40 letters on the third line come back as 30: a longer board name is cut, not refused.
    EXPECT_EQ(bbs_name.view(), std::string(30, 'N'));
    EXPECT_EQ(transfer_log_path.view(), "C:\\PCB\\DOWNLOAD.TXT");
}

TEST_F(DoorProgram, AConfigurationThatWontOpenEndsInTheRunTimeErrorPath) {
    session.start.config_file_name = "NONE";
    // EXPECT_EXIT runs the block in a child process. The key must therefore be pushed inside it,
    // and the parent learns of the error through the exit code and the file $door.err.
    EXPECT_EXIT(
        {
            keyboard_push_key('\r');   // ends the fatal pause at once
            read_door_config();
        },
        ::testing::ExitedWithCode(99), "");
    // 2 is the DOS error code for a file not found.
    EXPECT_NE(dir.get("$door.err").find("Runtime error: 2 PC="), std::string::npos) << dir.get("$door.err");
}

TEST_F(DoorProgram, WorkFilesAreNamedByTheNode) {
    // The node is padded to two digits but never cut, so 123 keeps all three. The byte counts as a
    // number, not as a character: a blank, 32, gives "KSX-32".
    struct { int node; const char* name; } cases[] = {{1, "KSX-01.ZIP"}, {12, "KSX-12.ZIP"}, {123, "KSX-123.ZIP"},
                                                     {' ', "KSX-32.ZIP"}};
    for (auto c : cases) {
        set_sys_byte(pcb_sys::node_number, static_cast<std::uint8_t>(c.node));
        EXPECT_EQ(work_file_name(".ZIP").view(), c.name);
    }
    set_sys_byte(pcb_sys::node_number, 3);
    EXPECT_EQ(work_file_name(".LST").view(), "KSX-03.LST");
}

TEST_F(DoorProgram, AStaleArchiveIsRemoved) {
    set_sys_byte(pcb_sys::node_number, 3);
    dir.put("KSX-03.ZIP", "old");
    // Another node's archive must survive, as that node may be using it.
    dir.put("KSX-04.ZIP", "other node");
    remove_stale_archive();
    EXPECT_FALSE(dir.has("KSX-03.ZIP"));
    EXPECT_TRUE(dir.has("KSX-04.ZIP"));
    remove_stale_archive();   // nothing there: nothing happens
}

// Stands in for the backend's remove and reports failure as a negative errno value; the door turns
// EACCES into DOS error 5, access denied.
int refuse_remove(const char*) { return -EACCES; }

TEST_F(DoorProgram, AStaleArchiveThatStaysEndsInTheRunTimeErrorPath) {
    set_sys_byte(pcb_sys::node_number, 3);
    dir.put("KSX-03.ZIP", "old");
    // Only remove is replaced, in a copy of the real backend, so the error file can still be
    // written. The exchange happens in the child process and leaves the parent's backend as it
    // was.
    EXPECT_EXIT(
        {
            static DosFileBackend stubborn = dos_real_backend;
            stubborn.remove = refuse_remove;
            dos_use_backend(&stubborn);
            keyboard_push_key('\r');   // ends the fatal pause at once
            remove_stale_archive();
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_TRUE(dir.has("KSX-03.ZIP"));
    EXPECT_NE(dir.get("$door.err").find("Runtime error: 5 PC="), std::string::npos) << dir.get("$door.err");
}

}  // namespace
