// The delays that give the time slice away, on the manual clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "support/date_time.h"
#include "support/delays.h"

namespace {

class Delays : public ::testing::Test {
protected:
    void TearDown() override { clock_use_host(); }
};

TEST_F(Delays, DelayGivesTheSliceAwayUntilItHasPassed) {
    clock_use_manual(1992, 6, 5, 12, 0, 0, 10);
    std::int32_t start = millis_now();
    delay_ms(250);
    std::int32_t passed = millis_now() - start;
    EXPECT_GT(passed, 250);
    EXPECT_LE(passed, 270);
    EXPECT_EQ(multitasker, 2);  // detected on the first slice given away
}

TEST_F(Delays, DelayEndsAtMidnight) {
    clock_use_manual(1992, 6, 5, 23, 59, 59, 10);
    delay_ms(3000);
    EXPECT_LT(millis_now(), 100);  // ended just past midnight, not two seconds later
}

TEST_F(Delays, DelayOfZeroLastsUntilTheClockMoves) {
    clock_use_manual(1992, 6, 5, 12, 0, 0, 10);
    std::int32_t start = millis_now();
    delay_ms(0);
    EXPECT_GT(millis_now(), start);
}

}  // namespace
