// Numbers as text and text as numbers, over ShortString texts. Pure; calls
// the standard library only.
#include "support/number_text.h"

#include <charconv>
#include <cstdio>

// The number text with thousands commas; a trailing 'k' and a leading '-'
// stay outside the digit groups.
Str128 insert_commas(std::string_view text) {
    Str128 out(text);
    std::size_t n = out.len;
    if (out.view().ends_with('k')) --n;
    std::size_t first = out.view().starts_with('-') ? 1 : 0;
    while (n > first + 3) {
        n -= 3;
        Str128 next(out.view().substr(0, n));
        next += ',';
        next += out.view().substr(n);
        out = next;
    }
    return out;
}

namespace {
// Decimal text of a signed number, cut to 8 characters.
Str8 decimal(long long n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", n);
    return Str8(buf);
}
}  // namespace

Str8 int_str(std::int16_t n) { return decimal(n); }
Str8 long_str(std::int32_t n) { return decimal(n); }
Str8 word_str(std::uint16_t n) { return decimal(n); }

// Tens digit then units digit of n: 7 gives "07", 124 gives "24".
ShortString<2> two_digits(int n) {
    unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    char buf[2] = {static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10)};
    return ShortString<2>(std::string_view(buf, 2));
}

// The digits of the text (cut to 128) read as one decimal number, whatever
// stands between them; 0 when there are none or the number exceeds 2147483647.
std::int32_t digits_value(std::string_view text) {
    Str128 cut(text);
    char digits[Str128::capacity];
    std::size_t n = 0;
    for (char c : cut.view())
        if (c >= '0' && c <= '9') digits[n++] = c;
    std::int32_t v = 0;
    if (std::from_chars(digits, digits + n, v).ec != std::errc{}) return 0;
    return v;
}

std::int16_t digits_int(std::string_view text) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_value(text) & 0xFFFF));
}

std::uint16_t digits_word(std::string_view text) {
    return static_cast<std::uint16_t>(digits_value(text) & 0xFFFF);
}

// Four upper-case hexadecimal digits, most significant first.
ShortString<4> hex_word(std::uint16_t n) {
    static const char digits[] = "0123456789ABCDEF";
    char buf[4];
    for (int i = 3; i >= 0; --i, n >>= 4) buf[i] = digits[n & 15];
    return ShortString<4>(std::string_view(buf, 4));
}

bool any_bits(std::uint16_t a, std::uint16_t b) { return (a & b & 0xFF) != 0; }
