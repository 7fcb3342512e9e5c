// Tests of the door program: the menu box's geometry and its sysop block,
// the menu loop's commands typed at the local keyboard (bare Enter,
// stacked commands, quitting words, redraws), the title line, the door
// configuration, the node tag and work-file names, the stale archive, and
// the small text helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/door_program.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "tests/fixtures/file_test_dir.h"

namespace {

// The visible text of a menu line: the "@Xbf" colour codes taken out.
std::string visible(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "@X") == 0 && i + 4 <= line.size()) {
            i += 3;
            continue;
        }
        out += line[i];
    }
    return out;
}

TEST(MenuBox, EveryLineIs79ColumnsInADoubleFrame) {
    for (bool sysop : {false, true}) {
        std::vector<std::string> lines = menu_box_lines(sysop);
        ASSERT_EQ(lines.size(), sysop ? 14u : 10u);
        for (const std::string& line : lines) {
            std::string v = visible(line);
            EXPECT_EQ(v.size(), 79u) << v;
            EXPECT_EQ(v[0], ' ');
            EXPECT_EQ(line.compare(0, 5, " @X01"), 0) << "the frame is drawn in @X01";
        }
        EXPECT_EQ(visible(lines.front()), " \xC9" + std::string(76, '\xCD') + "\xBB");
        EXPECT_EQ(visible(lines.back()), " \xC8" + std::string(76, '\xCD') + "\xBC");
        EXPECT_EQ(visible(lines[1]), " \xBA" + std::string(30, ' ') + "KESTRIX MAIN MENU" + std::string(29, ' ') + "\xBA");
        EXPECT_EQ(visible(lines[2]), " \xCC" + std::string(76, '\xCD') + "\xB9");
        EXPECT_EQ(visible(lines[4]), " \xBA     [ D ]  Scan Downloaded Files     [ U ]  Scan Uploaded Files            \xBA");
        EXPECT_EQ(visible(lines[7]), " \xBA     [ ? ]  Redisplay This Menu       [ Q ]  Quit Back To The BBS           \xBA");
        bool has_block = false;
        for (const std::string& line : lines) has_block |= line.find("@X30  SYSOP COMMANDS  @X01") != std::string::npos;
        EXPECT_EQ(has_block, sysop);
    }
    EXPECT_EQ(visible(menu_box_lines(true)[11]),
              " \xBA     [ N ]  Scan By User Name         [ F ]  Scan By File Name              \xBA");
}

TEST(DoorText, PadLeftAndUpperCase) {
    struct { const char* text; int width; char fill; const char* out; } pads[] = {
        {"1", 2, '0', "01"}, {"12", 2, '0', "12"}, {"123", 2, '0', "123"}, {"", 3, '*', "***"}, {"ab", 0, ' ', "ab"}};
    for (auto c : pads) EXPECT_EQ(pad_left(c.text, static_cast<std::uint8_t>(c.width), c.fill).view(), c.out);
    EXPECT_EQ(upper_case_text("quit 1;\x84z").view(), "QUIT 1;\x84Z");
    EXPECT_EQ(door_program_name().view(), "Kestrix v2.0a");
}

class DoorProgram : public ::testing::Test {
protected:
    FileTestDir dir;
    std::filesystem::path old_dir;

    void SetUp() override {
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.root);
        screen_reset();
        keyboard_reset();
        session = DoorSession{};
        reset_pcboard_sys();
        session.start_mode = 'K';
        session.board.keyboard_timeout = 1;
        set_sys_word(pcb_sys::user_number, 1);
        set_sys_text(pcb_sys::graphics, "N");
        clock_use_manual(1992, 6, 5, 12, 0, 0);
        init_local_screen();
        reset_ansi_interpreter();
        set_text_window(session.text_rows);
        dir.put("door.cfg", "B\r\nunused\r\nThe Test Board\r\n\r\n\r\nC:\\PCB\\DOWNLOAD.TXT\r\n");
        session.config_file_name = dir.name("door.cfg");
        assign_text_file(capture_file, dir.name("sent.txt"));
        session.capture_on = text_rewrite(capture_file) == 0;
    }
    void TearDown() override {
        if (session.capture_on) text_close_file(capture_file);
        session.capture_on = false;
        dos_use_backend(nullptr);
        keyboard_reset();
        clock_use_host();
        std::filesystem::current_path(old_dir);
    }
    static void type(std::string_view keys) {
        for (char c : keys) keyboard_push_key(static_cast<std::uint8_t>(c));
    }
    std::string sent() {
        text_close_file(capture_file);
        session.capture_on = false;
        return dir.get("sent.txt");
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

struct MenuCase {
    const char* name;
    const char* keys;   // after the title's Enter
    int menus;
    int prompts;
};

const MenuCase menu_cases[] = {
    {"Q quits", "Q\r", 1, 1},
    {"q quits", "q\r", 1, 1},
    {"QUIT quits", "quit\r", 1, 1},
    {"a bare Enter asks again without the menu", "\r\rQ\r", 1, 3},
    {"U Q runs U, then quits without the menu", "U Q\r", 1, 1},
    {"u;q too", "u;q\r", 1, 1},
    {"G shows the menu again", "G\rQ\r", 2, 2},
    {"? shows the menu again", "?\rQ\r", 2, 2},
    {"DOWN is taken by its first letter", "DOWN\rQ\r", 2, 2},
    {"an unlisted letter shows the menu again", "X\rQ\r", 2, 2},
    {"the report letters lead to the next pass", "A\rC\rD\rU\rQ\r", 5, 5},
    {"the sysop's letters lead to the next pass", "F\rN\rQ\r", 3, 3},
    {"a stacked line ending in NS", "G ;Q NS\r", 1, 1},
};

TEST_F(DoorProgram, MenuCommandsTypedAtTheKeyboard) {
    for (const MenuCase& c : menu_cases) {
        keyboard_reset();
        session.command_line.clear();
        session.logged_off = false;
        assign_text_file(capture_file, dir.name("sent.txt"));
        session.capture_on = text_rewrite(capture_file) == 0;
        type("\r");
        type(c.keys);
        main_menu();
        std::string out = sent();
        EXPECT_EQ(count(out, "KESTRIX MAIN MENU"), c.menus) << c.name;
        EXPECT_EQ(count(out, "Command? "), c.prompts) << c.name;
        EXPECT_EQ(count(out, "SYSOP COMMANDS"), c.menus) << c.name;
        EXPECT_FALSE(session.logged_off) << c.name;
        EXPECT_FALSE(keyboard_key_pressed()) << c.name << ": every key was used";
    }
}

TEST_F(DoorProgram, ACallerWhoIsNotTheSysopSeesNoSysopBlockAndFAndNRedraw) {
    set_sys_word(pcb_sys::user_number, 2);
    type("\rF\rN\rQ\r");
    main_menu();
    std::string out = sent();
    EXPECT_EQ(count(out, "KESTRIX MAIN MENU"), 3);
    EXPECT_EQ(count(out, "SYSOP COMMANDS"), 0);
    EXPECT_EQ(count(out, "Scan By User Name"), 0);
}

TEST_F(DoorProgram, ThePromptCarriesTheTimePrefix) {
    type("\rQ\r");
    main_menu();
    std::string out = sent();
    std::size_t p = out.find("Command? ");
    ASSERT_NE(p, std::string::npos);
    EXPECT_NE(out.rfind(" used, ", p), std::string::npos) << out.substr(0, p);
}

TEST_F(DoorProgram, TitleLineAndPauseBeforeTheFirstMenu) {
    type("\r");
    show_title();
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
    EXPECT_TRUE(session.logged_off);
    EXPECT_EQ(count(sent(), "KESTRIX MAIN MENU"), 1);
}

TEST_F(DoorProgram, InformationScreen) {
    type("\rI\r\rQ\r");
    main_menu();
    std::string out = sent();
    EXPECT_NE(out.find("Kestrix Version 2.0a\r\n"), std::string::npos);
    EXPECT_EQ(count(out, "KESTRIX MAIN MENU"), 2);
    EXPECT_EQ(count(out, "Press (Enter) to continue:"), 2);
}

TEST_F(DoorProgram, ClearingSendsTheClearOnlyToAnAnsiCaller) {
    set_sys_text(pcb_sys::graphics, "Y");
    clear_door_screen();
    set_sys_text(pcb_sys::graphics, "N");
    display_raw("x");
    clear_door_screen();
    EXPECT_EQ(sent(), "\033[2Jx");
    EXPECT_EQ(screen_row_text(1), "");
}

TEST_F(DoorProgram, DoorConfigurationLinesThreeAndSix) {
    dir.put("door.cfg", "B\r\n\r\n" + std::string(40, 'N') + "\r\n4\r\n5\r\nC:\\PCB\\DOWNLOAD.TXT\r\nmore\r\n");
    read_door_config();
    EXPECT_EQ(bbs_name.view(), std::string(30, 'N'));
    EXPECT_EQ(transfer_log_path.view(), "C:\\PCB\\DOWNLOAD.TXT");
}

TEST_F(DoorProgram, AConfigurationThatWontOpenEndsInTheRunTimeErrorPath) {
    session.config_file_name = "NONE";
    EXPECT_EXIT(
        {
            keyboard_push_key('\r');   // ends the fatal pause at once
            read_door_config();
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_NE(dir.get("$door.err").find("Runtime error: 2 PC="), std::string::npos) << dir.get("$door.err");
}

TEST_F(DoorProgram, WorkFilesAreNamedByTheNode) {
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
    dir.put("KSX-04.ZIP", "other node");
    remove_stale_archive();
    EXPECT_FALSE(dir.has("KSX-03.ZIP"));
    EXPECT_TRUE(dir.has("KSX-04.ZIP"));
    remove_stale_archive();   // nothing there: nothing happens
}

int refuse_remove(const char*) { return -EACCES; }

TEST_F(DoorProgram, AStaleArchiveThatStaysEndsInTheRunTimeErrorPath) {
    set_sys_byte(pcb_sys::node_number, 3);
    dir.put("KSX-03.ZIP", "old");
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
