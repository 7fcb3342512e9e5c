// Tests of the session's end on a board on disk: the logoff work's order
// and caller-log lines, the minutes across midnight, the user record's
// date and minutes, the event handed to the BBS, ENDPCB and exit-after-call,
// the once-only logoff, and the exit sequence itself (run apart, as it ends
// the process): PCBOARD.SYS blanked between its first 9 bytes and byte 128
// after a logoff, written back as it was after a plain quit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/modem_control.h"
#include "platform/clock.h"
#include "session/session_end.h"
#include "support/door_session.h"
#include "tests/session/session_fixture.h"

namespace {

namespace fs = std::filesystem;
using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::PcbSysSpec;

const std::string STARS(62, '*');

struct SessionEnd : SessionTest {
    // A door run as start-up leaves it, for a caller who logged on at
    // logon_minute and a clock now at hour:minute.
    void start(int logon_minute, int hour, int minute, char mode = '-', std::size_t sys_length = 200) {
        PcbSysSpec spec;
        spec.logon_minute = logon_minute;
        spec.logon_time = two(logon_minute / 60) + ":" + two(logon_minute % 60);
        spec.length = sys_length;
        board.pcboard_sys = board_fixture::make_pcboard_sys(spec);
        board.write_all();
        std::vector<std::string> params = {"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"};
        if (mode != '-') params.push_back(std::string(1, mode));
        start_with(params);
        load_caller();
        read_pcboard_dat();
        load_user_record();
        clock_use_manual(1992, 6, 5, hour, minute, 0);
    }
    static std::string two(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }
    // The caller log's lines, trailing blanks removed; each must be 62 characters and CR LF.
    std::vector<std::string> log_lines(const std::string& name = "CALLER") {
        std::string log = Board::read_file(board.path(name));
        std::vector<std::string> lines;
        EXPECT_EQ(log.size() % 64, 0u) << log;
        for (std::size_t p = 0; p + 64 <= log.size(); p += 64) {
            EXPECT_EQ(log.substr(p + 62, 2), "\r\n");
            std::string l = log.substr(p, 62);
            while (!l.empty() && l.back() == ' ') l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }
};

TEST_F(SessionEnd, LogoffLinesInOrderWithTheMinutesAcrossMidnight) {
    struct Case { int logon, hour, minute, used; char mode; const char* way; } cases[] = {
        {23 * 60 + 30, 23, 50, 21, '-', "Abnormally"},
        {23 * 60 + 50, 0, 10, 21, '-', "Abnormally"},
        {21 * 60 + 20, 21, 20, 1, 'G', "Automatically"},
    };
    for (const Case& c : cases) {
        fs::remove(board.path("CALLER"));
        start(c.logon, c.hour, c.minute, c.mode);
        logoff_work();
        std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), 3u) << c.used;
        EXPECT_EQ(lines[0], "      Minutes Used: " + std::to_string(c.used));
        EXPECT_EQ(lines[1], "06-05-92 (" + two(c.hour) + ":" + two(c.minute) + ")  JOHN DOE Off " + c.way);
        EXPECT_EQ(lines[2], STARS);
        EXPECT_EQ(session.start.session_phase, -77);
        EXPECT_FALSE(session.end.in_logoff_work);
    }
}

TEST_F(SessionEnd, NetworkBoardNamesTheNode) {
    board.dat_lines[90] = "-1";
    board.dat_lines[91] = "7";
    start(21 * 60, 21, 30);
    logoff_work();
    std::vector<std::string> lines = log_lines("CALLER7");   // a network board's log has the node's name
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("(21:30) (7) JOHN DOE Off Abnormally"), std::string::npos) << lines[1];
}

TEST_F(SessionEnd, UserRecordGetsTheDateTimeAndMinutes) {
    struct Case { int logon, hour, minute, chat, today_before; const char* last_date; int today_after; } cases[] = {
        {23 * 60 + 30, 23, 50, 0, 40, "920601", 21},       // a new day: reset first
        {23 * 60 + 30, 23, 50, 0, 40, "920605", 61},       // the same day: added on
        {23 * 60 + 30, 23, 50, 5, 40, "920605", 56},       // chat credit is not counted
        {23 * 60 + 50, 0, 10, 0, 40, "920605", 40 + 11},   // past midnight: only the new day's minutes
    };
    for (const Case& c : cases) {
        start(c.logon, c.hour, c.minute);
        set_user_text(user::last_date_on, c.last_date);
        set_user_word(user::minutes_today, static_cast<std::uint16_t>(c.today_before));
        set_sys_word(pcb_sys::chat_credit_minutes, static_cast<std::uint16_t>(c.chat));
        logoff_work();
        EXPECT_EQ(user_text(user::last_date_on), "920605");
        EXPECT_EQ(user_text(user::last_time_on), two(c.logon / 60) + ":" + two(c.logon % 60));
        EXPECT_EQ(user_word(user::minutes_today), c.today_after) << c.last_date << " chat " << c.chat;
    }
}

TEST_F(SessionEnd, DueEventBecomesEventBat) {
    board.dat_lines[112] = "-1";
    board.dat_lines[113] = "22:00";
    board.dat_lines[114] = "5";
    board.dat_lines[116] = "-1";
    Board::write_file(board.path("EVENT.SYS"), std::string("PCBEVENT\r\n"));
    start(21 * 60, 22, 1);
    logoff_work();
    EXPECT_TRUE(event_handed_over());
    EXPECT_FALSE(fs::exists(board.path("EVENT.SYS")));
    EXPECT_EQ(Board::read_file(board.path("EVENT.BAT")), "PCBEVENT\r\n");
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "      Scheduled Event ran at 22:01");
    EXPECT_EQ(lines[4], STARS);
}

TEST_F(SessionEnd, EventNotDueOrMissingFile) {
    board.dat_lines[112] = "-1";
    board.dat_lines[113] = "23:00";
    board.dat_lines[116] = "-1";
    start(21 * 60, 22, 1);
    logoff_work();
    EXPECT_FALSE(event_handed_over());
    EXPECT_EQ(log_lines().size(), 3u);

    board.dat_lines[113] = "22:00";   // due, but no EVENT.SYS: the logoff goes on
    fs::remove(board.path("CALLER"));
    start(21 * 60, 22, 1);
    logoff_work();
    EXPECT_TRUE(event_handed_over());
    EXPECT_FALSE(fs::exists(board.path("EVENT.BAT")));
    EXPECT_EQ(session.start.session_phase, -77);
}

TEST_F(SessionEnd, SysopNextAndExitAfterCall) {
    struct Case { char before; bool exit_after; char after; bool endpcb; } cases[] = {
        {' ', false, ' ', false}, {'X', false, 'X', true}, {' ', true, 'X', false}, {'N', true, 'N', false},
    };
    for (const Case& c : cases) {
        fs::remove(board.path("ENDPCB"));
        board.dat_lines[78] = c.exit_after ? "-1" : "0";
        start(21 * 60, 21, 30);
        set_sys_byte(pcb_sys::sysop_next, static_cast<std::uint8_t>(c.before));
        logoff_work();
        EXPECT_EQ(sys_byte(pcb_sys::sysop_next), c.after) << c.before << c.exit_after;
        EXPECT_EQ(fs::exists(board.path("ENDPCB")), c.endpcb) << c.before << c.exit_after;
        if (c.endpcb) {
            EXPECT_EQ(fs::file_size(board.path("ENDPCB")), 0u);
        }
    }
}

TEST_F(SessionEnd, LogoffRunsOnceAndALaterCarrierLossStaysSilent) {
    start(21 * 60, 21, 30);
    // Apart: the noted hang-up stays in force in the process.
    EXPECT_EXIT(
        {
            session.end.logged_off = true;
            logoff_work();
            logoff_work();
            note_hangup_signal();   // a hang-up after the logoff work: nothing more is logged
            session.end.logged_off = false;
            check_carrier();
            std::_Exit(session.end.logged_off ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> lines = log_lines();
    EXPECT_EQ(lines.size(), 3u);
    for (const std::string& l : lines) EXPECT_EQ(l.find("Carrier Lost"), std::string::npos);
}

// The exit after a logoff: user record first, PCBOARD.SYS blanked, exit 0.
TEST_F(SessionEnd, ExitAfterLogoffBlanksPcboardSys) {
    for (std::size_t length : {128u, 200u}) {
        start(23 * 60 + 30, 23, 50, '-', length);
        EXPECT_EXIT(
            {
                session.end.logged_off = true;
                toolkit_exit();
            },
            ::testing::ExitedWithCode(0), "")
            << length;
        Bytes before = board.pcboard_sys;
        Bytes after = Board::read_bytes(board.path("PCBOARD.SYS"));
        ASSERT_EQ(after.size(), length);
        for (std::size_t i = 0; i < length; ++i) {
            if (i < 9 || i >= 128) {
                if (i == 142 || i == 143) {
                    EXPECT_EQ(after[i], 0) << i;   // the conference number
                } else {
                    EXPECT_EQ(after[i], before[i]) << i;
                }
            } else {
                EXPECT_EQ(after[i], ' ') << i;
            }
        }
        Bytes users = Board::read_bytes(board.path("USERS"));
        EXPECT_EQ(board_fixture::get_u16(users, 400 + 183), 21);
        EXPECT_EQ(board_fixture::get_text(users, 400 + 87, 6), "920605");
        EXPECT_EQ(board_fixture::get_text(users, 400 + 93, 5), "23:30");
        std::vector<std::string> lines = log_lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3], "      Minutes Used: 21");
        fs::remove(board.path("CALLER"));
    }
}

// A plain quit: PCBOARD.SYS comes back as it was apart from the session's
// fields, the user record unchanged, and nothing in the caller log.
TEST_F(SessionEnd, ExitAfterAQuitWritesBackAsItWas) {
    start(21 * 60, 21, 30);
    EXPECT_EXIT(
        {
            session.input.command_line = "Q";
            toolkit_exit();
        },
        ::testing::ExitedWithCode(0), "");
    Bytes before = board.pcboard_sys;
    Bytes after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(after.size(), before.size());
    before[142] = before[143] = 0;
    EXPECT_TRUE(after == before);
    Bytes users = Board::read_bytes(board.path("USERS"));
    EXPECT_EQ(board_fixture::get_text(users, 400 + 87, 6), "920601");
    EXPECT_FALSE(fs::exists(board.path("CALLER")));
}

// In a LOCAL run nothing is written to PCBOARD.SYS, and a logged_off set
// there does no logoff work.
TEST_F(SessionEnd, LocalRunWritesOnlyTheUserRecord) {
    board.write_all();
    fs::file_time_type sys_time = fs::last_write_time(board.path("PCBOARD.SYS"));
    EXPECT_EXIT(
        {
            start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB", "LOCAL"});
            session.start.local_mode = true;
            start_local();
            session.end.logged_off = true;
            toolkit_exit();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(fs::last_write_time(board.path("PCBOARD.SYS")), sys_time);
    EXPECT_FALSE(fs::exists(board.path("CALLER")));
}

}  // namespace
