// Whole-session tests of the display files: build/kestrix on a test board
// whose translation table turns answers into DISP requests. The help of
// the "More:" prompt inside a requested file, and the file-security
// password, which must reach neither the caller's line, the sysop's
// screen, the capture file nor the caller log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/menu_cases.h"
#include "tests/harness/board.h"

namespace {

using board_fixture::Board;
using board_fixture::CallerLine;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;

// The board most tests here start from. The constructor writes the display files straight to disk,
// but dat_lines is only a field until write_all() puts it in the board's files. A test may
// therefore overwrite a file or change a field after construction, as long as it does so before
// the run.
struct DisplayBoard : Board {
    DisplayBoard() {
        dat_lines[33] = "C:\\PCB\\DISPLIST";
        std::string news;
        // Forty lines are more than one page, so the listing has to stop at "More:" with part of
        // the file still unsent.
        for (int i = 1; i <= 40; ++i) news += "News line " + std::to_string(i) + "\r\n";
        write_file(root / "NEWS.TXT", news);
        write_file(root / "PROMORE", std::string("More help: Enter for the next page, N to stop\r\n"));
        write_file(root / "SECRET.TXT", std::string("The secret plans\r\n"));
        // Each entry pairs a typed word with the request it becomes: "news" at a prompt turns into
        // DISP-NEWS.TXT.
        write_file(root / "PROXMORE", std::string("0 NEWS DISP-NEWS.TXT\r\n0 SECRET DISP-SECRET.TXT\r\n"));
        // The fields after the first comma are the file name, the security level it needs and its
        // password. Level 0 leaves the password as the only hurdle for SECRET.TXT, and NEWS.TXT
        // has no entry.
        write_file(path("DISPLIST"), std::string(",SECRET.TXT,0,SESAME\r\n"));
    }
    std::string capture() const { return read_file(root / "DEBUG.OUT"); }
};

// The search is case-sensitive: "runtime error" in lower case is the undefined-behaviour
// sanitizer's wording, while the door's own fatal text begins "Runtime error" and does not match.
// These are EXPECTs, so the caller's remaining checks still run.
void expect_no_sanitizer_report(const RunResult& r) {
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
}

RunResult run_local(DisplayBoard& board, const std::string& keys) {
    // Writes out the board's fields, so each change to them must come before this call.
    board.write_all();
    RunOptions o;
    o.args = Board::door_args({"LOCAL"});
    o.pty_console = true;
    o.keys = keys;
    // Turns on the capture file DEBUG.OUT, which capture() reads; checks on what was sent depend
    // on it.
    o.env["PRODEBUG"] = "ON";
    RunResult r = board.run(o);
    expect_no_sanitizer_report(r);
    return r;
}

TEST(DisplayFilesSession, QuestionMarkAtMoreShowsItsHelp) {
    DisplayBoard board;
    // news: the request; ?: the help; n: stop; Enter: the pause after the
    // stopped file; then the menu.
    RunResult r = run_local(board, "news\r?\rn\r\rq\r");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    std::string sent = board.capture();
    EXPECT_NE(sent.find("[xlat: from=NEWS to=DISP-NEWS.TXT ]"), std::string::npos);
    // The help text begins "More help:", which does not contain "More:", so the two searches
    // cannot find each other's text.
    std::size_t more = sent.find("More:");
    std::size_t help = sent.find("More help: Enter for the next page");
    ASSERT_NE(more, std::string::npos) << sent;
    ASSERT_NE(help, std::string::npos) << sent;
    EXPECT_LT(more, help);
    EXPECT_NE(sent.find("More:", help), std::string::npos) << "the prompt comes again after the help";
    EXPECT_NE(sent.find("News line 23"), std::string::npos);
    EXPECT_EQ(sent.find("News line 30"), std::string::npos) << "N stopped the file";
    // The request is typed before a menu has been drawn, so the single menu counted is the one
    // that follows the file.
    EXPECT_EQ(count_of(sent, "KESTRIX MAIN MENU"), 1);
}

struct PasswordCase {
    const char* name;
    const char* keys;
    // Whether the file's text must reach the caller; the log must report an incorrect password in
    // exactly the opposite case.
    bool shown;
};

TEST(DisplayFilesSession, ThePasswordIsNeverEchoedShownNorLogged) {
    // The right password is typed in lower case although the list holds SESAME, so case must not
    // matter. The wrong one differs only in its last letter, and its keys hold one more Enter
    // before the q.
    const PasswordCase cases[] = {
        {"the right password", "secret\rsesame\rq\r", true},
        {"a wrong password", "secret\rsesamo\r\rq\r", false},
    };
    for (const PasswordCase& c : cases) {
        DisplayBoard board;
        PcbSysSpec caller;
        // The speed, the COM1 setting and the descriptor in line_fd together give the session a
        // remote caller. The keys still come from the console, while to_caller shows what went
        // down the line.
        caller.connect_speed = "9600";
        board.pcboard_sys = board_fixture::make_pcboard_sys(caller);
        board.dat_lines[52] = "COM1";
        board.write_all();
        CallerLine line;
        RunOptions o;
        o.args = Board::door_args();
        o.pty_console = true;
        o.keys = c.keys;
        o.env["PRODEBUG"] = "ON";
        o.line_fd = line.door_fd();
        RunResult r = board.run(o);
        expect_no_sanitizer_report(r);
        ASSERT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name << board.door_err();

        std::string to_caller = line.received();
        std::string sent = board.capture();
        std::string log = board.caller_log();
        EXPECT_NE(to_caller.find("Enter password for (SECRET.TXT) access: "), std::string::npos) << c.name;
        EXPECT_EQ(to_caller.find("The secret plans") != std::string::npos, c.shown) << c.name;
        // Both spellings are sought in both cases, since a leak could show the word as typed or in
        // capitals. In the wrong-password case this also catches the expected password being given
        // away.
        for (const char* typed : {"sesame", "SESAME", "sesamo", "SESAMO"}) {
            EXPECT_EQ(to_caller.find(typed), std::string::npos) << c.name << ": echoed to the caller";
            EXPECT_EQ(r.console.find(typed), std::string::npos) << c.name << ": on the sysop's screen";
            EXPECT_EQ(sent.find(typed), std::string::npos) << c.name << ": in the capture file";
            EXPECT_EQ(log.find(typed), std::string::npos) << c.name << ": in the caller log";
        }
        bool reported = log.find("Incorrect password given for (SECRET.TXT)") != std::string::npos;
        EXPECT_EQ(reported, !c.shown) << c.name << "\n" << log;
    }
}

// The names the capture file's existence trace shows after its first
// occurrence of `from`, in order.
std::vector<std::string> names_tried(const std::string& sent, const std::string& from) {
    std::vector<std::string> names;
    const std::string mark = "dos_exists(";
    // If `from` is missing, the inner find gives npos, the outer one then finds nothing, and the
    // result is empty.
    for (std::size_t p = sent.find(mark, sent.find(from)); p != std::string::npos; p = sent.find(mark, p + 1)) {
        std::size_t start = p + mark.size();
        // The name ends where ")? -> " begins: "dos_exists(PROCHAT)? -> " yields "PROCHAT".
        names.push_back(sent.substr(start, sent.find(")? -> ", start) - start));
    }
    return names;
}

TEST(DisplayFilesSession, TheVariantsForTheCallersLevel) {
    // After the requested name itself come the variants, where the level in three digits takes the
    // place of PRO: 20 gives 020CHATG and 5 gives 005DUMPG. Names ending in G come before the
    // plain ones, and within each pair the level's own name comes first.
    struct Case { int security; const char* word; std::vector<std::string> tried; } cases[] = {
        {20, "CHAT", {"PROCHAT", "020CHATG", "PROCHATG", "020CHAT", "PROCHAT"}},
        {5, "DUMP", {"PRODUMP", "005DUMPG", "PRODUMPG", "005DUMP", "PRODUMP"}},
    };
    for (const Case& c : cases) {
        DisplayBoard board;
        board.users[1] = board_fixture::make_user_record({.name = "JOHN DOE", .security = c.security});
        PcbSysSpec caller;
        caller.connect_speed = "9600";
        board.pcboard_sys = board_fixture::make_pcboard_sys(caller);
        board.dat_lines[52] = "COM1";
        Board::write_file(board.root / "PROXMORE", std::string("0 CHAT DISP-PROCHAT\r\n0 DUMP DISP-PRODUMP\r\n"));
        // Only the plain names are created, so the search has to pass every variant before it
        // reaches a file.
        Board::write_file(board.root / "PRODUMP", std::string("Dump screen\r\n"));
        Board::write_file(board.root / "PROCHAT", std::string("Chat screen\r\n"));
        board.write_all();
        CallerLine line;
        RunOptions o;
        o.args = Board::door_args();
        o.pty_console = true;
        o.keys = std::string(c.word) + "\rq\r";
        o.env["PRODEBUG"] = "ON";
        o.line_fd = line.door_fd();
        RunResult r = board.run(o);
        expect_no_sanitizer_report(r);
        ASSERT_FALSE(r.timed_out) << c.word;
        std::vector<std::string> tried = names_tried(board.capture(), "[xlat: from=");
        // Drops whatever was looked up after the expected names. The min keeps resize from padding
        // a short list with empty strings, so a search that stopped early shows its true length in
        // the failure.
        tried.resize(std::min(tried.size(), c.tried.size()));
        EXPECT_EQ(tried, c.tried) << c.word;
        EXPECT_NE(line.received().find(c.security == 20 ? "Chat screen" : "Dump screen"), std::string::npos);
    }
}

TEST(DisplayFilesSession, HelpTopicsAtMoreAndALongLine) {
    struct Case {
        const char* name;
        const char* keys;
        std::vector<std::string> in_order;   // shown, each after the one before
        // Sought in the whole capture, not just after the request.
        std::vector<std::string> not_shown;
    } cases[] = {
        {"a topic, then its subtopic", "news\r? fil\rlist\r\rn\r\rq\r",
         {"More:", "Files help", "[FILES] Subtopic:", "List help", "[FILES LIST] Subtopic:", "More:"},
         {"Intro", "Sorry"}},
        {"a topic not in the file", "news\r? mail\r\rn\r\rq\r",
         {"More:", "Sorry, help topic not available.", "Intro", "Files help", "Topic:", "More:"},
         {"List help", "[FILES] Subtopic:"}},
        {"a line of 250 characters", "long\rq\r", {std::string(250, 'L') + "\r\n"}, {}},
    };
    for (const Case& c : cases) {
        DisplayBoard board;
        // A line starting with a colon names a topic and "~" closes its text. "fil" is enough to
        // find FILES, and "list" at its subtopic prompt leads to FILES LIST. An unknown topic
        // shows the file from the top to the first "~", which is why Intro and Files help appear
        // but List help does not.
        Board::write_file(board.root / "PROMORE",
                          std::string("Intro\r\n:FILES\r\nFiles help\r\n~\r\n:FILES LIST\r\nList help\r\n~\r\n"));
        Board::write_file(board.root / "LONG.TXT", std::string(250, 'L') + "\r\n");
        Board::write_file(board.root / "PROXMORE", std::string("0 NEWS DISP-NEWS.TXT\r\n0 LONG DISP-LONG.TXT\r\n"));
        // Empties the list the constructor wrote, so no level or password entry bears on these
        // requests.
        Board::write_file(board.path("DISPLIST"), std::string(""));
        RunResult r = run_local(board, c.keys);
        ASSERT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.exit_code, 0) << c.name << board.door_err();
        std::string sent = board.capture();
        // Starting at the translation trace keeps text sent before the request from satisfying the
        // first search.
        std::size_t at = sent.find("[xlat: from=");
        ASSERT_NE(at, std::string::npos) << c.name << sent;
        for (const std::string& s : c.in_order) {
            at = sent.find(s, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << s << "\n" << sent;
            // Stepping past each match makes a repeated text count twice: the closing "More:" must
            // be a second prompt, not the first one found again.
            at += s.size();
        }
        for (const std::string& s : c.not_shown) EXPECT_EQ(sent.find(s), std::string::npos) << c.name << ": " << s;
    }
}

TEST(DisplayFilesSession, ARefusedRequestIsShownAndLogged) {
    DisplayBoard board;
    // Replaces the list with one entry that needs level 200, above this caller's, and has no
    // password, so the refusal can only come from the level.
    Board::write_file(board.path("DISPLIST"), std::string(",NEWS.TXT,200,\r\n"));
    RunResult r = run_local(board, "news\r\rq\r");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    std::string sent = board.capture();
    EXPECT_EQ(sent.find("News line 1"), std::string::npos);
    EXPECT_NE(sent.find("Insufficient Download Security for (NEWS.TXT)"), std::string::npos) << sent;
    EXPECT_NE(board.caller_log().find("Rejected DISP request: NEWS.TXT"), std::string::npos) << board.caller_log();
}

}  // namespace
