// The string edits (padding, trimming, case, finding, replacing), as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "support/string_edits.h"

namespace {

TEST(StringEdits, PadRight) {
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

TEST(StringEdits, TrimAndCase) {
    Str255 s(" \t  \t");
    rtrim(s);
    EXPECT_EQ(s, "");
    s = "  X ";
    ltrim(s);
    EXPECT_EQ(s, "X ");
    s = "abc\x01\x1F ";
    rtrim(s);
    EXPECT_EQ(s, "abc");
    s = "az\x82\xA0{}Mz";
    upper_case(s);
    EXPECT_EQ(s, "AZ\x82\xA0{}MZ");  // code-page letters unchanged
}

TEST(StringEdits, TrimmedViewAndUpperText) {
    EXPECT_EQ(trimmed_view(" \t X Y \x01\r\n"), "X Y");
    EXPECT_EQ(trimmed_view(" \t "), "");
    EXPECT_EQ(trimmed_view("\x82"), "\x82");  // code-page bytes are no blanks
    EXPECT_EQ(upper_text("Icy board\x82{}"), "ICY BOARD\x82{}");
}

// Every byte value, at every place of texts of 0 to 40 bytes (across the
// sixteen-byte steps), against the rule: 0-31 and 127 become blanks, every
// other byte stays; nothing past the length is touched.
TEST(StringEdits, BlankControlBytes) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (int value = 0; value < 256; ++value) {
            std::string text(length + 1, '\0');
            for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((value + 37 * i) & 0xFF);
            text[length] = '\x1B';   // past the length: stays
            std::string want = text;
            for (std::size_t i = 0; i < length; ++i) {
                const auto c = static_cast<unsigned char>(want[i]);
                if (c < 0x20 || c == 0x7F) want[i] = ' ';
            }
            blank_control_bytes(text.data(), length);
            ASSERT_EQ(text, want) << "length " << length << ", first byte " << value;
        }
    }
    Str255 s("A\x1B[2J\x7F\x80\xFF\x1A\tZ");
    blank_control_bytes(s);
    EXPECT_EQ(s.view(), "A [2J \x80\xFF  Z");
}

TEST(StringEdits, CharPos) {
    EXPECT_EQ(char_pos('.', "READ.ME"), 5);
    EXPECT_EQ(char_pos('.', "README"), 0);
    EXPECT_EQ(char_pos('R', "README"), 1);
}

TEST(StringEdits, ReplaceAll) {
    struct Case { const char* text; const char* old_text; const char* new_text; const char* want; } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"x", "x", "xx", "xxxxxxxxxxx"},  // new holds old: stops after ten
        {"@USER@ and @USER@", "@USER@", "JO", "JO and JO"},
    };
    for (const auto& c : cases) {
        Str255 t(c.text);
        replace_all(t, c.old_text, c.new_text);
        EXPECT_EQ(t, c.want) << c.text;
    }
    Str255 long_text(std::string(250, 'a'));
    replace_all(long_text, "a", "bb");
    EXPECT_EQ(long_text.size(), 255u);  // cut to 255
}

}  // namespace
