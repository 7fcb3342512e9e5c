// Numbers as text and text as numbers, as tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/number_text.h"

namespace {

TEST(NumberText, InsertCommas) {
    // Groups of three are counted from the last digit, leaving out a trailing k and a leading
    // minus, so "-500k" gets no comma after its sign.
    struct Case { const char* text; const char* want; } cases[] = {
        {"1234567", "1,234,567"}, {"2048k", "2,048k"}, {"999", "999"}, {"100", "100"},
        {"1000k", "1,000k"}, {"1000", "1,000"}, {"", ""}, {"k", "k"},
        {"-1234", "-1,234"}, {"-500k", "-500k"}, {"-123", "-123"}, {"-1234567k", "-1,234,567k"},
    };
    for (const auto& c : cases) EXPECT_EQ(insert_commas(c.text), c.want) << c.text;
}

TEST(NumberText, NumberTexts) {
    EXPECT_EQ(int_str(-32768), "-32768");
    EXPECT_EQ(int_str(0), "0");
    EXPECT_EQ(long_str(-1234567), "-1234567");
    // The text is cut to eight characters with the sign counted: -12345678 loses its 8, and
    // 123456789 below loses its 9.
    EXPECT_EQ(long_str(-12345678), "-1234567");
    EXPECT_EQ(long_str(123456789), "12345678");
    EXPECT_EQ(word_str(65535), "65535");
    struct Case { int n; const char* want; } two[] = {{0, "00"}, {7, "07"}, {124, "24"}, {99, "99"}, {91, "91"}};
    for (const auto& c : two) EXPECT_EQ(two_digits(c.n), c.want) << c.n;
    EXPECT_EQ(hex_word(4660), "1234");
    EXPECT_EQ(hex_word(48879), "BEEF");
    EXPECT_EQ(hex_word(0), "0000");
}

TEST(NumberText, DigitsValue) {
    // Every character that is not a digit is skipped, the minus too, so "-5" gives 5. A value
    // above 2147483647 gives 0, while leading zeros do no harm however many there are.
    struct Case { const char* text; std::int32_t want; } cases[] = {
        {"", 0}, {"abc", 0}, {"12:30", 1230}, {"-5", 5}, {"A1B2", 12},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"99999999999", 0}, {"007", 7},
        {"1,234", 1234}, {" 12 34 ", 1234}, {"00000000000000000000000012", 12}, {"2147483647x", 2147483647},
        {"-2147483648", 0}, {"+9", 9},
    };
    for (const auto& c : cases) EXPECT_EQ(digits_value(c.text), c.want) << c.text;
    // Of these 129 characters the cut drops the final 2, leaving the 1 as the only digit.
    EXPECT_EQ(digits_value(std::string(127, 'x') + "12"), 1) << "the text is cut to 128 first";
    // The low 16 bits are kept: 65535 reads as -1 when signed, and 70000 - 65536 leaves 4464 as a
    // word.
    EXPECT_EQ(digits_int("65535"), -1);
    EXPECT_EQ(digits_word("65536"), 0);
    EXPECT_EQ(digits_word("70000"), 4464);
}

TEST(NumberText, AnyBits) {
    EXPECT_TRUE(any_bits(0x01, 0x03));
    EXPECT_FALSE(any_bits(0x0100, 0x0100));  // high bytes ignored
    EXPECT_FALSE(any_bits(0x0F, 0xF0));
}

}  // namespace
