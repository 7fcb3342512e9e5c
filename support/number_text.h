// Numbers as text and text as numbers: decimal and hexadecimal texts,
// thousands commas, two-digit fields, and the digits of a text read as one
// number; and the test of common bits in two flag bytes. Pure; calls the
// standard library only. (number_text.cpp)
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

// Thousands commas in a number text; a leading "-" and a trailing "k" stay
// outside the groups ("-1,234", "2,048k").
Str128 insert_commas(std::string_view text);
Str8 int_str(std::int16_t n);
Str8 long_str(std::int32_t n);     // cut after 8 characters
Str8 word_str(std::uint16_t n);
ShortString<2> two_digits(int n);  // tens and units digit: 7 "07", 124 "24"
// The digits of the text read as one number; 0 for none or above 2147483647.
std::int32_t digits_value(std::string_view text);
std::int16_t digits_int(std::string_view text);    // low 16 bits of digits_value
std::uint16_t digits_word(std::string_view text);
ShortString<4> hex_word(std::uint16_t n);          // upper-case, most significant first
bool any_bits(std::uint16_t a, std::uint16_t b);   // a common set bit in the low bytes
