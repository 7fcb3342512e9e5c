// Tests of the time limits on the manual clock: the minutes across
// midnight, the time left, the event rule and its one-time notice, the
// time-limit check and its guard, the sysop's time credits, the warnings of
// the last minutes (once each, from the line editor and from an idle key
// wait) and the warning texts.
#include <gtest/gtest.h>

#include <string>

#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "console/key_wait.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "limits/time_limits.h"
#include "platform/clock.h"
#include "support/door_session.h"
#include "support/saved_strings.h"
#include "tests/console/input_fixture.h"

namespace {

class TimeLimits : public InputTest {
protected:
    void SetUp() override {
        // Gives back the board's heap texts that another suite's session
        // left, before the fixture replaces the session whole.
        BoardConfig& b = session.board;
        for (SavedString* p : {&b.sysop_name, &b.users_file, &b.caller_log, &b.disp_list_file, &b.node_file,
                               &b.logoff_display_file, &b.modem_offhook, &b.board_name})
            free_saved(*p);
        for (SavedString& p : b.function_key_macros) free_saved(p);
        InputTest::SetUp();
        session.start.start_mode = '-';
        session.board.keyboard_timeout = 0;
        savestr(session.board.caller_log, dir.name("CALLER"));
        sent();
    }
    void TearDown() override {
        free_saved(session.board.caller_log);
        InputTest::TearDown();
    }
    static void at(int hour, int minute, int second = 0) { clock_use_manual(1992, 6, 5, hour, minute, second); }
    static void time_fields(int logon, int allowed, int add = 0, int chat = 0, int credit = 0) {
        set_sys_word(pcb_sys::logon_minute, static_cast<std::uint16_t>(logon));
        set_sys_word(pcb_sys::time_allowed, static_cast<std::uint16_t>(allowed));
        set_sys_word(pcb_sys::conference_add_time, static_cast<std::uint16_t>(add));
        set_sys_word(pcb_sys::chat_credit_minutes, static_cast<std::uint16_t>(chat));
        set_sys_word(pcb_sys::time_credit, static_cast<std::uint16_t>(credit));
    }
    void event_at(const char* time, int margin, bool slides = false) {
        session.board.event_active = true;
        session.board.event_time = time;
        session.board.event_margin = static_cast<std::int16_t>(margin);
        session.board.event_slides = slides;
    }
    std::string caller_log() { return dir.get("CALLER"); }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

TEST_F(TimeLimits, MinutesUsedCountOnAcrossMidnight) {
    struct Case { int logon, hour, minute, used; } cases[] = {
        {1410, 23, 50, 20}, {1430, 0, 10, 20}, {1430, 23, 30, 1420}, {0, 0, 0, 0}, {60, 1, 30, 30}, {1439, 0, 0, 1},
    };
    for (const Case& c : cases) {
        at(c.hour, c.minute);
        time_fields(c.logon, 60);
        EXPECT_EQ(minutes_used(), c.used) << c.logon << " at " << c.hour << ":" << c.minute;
    }
}

TEST_F(TimeLimits, TimeLeftSumsTheFieldsAndIsStored) {
    struct Case { int allowed, used, add, chat, credit, left; } cases[] = {
        {60, 10, 0, 0, -15, 35}, {60, 0, 10, 5, 0, 75}, {30, 45, 0, 0, 0, -15}, {60, 10, -20, -5, 0, 25},
    };
    for (const Case& c : cases) {
        at(12, c.used);
        time_fields(12 * 60, c.allowed, c.add, c.chat, c.credit);
        EXPECT_EQ(time_left(), c.left);
        EXPECT_EQ(sys_int(pcb_sys::minutes_left), c.left);
    }
}

TEST_F(TimeLimits, MinutesToEvent) {
    struct Case { bool active; const char* time; int margin, logon, hour, minute, want; } cases[] = {
        {false, "02:00", 5, 60, 1, 30, 9999},
        {true, "02:00", 5, 60, 1, 30, 25},
        {true, "01:00", 0, 23 * 60, 23, 30, 90},   // earlier in the day than the logon: the next day's
        {true, "xx:30", 0, 0, 0, 10, 20},          // an unreadable part counts as 0
        {true, "02:00", 0, 23 * 60, 0, 30, 90},    // now after midnight too
        // each part is exactly two digits, or 0
        {true, "-2:30", 0, 0, 0, 10, 20}, {true, "+2:30", 0, 0, 0, 10, 20}, {true, " 2:30", 0, 0, 0, 10, 20},
        {true, "2:30", 0, 0, 0, 10, -10}, {true, "02:3", 0, 0, 0, 10, 110}, {true, "02:-5", 0, 0, 0, 10, 110},
        {true, "02:3x", 0, 0, 0, 10, 110}, {true, "0", 0, 0, 0, 10, -10},
    };
    for (const Case& c : cases) {
        session.board.event_active = c.active;
        session.board.event_time = c.time;
        session.board.event_margin = static_cast<std::int16_t>(c.margin);
        at(c.hour, c.minute);
        time_fields(c.logon, 60);
        EXPECT_EQ(minutes_to_event(), c.want) << c.time;
    }
}

TEST_F(TimeLimits, EventShortensTheSessionWithOneNotice) {
    event_at("02:00", 5);
    at(1, 30);
    time_fields(60, 90);
    EXPECT_TRUE(check_event(1));
    std::string shown = sent();
    EXPECT_EQ(count(shown, "Time limit reduced from (60) because an event is scheduled in 25 minutes."), 1) << shown;
    EXPECT_EQ(sys_int(pcb_sys::conference_add_time), -35);
    EXPECT_EQ(time_left(), 25);

    at(1, 40);   // the rule holds on as the clock runs; the notice is not shown again
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(time_left(), 15);
    time_fields(60, 90, sys_int(pcb_sys::conference_add_time), 20);
    EXPECT_TRUE(check_event(1));
    EXPECT_EQ(time_left(), 15);
    EXPECT_EQ(count(sent(), "Time limit reduced"), 0);
}

TEST_F(TimeLimits, SlidingEventOrNoEventLeavesTheSessionAlone) {
    for (bool active : {true, false}) {
        session.board.event_active = active;
        session.board.event_time = "02:00";
        session.board.event_margin = 5;
        session.board.event_slides = true;
        at(1, 30);
        time_fields(60, 90);
        EXPECT_EQ(check_event(1), active) << "the event still lies within the time left";
        EXPECT_EQ(sys_int(pcb_sys::conference_add_time), 0);
        EXPECT_EQ(time_left(), 60);
        EXPECT_EQ(sent(), "");
        EXPECT_TRUE(session.time.event_notice_pending);
    }
}

TEST_F(TimeLimits, EventDueInOtherModes) {
    struct Case { int hour, minute; bool due; } cases[] = {{1, 54, false}, {1, 55, false}, {2, 0, true}, {2, 10, true}};
    for (const Case& c : cases) {
        event_at("02:00", 5, true);
        at(c.hour, c.minute);
        time_fields(60, 300);
        EXPECT_EQ(check_event(0), c.due) << c.hour << ":" << c.minute;
    }
}

TEST_F(TimeLimits, TimeLimitEndsTheSessionOnceInDoorRuns) {
    struct Case { char mode; bool chat; int allowed; bool ends; } cases[] = {
        {'-', false, 30, true}, {'N', false, 30, true}, {'-', false, 31, false},
        {'K', false, 30, false}, {'G', false, 30, false}, {'-', true, 30, false},
    };
    for (const Case& c : cases) {
        session.end.logged_off = false;
        session.start.start_mode = c.mode;
        session.chat.chat_active = c.chat;
        at(12, 30);
        time_fields(12 * 60, c.allowed);
        check_time_limit();
        check_time_limit();
        EXPECT_EQ(session.end.logged_off, c.ends) << c.mode << c.chat << c.allowed;
        EXPECT_EQ(count(sent(), "Time Limit Exceeded!"), c.ends ? 1 : 0);
    }
    EXPECT_EQ(count(caller_log(), "      Time Limit Exceeded!"), 2);
    EXPECT_EQ(caller_log().size() % 64, 0u);
}

TEST_F(TimeLimits, TimeLimitGuardReturnsAtOnce) {
    at(12, 30);
    time_fields(12 * 60, 30);
    session.time.in_time_check = true;
    check_time_limit();
    EXPECT_FALSE(session.end.logged_off);
    session.time.in_time_check = false;
}

TEST_F(TimeLimits, AdjustTime) {
    struct Case { std::int32_t seconds; int chat_after; } cases[] = {
        {-60, -1}, {300, 5}, {-300, -5}, {59, 0}, {-59, 0}, {-119, -1}, {125, 2},
    };
    for (const Case& c : cases) {
        at(12, 0);
        time_fields(12 * 60, 3);
        adjust_time(c.seconds);
        EXPECT_EQ(sys_int(pcb_sys::chat_credit_minutes), c.chat_after) << c.seconds;
    }
    session.time.in_adjust_time = true;
    adjust_time(300);
    EXPECT_EQ(sys_int(pcb_sys::chat_credit_minutes), 2);
    session.time.in_adjust_time = false;
}

TEST_F(TimeLimits, CreditReappliesTheEventRule) {
    event_at("02:00", 5);
    at(1, 30);
    time_fields(60, 40);   // 10 left, the event 25 away: no reduction yet
    EXPECT_FALSE(check_event(1));
    adjust_time(300 * 6);   // 30 minutes more: now the event limits the session
    EXPECT_EQ(time_left(), 25);
    EXPECT_EQ(count(sent(), "Time limit reduced from (40) because an event is scheduled in 25 minutes."), 1);
}

TEST_F(TimeLimits, DisconnectWarningTexts) {
    struct Case { std::int16_t minutes; const char* text; } cases[] = {
        {1, "Warning: Automatic disconnect in (1) minute! "},
        {2, "Warning: Automatic disconnect in (2) minutes! "},
        {0, "Warning: Automatic disconnect in (0) minutes! "},
        {-2, "Warning: Automatic disconnect in (0) minutes! "},
    };
    for (const Case& c : cases) {
        disconnect_warning(c.minutes);
        std::string shown = sent();
        EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
    }
}

TEST_F(TimeLimits, WarningsAtFourToZeroOnceEachThenTheLimit) {
    at(12, 0);
    time_fields(12 * 60, 6);
    std::string shown;
    for (int minute = 0; minute <= 6 && !session.end.logged_off; ++minute) {
        at(12, minute);
        for (int i = 0; i < 3; ++i) warn_before_disconnect();
        check_time_limit();
        shown += sent();
    }
    for (int left = 4; left >= 1; --left) {
        std::string text = "Automatic disconnect in (" + std::to_string(left) + ") minute";
        EXPECT_EQ(count(shown, text), 1) << left << shown;
    }
    EXPECT_EQ(count(shown, "Automatic disconnect in (5)"), 0);
    EXPECT_EQ(count(shown, "Automatic disconnect in (0) minutes! "), 1);
    EXPECT_EQ(count(shown, "Warning"), 5);
    EXPECT_EQ(count(shown, "Time Limit Exceeded!"), 1);
    EXPECT_LT(shown.find("(0) minutes!"), shown.find("Time Limit Exceeded!"));
    EXPECT_TRUE(session.end.logged_off);
}

TEST_F(TimeLimits, WarningsOnlyInRunsOfStartModeMinus) {
    at(12, 0);
    time_fields(12 * 60, 3);
    for (char mode : {'N', 'K', 'G'}) {
        session.start.start_mode = mode;
        session.time.last_warned_left = 99;
        warn_before_disconnect();
        EXPECT_EQ(sent(), "") << mode;
    }
}

TEST_F(TimeLimits, WarningAsksTheWaitingLineToBeRedrawn) {
    at(12, 0);
    time_fields(12 * 60, 3);
    session.output.line_count = 1;
    warn_before_disconnect();
    EXPECT_GE(session.output.line_count, 2000);
    EXPECT_NE(sent().find('\a'), std::string::npos);
}

// An idle caller at an input line: the key wait's once-a-second step gives
// the warnings, each redrawing the prompt, and the time limit ends the wait.
TEST_F(TimeLimits, IdleCallerAtALineSeesEachWarningOnceAndTheLimit) {
    at(12, 0);
    time_fields(12 * 60, 5);
    session.output.current_line = "\nCommand? ";
    Str255 text;
    get_line(text, 20);
    EXPECT_TRUE(session.end.logged_off);
    std::string shown = sent();
    for (int left = 4; left >= 1; --left)
        EXPECT_EQ(count(shown, "Automatic disconnect in (" + std::to_string(left) + ") minute"), 1) << left;
    EXPECT_EQ(count(shown, "Warning"), 4);
    EXPECT_EQ(count(shown, "Time Limit Exceeded!"), 1);
    EXPECT_EQ(count(shown, "Command? "), 4) << "the prompt is drawn again after each warning";
    EXPECT_EQ(text.view(), "\343");
}

// A line begun with the time gone (0 left, or less): the warning at 0
// comes first, then the key wait's time check ends the session.
TEST_F(TimeLimits, LineBegunWithTheTimeGoneWarnsOfZeroThenEnds) {
    for (int allowed : {5, 2}) {
        session.end.logged_off = false;
        session.time.last_warned_left = 99;
        at(12, 5);
        time_fields(12 * 60, allowed);
        session.output.current_line = "\nPress (Enter) to continue: ";
        Str255 text;
        get_line(text, 20);
        std::string shown = sent();
        EXPECT_EQ(count(shown, "Warning: Automatic disconnect in (0) minutes! "), 1) << allowed << shown;
        EXPECT_LT(shown.find("(0) minutes!"), shown.find("Time Limit Exceeded!")) << allowed;
        EXPECT_TRUE(session.end.logged_off);
    }
}

TEST_F(TimeLimits, ShowTimeLeftPrefixes) {
    at(12, 10);
    time_fields(12 * 60, 60);
    time_left();
    show_time_left(true);
    std::string full = sent();
    EXPECT_NE(full.find("10 used, "), std::string::npos) << full;
    EXPECT_NE(full.find("50 left"), std::string::npos) << full;
    show_time_left(false);
    std::string brief = sent();
    EXPECT_EQ(brief.find("used"), std::string::npos) << brief;
    EXPECT_NE(brief.find("50 left"), std::string::npos) << brief;
}

}  // namespace

namespace {

// The wall clock stepped back (a correction, the end of summer time) while
// the call goes on: the minutes used go on with real time, from where the
// call's count began, and no day of use appears.
TEST_F(TimeLimits, AWallClockSteppedBackLeavesTheMinutesAsTheyWere) {
    struct Case { int logon, hour, minute; std::int64_t step_ms, run_ms; int used; } cases[] = {
        {600, 10, 0, -2 * 60000, 0, 0},              // behind the logon minute: not 1,439
        {600, 10, 0, -2 * 60000, 3 * 60000, 3},      // and the call's minutes run on
        {600, 10, 30, -45 * 60000, 60000, 31},
        {1430, 23, 59, -60 * 60000, 2 * 60000, 11},  // past midnight on the call's own count
        {600, 10, 0, 60 * 60000, 60000, 1},          // stepped forward: no hour given away either
    };
    for (const Case& c : cases) {
        at(c.hour, c.minute);
        time_fields(c.logon, 60);
        start_time_count();
        clock_step_wall(c.step_ms);
        clock_advance_ms(c.run_ms);
        EXPECT_EQ(minutes_used(), c.used) << c.logon << " step " << c.step_ms;
        session.end.logged_off = false;
        check_time_limit();
        EXPECT_FALSE(session.end.logged_off) << "Time Limit Exceeded! after a step of " << c.step_ms;
    }
    EXPECT_EQ(count(sent(), "Time Limit Exceeded!"), 0);
}

// The event is a time of day: it stays on the wall clock, and a wall clock
// stepped back behind the logon minute does not put it a day away.
TEST_F(TimeLimits, TheEventStaysOnTheWallClock) {
    event_at("10:30", 0);
    at(10, 0);
    time_fields(600, 20);
    start_time_count();
    EXPECT_EQ(minutes_to_event(), 30);
    clock_step_wall(-2 * 60000);
    EXPECT_EQ(minutes_to_event(), 32);
    EXPECT_FALSE(check_event(1)) << "the event is further away than the time left";
    EXPECT_EQ(time_left(), 20);
    EXPECT_EQ(sys_int(pcb_sys::conference_add_time), 0) << "the session was not cut for the event";
}

}  // namespace

namespace {

// The call's minute on a clock that runs: each reading is the minute the
// monotonic clock shows between just before and just after it, through
// every turn, and a wall step changes nothing of the count; another clock
// put in force is taken at once, and the manual clock is followed step by
// step.
TEST_F(TimeLimits, TheCallsMinuteTurnsAtItsTimeOnAFastClock) {
    ASSERT_TRUE(clock_use_dosclock("2027-01-03 10:00:00 x1000"));   // a minute every 60 real ms
    start_time_count();
    auto minute_of = [](std::int64_t mono) { return static_cast<int>(mono % 86400000 / 60000); };
    int last = -1, turns = 0;
    for (int i = 0; turns < 6; ++i) {
        if (i % 50000 == 25000) clock_step_wall(37 * 60000);   // the wall clock stepped meanwhile
        const std::int64_t before = clock_monotonic_ms();
        const int minute = call_minute_of_day();
        const std::int64_t after = clock_monotonic_ms();
        ASSERT_GE(minute, minute_of(before)) << "held past its turn, reading " << i;
        ASSERT_LE(minute, minute_of(after)) << "reading " << i;
        if (minute != last && last >= 0) ++turns;
        last = minute;
    }
    EXPECT_LT(last, 10 * 60 + 30) << "the steps of the wall clock did not reach the count";

    clock_use_manual(2027, 1, 3, 12, 34, 0);
    EXPECT_EQ(call_minute_of_day(), 12 * 60 + 34) << "the clock put in force is read at once";
    clock_advance_ms(60000);
    EXPECT_EQ(call_minute_of_day(), 12 * 60 + 35);
    clock_advance_ms(59999);
    EXPECT_EQ(call_minute_of_day(), 12 * 60 + 35);
    clock_advance_ms(1);
    EXPECT_EQ(call_minute_of_day(), 12 * 60 + 36);
}

}  // namespace
