// The sysop's key table on a LOCAL session of the input fixture: each key's
// effect on the flags of PCBOARD.SYS, the sysop-next byte, the output
// switches, the time, the typeahead and the status page; lock-out and
// disconnect; the input file; the memory line; and the DOS shell with a
// shell that runs, one that can't be started, and the current directory
// put back.
#include "sysop/function_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "board/user_record.h"
#include "console/key_wait.h"
#include "console/output.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/saved_strings.h"
#include "sysop/status_line.h"
#include "tests/console/input_fixture.h"

namespace {

// The logon minute is 12 * 60 = 720, the same as the clock, and all credits are zero. No time is
// used or added, so the minutes left equal the minutes allowed.
class FunctionKeys : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        session.start.program_name = "KESTRIX";
        set_sys_word(pcb_sys::logon_minute, 12 * 60);  // the fixture's clock stands at 12:00
        for (RecordField f : {pcb_sys::time_credit, pcb_sys::conference_add_time, pcb_sys::chat_credit_minutes})
            set_sys_word(f, 0);
    }
    // time_left is called for its effect, its result being dropped: the minutes left are worked
    // out anew before the key under test changes them.
    void set_minutes(int allowed) {
        set_sys_word(pcb_sys::time_allowed, static_cast<std::uint16_t>(allowed));
        time_left();
    }
    // The 25 rows of 80 run together without a break, so a text that goes on from one row to the
    // next is still found.
    static std::string screen_text() {
        std::string s;
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) s += static_cast<char>(screen_cell(c, r).ch);
        return s;
    }
};

// Gives the field's bytes at full width and does not interpret them, so the tests see the exact "
// 0" or "-1" that is stored.
std::string raw_flag(RecordField f) {
    return std::string(reinterpret_cast<const char*>(session.pcb_sys.bytes + f.offset), f.width);
}

// One key press: the field's bytes before it, the scan code, and the bytes that must stand there
// afterwards.
struct FlagCase {
    const char* name;
    std::uint8_t scan;
    RecordField field;
    const char* before;
    const char* after;
};

// For the switches only "-1" counts as on; anything else, such as "xy", is taken as off and
// becomes "-1". The two sysop-next keys share one byte: a key clears its own letter and otherwise
// writes it over whatever is there, so Alt-X turns N into X.
const FlagCase flag_cases[] = {
    {"F3 on", 0x3D, pcb_sys::printer_on, "-1", " 0"},
    {"F3 off", 0x3D, pcb_sys::printer_on, " 0", "-1"},
    {"F3 on anything else", 0x3D, pcb_sys::printer_on, "xy", "-1"},
    {"F4 on", 0x3E, pcb_sys::page_bell, "-1", " 0"},
    {"F4 off", 0x3E, pcb_sys::page_bell, " 0", "-1"},
    {"F7 on", 0x41, pcb_sys::caller_alarm, "-1", " 0"},
    {"F7 off", 0x41, pcb_sys::caller_alarm, " 0", "-1"},
    {"F9 on", 0x43, pcb_sys::display_on, "-1", " 0"},
    {"F9 off", 0x43, pcb_sys::display_on, " 0", "-1"},
    {"Alt-N on a blank", 0x31, pcb_sys::sysop_next, " ", "N"},
    {"Alt-N on N", 0x31, pcb_sys::sysop_next, "N", " "},
    {"Alt-N on X", 0x31, pcb_sys::sysop_next, "X", "N"},
    {"Alt-X on N", 0x2D, pcb_sys::sysop_next, "N", "X"},
    {"Alt-X on X", 0x2D, pcb_sys::sysop_next, "X", " "},
};

// Every row writes its field first, so the rows do not depend on each other although they share
// one session.
TEST_F(FunctionKeys, FlagKeysToggle) {
    for (const FlagCase& c : flag_cases) {
        set_sys_text(c.field, c.before);
        sysop_key(c.scan);
        EXPECT_EQ(raw_flag(c.field), c.after) << c.name;
        EXPECT_EQ(session.status.last_status_page, STATUS_PAGE_NORMAL) << c.name;
    }
}

// The byte goes from blank to N, back to blank, then to X.
TEST_F(FunctionKeys, AltNAltNAltXLeavesX) {
    set_sys_text(pcb_sys::sysop_next, " ");
    for (std::uint8_t scan : {0x31, 0x31, 0x2D}) sysop_key(scan);
    EXPECT_EQ(raw_flag(pcb_sys::sysop_next), "X");
}

// The rows do depend on their order: each key without a page of its own must bring page 0 back,
// and 0x47 comes a second time so that 0x1E has a page to leave.
TEST_F(FunctionKeys, PagesOfTheStatusLine) {
    const struct {
        std::uint8_t scan;
        std::uint8_t page;
    } cases[] = {{0x47, 1}, {0x49, 2}, {0x51, 3}, {0x3B, 0}, {0x40, 0}, {0x5E, 0}, {0x47, 1}, {0x1E, 0}, {0xFF, 0}};
    for (const auto& c : cases) {
        sysop_key(c.scan);
        EXPECT_EQ(session.status.last_status_page, c.page) << "scan " << int{c.scan};
    }
    EXPECT_EQ(sent(), "") << "F1, F6, Ctrl-F1 and the page keys show the caller nothing";
}

// Down takes 5 minutes while at least 5 are left and 1 below that, so 5 becomes 0 but 4 becomes 3.
TEST_F(FunctionKeys, TimeKeys) {
    const struct {
        const char* name;
        std::uint8_t scan;
        int allowed;
        int left_after;
    } cases[] = {
        {"Up gives 5 minutes", 0x48, 10, 15},
        {"Down with 10 left takes 5", 0x50, 10, 5},
        {"Down with 5 left takes 5", 0x50, 5, 0},
        {"Down with 4 left takes 1", 0x50, 4, 3},
        {"Down with 3 left takes 1", 0x50, 3, 2},
    };
    for (const auto& c : cases) {
        // Cleared for each row so that no credit from the row before counts in this one's minutes.
        set_sys_word(pcb_sys::chat_credit_minutes, 0);
        set_minutes(c.allowed);
        sysop_key(c.scan);
        EXPECT_EQ(time_left(), c.left_after) << c.name;
    }
}

// The macro's index is the scan code less 0x54: 0x56 gives 2, 0x5D gives 9 and 0x54 gives 0. A CR
// is added after the macro, and the whole is then cut to 128 characters, so a macro of 200 loses
// its CR.
TEST_F(FunctionKeys, ShiftFunctionKeysTypeTheirMacro) {
    savestr(session.board.function_key_macros[2], "F;ZIP");
    savestr(session.board.function_key_macros[9], std::string(200, 'm'));
    session.output.typeahead = "typed";
    sysop_key(0x56);
    EXPECT_EQ(session.output.typeahead.view(), "F;ZIP\r") << "Shift-F3 replaces what was typed ahead";
    EXPECT_EQ(wait_for_key(), 'F');

    sysop_key(0x5D);
    EXPECT_EQ(session.output.typeahead.view(), std::string(128, 'm')) << "macro and CR cut to 128";
    sysop_key(0x54);
    EXPECT_EQ(session.output.typeahead.view(), "\r") << "an empty macro is an Enter";
    // The macros belong to the session and would outlast the test. The loop also passes over those
    // this test never set.
    for (auto& m : session.board.function_key_macros) free_saved(m);
}

// The key does not work the same both ways: turning the echo on clears the caller's graphics in
// the session and in PCBOARD.SYS, and turning it off does not bring them back.
TEST_F(FunctionKeys, AltPTurnsThePrinterEchoOnWithPlainText) {
    session.caller.ansi_graphics = true;
    set_sys_text(pcb_sys::graphics, "Y");
    sysop_key(0x19);
    EXPECT_TRUE(session.output.printer_on);
    EXPECT_FALSE(session.caller.ansi_graphics);
    EXPECT_EQ(raw_flag(pcb_sys::graphics), "N");
    sysop_key(0x19);
    EXPECT_FALSE(session.output.printer_on);
    EXPECT_FALSE(session.caller.ansi_graphics) << "turning it off leaves the caller on plain text";
}

// The security level starts at 20 and not at 0, so that the locked-out 0 can be told from no
// change. The same key is pressed twice, with only local_login different.
TEST_F(FunctionKeys, LockOutOnlyForARemoteCaller) {
    set_user_byte(user::security, 20);
    sysop_key(0x3C);
    EXPECT_EQ(user_byte(user::security), 20) << "LOCAL: nothing";
    EXPECT_FALSE(session.end.logged_off);
    EXPECT_EQ(sent(), "");

    session.caller.local_login = false;
    sysop_key(0x3C);
    EXPECT_EQ(user_byte(user::security), 0);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_NE(sent().find("Automatic Lock-Out completed!"), std::string::npos);
}

TEST_F(FunctionKeys, DisconnectEndsTheSessionWithoutShowingTheLogLine) {
    sysop_key(0x42);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(sent().find("Automatic Disconnect Completed!"), std::string::npos);
}

TEST_F(FunctionKeys, SysopKeysResetTheInputErrorCount) {
    session.input.input_error_count = 2;
    sysop_key(0x3B);
    EXPECT_EQ(session.input.input_error_count, 0);
}

// The file name is queued before the key, because the key's own prompt reads it. That prompt uses
// the line input, so the caller's command line and word have to be put back afterwards.
TEST_F(FunctionKeys, InputFileTakesKeysAndKeepsTheCallersLine) {
    dir.put("KEYS.TXT", "Q\r");
    session.input.command_line = "D U";
    session.input.command_word = "X";
    type(dir.name("KEYS.TXT") + "\r");
    sysop_key(0x17);
    EXPECT_TRUE(session.input.input_from_file);
    EXPECT_EQ(session.input.command_line.view(), "D U");
    EXPECT_EQ(session.input.command_word.view(), "X");
    EXPECT_GE(session.output.line_count, 2000) << "the waiting editor redraws its prompt";
    EXPECT_NE(sent().find("Input from what file:"), std::string::npos);
    // The raised line count tells a waiting editor to redraw. It is set back so that the next key
    // is read under ordinary conditions, and that key must be the file's first.
    session.output.line_count = 0;
    EXPECT_EQ(wait_for_key(), 'Q');

    sysop_key(0x17);
    EXPECT_FALSE(session.input.input_from_file) << "Alt-I again switches the file off";

    // A name that can't be opened must leave input at the keyboard, and so must an empty answer.
    type(dir.name("MISSING.TXT") + "\r");
    sysop_key(0x17);
    EXPECT_FALSE(session.input.input_from_file);
    session.output.line_count = 0;
    type("\r");
    sysop_key(0x17);
    EXPECT_FALSE(session.input.input_from_file) << "Enter chooses none";
}

TEST_F(FunctionKeys, MemoryLineOnTheLocalScreenOnly) {
    sysop_key(0x30);
    EXPECT_EQ(sent(), "");
    EXPECT_NE(screen_text().find("[A655360/B0/R0/T0/L0]0/0"), std::string::npos);
}

// The current directory and COMSPEC belong to the whole process, not to the session, so both are
// kept here and put back for the tests that follow.
class DosShell : public FunctionKeys {
protected:
    std::filesystem::path old_dir;
    std::string old_comspec;
    // Tells a COMSPEC that was not set from one that was set but empty, so that TearDown removes
    // the one and restores the other.
    bool had_comspec = false;
    void SetUp() override {
        FunctionKeys::SetUp();
        old_dir = std::filesystem::current_path();
        if (const char* c = std::getenv("COMSPEC")) {
            had_comspec = true;
            old_comspec = c;
        }
        // The home directory differs from the one the test starts in, so ending up in it can only
        // be the key's doing.
        std::filesystem::create_directories(dir.root / "home");
        session.start.home_dir = (dir.root / "home").string();
        std::filesystem::current_path(dir.root);
    }
    void TearDown() override {
        if (had_comspec) setenv("COMSPEC", old_comspec.c_str(), 1);
        else unsetenv("COMSPEC");
        // Leaves the test directory before the base fixture cleans it up.
        std::filesystem::current_path(old_dir);
        FunctionKeys::TearDown();
    }
};

// The script writes a file, which proves that the shell ran and had ended before sysop_key
// returned. The session then stands in home_dir, not in the directory it was in before the key.
TEST_F(DosShell, ShellRunsAndTheHomeDirectoryComesBack) {
    dir.put("shell.sh", "#!/bin/sh\necho ran > \"" + dir.name("ran.txt") + "\"\n");
    // Without the execute permission the script could not be started, and this would become the
    // case of the next test.
    std::filesystem::permissions(dir.root / "shell.sh", std::filesystem::perms::owner_all);
    setenv("COMSPEC", dir.name("shell.sh").c_str(), 1);
    sysop_key(0x3F);
    EXPECT_EQ(dir.get("ran.txt"), "ran\n");
    EXPECT_EQ(std::filesystem::current_path(), dir.root / "home");
    const std::string out = sent();
    EXPECT_NE(out.find("Sysop exited to DOS at 12:00"), std::string::npos) << out;
    EXPECT_NE(out.find("Sysop back from DOS at 12:00"), std::string::npos) << out;
    EXPECT_EQ(out.find("Type EXIT"), std::string::npos) << "the note is for the local screen only";
    EXPECT_GE(session.output.line_count, 2000);
    EXPECT_FALSE(session.end.logged_off);
    EXPECT_EQ(screen_window().bottom, 23) << "the caller's window is back";
}

// A failed start takes the same way back as a shell that ran: the return line is sent, the home
// directory is set and the caller stays logged on.
TEST_F(DosShell, AShellThatCannotStartLeavesTheSessionGoing) {
    setenv("COMSPEC", dir.name("no-such-shell").c_str(), 1);
    sysop_key(0x3F);
    EXPECT_FALSE(session.end.logged_off);
    EXPECT_NE(sent().find("Sysop back from DOS at"), std::string::npos);
    EXPECT_EQ(std::filesystem::current_path(), dir.root / "home");
}

}  // namespace
