// Microsoft Binary Format reals, as the BBS keeps them in its user record
// and message base header. Pure; calls the standard library only. (mbf.cpp)
#pragma once

#include <cstdint>

#include "support/short_string.h"

double mbf_single_value(const std::uint8_t b[4]);
std::int32_t mbf_single_long(const std::uint8_t b[4]);     // truncated; 0 out of range
ShortString<10> mbf_single_str(const std::uint8_t b[4]);   // rounded whole number, cut to 10
double mbf_double_value(const std::uint8_t b[8]);          // bytes 0 and 1 ignored
std::int32_t mbf_double_long(const std::uint8_t b[8]);     // truncated; 0 out of 32-bit range
