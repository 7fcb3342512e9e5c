// Decimal numbers in the texts the platform reads (COMDEV, the console
// socket's hello, DOSCLOCK, /proc, the test settings), read with
// std::from_chars in the two forms those texts take: a whole text of
// digits, and a number at the start of a text as the C library's strtol
// reads it. Stands in for the number parsing of DOS's command line and
// environment. Calls nothing.
#pragma once

#include <cstddef>
#include <string_view>

// The whole of text as a decimal number: digits only (at least one, no
// sign, no blank), at most most. False otherwise, with value unchanged.
bool decimal_whole(std::string_view text, unsigned long long most, unsigned long long& value);

// A number at the start of a text, read as strtol reads it: white space
// skipped, an optional sign, then the digits.
struct LeadingDecimal {
    long long value = 0;    // 0 when no digit came; out of range, the nearest end of the range, as strtol gives
    std::size_t end = 0;    // where the digits end; 0 when no digit came
    bool found = false;     // a digit came
    bool in_range = true;   // the number fits a long long (strtol's ERANGE otherwise)
};
LeadingDecimal leading_decimal(std::string_view text);
