// Tests of the clock: DOSCLOCK texts, its xN speed, the manual test clock
// with its time-slice steps, dates across midnight and the BIOS ticks.
#include "platform/clock.h"
#include "tests/fixtures/file_test_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>

#include <unistd.h>

namespace {

// DOSCLOCK is removed before the clock is set up again, because the set-up reads it. In the other
// order the next test would inherit this one's time.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("DOSCLOCK");
        clock_init_from_env();
    }
};

void expect_time(const DosDateTime& t, int y, int mo, int d, int h, int mi, int s, const char* what) {
    EXPECT_EQ(t.year, y) << what;
    EXPECT_EQ(t.month, mo) << what;
    EXPECT_EQ(t.day, d) << what;
    EXPECT_EQ(t.hour, h) << what;
    EXPECT_EQ(t.minute, mi) << what;
    EXPECT_EQ(t.second, s) << what;
}

TEST_F(ClockTest, DosclockTextsAreReadOrRefused) {
    struct Case { const char* text; bool ok; int speed; };
    const Case cases[] = {
        {"1992-06-05 23:59:50", true, 1},
        {"1992-06-05 23:59:50 x60", true, 60},
        {"2000-02-29 00:00:00 X2", true, 2},
        {"1980-01-01 00:00:00 ", true, 1},
        {"1992-06-05 23:59:50 x1000000", true, 1000000},
        {"1992-06-05 23:59:50 x007", true, 7},
        {"1992-06-05 23:59:50 x1000001", false, 0},
        {"1992-06-05 23:59:50 x+5", false, 0},
        {"1992-06-05 23:59:50 x5 ", true, 5},
        {"1992-06- 5 23:59:50", false, 0},
        {"+992-06-05 23:59:50", false, 0},
        {"1992-06-05 23:59:5", false, 0},
        {"1992-06-05", false, 0},
        {"1992-6-05 23:59:50", false, 0},
        {"1992-06-05T23:59:50", false, 0},
        {"1992-13-05 23:59:50", false, 0},
        {"1999-02-29 10:00:00", false, 0},
        {"1992-06-31 10:00:00", false, 0},
        {"1992-06-05 24:00:00", false, 0},
        {"1992-06-05 23:60:00", false, 0},
        {"1979-12-31 23:59:59", false, 0},
        {"1992-06-05 23:59:50 x0", false, 0},
        {"1992-06-05 23:59:50 x", false, 0},
        {"1992-06-05 23:59:50 x-3", false, 0},
        {"1992-06-05 23:59:50 x10000001", false, 0},
        {"1992-06-05 23:59:50 fast", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        clock_use_manual(2001, 1, 1, 0, 0, 0);
        EXPECT_EQ(clock_use_dosclock(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(clock_speed(), c.speed) << c.text;
            EXPECT_FALSE(clock_is_manual()) << c.text;
        } else {
            EXPECT_TRUE(clock_is_manual()) << c.text;  // a refused text leaves the clock alone
        }
    }
}

TEST_F(ClockTest, DosclockFromTheEnvironmentStartsAtItsTime) {
    setenv("DOSCLOCK", "1992-06-05 23:59:50", 1);
    clock_init_from_env();
    DosDateTime t = clock_now();
    expect_time(t, 1992, 6, 5, 23, 59, 50, "start");
    EXPECT_EQ(t.weekday, 5);  // a Friday
    EXPECT_EQ(clock_speed(), 1);

    clock_use_manual(2010, 1, 1, 0, 0, 0);
    // Leaving the manual clock must restore the DOSCLOCK time rather than the machine's.
    clock_use_host();  // back to the clock DOSCLOCK set
    expect_time(clock_now(), 1992, 6, 5, 23, 59, 50, "after the manual clock");

    setenv("DOSCLOCK", "not a time", 1);
    clock_init_from_env();
    // The year tells the host clock from both 1992 and the 2010 set above.
    EXPECT_GT(clock_now().year, 2020);  // malformed: the host clock
}

TEST_F(ClockTest, SpeedFactorRunsTheClockFaster) {
    const int speed = 1000;
    ASSERT_TRUE(clock_use_dosclock("1992-06-05 12:00:00 x1000"));
    // The real time is read before the first clock reading and again after the last, so the
    // clock's interval lies inside the real one. That makes the upper limit hold however slow the
    // machine is.
    auto r0 = std::chrono::steady_clock::now();
    std::int64_t c0 = clock_monotonic_ms();
    // Spins rather than sleeps, so the wait ends close to 3 ms.
    while (std::chrono::steady_clock::now() - r0 < std::chrono::milliseconds(3)) {
    }
    std::int64_t c1 = clock_monotonic_ms();
    auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r0).count();
    // 3 real ms are about 3000 clock ms. The lower limit of 2000 allows a millisecond between the
    // two starting readings, and the upper adds one because real_ms is cut to whole milliseconds.
    EXPECT_GE(c1 - c0, 2 * speed);
    EXPECT_LE(c1 - c0, (real_ms + 1) * speed);
}

TEST_F(ClockTest, ManualClockMovesOnlyWhenAdvanced) {
    clock_use_manual(1992, 6, 5, 10, 0, 0, 25);
    EXPECT_TRUE(clock_is_manual());
    std::int64_t start = clock_monotonic_ms();
    // Read twice without a step in between: looking at the time must not move it.
    EXPECT_EQ(clock_millis_of_day(), 10 * 3600000);
    EXPECT_EQ(clock_monotonic_ms(), start);
    EXPECT_TRUE(clock_manual_step());
    EXPECT_TRUE(clock_manual_step());
    // Two steps of 25 ms.
    EXPECT_EQ(clock_monotonic_ms(), start + 50);
    clock_advance_ms(3000);
    EXPECT_EQ(clock_millis_of_day(), 10 * 3600000 + 3050);
    DosDateTime t = clock_now();
    expect_time(t, 1992, 6, 5, 10, 0, 3, "advanced");
    // 50 + 3000 = 3050 ms past ten o'clock, which is 3 seconds and 5 hundredths.
    EXPECT_EQ(t.hundredths, 5);

    clock_use_host();
    EXPECT_FALSE(clock_is_manual());
    // With the host clock in force there is nothing to step, and false tells the caller so.
    EXPECT_FALSE(clock_manual_step());
}

TEST_F(ClockTest, DatesRollOverAtMidnight) {
    struct Case { int y, mo, d; std::int64_t advance; int wy, wmo, wd, wh, wmi, ws, weekday; };
    // Each case starts at 23:59:59, so 1000 ms lands on midnight exactly and 1500 ms still shows
    // second 0. In the last, 31 days lead from 5 June to 6 July and the extra second to 7 July.
    // Weekdays count from Sunday as 0.
    const Case cases[] = {
        {1992, 6, 5, 1500, 1992, 6, 6, 0, 0, 0, 6},
        {1999, 12, 31, 1000, 2000, 1, 1, 0, 0, 0, 6},
        {2000, 2, 28, 1000, 2000, 2, 29, 0, 0, 0, 2},
        {2001, 2, 28, 1000, 2001, 3, 1, 0, 0, 0, 4},
        {1992, 6, 5, 86400000LL * 31 + 1000, 1992, 7, 7, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        clock_use_manual(c.y, c.mo, c.d, 23, 59, 59);
        clock_advance_ms(c.advance);
        DosDateTime t = clock_now();
        expect_time(t, c.wy, c.wmo, c.wd, c.wh, c.wmi, c.ws, "rollover");
        EXPECT_EQ(t.weekday, c.weekday) << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST_F(ClockTest, BiosTicksFollowTheTimeOfDay) {
    struct Case { int h, mi, s; std::int64_t extra_ms; std::uint32_t ticks; };
    // A day has 1573040 ticks, and a part of a tick is dropped. One second is 1000 * 1573040 /
    // 86400000 = 18.2, so 18; 55 ms is just over 1; noon is half the day, 786520.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 1, 0, 18},
        {0, 0, 0, 55, 1},
        {12, 0, 0, 0, 786520},
        {23, 59, 59, 999, 1573039},
    };
    for (const Case& c : cases) {
        clock_use_manual(1992, 6, 5, c.h, c.mi, c.s);
        clock_advance_ms(c.extra_ms);
        EXPECT_EQ(clock_bios_ticks(), c.ticks) << c.h << ":" << c.mi << ":" << c.s;
    }
    // Relies on the last row of the table, which leaves the clock one millisecond before midnight.
    clock_advance_ms(1);  // midnight: the count starts again
    EXPECT_EQ(clock_bios_ticks(), 0u);
}

TEST_F(ClockTest, HostClockIsLocalTime) {
    unsetenv("DOSCLOCK");
    clock_init_from_env();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    DosDateTime t = clock_now();
    EXPECT_EQ(t.year, local.tm_year + 1900);
    EXPECT_EQ(t.weekday, local.tm_wday);
    int diff = (t.hour * 3600 + t.minute * 60 + t.second) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    // The two clocks are read one after the other, so a second may turn between them.
    EXPECT_LE(std::abs(diff), 2);
    EXPECT_EQ(clock_speed(), 1);
}

}  // namespace

// The idle wait sleeps until the next second of the clock in force: a whole
// real second at x1 from a whole second, a millisecond at x1000, and no
// sleep at all under the manual clock, which only give-ups move.
TEST_F(ClockTest, RealTimeToTheNextSecondFollowsTheSpeed) {
    ASSERT_TRUE(clock_use_dosclock("1992-06-05 12:00:00"));
    int x1 = clock_real_ms_to_next_second();
    // The clock starts on a whole second; up to 100 ms may pass before the call.
    EXPECT_GE(x1, 900);
    EXPECT_LE(x1, 1000);
    ASSERT_TRUE(clock_use_dosclock("1992-06-05 12:00:00 x1000"));
    // A clock second lasts one real millisecond here, and what is left of it must round up to 1,
    // as 0 would mean no sleep.
    EXPECT_EQ(clock_real_ms_to_next_second(), 1);
    clock_use_manual(1992, 6, 5, 12, 0, 0);
    EXPECT_EQ(clock_real_ms_to_next_second(), 0);
}

namespace {

// A stepped wall clock moves the date and time of day, never the
// monotonic clock; putting a clock in force undoes the step.
TEST_F(ClockTest, AWallClockStepLeavesTheMonotonicClockAlone) {
    clock_use_manual(1992, 6, 5, 0, 1, 0);
    const unsigned generation = clock_generation();
    std::int64_t start = clock_monotonic_ms();
    clock_step_wall(-2 * 60000);
    expect_time(clock_now(), 1992, 6, 4, 23, 59, 0, "stepped back over midnight");
    EXPECT_EQ(clock_monotonic_ms(), start);
    clock_advance_ms(1000);
    EXPECT_EQ(clock_monotonic_ms(), start + 1000);
    EXPECT_EQ(clock_millis_of_day(), (23 * 60 + 59) * 60000 + 1000);
    EXPECT_EQ(clock_generation(), generation) << "a step is the same clock";

    clock_use_manual(1992, 6, 5, 0, 1, 0);
    EXPECT_NE(clock_generation(), generation);
    EXPECT_EQ(clock_millis_of_day(), 60000) << "a clock put in force has no step";
}

// KESTRIX_CLOCK_STEP_FILE: the file's seconds step the wall clock of a
// started clock, read again as the file changes; a file gone is no step.
TEST_F(ClockTest, TheStepFileStepsTheWallClockAsItChanges) {
    const std::filesystem::path dir = make_scratch_dir("kestrix-clock-");
    const std::string file = (dir / "step").string();
    auto write_step = [&](const char* text) {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    // The file is named before the first look at it, as a door's environment names it.
    ::setenv("KESTRIX_CLOCK_STEP_FILE", file.c_str(), 1);
    clock_init_from_env();
    clock_use_manual(1992, 6, 5, 12, 0, 0);
    EXPECT_EQ(clock_millis_of_day(), 12 * 3600000) << "no file yet";
    write_step("-120\n");
    EXPECT_EQ(clock_millis_of_day(), 12 * 3600000 - 120000);
    std::int64_t mono = clock_monotonic_ms();
    write_step("30");
    EXPECT_EQ(clock_millis_of_day(), 12 * 3600000 + 30000);
    EXPECT_EQ(clock_monotonic_ms(), mono);
    std::remove(file.c_str());
    EXPECT_EQ(clock_millis_of_day(), 12 * 3600000);
    std::filesystem::remove_all(dir);
    ::unsetenv("KESTRIX_CLOCK_STEP_FILE");
}

TEST_F(ClockTest, TheCoarseRealClockIsNeverAheadAndFollows) {
    const std::int64_t before = clock_real_ms();
    const std::int64_t coarse = clock_real_coarse_ms();
    const std::int64_t fine = clock_real_ms();
    EXPECT_LE(coarse, fine);
    EXPECT_GE(coarse, before - 1000) << "a tick behind at most, not a second";
    std::int64_t later = coarse;
    while (later <= fine && clock_real_ms() < fine + 5000) later = clock_real_coarse_ms();
    EXPECT_GT(later, fine) << "it moves on with the fine clock";
}

}  // namespace

namespace {

// The minute of the day holds until the time promised with it, then turns;
// the manual clock promises nothing, and a wall step or another clock
// changes the setting count.
TEST_F(ClockTest, TheMinuteOfTheDayHoldsUntilItsPromisedTime) {
    ASSERT_TRUE(clock_use_dosclock("1992-06-05 14:30:59 x10"));
    std::int64_t until = 0;
    ASSERT_EQ(clock_minute_of_day(&until), 14 * 60 + 30);
    EXPECT_GT(until, 0);
    EXPECT_LE(until - clock_real_ms(), 100) << "a second of a clock 10 times faster";
    std::int64_t later = 0;
    int minute = 14 * 60 + 30;
    for (std::int64_t read_by = 0; read_by < until;) {
        minute = clock_minute_of_day(&later);
        read_by = clock_real_ms();   // the minute was read no later than this
        if (read_by < until) {
            ASSERT_EQ(minute, 14 * 60 + 30);
        }
    }
    for (int i = 0; i < 10000000 && minute != 14 * 60 + 31; ++i) minute = clock_minute_of_day(&later);
    EXPECT_EQ(minute, 14 * 60 + 31);
    EXPECT_LE(clock_real_coarse_ms(), clock_real_ms());

    unsigned count = clock_setting_count();
    clock_step_wall(60000);
    EXPECT_NE(clock_setting_count(), count);
    count = clock_setting_count();
    clock_use_manual(1992, 6, 5, 12, 0, 0);
    EXPECT_NE(clock_setting_count(), count);
    EXPECT_EQ(clock_minute_of_day(&until), 12 * 60);
    EXPECT_EQ(until, 0);
}

}  // namespace

namespace {

// A hold on the monotonic clock ends no later than the clock can have
// moved on by its span, on a clock of any speed, with the coarse clock's
// lag allowed for; the manual clock and spans shorter than a real
// millisecond get none.
TEST_F(ClockTest, AHoldOnTheMonotonicClockEndsBeforeItsSpanHasRun) {
    struct Case { const char* clock; std::int64_t span_ms; bool held; } cases[] = {
        {"1992-06-05 14:30:00", 300, true},
        {"1992-06-05 14:30:00 x100", 30000, true},
        {"1992-06-05 14:30:00 x1000", 60000, true},
        {"1992-06-05 14:30:00 x1000000", 60000, false},   // 0.06 real ms: shorter than any lag
        {"1992-06-05 14:30:00", 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(clock_use_dosclock(c.clock)) << c.clock;
        const std::int64_t real_before = clock_real_ms();
        const std::int64_t mono_before = clock_monotonic_ms();
        const std::int64_t until = clock_monotonic_hold_until(c.span_ms, real_before);
        if (!c.held) {
            EXPECT_EQ(until, 0) << c.clock << " span " << c.span_ms;
            continue;
        }
        ASSERT_GT(until, real_before) << c.clock;
        // Wait on the coarse clock until the hold ends; the monotonic clock,
        // read just before the coarse one is found still below the hold,
        // has not run the span.
        for (;;) {
            const std::int64_t mono = clock_monotonic_ms();
            const std::int64_t coarse = clock_real_coarse_ms();
            if (coarse >= until) break;
            ASSERT_LT(mono - mono_before, c.span_ms) << c.clock << " at coarse " << coarse << " until " << until;
        }
        EXPECT_LE(until - real_before, c.span_ms / clock_speed()) << c.clock;
    }
    clock_use_manual(1992, 6, 5, 12, 0, 0);
    EXPECT_EQ(clock_monotonic_hold_until(60000, clock_real_ms()), 0);
}

}  // namespace
