// The date and time texts and counts, on the manual clock.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/date_time.h"

namespace {

// Pins the manual clock to fixed moments and compares the texts and since-midnight counts with
// values worked out by hand; teardown returns to the host clock, so that no pinned time reaches a
// later test.
class DateTime : public ::testing::Test {
protected:
    void TearDown() override { clock_use_host(); }
};

TEST_F(DateTime, DateAndTimeTexts) {
    clock_use_manual(1991, 7, 4, 9, 5, 7);
    EXPECT_EQ(date_str(), "07-04-91");
    EXPECT_EQ(yymmdd_str(), "910704");
    EXPECT_EQ(time_str(), "09:05");
    EXPECT_EQ(seconds_now(), 9 * 3600 + 5 * 60 + 7);
    EXPECT_EQ(minutes_now(), 9 * 60 + 5);
    EXPECT_EQ(millis_now(), (9 * 3600 + 5 * 60 + 7) * 1000);
    clock_use_manual(2005, 12, 31, 23, 59, 0);
    EXPECT_EQ(date_str(), "12-31-05");
    EXPECT_EQ(yymmdd_str(), "051231");
}

}  // namespace
