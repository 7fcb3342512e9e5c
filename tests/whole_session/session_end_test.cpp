// Whole-session tests of the ways a remote caller's session ends: the
// caller hanging up at the menu, in a listing, at "More:", at the search
// prompt and at the protocol question; the minutes of a call across
// midnight; the keyboard time-out with its bells; the disconnect warnings
// of an idle caller and the time limit; a caller who stops reading; the
// modem taken off hook after the hang-up; the hang-up signals at
// "Command?"; and a fatal error whose report reaches the caller and the
// local screen.
// Each ending that is not a quit leaves the logoff lines in the caller log,
// PCBOARD.SYS blanked between its first 9 bytes and byte 128, the caller's
// minutes in the user record, and exit code 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A remote call on COM1 that logged on at 21:20; the door starts at 21:30.
// Equal port and connect speeds keep the hang-up's wait at half a second.
void make_call(Board& board, int time_allowed = 60, int keyboard_timeout = 10, int user_number = 2) {
    make_remote(board);
    PcbSysSpec spec;
    spec.connect_speed = "9600";
    spec.port_speed = "9600";
    spec.time_allowed = time_allowed;
    spec.length = 200;
    spec.user_number = user_number;
    if (user_number == 1) spec.full_name = "SYSOP";
    board.pcboard_sys = make_pcboard_sys(spec);
    board.dat_lines[89] = std::to_string(keyboard_timeout);
    board.write_all();
}

// The caller log's lines, trailing blanks removed.
std::vector<std::string> log_lines(const Board& board) {
    std::string log = board.caller_log();
    std::vector<std::string> lines;
    for (std::size_t p = 0; p + 64 <= log.size(); p += 64) {
        std::string l = log.substr(p, 62);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// The clock's side of a call: the caller log's date, the user record's
// last date and logon time, and its minutes today (-1: the minutes used).
struct CallDay {
    std::string log_date = "06-05-92";
    std::string last_date = "920605";
    std::string logon = "21:20";
    int minutes_today = -1;
};

// What every ending by logoff leaves: the log's last lines are the message
// that ended it, "Minutes Used", the summary and the asterisks; PCBOARD.SYS
// blanked between byte 9 and 127; the minutes in the user record.
void expect_logged_off(const Board& board, const Bytes& sys_before, const std::string& reason, int minutes,
                       const std::string& where, int user_number = 2, const CallDay& day = {}) {
    const std::string name = user_number == 1 ? "SYSOP" : "JOHN DOE";
    const std::size_t record = 400 * static_cast<std::size_t>(user_number - 1);
    std::string log = board.caller_log();
    EXPECT_EQ(log.size() % 64, 0u) << where;
    std::vector<std::string> lines = log_lines(board);
    ASSERT_EQ(lines.size(), 4u) << where << "\n" << log;
    EXPECT_EQ(lines[0], "      " + reason) << where;
    EXPECT_EQ(lines[1], "      Minutes Used: " + std::to_string(minutes)) << where;
    EXPECT_NE(lines[2].find(" " + name + " Off Abnormally"), std::string::npos) << where << lines[2];
    EXPECT_EQ(lines[2].substr(0, 10), day.log_date + " (") << where;
    EXPECT_EQ(lines[3], std::string(62, '*')) << where;

    Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), sys_before.size()) << where;
    for (std::size_t i = 0; i < sys_after.size(); ++i) {
        if (i == 142 || i == 143) continue;   // the conference number, set by every write-back
        if (i >= 9 && i < 128) {
            EXPECT_EQ(sys_after[i], ' ') << where << " byte " << i;
        } else {
            EXPECT_EQ(sys_after[i], sys_before[i]) << where << " byte " << i;
        }
    }
    Bytes users = Board::read_bytes(board.path("USERS"));
    EXPECT_EQ(get_u16(users, record + 183), day.minutes_today < 0 ? minutes : day.minutes_today) << where;
    EXPECT_EQ(get_text(users, record + 87, 6), day.last_date) << where;
    EXPECT_EQ(get_text(users, record + 93, 5), day.logon) << where;
}

// The door's standard error holds no sanitizer finding.
void expect_clean(RemoteDoor& door) {
    std::string errors = door.errors();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
}

void to_menu(RemoteDoor& door) {
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
}

// --- The caller hangs up ---

struct Step {
    const char* keys;       // typed as the caller
    const char* wait_for;   // then the door's text to wait for
};

struct HangUpPoint {
    const char* name;
    int download_rows;         // extra downloads of the caller in the transfer log
    int user_number;           // 1: the sysop, whose menu has the search
    std::vector<Step> steps;   // from the menu to the point at which the caller hangs up
};

const HangUpPoint hang_up_points[] = {
    {"at the menu", 0, 2, {}},
    {"in the middle of a listing", 20000, 2, {{"D NS\r", "BIGFILE1"}}},
    {"at a More prompt", 60, 2, {{"D\r", "More:"}}},
    {"at the search prompt", 0, 1, {{"N\r", "To Scan For:"}}},
    {"at the protocol question", 0, 2, {{"C;D\r", "continue:"}, {"\r", "Protocol?"}}},
};

TEST(SessionEndRemote, CarrierLossAtEachPointLogsOffOnce) {
    for (const HangUpPoint& p : hang_up_points) {
        Board board;
        make_call(board, 60, 10, p.user_number);
        for (int i = 0; i < p.download_rows; ++i)
            board.download_txt.push_back("(D) JOHN DOE,06-03-1992,18:38,BIGFILE" + std::to_string(i + 1) + ".ZIP,Z,0,2400");
        board.write_all();
        Bytes sys_before = board.pcboard_sys;
        RemoteDoor door(board, LINE_SOCKET);
        to_menu(door);
        for (const Step& step : p.steps) {
            door.type(step.keys);
            ASSERT_TRUE(door.wait_for(step.wait_for, 20000)) << p.name << "\n" << door.seen;
        }
        door.hang_up();
        EXPECT_EQ(door.finish(30000), 0) << p.name << "\n" << door.errors() << board.door_err();
        expect_clean(door);
        std::string log = board.caller_log();
        EXPECT_EQ(count(log, "Carrier Lost ..."), 1) << p.name << "\n" << log;
        EXPECT_EQ(count(log, "Minutes Used"), 1) << p.name;
        expect_logged_off(board, sys_before, "Carrier Lost ...", 11, p.name, p.user_number);
    }
}

// The same end whatever kind of line the BBS handed over: the end of the
// pipes' input, or the pty's other side closing, is a lost carrier.
TEST(SessionEndRemote, CarrierLossOnEveryKindOfLine) {
    for (LineKind kind : {LINE_SOCKET, LINE_STDIO_PTY, LINE_STDIO_PIPES, LINE_DEVICE_PTY}) {
        Board board;
        make_call(board);
        Bytes sys_before = board.pcboard_sys;
        RemoteDoor door(board, kind);
        to_menu(door);
        door.hang_up();
        EXPECT_EQ(door.finish(30000), 0) << line_kind_name(kind) << "\n" << door.errors();
        expect_clean(door);
        expect_logged_off(board, sys_before, "Carrier Lost ...", 11, line_kind_name(kind));
    }
}

// --- Time ---

// The minutes of a call that ends by a carrier loss, counted from the
// logon minute in PCBOARD.SYS, the same on either side of midnight. After
// midnight the record's minutes today are only the new day's.
TEST(SessionEndRemote, MinutesOfACallAcrossMidnight) {
    struct Case { int logon_minute; const char* logon; const char* clock; CallDay day; } cases[] = {
        {23 * 60 + 30, "23:30", "1992-06-05 23:50:00", {"06-05-92", "920605", "23:30", 21}},
        {23 * 60 + 50, "23:50", "1992-06-06 00:10:00", {"06-06-92", "920606", "23:50", 11}},
    };
    for (const Case& c : cases) {
        Board board;
        make_remote(board);
        PcbSysSpec spec;
        spec.connect_speed = spec.port_speed = "9600";
        spec.logon_minute = c.logon_minute;
        spec.logon_time = c.logon;
        spec.length = 200;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        Bytes sys_before = board.pcboard_sys;
        RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", c.clock}});
        to_menu(door);
        EXPECT_NE(door.seen.find("20 used, "), std::string::npos) << c.clock;
        door.hang_up();
        EXPECT_EQ(door.finish(30000), 0) << c.clock << "\n" << door.errors();
        expect_clean(door);
        expect_logged_off(board, sys_before, "Carrier Lost ...", 21, c.clock, 2, c.day);
    }
}

TEST(SessionEndRemote, KeyboardTimeOutWithBellsInItsLastSeconds) {
    Board board;
    make_call(board, 60, 1);
    Bytes sys_before = board.pcboard_sys;
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x5"}});
    to_menu(door);
    std::size_t at_menu = door.seen.size();
    EXPECT_EQ(door.finish(20000), 0) << door.errors();
    expect_clean(door);
    std::size_t expired = door.seen.find("Keyboard Time Expired!", at_menu);
    ASSERT_NE(expired, std::string::npos) << door.seen.substr(at_menu);
    std::string waiting = door.seen.substr(at_menu, expired - at_menu);
    EXPECT_EQ(count(waiting, "\a"), 4) << "bells at 2, 30, 55 and 58 seconds";
    // A minute of waiting from 21:30 on: the call's 12th minute.
    expect_logged_off(board, sys_before, "Keyboard Time Expired!", 12, "keyboard time-out");
}

TEST(SessionEndRemote, IdleCallerSeesEachWarningOnceThenTheTimeLimit) {
    Board board;
    make_call(board, 15);   // logged on at 21:20 with 15 minutes: 5 left at 21:30
    Bytes sys_before = board.pcboard_sys;
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x200"}});
    to_menu(door);
    std::size_t at_menu = door.seen.size();
    EXPECT_EQ(door.finish(20000), 0) << door.errors();
    expect_clean(door);
    std::string after = door.seen.substr(at_menu);
    for (int left = 4; left >= 1; --left) {
        std::string text = "Warning: Automatic disconnect in (" + std::to_string(left) + ") minute" +
                           (left == 1 ? "! " : "s! ");
        EXPECT_EQ(count(after, text), 1) << left << "\n" << after;
    }
    EXPECT_EQ(count(after, "Automatic disconnect in (0)"), 0);
    EXPECT_EQ(count(after, "Warning"), 4);
    EXPECT_EQ(count(after, "Time Limit Exceeded!"), 1);
    EXPECT_GT(after.find("Time Limit Exceeded!"), after.rfind("(1) minute"));
    EXPECT_GE(count(after, "Command? "), 4) << "the prompt is drawn again after each warning";
    expect_logged_off(board, sys_before, "Time Limit Exceeded!", 16, "time limit");
}

// A caller whose time is gone when the door starts (0 left, or less) sees
// the last minutes' warning at 0 at the title's pause, and then the limit.
TEST(SessionEndRemote, TimeGoneAtTheTitleWarnsOfZeroMinutesThenEnds) {
    for (int time_allowed : {10, 7}) {
        const std::string where = "allowed " + std::to_string(time_allowed);
        Board board;
        make_call(board, time_allowed);   // logged on at 21:20, 10 minutes ago
        Bytes sys_before = board.pcboard_sys;
        RemoteDoor door(board, LINE_SOCKET);
        EXPECT_EQ(door.finish(20000), 0) << where << "\n" << door.errors();
        expect_clean(door);
        const std::string warning = "Warning: Automatic disconnect in (0) minutes! ";
        std::size_t pause = door.seen.find("Press (Enter) to continue:");
        std::size_t warned = door.seen.find(warning);
        std::size_t limit = door.seen.find("Time Limit Exceeded!");
        ASSERT_NE(warned, std::string::npos) << where << "\n" << door.seen;
        EXPECT_EQ(count(door.seen, "Warning"), 1) << where;
        EXPECT_LT(pause, warned) << where;
        EXPECT_LT(warned, limit) << where;
        EXPECT_NE(limit, std::string::npos) << where;
        expect_logged_off(board, sys_before, "Time Limit Exceeded!", 11, where);
    }
}

// The logoff display file reaches a caller still on the line, whole and
// without "More:" pauses, after the time limit ended the session.
TEST(SessionEndRemote, LogoffScreenShownWholeToACallerStillConnected) {
    Board board;
    make_call(board, 11);   // one minute left at 21:30
    board.dat_lines[47] = "C:\\PCB\\LOGOFF";
    board.write_all();
    std::vector<std::string> lines;
    for (int i = 1; i <= 60; ++i) lines.push_back("Goodbye line " + std::to_string(i));
    Board::write_file(board.path("LOGOFF"), Board::crlf_lines(lines));
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x100"}});
    to_menu(door);
    std::size_t at_menu = door.seen.size();
    EXPECT_EQ(door.finish(20000), 0) << door.errors();
    expect_clean(door);
    std::string after = door.seen.substr(at_menu);
    std::size_t limit = after.find("Time Limit Exceeded!");
    ASSERT_NE(limit, std::string::npos) << after;
    EXPECT_NE(after.find("Goodbye line 1\r", limit), std::string::npos) << after;
    EXPECT_NE(after.find("Goodbye line 60", limit), std::string::npos) << after;
    EXPECT_EQ(after.find("More:", limit), std::string::npos) << after;
    EXPECT_LT(after.find("Goodbye line 60"), after.find("Minutes Used"));
}

// A logoff script that is a compiled script (.PPE, in any case) is the
// BBS's to run: nothing of its bytes reaches the caller at the logoff.
TEST(SessionEndRemote, CompiledLogoffScriptIsSkipped) {
    const std::string preamble = std::string("PPE-CODE\x1a\x00\x01\x1b[2J\xff\xfe", 15) + "Goodbye text inside";
    for (const char* name : {"LOGOFF.PPE", "logoff.ppe"}) {
        Board board;
        make_call(board, 11);   // one minute left at 21:30
        board.dat_lines[47] = std::string("C:\\PCB\\") + name;
        board.write_all();
        Board::write_file(board.path(name), preamble);
        RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x100"}});
        to_menu(door);
        std::size_t at_menu = door.seen.size();
        EXPECT_EQ(door.finish(20000), 0) << name << "\n" << door.errors();
        expect_clean(door);
        std::string after = door.seen.substr(at_menu);
        std::size_t limit = after.find("Time Limit Exceeded!");
        ASSERT_NE(limit, std::string::npos) << name << "\n" << after;
        EXPECT_EQ(after.find("PPE-CODE"), std::string::npos) << name << "\n" << after;
        EXPECT_EQ(after.find("Goodbye text inside"), std::string::npos) << name;
        EXPECT_NE(after.find("Minutes Used", limit), std::string::npos) << name << "\n" << after;
    }
}

// A display file's @CLS@ clears the caller's VT100-style screen and starts
// at its top, the form feed after the clear taken as the terminal takes it.
TEST(SessionEndRemote, ADisplayFilesClearStartsAtTheTopOfTheCallersScreen) {
    Board board;
    make_call(board, 11);   // one minute left at 21:30
    board.dat_lines[47] = "C:\\PCB\\LOGOFF.TXT";
    board.write_all();
    Board::write_file(board.path("LOGOFF.TXT"), "@CLS@Goodbye from the board\r\n");
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x100"}});
    to_menu(door);
    door.type("I\r");   // a page of text, so the cursor is well down the screen
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    EXPECT_EQ(door.finish(20000), 0) << door.errors();
    const std::size_t goodbye = door.seen.find("Goodbye from the board");
    ASSERT_NE(goodbye, std::string::npos) << door.seen;
    TerminalScreen screen(door.seen.substr(0, goodbye + 22));
    EXPECT_EQ(screen.line(0), "Goodbye from the board") << screen.text();
}

// An event that would cut into the call shortens it, with one notice.
TEST(SessionEndRemote, EventNoticeShownOnce) {
    Board board;
    make_call(board, 70);   // 60 left at 21:30
    board.dat_lines[112] = "-1";
    board.dat_lines[113] = "22:00";
    board.dat_lines[114] = "5";
    board.dat_lines[116] = "0";
    board.write_all();
    RemoteDoor door(board, LINE_SOCKET);
    to_menu(door);
    door.type("?\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    expect_clean(door);
    EXPECT_EQ(count(door.seen, "Time limit reduced from (60) because an event is scheduled in 25 minutes."), 1)
        << door.seen;
    EXPECT_NE(door.seen.find("25 left"), std::string::npos);
    Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    EXPECT_EQ(static_cast<std::int16_t>(get_u16(sys_after, 76)), -35) << "the conference add time carries the cut";
    EXPECT_EQ(board.caller_log(), "");
}

// A caller who stops reading in the middle of a non-stop listing, and
// neither hangs up nor types: the door, held in its output waits, still
// ends the session when his time is up, and gives up the output nobody
// takes, so that the logoff is done and the node is free.
TEST(SessionEndRemote, ACallerWhoStopsReadingIsLoggedOffWhenHisTimeIsUp) {
    for (bool xoff : {false, true}) {
        const char* where = xoff ? "held by XOFF" : "socket full";
        Board board;
        make_call(board, 11);   // one minute left at 21:30
        for (int i = 0; i < 40000; ++i)
            board.download_txt.push_back("(D) JOHN DOE,06-03-1992,18:38,BIGFILE" + std::to_string(i + 1) + ".ZIP,Z,0,2400");
        board.write_all();
        Bytes sys_before = board.pcboard_sys;
        RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x20"}});
        to_menu(door);
        door.type("D NS\r");
        ASSERT_TRUE(door.wait_for("BIGFILE1")) << door.seen;
        if (xoff) door.type("\x13");
        // From here on the caller reads nothing.
        wait_until([&] { return door.exited(); }, 30000, 10);
        EXPECT_EQ(door.finish(1000), 0) << where << "\n" << door.errors();
        expect_clean(door);
        expect_logged_off(board, sys_before, "Time Limit Exceeded!", 12, where);
    }
}

// After the hang-up the modem on a serial device (here a pty named as the
// device) is taken off hook when the board asks for it at every exit, or
// when this logoff handed the scheduled event to the BBS (EVENT.SYS became
// EVENT.BAT); the dialogue shows on the local screen only. A line a host
// relays has no modem, and the dialogue is left out there.
TEST(SessionEndRemote, ModemGoesOffHookAfterTheHangUpWhenAsked) {
    struct Case { const char* name; bool offhook_at_exit; bool event_due; } cases[] = {
        {"the board asks at every exit", true, false},
        {"the event was handed over", false, true},
        {"neither", false, false},
    };
    for (const Case& c : cases) {
        for (LineKind kind : {LINE_DEVICE_PTY, LINE_SOCKET}) {
            const std::string name = std::string(c.name) + " on a " + line_kind_name(kind) + " line";
            Board board;
            make_call(board);
            board.dat_lines[56] = "ATH1M0";
            board.dat_lines[61] = c.offhook_at_exit ? "-1" : "0";
            if (c.event_due) {
                board.dat_lines[112] = "-1";
                board.dat_lines[113] = "21:30";
                board.dat_lines[114] = "5";
                board.dat_lines[116] = "-1";   // the event waits for the caller: the session is not cut
                Board::write_file(board.path("EVENT.SYS"), std::string("PCBEVENT\r\n"));
            }
            board.write_all();
            const bool off_hook = (c.offhook_at_exit || c.event_due) && kind == LINE_DEVICE_PTY;
            RemoteDoor door(board, kind, {{"DOSCLOCK", "1992-06-05 21:30:00 x100"}}, Board::door_args(), true);
            to_menu(door);
            door.hang_up();
            EXPECT_EQ(door.finish(30000), 0) << name << "\n" << door.errors();
            expect_clean(door);
            std::string local = TerminalScreen(door.console).text();
            EXPECT_EQ(local.find("Going Off-Hook ...") != std::string::npos, off_hook) << name << "\n" << local;
            EXPECT_EQ(std::filesystem::exists(board.path("EVENT.BAT")), c.event_due) << name;
            EXPECT_EQ(door.seen.find("Going Off-Hook"), std::string::npos) << name;
        }
    }
}

// --- Signals ---

TEST(SessionEndRemote, HangUpSignalsAtTheMenuEndLikeACarrierLoss) {
    for (int signo : {SIGTERM, SIGHUP, SIGPIPE}) {
        Board board;
        make_call(board);
        Bytes sys_before = board.pcboard_sys;
        RemoteDoor door(board, LINE_SOCKET);
        to_menu(door);
        ::kill(door.pid, signo);
        EXPECT_EQ(door.finish(20000), 0) << strsignal(signo) << "\n" << door.errors();
        expect_clean(door);
        EXPECT_EQ(count(board.caller_log(), "Minutes Used"), 1) << strsignal(signo);
        expect_logged_off(board, sys_before, "Carrier Lost ...", 11, strsignal(signo));
    }
}

TEST(SessionEndRemote, SignalsDuringTheLogoffChangeNothing) {
    Board board;
    make_call(board);
    Bytes sys_before = board.pcboard_sys;
    RemoteDoor door(board, LINE_SOCKET);
    to_menu(door);
    ::kill(door.pid, SIGHUP);
    // More hang-ups while the logoff runs and the records are written.
    for (int i = 0; i < 50 && !door.exited(); ++i) {
        ::kill(door.pid, i % 2 ? SIGTERM : SIGHUP);
        ::usleep(20000);
    }
    EXPECT_EQ(door.finish(20000), 0) << door.errors();
    expect_clean(door);
    expect_logged_off(board, sys_before, "Carrier Lost ...", 11, "repeated signals");
}

// A caller who has stopped the output with XOFF, then the host ends the
// door: the output held for him does not keep the session from ending.
TEST(SessionEndRemote, SigtermWhileOutputIsHeldByXoff) {
    Board board;
    make_call(board);
    for (int i = 0; i < 20000; ++i)
        board.download_txt.push_back("(D) JOHN DOE,06-03-1992,18:38,BIGFILE" + std::to_string(i + 1) + ".ZIP,Z,0,2400");
    board.write_all();
    Bytes sys_before = board.pcboard_sys;
    RemoteDoor door(board, LINE_SOCKET);
    to_menu(door);
    door.type("D NS\r");
    ASSERT_TRUE(door.wait_for("BIGFILE1")) << door.seen;
    door.type("\x13");
    // The XOFF taken and the output held: nothing more comes for a while.
    ASSERT_TRUE(wait_until([&] {
        door.pump(0);
        const std::size_t had = door.seen.size();
        door.pump(100);
        return door.seen.size() == had && bytes_not_taken(door.to_door) == 0;
    })) << "the output goes on after the XOFF";
    ::kill(door.pid, SIGTERM);
    EXPECT_EQ(door.finish(20000), 0) << door.errors();
    expect_clean(door);
    expect_logged_off(board, sys_before, "Carrier Lost ...", 11, "SIGTERM under XOFF");
}

// --- The fatal exit ---

TEST(SessionEndRemote, FatalErrorReportReachesTheCallerAndTheLocalScreen) {
    Board board;
    make_call(board, 60, 0);
    std::filesystem::remove(board.path("DOWNLOAD.TXT"));
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x100"}}, Board::door_args(), true);
    to_menu(door);
    door.type("D\r");
    EXPECT_EQ(door.finish(20000), 99) << door.errors();
    expect_clean(door);
    EXPECT_NE(door.seen.find("Runtime error: 2"), std::string::npos) << door.seen;
    EXPECT_NE(door.seen.find("Fatal Error!  Returning to system..."), std::string::npos) << door.seen;
    std::string local = TerminalScreen(door.console).text();
    EXPECT_NE(local.find("Runtime error: 2"), std::string::npos) << local;
    EXPECT_NE(local.find("Fatal Error!  Returning to system..."), std::string::npos) << local;
    EXPECT_NE(board.door_err().find("Runtime error: 2"), std::string::npos) << board.door_err();
    EXPECT_NE(board.caller_log().find("Runtime error: 2"), std::string::npos) << board.caller_log();
}

}  // namespace
