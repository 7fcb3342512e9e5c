// Microsoft Binary Format singles and doubles as the BBS stores them.
#include <gtest/gtest.h>

#include "support/mbf.h"

namespace {

struct SingleCase {
    std::uint8_t b[4];
    double value;
    std::int32_t whole;
    const char* text;
};

TEST(Mbf, Singles) {
    const SingleCase cases[] = {
        {{0, 0, 0, 0x81}, 1.0, 1, "1"},
        {{0, 0, 0, 0x82}, 2.0, 2, "2"},
        {{0, 0, 0x80, 0x81}, -1.0, -1, "-1"},
        {{0, 0, 0, 0x80}, 0.5, 0, "1"},            // rounded half away from zero
        {{0, 0x40, 0x1A, 0x8B}, 1234.0, 1234, "1234"},
        {{0, 0, 0x60, 0x82}, 3.5, 3, "4"},
        {{0, 0, 0xA0, 0x82}, -2.5, -2, "-3"},
        {{0x12, 0x34, 0x56, 0}, 0.0, 0, "0"},      // exponent 0 is 0 whatever the rest
        {{0, 0, 0, 0xA0}, 2147483648.0, 0, "2147483648"},   // out of range: 0
        {{0, 0, 0x80, 0xA0}, -2147483648.0, 0, "-214748364"},
        {{0, 0, 0, 0xA9}, 1099511627776.0, 0, "1099511627"}, // cut to 10
        {{0, 0, 0x80, 0x7F}, -0.25, 0, "0"},
        {{0, 0, 0, 0x01}, 0x1p-128, 0, "0"},       // the smallest and largest exponents
        {{0, 0, 0, 0xFF}, 0x1p126, 0, "8507059173"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(mbf_single_value(c.b), c.value) << c.text;
        EXPECT_EQ(mbf_single_long(c.b), c.whole) << c.text;
        EXPECT_EQ(mbf_single_str(c.b), c.text) << c.value;
    }
}

TEST(Mbf, Doubles) {
    struct Case { std::uint8_t b[8]; double value; std::int32_t whole; } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0x81}, 1.0, 1},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0x81}, 1.0, 1},           // bytes 0 and 1 ignored
        {{0, 0, 0, 0, 0, 0, 0x40, 0x81}, 1.5, 1},
        {{0, 0, 0, 0, 0, 0x50, 0x43, 0x91}, 100000.0, 100000},
        {{0, 0, 0, 0, 0, 0x50, 0xC3, 0x91}, -100000.0, -100000},
        {{0, 0, 1, 0, 0, 0, 0, 0x81}, 1.0 + 1.0 / 549755813888.0, 1},  // the lowest bit used
        {{1, 2, 3, 4, 5, 6, 7, 0}, 0.0, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0xA9}, 1099511627776.0, 0},      // out of 32-bit range: 0
        {{0, 0, 0, 0, 0, 0, 0x80, 0x01}, -0x1p-128, 0},         // the smallest and largest exponents
        {{0, 0, 1, 0, 0, 0, 0, 0xFF}, 0x1p126 + 0x1p87, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(mbf_double_value(c.b), c.value);
        EXPECT_EQ(mbf_double_long(c.b), c.whole) << c.value;
    }
}

}  // namespace
