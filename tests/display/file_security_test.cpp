// Tests of the file-security list: which entry a name meets (directory,
// pattern, spelling), the level refusal and the item it names, the
// password asked without echo and never shown or logged, a list of binary
// garbage, and the fatal end when the list is missing.
#include <gtest/gtest.h>

#include <string>

#include "board/pcboard_dat.h"
#include "platform/keyboard.h"
#include "tests/display/display_file_fixture.h"

namespace {

using FileSecurity = DisplayFileTest;

// One row of the access table: a one-file list, the name asked for, the caller's level and the
// outcome. The level is held against the third field of the entry that fits, so 20 against 50 is
// refused and 50 against 50 is allowed.
struct AccessCase {
    const char* name;
    const char* list;
    const char* file;
    std::int16_t level;
    bool allowed;
    const char* refusal;   // shown and logged, or "" for none
};

// The rows also fix which item a refusal names. For X.ZIP at level 20, the entry *.ZIP is refused
// as (*.ZIP), while *.* or an empty pattern is refused as (X.ZIP). Order counts too: X.ZIP at 0
// standing before *.* at 50 lets the file through.
TEST_F(FileSecurity, WhichEntryANameMeets) {
    const AccessCase cases[] = {
        {"a pattern above the level", ",*.ZIP,50,\n", "C:\\FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (*.ZIP)"},
        {"the same at the level", ",*.ZIP,50,\n", "C:\\FILES\\X.ZIP", 50, true, ""},
        {"every file names the file", ",*.*,50,\n", "C:\\FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"an empty pattern is every file", ",,50,\n", "C:\\FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"another pattern does not apply", ",*.TXT,50,\n", "C:\\FILES\\X.ZIP", 20, true, ""},
        {"the directory must be the file's", "C:\\OTHER,*.*,50,\n", "C:\\FILES\\X.ZIP", 20, true, ""},
        {"a directory entry with its backslash", "C:\\FILES\\,*.*,50,\n", "C:\\FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"slashes are backslashes", "C:\\FILES,*.*,50,\n", "C:/FILES/X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"case does not matter", "c:\\files,x.zip,50,\n", "c:\\Files\\x.zip", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"a relative name meets a pattern", ",X.ZIP,50,\n", "FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"a drive without directory", "C:,*.*,50,\n", "C:X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"the first entry that fits decides", ",X.ZIP,0,\n,*.*,50,\n", "C:\\FILES\\X.ZIP", 20, true, ""},
        {"comments and blanks", "# the list\n  ,*.ZIP , 50 ,  # zip files\n", "C:\\FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (*.ZIP)"},
        {"blanks after the directory", "C:\\FILES\\ ,*.*,50,\n", "C:\\FILES\\X.ZIP", 20, false,
         "Insufficient Download Security for (X.ZIP)"},
        {"an entry of FREE asks for nothing", ",*.*,0,FREE\n", "C:\\FILES\\X.ZIP", 20, true, ""},
        {"nor does NOTIME", ",*.*,0,notime\n", "C:\\FILES\\X.ZIP", 20, true, ""},
        {"an empty list allows everything", "", "C:\\FILES\\X.ZIP", 0, true, ""},
        {"a blank line shifts no entry", ",*.ZIP,0,\n\n  \n,*.EXE,60,\n", "C:\\FILES\\X.EXE", 20, false,
         "Insufficient Download Security for (*.EXE)"},
        {"a short entry leaves its last fields empty", "C:\\PRIV,*.*,100\nC:\\FILES,*.ZIP,50\n", "C:\\FILES\\X.ZIP",
         20, false, "Insufficient Download Security for (*.ZIP)"},
        {"a comment line between entries", ",*.ZIP,0,\n  # private ones\n,*.EXE,60,\n", "X.EXE", 20, false,
         "Insufficient Download Security for (*.EXE)"},
        {"a line of commas is an entry for every file", ",,,\n,*.EXE,60,\n", "X.EXE", 20, true, ""},
    };
    for (const AccessCase& c : cases) {
        use_security_list(c.list);
        // Emptied for each row, since a refusal logged by an earlier row would satisfy the log
        // search of a later one.
        dir.put("CALLER", "");
        session.caller.security_level = c.level;
        session.output.line_count = 1;
        type("\r");   // the pause after a refusal
        EXPECT_EQ(check_file_access(c.file, "DISPLIST"), c.allowed) << c.name;
        // Allowed rows come after refused ones, so the search for "Insufficient" below relies on
        // this text holding the current row's output alone.
        std::string out = sent();
        if (*c.refusal) {
            EXPECT_NE(out.find(c.refusal), std::string::npos) << c.name << "\n" << out;
            EXPECT_NE(caller_log().find(c.refusal), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(out.find("Insufficient"), std::string::npos) << c.name;
        }
        // An allowed row has no pause to use up its Enter. Keys left over, here or in the
        // typeahead, would answer a prompt of the next row.
        keyboard_reset();
        session.output.typeahead.clear();
    }
}

// A refusal and its report are separate fields because they can differ: Enter alone is refused,
// yet no incorrect password is reported.
struct PasswordCase {
    const char* name;
    const char* keys;
    bool allowed;
    bool reported;
};

// The entry asks for level 0, which leaves the password to decide. The wrong answer "opensesame"
// ends in the right one, so a comparison that accepted a matching tail would fail here.
TEST_F(FileSecurity, ThePasswordIsReadWithoutEchoAndNeverShownOrLogged) {
    use_security_list(",*.ZIP,0,Sesame\n");
    const PasswordCase cases[] = {
        {"the right password in any case", "sesame\r", true, false},
        {"a wrong one", "opensesame\r\r", false, true},
        {"nothing typed", "\r", false, false},
    };
    for (const PasswordCase& c : cases) {
        dir.put("CALLER", "");
        keyboard_reset();
        session.output.line_count = 1;
        type(c.keys);
        EXPECT_EQ(check_file_access("C:\\FILES\\X.ZIP", "DISPLIST"), c.allowed) << c.name;
        std::string out = sent();
        std::string log = caller_log();
        EXPECT_NE(out.find("Enter password for (*.ZIP) access: "), std::string::npos) << c.name;
        // The search is case-sensitive, so the typed, stored and upper-case spellings are each
        // looked for.
        for (const char* secret : {"sesame", "SESAME", "opensesame", "OPENSESAME", "Sesame"}) {
            EXPECT_EQ(out.find(secret), std::string::npos) << c.name << ": shown";
            EXPECT_EQ(log.find(secret), std::string::npos) << c.name << ": logged";
        }
        // Equality with the flag checks both ways: the report must appear for the wrong password
        // and must be absent for the other two rows.
        EXPECT_EQ(out.find("Incorrect password given for (*.ZIP)") != std::string::npos, c.reported) << c.name << out;
        EXPECT_EQ(log.find("Incorrect password given for (*.ZIP)") != std::string::npos, c.reported) << c.name;
        // The line still being built is checked as well, being a place apart from the sent text
        // and the log.
        EXPECT_EQ(session.output.current_line.view().find("sesame"), std::string_view::npos);
    }
}

TEST_F(FileSecurity, TheTypedPasswordShowsAsDots) {
    use_security_list(",*.*,0,ABC\n");
    type("abc\r");
    EXPECT_TRUE(check_file_access("X.ZIP", "DISPLIST"));
    std::string out = sent();
    EXPECT_NE(out.find("access: "), std::string::npos);
    // Counting starts at "access: " because the item named in the prompt has a dot of its own.
    // Three typed letters give three dots, and Enter adds none.
    EXPECT_EQ(count_of(out.substr(out.find("access: ")), "."), 3) << out;
}

TEST_F(FileSecurity, AListOfBinaryGarbageEndsTheCheck) {
    std::string garbage;
    // 131 is odd, so every run of 256 steps yields each byte value once, among them NUL, comma, CR
    // and LF. The sequence starts 7, 138, 13 and is the same on every run.
    for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
    // Besides the garbage: single lines longer than 65535 characters, with and without commas, a
    // list of bare comment marks whose last line has no line end, and one that begins with the DOS
    // end-of-file character.
    for (const std::string& list : {garbage, std::string(100000, ','), std::string(70000, 'x'),
                                    std::string("#\n#\n#", 5), std::string("\x1a,,,", 4)}) {
        use_security_list(list);
        session.output.line_count = 1;
        keyboard_reset();
        // Such a list may lead to a prompt, so Enters are waiting to keep the check from hanging.
        // Its answer is not tested, only that it returns with the list closed.
        type("\r\r");
        check_file_access("C:\\FILES\\X.ZIP", "DISPLIST");
        EXPECT_FALSE(readbas_opened) << "the list is closed again";
    }
}

TEST_F(FileSecurity, AMissingListIsFatal) {
    // The statement runs in a child process, so the exit with code 99 does not end the test
    // program and the pushed key stays in the child. The error file it writes is read afterwards
    // by the parent.
    EXPECT_EXIT(
        {
            keyboard_push_key('\r');   // ends the fatal pause at once
            check_file_access("X.ZIP", "NOLIST");
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_NE(dir.get("$door.err").find("[701] Can't open: NOLIST"), std::string::npos) << dir.get("$door.err");
}

TEST_F(FileSecurity, ABoardWithoutAListNamesNoOtherFile) {
    // The requested file exists, so the failure to open can only concern the list.
    dir.put("NEWS", "news\n");
    EXPECT_EXIT(
        {
            keyboard_push_key('\r');
            disp_request("NEWS");
        },
        ::testing::ExitedWithCode(99), "");
    std::string err = dir.get("$door.err");
    // The line end directly after "open: " shows that the name reported is empty, and so is
    // neither NEWS nor a default.
    EXPECT_NE(err.find("[701] Can't open: \r\n"), std::string::npos) << err;
}

}  // namespace
