// Session events that the console meets and the text layer above it shows
// and logs: the keyboard time-out at the key wait and a lost carrier.
#include <gtest/gtest.h>

#include "tests/console/key_wait_fixture.h"
#include "tests/fixtures/text_checks.h"
#include "tests/console/modem_control_fixture.h"

namespace {

TEST_F(KeyWait, KeyboardTimeOutAfterItsMinutesWithBellsAtTheEnd) {
    session.board.keyboard_timeout = 1;
    std::int32_t start = seconds_now();
    EXPECT_EQ(wait_for_key(), LOST_KEY);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(seconds_now() - start, 60);
    std::string out = sent();
    // With a limit of 60 seconds every refresh second (2, 30, 55, 58) lies
    // in the last 90 and rings.
    EXPECT_EQ(count_of(out, "\a"), 4);
    EXPECT_NE(out.find("Keyboard Time Expired!"), std::string::npos);
}

TEST_F(ModemControl, LostCarrierWaitsASecondThenTellsAndLogsOnce) {
    test_line_set_carrier(1, false);
    std::int64_t start = clock_monotonic_ms();
    check_carrier();
    EXPECT_GE(clock_monotonic_ms() - start, 1000) << "the second of grace";
    EXPECT_TRUE(session.end.logged_off);
    for (int i = 0; i < 5; ++i) {
        check_carrier();
        new_line();   // the output path runs the check too
    }
    EXPECT_EQ(caller_log(), "      Carrier Lost ..." + std::string(62 - 22, ' ') + "\r\n");
    EXPECT_EQ(count_of(local_screen(), "Carrier Lost ..."), 1) << local_screen();
}

TEST_F(ModemControl, MessageOnlyInModesMinusAndN) {
    struct Case { char mode; bool told; } cases[] = {{'-', true}, {'N', true}, {'G', false}, {'R', false}};
    for (const Case& c : cases) {
        session.end.logged_off = false;
        session.start.start_mode = c.mode;
        std::string before = caller_log();
        test_line_set_carrier(1, false);
        check_carrier();
        EXPECT_TRUE(session.end.logged_off) << c.mode;
        EXPECT_EQ(caller_log().size() - before.size(), c.told ? 64u : 0u) << c.mode;
    }
}

}  // namespace
