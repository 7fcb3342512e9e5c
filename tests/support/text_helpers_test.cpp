// The text, number, path and clock helpers, as tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "support/text_helpers.h"

namespace {

// A width of zero or less gives an empty text, and a width over 80 is held to 80: "X" padded to
// 100 comes back with 79 blanks.
TEST(TextHelpers, PadRight) {
    struct Case { const char* text; int width; std::string want; } cases[] = {
        {"ABC", 5, "ABC  "},
        {"ABCDEF", 3, "ABC"},
        {"ABC", 0, ""},
        {"ABC", -4, ""},
        {"", 2, "  "},
        {"X", 100, "X" + std::string(79, ' ')},
    };
    for (const auto& c : cases) EXPECT_EQ(pad_right(c.text, c.width).str(), c.want) << c.text << " " << c.width;
}

TEST(TextHelpers, TrimAndCase) {
    // A text of nothing but blanks and tabs must trim down to empty.
    Str255 s(" \t  \t");
    rtrim(s);
    EXPECT_EQ(s, "");
    s = "  X ";
    ltrim(s);
    EXPECT_EQ(s, "X ");
    // rtrim takes trailing control characters off together with blanks, so the bytes 1 and 31 go
    // too.
    s = "abc\x01\x1F ";
    rtrim(s);
    EXPECT_EQ(s, "abc");
    // The braces follow "z" directly in ASCII, so they catch a letter range that reaches one too
    // far.
    s = "az\x82\xA0{}Mz";
    upper_case(s);
    EXPECT_EQ(s, "AZ\x82\xA0{}MZ");  // code-page letters unchanged
}

// Positions count from 1, which leaves 0 free to mean "not found"; the first match wins.
TEST(TextHelpers, CharPos) {
    EXPECT_EQ(char_pos('.', "READ.ME"), 5);
    EXPECT_EQ(char_pos('.', "README"), 0);
    EXPECT_EQ(char_pos('R', "README"), 1);
}

TEST(TextHelpers, ReplaceAll) {
    struct Case { const char* text; const char* old_text; const char* new_text; const char* want; } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"x", "x", "xx", "xxxxxxxxxxx"},  // new holds old: stops after ten
        {"@USER@ and @USER@", "@USER@", "JO", "JO and JO"},
    };
    // Each case works on its own copy, because replace_all changes the text in place.
    for (const auto& c : cases) {
        Str255 t(c.text);
        replace_all(t, c.old_text, c.new_text);
        EXPECT_EQ(t, c.want) << c.text;
    }
    // Even ten replacements, each one character longer, would bring 250 characters to 260.
    Str255 long_text(std::string(250, 'a'));
    replace_all(long_text, "a", "bb");
    EXPECT_EQ(long_text.size(), 255u);  // cut to 255
}

// A sign or a closing "k" is not counted as a digit, so "-123" and "-500k" get no comma after the
// minus.
TEST(TextHelpers, InsertCommas) {
    struct Case { const char* text; const char* want; } cases[] = {
        {"1234567", "1,234,567"}, {"2048k", "2,048k"}, {"999", "999"}, {"100", "100"},
        {"1000k", "1,000k"}, {"1000", "1,000"}, {"", ""}, {"k", "k"},
        {"-1234", "-1,234"}, {"-500k", "-500k"}, {"-123", "-123"}, {"-1234567k", "-1,234,567k"},
    };
    for (const auto& c : cases) EXPECT_EQ(insert_commas(c.text), c.want) << c.text;
}

TEST(TextHelpers, NumberTexts) {
    EXPECT_EQ(int_str(-32768), "-32768");
    EXPECT_EQ(int_str(0), "0");
    // long_str keeps the first eight characters, sign included: "-12345678" has nine and loses its
    // last digit.
    EXPECT_EQ(long_str(-1234567), "-1234567");
    EXPECT_EQ(long_str(-12345678), "-1234567");
    EXPECT_EQ(long_str(123456789), "12345678");
    EXPECT_EQ(word_str(65535), "65535");
    // two_digits shows the last two digits of a larger number: 124 gives "24".
    struct Case { int n; const char* want; } two[] = {{0, "00"}, {7, "07"}, {124, "24"}, {99, "99"}, {91, "91"}};
    for (const auto& c : two) EXPECT_EQ(two_digits(c.n), c.want) << c.n;
    EXPECT_EQ(hex_word(4660), "1234");
    EXPECT_EQ(hex_word(48879), "BEEF");
    EXPECT_EQ(hex_word(0), "0000");
}

// Digits are gathered from anywhere in the text and all else is skipped, a minus too, so "A1B2" is
// 12 and "-5" is 5. A value over 2147483647 gives 0.
TEST(TextHelpers, DigitsValue) {
    struct Case { const char* text; std::int32_t want; } cases[] = {
        {"", 0}, {"abc", 0}, {"12:30", 1230}, {"-5", 5}, {"A1B2", 12},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"99999999999", 0}, {"007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(digits_value(c.text), c.want) << c.text;
    // The 16-bit forms keep the low 16 bits: 65535 read as signed is -1, and 70000 - 65536 is
    // 4464.
    EXPECT_EQ(digits_int("65535"), -1);
    EXPECT_EQ(digits_word("65536"), 0);
    EXPECT_EQ(digits_word("70000"), 4464);
}

// Letter case does not matter, but a trailing blank does. An empty variable and one that is not
// set both count as off.
TEST(TextHelpers, EnvIsOn) {
    setenv("KX_TEST_FLAG", "on", 1);
    EXPECT_TRUE(env_is_on("KX_TEST_FLAG"));
    setenv("KX_TEST_FLAG", "ON ", 1);
    EXPECT_FALSE(env_is_on("KX_TEST_FLAG"));
    setenv("KX_TEST_FLAG", "", 1);
    EXPECT_FALSE(env_is_on("KX_TEST_FLAG"));
    unsetenv("KX_TEST_FLAG");
    EXPECT_FALSE(env_is_on("KX_TEST_FLAG"));
}

TEST(TextHelpers, AnyBits) {
    EXPECT_TRUE(any_bits(0x01, 0x03));
    EXPECT_FALSE(any_bits(0x0100, 0x0100));  // high bytes ignored
    EXPECT_FALSE(any_bits(0x0F, 0xF0));
}

// The directory is cut off only where the path starts with a drive or a separator; a relative path
// such as "DIR\FILE.TXT" comes back whole.
TEST(PathHelpers, StripPath) {
    struct Case { const char* path; const char* want; } cases[] = {
        {"C:\\PCB\\MAIN\\FILE.TXT", "FILE.TXT"}, {"C:/PCB/FILE.TXT", "FILE.TXT"}, {"\\FILE.TXT", "FILE.TXT"},
        {"DIR\\FILE.TXT", "DIR\\FILE.TXT"}, {"FILE.TXT", "FILE.TXT"}, {"C:", ""}, {"C:X", "X"},
        {"dir/file", "dir/file"}, {"..\\X", "..\\X"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_path(c.path), c.want) << c.path;
}

TEST(PathHelpers, DirPartJoinConcat) {
    // The result has no closing backslash, so a file in the root, "\X", gives the same empty text
    // as a bare name.
    struct Case { const char* path; const char* want; } dirs[] = {
        {"C:\\PCB\\X.TXT", "C:\\PCB"}, {"C:\\X.TXT", "C:"}, {"X.TXT", ""}, {"C:X", "C:"}, {"\\X", ""},
    };
    for (const auto& c : dirs) EXPECT_EQ(dir_part(c.path), c.want) << c.path;
    // A backslash is added unless the directory already ends in one; an empty directory gets one
    // too. The file name is upper-cased.
    EXPECT_EQ(path_join("C:\\PCB", "file.txt"), "C:\\PCB\\FILE.TXT");
    EXPECT_EQ(path_join("C:\\PCB\\", "file.txt"), "C:\\PCB\\FILE.TXT");
    EXPECT_EQ(path_join("", "X"), "\\X");
    const std::string long_dir = "C:\\" + std::string(300, 'D');
    EXPECT_EQ(path_join(long_dir, "x"), long_dir + "\\X") << "nothing is cut";
    EXPECT_EQ(path_join("/srv/Board/pcb", "pcboard.sys"), "/srv/Board/pcb\\PCBOARD.SYS") << "a host directory keeps its case";
    // upper_concat puts nothing between its parts, so the directory must bring its own backslash.
    EXPECT_EQ(upper_concat("c:\\pcb\\", "ksx-01", ".lst"), "C:\\PCB\\KSX-01.LST");
}

class ClockHelpers : public ::testing::Test {
protected:
    // The manual clock is shared state, so the host's clock is put back for the tests that follow.
    void TearDown() override { clock_use_host(); }
};

TEST_F(ClockHelpers, DateAndTimeTexts) {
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

// More than the asked time must pass, not just as much, hence the strict lower bound of 250.
TEST_F(ClockHelpers, DelayGivesTheSliceAwayUntilItHasPassed) {
    clock_use_manual(1992, 6, 5, 12, 0, 0, 10);
    std::int32_t start = millis_now();
    delay_ms(250);
    std::int32_t passed = millis_now() - start;
    EXPECT_GT(passed, 250);
    EXPECT_LE(passed, 270);
    EXPECT_EQ(multitasker, 2);  // detected on the first slice given away
}

TEST_F(ClockHelpers, DelayEndsAtMidnight) {
    // The full delay would end at 00:00:02, where millis_now() is about 2000. The count starts
    // again at midnight, and the delay stops there.
    clock_use_manual(1992, 6, 5, 23, 59, 59, 10);
    delay_ms(3000);
    EXPECT_LT(millis_now(), 100);  // ended just past midnight, not two seconds later
}

// This follows from the same strict comparison: with no time passed, even a delay of 0 goes on
// waiting.
TEST_F(ClockHelpers, DelayOfZeroLastsUntilTheClockMoves) {
    clock_use_manual(1992, 6, 5, 12, 0, 0, 10);
    std::int32_t start = millis_now();
    delay_ms(0);
    EXPECT_GT(millis_now(), start);
}

}  // namespace
