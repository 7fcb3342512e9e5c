// Whole-session tests of the transfer-log reports: build/kestrix runs
// LOCAL against a test board whose sysop record (the LOCAL caller) is
// named JOHN DOE, with keys typed on a pty console. What was sent is read
// from the capture file (PRODEBUG=ON copies every byte of output there).
// Covered: the scan's coloured row, kinds, name case, empty log, the
// stopped line's count, the listing file, the searches with their prompts,
// upper-cased exact match and cut answers, an empty answer, stacked
// commands around the pause, bad log input and a missing log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/menu_cases.h"
#include "tests/harness/board.h"
#include "tests/whole_session/report_colours.h"

namespace {

using board_fixture::Board;
using board_fixture::RunOptions;
using board_fixture::RunResult;
using report_colours::ansi;
using report_colours::totals;

// The rule byte stays in code page 437 because the capture is compared byte for byte. A UTF-8 rule
// would never match.
const std::string BARS(78, '\xCD');

// Filled once the door has ended, so the checks look at a finished run and a complete capture.
struct Session {
    RunResult result;
    std::string sent;   // the capture file: everything the door sent
};

// A board whose LOCAL caller is JOHN DOE, with the given log.
struct ReportBoard : Board {
    // The user record and log are only set in memory here. A test can still change the board until
    // run_keys writes it out.
    explicit ReportBoard(std::vector<std::string> log) {
        users[0] = board_fixture::make_user_record({.name = "JOHN DOE", .security = 110});
        download_txt = std::move(log);
    }
    // Call it before run_keys, which writes the user record to disk. The length is held in one
    // byte, so it must stay within 0 to 255; 256 would become 0.
    void page_length(int lines) { users[0][110] = static_cast<std::uint8_t>(lines); }

    // Writes the board (the log as given unless raw_log is set) and runs
    // the door LOCAL with the keys typed after the title's Enter.
    Session run_keys(const std::string& keys, const std::string* raw_log = nullptr) {
        // The raw log has to follow write_all, which writes DOWNLOAD.TXT from the board's own
        // lines and would otherwise replace it.
        write_all();
        if (raw_log) write_file(path("DOWNLOAD.TXT"), *raw_log);
        RunOptions o;
        o.args = door_args({"LOCAL"});
        o.pty_console = true;
        // The leading Enter ends the title's pause, so a test's keys start at the main menu.
        // "D\r\rQ\r" is then D, Enter at the scan's pause, and Q.
        o.keys = "\r" + keys;
        // Without this setting there would be no DEBUG.OUT to read below, and each search of the
        // sent text would run on nothing useful.
        o.env["PRODEBUG"] = "ON";
        Session s;
        s.result = run(o);
        s.sent = read_file(root / "DEBUG.OUT");
        return s;
    }
};

// The fields are direction, caller, date, time, file, protocol letter, errors and CPS. The scan
// test expects Z to be shown as Zmodem, with 0 errors and 1650 CPS.
const std::string HIS_ZMODEM = "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650";

TEST(Reports, TheDownloadsScanShowsHisZmodemRowInColour) {
    // The second row differs in both caller and direction, so the scan must leave it out of the
    // rows and the total.
    ReportBoard board({HIS_ZMODEM, "(U) MARY SMITH,05-22-1992,21:16,OTHER.ZIP,X,1,900"});
    Session s = board.run_keys("D\r\rQ\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_NE(s.sent.find(ansi(" @X0DACTION: @X0FScanning DOWNLOAD.TXT By Downloads...\r\n @X01" + BARS +
                               "\r\n  @X0EUD?  FILENAME      DATE        TIME   PROTOCOL       ERRORS  CPS\r\n @X01" +
                               BARS + "\r\n")),
              std::string::npos);
    // "@X030" is the colour code "@X03" followed by the error count 0, since ansi takes exactly
    // four characters as a code. "@X0F1" in the total below splits the same way.
    EXPECT_NE(s.sent.find(ansi("  @X0C(D)  @X0FTEST.ZIP      @X0E05-22-1992  21:15  @X02Zmodem         @X030       "
                               "1650\r\n")),
              std::string::npos)
        << s.sent;
    EXPECT_NE(s.sent.find(ansi(" @X01" + BARS + "\r\n  @X0ETotal Files Scanned: @X0F1\r\n")), std::string::npos)
        << s.sent;
    // Comparing the whole list also proves that exactly one total was sent, so a second scan would
    // fail here.
    EXPECT_EQ(totals(s.sent), std::vector<std::string>{"1"});
    EXPECT_EQ(s.sent.find("OTHER.ZIP"), std::string::npos);
}

TEST(Reports, KindsAndNameCase) {
    struct Case {
        const char* why;
        std::vector<std::string> log;
        const char* keys;
        const char* total;
    } cases[] = {
        {"the uploads scan neither shows nor counts his download", {HIS_ZMODEM}, "U\r\rQ\r", "0"},
        {"a name in other letter case is not his", {"(D) john doe,05-22-1992,21:15,TEST.ZIP,Z,0,1650",
                                                    "(D) JOHN DOE ,05-22-1992,21:15,TEST.ZIP,Z,0,1650"},
         "A\r\rQ\r", "0"},
        {"an empty log totals 0", {}, "A\r\rQ\r", "0"},
        {"both kinds", {HIS_ZMODEM, "(U) JOHN DOE,05-23-1992,09:00,UP.ZIP,G,0,2000", "(X) JOHN DOE,"}, "A\r\rQ\r", "3"},
    };
    // Each case gets a fresh board. The last one expects 3 because "(X) JOHN DOE," counts too: his
    // name is enough, even with an unknown kind and no further fields.
    for (const Case& c : cases) {
        ReportBoard board(c.log);
        Session s = board.run_keys(c.keys);
        ASSERT_FALSE(s.result.timed_out) << c.why;
        EXPECT_EQ(s.result.exit_code, 0) << c.why;
        EXPECT_EQ(totals(s.sent), std::vector<std::string>{c.total}) << c.why;
        // The total is a C string, so it is wrapped to compare its text and not its address.
        if (std::string(c.total) == "0") {
            EXPECT_EQ(s.sent.find("(D)  "), std::string::npos) << c.why;
            // The heading, then at once the closing rule and the total.
            const std::string kind = c.keys[0] == 'U' ? "Uploads" : "Uploads/Downloads";
            // The closing rule must follow the heading's second rule directly, which leaves no
            // room for a row of any form between them. Only U and A have zero-total cases, so two
            // kind texts are enough.
            EXPECT_NE(s.sent.find(ansi(" @X0DACTION: @X0FScanning DOWNLOAD.TXT By " + kind + "...\r\n @X01" + BARS +
                                       "\r\n  @X0EUD?  FILENAME      DATE        TIME   PROTOCOL       ERRORS  CPS\r\n @X01" +
                                       BARS + "\r\n @X01" + BARS + "\r\n  @X0ETotal Files Scanned: @X0F0\r\n")),
                      std::string::npos)
                << c.why << "\n" << s.sent;
        }
    }
}

TEST(Reports, NAtMoreAfterTenLinesTotalsEleven) {
    std::vector<std::string> log;
    // Thirty rows all match, so the scan can only end at eleven by being stopped, not by running
    // out of log.
    for (int i = 1; i <= 30; ++i) log.push_back("(D) JOHN DOE,05-22-1992,21:15,FILE" + std::to_string(i) + ".ZIP,Z,0,1650");
    ReportBoard board(log);
    board.page_length(16);   // the menu's lines, four of heading, then ten rows fill the page
    // N answers the More prompt, the next Enter ends the scan's pause, and Q leaves from the menu.
    Session s = board.run_keys("D\rN\r\rQ\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    std::size_t more = s.sent.find("More:");
    ASSERT_NE(more, std::string::npos) << s.sent;
    // The colour code in the needle keeps the heading's FILENAME from being counted as a row.
    EXPECT_EQ(count_of(s.sent.substr(0, more), ansi("@X0FFILE")), 10);
    EXPECT_EQ(count_of(s.sent, ansi("@X0FFILE")), 10) << "the stopped line is not shown";
    // Ten rows were shown, and the eleventh was already counted when the prompt stopped it, so the
    // total is one more than the rows on screen.
    EXPECT_EQ(totals(s.sent), std::vector<std::string>{"11"});
}

TEST(Reports, TheListingFileHoldsThePlainTable) {
    ReportBoard board({HIS_ZMODEM, "(U) JOHN DOE,05-23-1992,09:00,UP.ZIP,G,0,2000",
                       "(D) MARY SMITH,05-22-1992,21:16,OTHER.ZIP,X,1,900"});
    // C, downloads for the listing, the scan's pause, no protocol, quit.
    Session s = board.run_keys("C\rD\r\rN\rQ\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    // The whole file is compared, so a stray colour code or extra row fails. Its layout is not the
    // screen's: no gap follows "(D)", and the heading has one space less before ERRORS.
    EXPECT_EQ(Board::read_file(board.root / "KSX-32.LST"),
              " ACTION: Scanning DOWNLOAD.TXT By Downloads...\r\n " + BARS + "\r\n"
              "  UD?  FILENAME      DATE        TIME   PROTOCOL      ERRORS  CPS\r\n " + BARS + "\r\n"
              "(D)TEST.ZIP     05-22-1992 21:15 Zmodem         0       1650\r\n " + BARS + "\r\n"
              "  Total Files Scanned: 1\r\n");
}

TEST(Reports, TheSearchByFileNameMatchesUpperCaseExactly) {
    // Typed "test.zip" becomes TEST.ZIP, but the log's text is not folded, so MARY SMITH's
    // lower-case row must not match. BOB's TEST.ZIPS shows that a matching beginning is not
    // enough. AL JONES's upload shows that neither caller nor direction limits a search.
    ReportBoard board({HIS_ZMODEM, "(U) MARY SMITH,05-22-1992,21:16,test.zip,X,1,900",
                       "(U) AL JONES,05-23-1992,08:00,TEST.ZIP,Y,0,1200", "(D) BOB,05-24-1992,10:00,TEST.ZIPS,Z,0,1"});
    Session s = board.run_keys("F\rtest.zip\r\rQ\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_NE(s.sent.find(ansi("@X0EEnter The Filename To Scan For: @X0F")), std::string::npos) << s.sent;
    EXPECT_NE(s.sent.find(ansi("...\r\n @X01" + BARS + "\r\n  @X0EUD?  FILENAME      USERNAME                   DATE"
                               "        TIME   \r\n @X01" + BARS + "\r\n")),
              std::string::npos)
        << s.sent;
    EXPECT_NE(s.sent.find(ansi("@X0DACTION: @X0FScanning DOWNLOAD.TXT By Filename @X02(TEST.ZIP)@X0F...")),
              std::string::npos)
        << s.sent;
    EXPECT_NE(s.sent.find(ansi("  @X0C(D)  @X0FTEST.ZIP      @X0EJOHN DOE                   @X0A05-22-1992  21:15")),
              std::string::npos);
    EXPECT_NE(s.sent.find(ansi("  @X0C(U)  @X0FTEST.ZIP      @X0EAL JONES                   @X0A05-23-1992  08:00")),
              std::string::npos);
    EXPECT_EQ(s.sent.find("MARY SMITH"), std::string::npos);
    EXPECT_EQ(s.sent.find("BOB"), std::string::npos);
    EXPECT_EQ(totals(s.sent), std::vector<std::string>{"2"});
}

// Each search's prompt, answer width and heading label; the answer is
// taken upper-cased and cut to the width of the field it is compared with.
TEST(Reports, TheSearchTextIsCutToTheFieldsWidth) {
    struct Case {
        const char* keys;
        const char* prompt;
        const char* heading;
    } cases[] = {
        {"F\rabcdefghijklmnop\r\rQ\r", "@X0EEnter The Filename To Scan For: @X0F",
         "@X0DACTION: @X0FScanning DOWNLOAD.TXT By Filename @X02(ABCDEFGHIJKL)@X0F..."},
        {"N\rabcdefghijklmnopqrstuvwxyz\r\rQ\r", "@X0EEnter The Username To Scan For: @X0F",
         "@X0DACTION: @X0FScanning DOWNLOAD.TXT By Username @X02(ABCDEFGHIJKLMNOPQRSTUVWXY)@X0F..."},
    };
    for (const Case& c : cases) {
        // The name has 25 letters and the file name 12, each filling its field. The typed 26 and
        // 16 letters match only once cut to those widths; uncut, the total would be 0.
        ReportBoard board({"(D) ABCDEFGHIJKLMNOPQRSTUVWXY,05-22-1992,21:15,ABCDEFGHIJKL,Z,0,1650"});
        Session s = board.run_keys(c.keys);
        ASSERT_FALSE(s.result.timed_out) << c.keys;
        EXPECT_NE(s.sent.find(ansi(c.prompt)), std::string::npos) << c.keys << "\n" << s.sent;
        EXPECT_NE(s.sent.find(ansi(c.heading)), std::string::npos) << c.keys << "\n" << s.sent;
        EXPECT_EQ(totals(s.sent), std::vector<std::string>{"1"}) << c.keys;
    }
}

TEST(Reports, ThreeUsersOfOneFileCountThree) {
    ReportBoard board({"(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", "(D) MARY SMITH,05-23-1992,10:00,TEST.ZIP,X,0,900",
                       "(U) AL JONES,05-24-1992,11:00,TEST.ZIP,Y,0,1200", "(D) BOB,05-24-1992,12:00,OTHER.ZIP,Z,0,1"});
    // A search counts log rows and not distinct files, so three transfers of TEST.ZIP give 3,
    // while OTHER.ZIP adds nothing.
    Session s = board.run_keys("F\rTEST.ZIP\r\rQ\r");
    ASSERT_FALSE(s.result.timed_out);
    for (const char* name : {"JOHN DOE", "MARY SMITH", "AL JONES"}) EXPECT_NE(s.sent.find(name), std::string::npos) << name;
    EXPECT_EQ(totals(s.sent), std::vector<std::string>{"3"});
}

TEST(Reports, AnEmptySearchAnswerReturnsAtOnce) {
    ReportBoard board({HIS_ZMODEM});
    // The second Enter is the empty answer. Q must then be read at the menu, not at a scan's
    // pause.
    Session s = board.run_keys("F\r\rQ\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_EQ(count_of(s.sent, "ACTION:"), 0);
    EXPECT_EQ(count_of(s.sent, "Press (Enter) to continue:"), 1) << "only the title's pause";
    // Once before F and once after the search returns.
    EXPECT_EQ(count_of(s.sent, "KESTRIX MAIN MENU"), 2);
}

TEST(Reports, TheSessionEndingAtTheSearchPromptEndsTheSearch) {
    ReportBoard board({HIS_ZMODEM});
    Session s = board.run_keys("N\r");   // then nothing: the keyboard time-out
    // This is the harness's own limit on the run, apart from the door's keyboard time-out, which
    // is expected here and ends with exit code 0.
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0);
    EXPECT_EQ(count_of(s.sent, "Keyboard Time Expired!"), 1);
    EXPECT_EQ(count_of(s.sent, "ACTION:"), 0);
    EXPECT_EQ(count_of(s.sent, "Total Files Scanned"), 0);
}

TEST(Reports, StackedCommandsAroundTheScansPause) {
    struct Case {
        const char* why;
        const char* keys;
        // The pauses include the title's. In the second case D typed at the pause discards the
        // waiting Q, so the menu comes back after D's scan: two menus, and three pauses with the
        // title's and both scans'.
        int menus, pauses;
        const char* headings;   // the scans' kind texts in order
    } cases[] = {
        {"U Q: the scan, its pause, then quit without the menu", "U Q\r\r", 1, 2, "Uploads"},
        {"an answer at the pause replaces what was stacked", "U Q\rD\r\rQ\r", 2, 3, "Uploads Downloads"},
        {"two scans stacked, each with its pause", "A;D Q\r\r\r", 1, 3, "Uploads/Downloads Downloads"},
    };
    for (const Case& c : cases) {
        ReportBoard board({HIS_ZMODEM});
        Session s = board.run_keys(c.keys);
        ASSERT_FALSE(s.result.timed_out) << c.why;
        EXPECT_EQ(s.result.exit_code, 0) << c.why;
        EXPECT_EQ(count_of(s.sent, "KESTRIX MAIN MENU"), c.menus) << c.why;
        EXPECT_EQ(count_of(s.sent, "Press (Enter) to continue:"), c.pauses) << c.why;
        std::string headings;
        for (std::size_t p = s.sent.find("Scanning DOWNLOAD.TXT By "); p != std::string::npos;
             p = s.sent.find("Scanning DOWNLOAD.TXT By ", p + 1)) {
            // 25 is the length of "Scanning DOWNLOAD.TXT By ", so the kind text runs from here to
            // the dots. Change both together.
            std::size_t from = p + 25;
            if (!headings.empty()) headings += " ";
            headings += s.sent.substr(from, s.sent.find("...", from) - from);
        }
        EXPECT_EQ(headings, c.headings) << c.why;
        EXPECT_EQ(count_of(s.sent, "Keyboard Time Expired!"), 0) << c.why << ": every key was taken";
    }
}

TEST(Reports, BadLogInputNeitherCrashesNorHangs) {
    // The NUL is added as a single character because a string built from a literal would end at
    // it.
    std::string bad = "no commas at all\r\n\r\n\n" + std::string("(D) JOHN DOE,05-22-1992,21:15,NUL") + '\0' +
                      ".ZIP,Z,0,1\r\n" + "(D) JO\rHN DOE,05-22-1992,21:15,CR.ZIP,Z,0,1\r\n" +
                      "(D) JOHN DOE," + std::string(400, 'x') + "\r\n" + HIS_ZMODEM + "\r\n" +
                      "(D) JOHN DOE,05-22-1992,21:15,Z\x1AZ.ZIP,Z,0,1\r\n" + HIS_ZMODEM + "\r\n\x1A\x1A";
    ReportBoard board({});
    Session s = board.run_keys("D\r\rQ\r", &bad);
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0) << s.result.errors;
    // The six are the NUL row, the row with the lone CR, the 400-character row, the row with
    // Ctrl-Z inside, and HIS_ZMODEM twice. The second HIS_ZMODEM follows the inner Ctrl-Z, so
    // reading must go on past it.
    EXPECT_EQ(totals(s.sent), std::vector<std::string>{"6"}) << "a Ctrl-Z inside a line hides nothing";
    EXPECT_NE(s.sent.find("CR.ZIP"), std::string::npos) << "the lone CR is dropped";
}

TEST(Reports, ASeventyMegabyteLineWithoutLineEnd) {
    // 70u << 20 is 73,400,320 bytes. The caller's name is complete before the long field, so this
    // last line must count although no line end follows: 2 with the row before it.
    std::string huge = HIS_ZMODEM + "\r\n(D) JOHN DOE," + std::string(70u << 20, 'J');
    ReportBoard board({});
    Session s = board.run_keys("A\r\rQ\r", &huge);
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 0) << s.result.errors;
    EXPECT_EQ(totals(s.sent), std::vector<std::string>{"2"});
}

TEST(Reports, AMissingLogEndsInTheRunTimeErrorPath) {
    ReportBoard board({HIS_ZMODEM});
    // The configured log path now names a file the board does not write, while DOWNLOAD.TXT still
    // exists and must not be used instead.
    board.door_config[5] = "C:\\PCB\\NOLOG.TXT";
    Session s = board.run_keys("D\r");
    ASSERT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 99);
    std::string err = board.door_err();
    // 2 is the DOS code for a file not found. The search text stops at "PC=", so the test does not
    // depend on the address after it.
    EXPECT_NE(err.find("Runtime error: 2 PC="), std::string::npos) << err;
    EXPECT_NE(err.find("in Kestrix v2.0a"), std::string::npos) << err;
    // The failure must come before the scan's heading is sent.
    EXPECT_EQ(count_of(s.sent, "ACTION:"), 0);
}

}  // namespace
