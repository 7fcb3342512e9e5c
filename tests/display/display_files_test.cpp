// Tests of the display files: which variant is found for a caller, macros
// and colour codes with and without "$NOMACS$", the pieces of a long line,
// the switch into help mode, the logoff screen's lines, paging and the
// Ctrl-K cancel, help topics and subtopics, and files no sysop meant to
// write (NUL bytes, lone CRs, a 70 KB line, no line end, a 300-character
// heading, a help file of nothing but "~~").
#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "platform/dos_memory.h"
#include "platform/screen.h"
#include "tests/display/display_file_fixture.h"

namespace {

using DisplayFiles = DisplayFileTest;

// What the local screen shows, row by row.
std::string screen_text() {
    // Rows count from 1 to 25. The line end after each row keeps a search from matching text that
    // runs from one row into the next.
    std::string all;
    for (int row = 1; row <= 25; ++row) all += screen_row_text(row) + "\n";
    return all;
}

// One caller and the names looked up for it. No such file exists in these tests, so the search
// runs through its whole list and "tried" holds every candidate in order.
struct VariantCase {
    const char* name;
    std::int16_t level;
    bool ansi;
    const char* language;
    std::vector<std::string> tried;
};

TEST_F(DisplayFiles, TheVariantsAreTriedInTheirOrder) {
    // The level variant puts three digits in place of the first three characters: PROCHAT at level
    // 20 gives 020CHAT. Colour ("G" at the end) comes before plain, within that the language
    // extension before none, and within that the level before the general name. AB and ABC are too
    // short for a level variant, PR1CHAT has a digit among its first three characters and gets
    // none, and a path stays as it is.
    const VariantCase cases[] = {
        {"PROCHAT", 20, true, "", {"020CHATG", "PROCHATG", "020CHAT", "PROCHAT"}},
        {"PRODUMP", 5, true, "", {"005DUMPG", "PRODUMPG", "005DUMP", "PRODUMP"}},
        {"PRODUMP", 5, false, "", {"005DUMP", "PRODUMP"}},
        {"PROREQ", 110, true, ".SPA",
         {"110REQG.SPA", "PROREQG.SPA", "110REQG", "PROREQG", "110REQ.SPA", "PROREQ.SPA", "110REQ", "PROREQ"}},
        {"AB", 20, true, "", {"ABG", "AB"}},
        {"ABC", 20, false, "", {"ABC"}},
        {"ABCD", 20, true, "", {"020DG", "ABCDG", "020D", "ABCD"}},
        {"PR1CHAT", 20, false, "", {"PR1CHAT"}},
        {"C:\\PCB\\PROCHAT", 20, false, "", {"C:\\PCB\\020CHAT", "C:\\PCB\\PROCHAT"}},
    };
    for (const VariantCase& c : cases) {
        session.caller.security_level = c.level;
        session.caller.ansi_graphics = c.ansi;
        session.caller.language_ext = c.language;
        // The trace is cleared and switched on just before the call and off right after it, so
        // each row sees its own lookups only.
        trace_exists();
        show_file(c.name);
        debug_trace = false;
        EXPECT_EQ(exists_trace, c.tried) << c.name << " at level " << c.level;
    }
}

TEST_F(DisplayFiles, TheFirstVariantThatExistsIsShown) {
    dir.put("PROCHAT", "plain\n");
    dir.put("020CHAT", "for level 20\n");
    dir.put("PROCHATG", "in colour\n");
    session.caller.ansi_graphics = false;
    show_file("PROCHAT");
    EXPECT_NE(sent().find("for level 20"), std::string::npos);
    // Colour outranks level: 020CHATG does not exist, and PROCHATG is tried before 020CHAT, so
    // this caller of level 20 gets the general colour file.
    session.caller.ansi_graphics = true;
    show_file("PROCHAT");
    EXPECT_NE(sent().find("in colour"), std::string::npos);
    // At level 30 the name would be 030CHAT, which is missing; the file for level 20 is not used
    // for higher levels, and PROCHAT is shown.
    session.caller.security_level = 30;
    session.caller.ansi_graphics = false;
    show_file("PROCHAT");
    EXPECT_NE(sent().find("plain"), std::string::npos);
    show_file("NOSUCH");
    show_file("");
    EXPECT_EQ(sent(), "") << "no variant: nothing shown, nothing said";
}

TEST_F(DisplayFiles, AFileThatWillNotOpenShowsAndSaysNothing) {
    dir.put("PROCHAT", "chat screen\n");
    // The file is written before the fault backend takes over, so it is there but denied. The
    // backend is shared by the whole program and is put back before the checks, so that a failing
    // check cannot leave it on for later tests.
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_deny("PROCHAT");
    std::int64_t before = clock_monotonic_ms();
    show_file("PROCHAT");
    std::int64_t waited = clock_monotonic_ms() - before;
    dos_use_backend(nullptr);
    EXPECT_EQ(sent(), "");
    // An error message might go to the local screen alone, where sent() would not show it, so both
    // are looked at.
    EXPECT_EQ(screen_text().find("DOS error"), std::string::npos) << screen_text();
    EXPECT_LT(waited, 1000) << "and no pause";
    EXPECT_EQ(dos_mem_blocks(), 0);
}

TEST_F(DisplayFiles, MacrosColourCodesAndTheirSwitch) {
    // The first and last $FIRST$ are expanded, which makes two JOHN. The one between the two
    // $NOMACS$ lines stays as written, and the second $NOMACS$ turns macros on again. @X0E stands
    // in the switched-off part and still becomes a bright yellow escape sequence, so the switch
    // covers macros but not colours.
    dir.put("F", "$FIRST$\n$NOMACS$\n$FIRST$\n@X0EHello\n$NOMACS$\n$FIRST$ again\n");
    show_file("F");
    std::string out = sent();
    EXPECT_EQ(count_of(out, "JOHN"), 2) << out;
    EXPECT_EQ(count_of(out, "$FIRST$"), 1) << out;
    EXPECT_EQ(count_of(out, "$NOMACS$"), 0);
    EXPECT_NE(out.find("\033[0;1;33mHello"), std::string::npos) << "colour codes are converted as read";
}

TEST_F(DisplayFiles, ALongLineGoesOutInPiecesOf201) {
    // A token that ends at character 201 lies inside the first piece; one
    // that ends at 202 is cut by the piece's end and stays as written.
    struct Case { std::size_t before; bool expanded; } cases[] = {{194, true}, {195, false}};
    // The token has 7 characters: 194 + 7 = 201 fits the first piece, while 195 + 7 = 202 leaves
    // the closing "$" to the second. Padding to 250 makes sure that there is a second piece in
    // both cases.
    for (const Case& c : cases) {
        std::string line = std::string(c.before, 'a') + "$FIRST$";
        line += std::string(250 - line.size(), 'b');
        dir.put("LONG", line);
        show_file("LONG");
        std::string out = sent();
        EXPECT_EQ(out.find("JOHN") != std::string::npos, c.expanded) << c.before;
        if (!c.expanded) {
            EXPECT_NE(out.find(line), std::string::npos) << "the two pieces follow each other unbroken";
        }
    }
}

TEST_F(DisplayFiles, PagingStopsTheFileAndCtrlKCancelsIt) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "row " + std::to_string(i) + "\r\n";
    dir.put("ROWS", text);
    // The answer waits in the keyboard before the display starts. With a page length of 23 the
    // prompt comes long before row 60, and "N" ends the listing there.
    type("N\r");
    show_file("ROWS");
    std::string out = sent();
    EXPECT_EQ(count_of(out, "More:"), 1);
    EXPECT_NE(out.find("row 23\r\n"), std::string::npos);
    EXPECT_EQ(out.find("row 25\r\n"), std::string::npos) << out;
    // line_count is both a counter and a state: after "N" it keeps the stopped mark, and whoever
    // wants to show more must set it back first, as this test does further down.
    EXPECT_EQ(session.output.line_count, LINE_COUNT_STOPPED);

    // A display that starts on a stopped listing shows nothing.
    show_file("ROWS");
    EXPECT_EQ(sent().find("row"), std::string::npos);

    // One that starts on a full page asks nothing before it reads.
    dir.put("ONE", "one line without its end");
    session.output.line_count = 30;
    show_file("ONE");
    out = sent();
    EXPECT_NE(out.find("one line without its end"), std::string::npos) << out;
    EXPECT_EQ(out.find("More:"), std::string::npos) << out;

    session.output.line_count = 1;
    // Ctrl-K is already waiting when the display begins, so it takes effect in the first rows,
    // before any More: prompt.
    type("\x0b");
    show_file("ROWS");
    out = sent();
    EXPECT_NE(out.find("^K"), std::string::npos);
    EXPECT_EQ(out.find("row 10\r\n"), std::string::npos);
    // This differs from "N" at the prompt, which leaves the stopped mark behind and silences the
    // next display too.
    EXPECT_EQ(session.output.line_count, 1) << "a cancel during the display is forgotten at its end";
}

TEST_F(DisplayFiles, NonStopIsTheAnswerNSAloneNotATrailingNS) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "row " + std::to_string(i) + "\r\n";
    dir.put("ROWS", text);
    // "ns" alone turns paging off, so one prompt is enough to reach row 60. "y ns" counts as a
    // plain yes: it gives one more page, and the second prompt gets the "n" that stops the file.
    struct Case { const char* keys; int prompts; bool to_the_end; } cases[] = {
        {"ns\r", 1, true},
        {"y ns\rn\r", 2, false},
    };
    for (const Case& c : cases) {
        // Keys left from the row before would answer this row's prompts, and its non-stop or
        // stopped line count would suppress them, so both are reset.
        keyboard_reset();
        session.output.line_count = 1;
        type(c.keys);
        show_file("ROWS");
        std::string out = sent();
        EXPECT_EQ(count_of(out, "More:"), c.prompts) << c.keys << out;
        EXPECT_EQ(out.find("row 60\r\n") != std::string::npos, c.to_the_end) << c.keys;
    }
}

TEST_F(DisplayFiles, TheLogoffScreenIsShownLineByLine) {
    // The ";" at the start of a line goes out as a blank, giving " Goodbye JOHN". The second
    // $FIRST$ follows $NOMACS$ and stays as it is, and after $HELPFILE$ the heading line is hidden
    // while its text is shown.
    dir.put("LOGOFF", ";Goodbye $FIRST$\n$NOMACS$\nplain $FIRST$\n$HELPFILE$\n:TOPIC\nhelp text\n");
    // An ended session normally shows nothing; in_logoff_work is the exception that lets this
    // screen through. The last part of the test clears that flag alone, with logged_off still set,
    // and the same file stays silent.
    session.end.logged_off = true;
    session.end.in_logoff_work = true;
    session.output.line_count = LINE_COUNT_LOGOFF;
    display_file("LOGOFF", DISPLAY_LINES);
    std::string out = sent();
    EXPECT_NE(out.find(" Goodbye JOHN\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("plain $FIRST$\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("$NOMACS$"), std::string::npos);
    EXPECT_EQ(out.find("$HELPFILE$"), std::string::npos);
    EXPECT_EQ(out.find(":TOPIC"), std::string::npos) << "from $HELPFILE$ on it is a help file";
    EXPECT_NE(out.find("help text"), std::string::npos);

    // Outside the logoff work an ended session shows nothing.
    session.end.in_logoff_work = false;
    display_file("LOGOFF", DISPLAY_LINES);
    EXPECT_EQ(sent(), "");
}

// A compiled script is the BBS's to run, never a text to show, in any
// mode; only the extension PPE (any case) makes a name one.
TEST_F(DisplayFiles, ACompiledScriptIsNeverShown) {
    // Only what follows the dot of the last path component counts: "PPE" has no dot,
    // "A.PPE\\LOGOFF" has it in the directory, and ".PPEX" is longer than the extension.
    const struct {
        const char* name;
        bool script;
    } cases[] = {
        {"LOGOFF.PPE", true},  {"logoff.ppe", true},   {"C:\\PCB\\BYE.Ppe", true}, {"LOGOFF", false},
        {"LOGOFF.PP", false},  {"LOGOFF.PPEX", false}, {"PPE", false},              {"A.PPE\\LOGOFF", false},
        {"LOGOFF.TXT", false},
    };
    for (const auto& c : cases) EXPECT_EQ(compiled_script_name(c.name), c.script) << c.name;
    // The file exists and the session is in the logoff state in which the test before this one
    // gets its text shown, so the silence can only come from the name.
    dir.put("LOGOFF.PPE", std::string("PPE\x1a\x00\x01binary", 12));
    session.end.logged_off = true;
    session.end.in_logoff_work = true;
    session.output.line_count = LINE_COUNT_LOGOFF;
    for (std::uint8_t mode : {DISPLAY_LINES, DISPLAY_PLAIN, DISPLAY_HELP}) {
        display_file("LOGOFF.PPE", mode);
        EXPECT_EQ(sent(), "") << int(mode);
    }
}

TEST_F(DisplayFiles, NoBufferIsReportedAndTheFileClosed) {
    dir.put("F", "text\n");
    // An empty pool makes the buffer request fail. The pool is filled again before the checks,
    // because later tests allocate from it too.
    dos_mem_set_pool(0);
    show_file("F");
    dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
    std::string out = sent();
    EXPECT_NE(out.find("Can't allocate DISPLAY_FILE buffer!"), std::string::npos);
    EXPECT_EQ(out.find("text"), std::string::npos);
    // The caller sees the message and the sysop finds it in the log, so it is checked in both
    // places.
    EXPECT_NE(caller_log().find("Can't allocate DISPLAY_FILE buffer!"), std::string::npos);
    EXPECT_EQ(dos_mem_blocks(), 0);
}

// ---------------------------------------------------------------- help

const char* const help_text =
    "Intro\n"
    ":FILES\n"
    "Files help\n"
    "~\n"
    ":FILES LIST\n"
    "List help\n"
    "~\n"
    ":FILES LIST WIDE\n"
    "Wide help\n"
    "~\n"
    ":MAIL\n"
    "Mail help\n"
    "~\n";

TEST_F(DisplayFiles, HelpTopicsAndSubtopics) {
    dir.put("HELP", help_text);
    // "keys" holds the answers to the prompts in order, and an empty Enter at a topic prompt ends
    // the help. "shown" and "not_shown" are pieces of text looked for in the whole output.
    struct Case {
        const char* name;
        const char* command_line;
        const char* keys;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    } cases[] = {
        {"a prefix finds the topic, a subtopic its heading", "FIL", "list\r\r",
         {"Files help", "[FILES] Subtopic:", "List help", "[FILES LIST] Subtopic:"}, {"Intro", "Mail help", ":FILES"}},
        {"two levels of subtopics", "FILES", "list\rwide\r\r",
         {"Wide help", "[FILES LIST WIDE] Subtopic:"}, {"Mail help"}},
        {"no topic: the file from the top to its first ~", "", "\r",
         {"Intro", "Files help", "Topic:"}, {"List help", "Sorry"}},
        {"an unknown topic: the notice, then the file from the top", "NEWS", "\r",
         {"Sorry, help topic not available.", "Intro", "Files help", "Topic:"}, {"List help"}},
        {"an unknown subtopic likewise", "MAIL", "send\r\r",
         {"Mail help", "[MAIL] Subtopic:", "Sorry, help topic not available.", "Intro"}, {"List help"}},
    };
    for (const Case& c : cases) {
        keyboard_reset();
        session.output.line_count = 1;
        // The topic travels in the typed line, and show_help takes it out of there. If it stayed,
        // it would answer the first prompt as well.
        session.input.command_line = c.command_line;
        type(c.keys);
        show_help("HELP");
        std::string out = sent();
        for (const std::string& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << c.name << ": " << s << "\n" << out;
        for (const std::string& s : c.not_shown) EXPECT_EQ(out.find(s), std::string::npos) << c.name << ": " << s << "\n" << out;
        EXPECT_TRUE(session.input.command_line.empty()) << c.name << ": the topic was taken";
    }
}

TEST_F(DisplayFiles, TheSorryNoticeComesBeforeTheFile) {
    dir.put("HELP", help_text);
    session.input.command_line = "NEWS";
    type("\r");
    show_help("HELP");
    std::string out = sent();
    // A missing notice fails here too, because find() then returns npos, the largest value there
    // is.
    EXPECT_LT(out.find("Sorry, help topic not available."), out.find("Intro"));
    EXPECT_EQ(count_of(out, "Sorry"), 1);
}

TEST_F(DisplayFiles, ATildeOnTheLastLineWithoutLineEnd) {
    // The last "~" has no line end but must still close the text. With no topic given, the file
    // runs from the top through both headings to that "~" and asks for a topic; "b" then shows B
    // alone and meets the same "~" again.
    dir.put("HELP", ":A\nText A\n:B\nText B\n~");
    type("b\r\r");
    show_help("HELP");
    std::string out = sent();
    // The capital T matters: "[B] Subtopic:" does not contain "Topic:", so this proves the first
    // prompt and not the second.
    EXPECT_NE(out.find("Topic:"), std::string::npos);
    EXPECT_NE(out.find("[B] Subtopic:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sorry"), std::string::npos) << out;
}

TEST_F(DisplayFiles, TwoTildesPauseAndStartAgain) {
    // "~~" waits for Enter and then shows the file from the top. Two Enters are typed, so Page one
    // appears three times and the third pause gets no key. The second row has no text at all, and
    // a loop of nothing but pauses has to end in the same way.
    struct Case { const char* bytes; int pages; } cases[] = {{"Page one\n~~\n", 3}, {"~~\n~~\n~~\n~~", 0}};
    for (const Case& c : cases) {
        keyboard_reset();
        // The row before ended the session by the time-out, and an ended session would show
        // nothing.
        session.end.logged_off = false;
        session.output.line_count = 1;
        dir.put("HELP", c.bytes);
        type("\r\r");
        // The keys run out: the keyboard time-out ends the session and the display.
        show_help("HELP");
        std::string out = sent();
        EXPECT_GE(count_of(out, "Page one"), c.pages) << out;
        EXPECT_GE(count_of(out, "Press (Enter) to continue:"), 3) << c.bytes;
        EXPECT_TRUE(session.end.logged_off) << c.bytes;
        EXPECT_EQ(dos_mem_blocks(), 0) << c.bytes;
    }
}

TEST_F(DisplayFiles, HelpFileSwitchInAPlainFile) {
    // The switch works in the middle of a plain file: lines before it are shown as they are,
    // headings after it are hidden, and the "~" now ends the text with a topic prompt. The empty
    // Enter leaves there, so the last line is not shown.
    dir.put("F", "Shown\n$HELPFILE$\n:TOPIC\nTopic text\n~\nNot reached\n");
    type("\r");
    show_file("F");
    std::string out = sent();
    EXPECT_NE(out.find("Shown"), std::string::npos);
    EXPECT_EQ(out.find(":TOPIC"), std::string::npos);
    EXPECT_NE(out.find("Topic text"), std::string::npos);
    EXPECT_NE(out.find("Topic:"), std::string::npos);
    EXPECT_EQ(out.find("Not reached"), std::string::npos);
}

// ---------------------------------------------------------------- bad files

TEST_F(DisplayFiles, FilesNoSysopMeantToWrite) {
    // The length is given because the NUL would otherwise end the string after "one". The expected
    // "twothree\r\nfour" shows that the lone CR and the extra one before the line end are dropped.
    std::string nul_and_cr = std::string("one\0two\rthree\r\r\nfour", 20);
    // 70 * 1024 is 71680, more than a 16-bit count can hold (65535). Finding "end" proves that
    // reading goes on correctly after such a line.
    std::string huge_line = std::string(70 * 1024, 'x') + "\nend\n";
    std::string binary;
    // 37 is odd, so every 256 steps give each byte value exactly once, beginning with 11, 48, 85.
    // The 5000 bytes hold 19 full rounds: control characters, line ends and "~" all occur, and the
    // same ones in every run.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 37 + 11) % 256);
    std::string long_heading = ":" + std::string(300, 'H') + "\nunder it\n~\n";
    // An empty "shown" is found in any output, so the rows with binary bytes and the lone ":"
    // check only that the display comes back and frees its buffer.
    struct Case { const char* name; std::string bytes; std::uint8_t mode; const char* command_line; const char* shown; } cases[] = {
        {"NUL bytes and lone CRs", nul_and_cr, DISPLAY_PLAIN, "", "twothree\r\nfour"},
        {"a 70 KB line", huge_line, DISPLAY_PLAIN, "", "end"},
        {"no line end", "last line", DISPLAY_PLAIN, "", "last line"},
        {"binary bytes", binary, DISPLAY_PLAIN, "", ""},
        {"binary bytes as help", binary, DISPLAY_HELP, "X", ""},
        {"binary bytes as the logoff screen", binary, DISPLAY_LINES, "", ""},
        {"a heading of 300 characters", long_heading, DISPLAY_HELP, "HHH", "under it"},
        {"only a heading", ":", DISPLAY_HELP, "", ""},
        {"empty", "", DISPLAY_HELP, "ANY", "Sorry"},
    };
    for (const Case& c : cases) {
        keyboard_reset();
        session.end.logged_off = false;
        session.output.line_count = -30000;   // non-stop, so that no More: waits for keys
        session.input.command_line = c.command_line;
        dir.put("BAD", c.bytes);
        // The Enters are for the help prompts, which still ask when paging is off.
        type("\r\r\r");
        display_file("BAD", c.mode);
        std::string out = sent();
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.name;
        EXPECT_EQ(dos_mem_blocks(), 0) << c.name << ": the buffer went back";
    }
}

TEST_F(DisplayFiles, RequestsInsideRequestsStopAtTheirDepth) {
    // Each "a" typed at the file's More: prompt shows the file again from
    // inside that prompt; the nesting ends at its limit.
    std::string text;
    // Thirty lines exceed the page length of 23, so each nested display reaches a More: prompt of
    // its own, where the next "a" can be typed.
    for (int i = 1; i <= 30; ++i) text += "one " + std::to_string(i) + "\n";
    dir.put("ONE", text);
    // Words compare exactly in the table, so the typed "a" fits this rule only because the
    // prompt's answer is in capitals by the time it is translated.
    dir.put("PROXMORE", "0 A DISP-ONE\n");
    use_security_list("");
    std::string keys;
    // Ten requests are more than the limit lets through: the outer display and seven nested ones
    // make eight. The "n" answers after them close the open prompts one by one.
    for (int i = 0; i < 10; ++i) keys += "a\r";
    for (int i = 0; i < 10; ++i) keys += "n\r";
    type(keys);
    show_file("ONE");
    std::string out = sent();
    // The line end belongs to the search, since "one 1" alone would also count "one 10" to "one
    // 19".
    EXPECT_EQ(count_of(out, "one 1\r\n"), 8) << "eight displays open at once at most";
    EXPECT_EQ(dos_mem_blocks(), 0);
}

TEST_F(DisplayFiles, AHelpLoopInTheLogoffScreenEnds) {
    // During the logoff work the session has ended: a prompt gets no answer
    // and must end the display rather than start the file again.
    for (const char* bytes : {"$HELPFILE$\n~~\n~~\n", "$HELPFILE$\ntext\n~\n", "$HELPFILE$\n:A\n~\n"}) {
        dir.put("LOGOFF", bytes);
        session.end.logged_off = true;
        session.end.in_logoff_work = true;
        session.output.line_count = LINE_COUNT_LOGOFF;
        display_file("LOGOFF", DISPLAY_LINES);
        EXPECT_EQ(dos_mem_blocks(), 0) << bytes;
    }
}

}  // namespace
