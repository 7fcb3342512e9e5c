// Conversion of the Microsoft Binary Format reals that the BBS keeps in its
// user record and message base header: singles of four bytes and doubles
// of eight, exponent in the last byte, sign in the top bit of the byte
// before it. Pure functions; calls the standard library only, and none of
// the maths library's functions (powers of two are made exactly and
// rounding is done here), so that the door needs no libm.
#include "support/mbf.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace {

// 2^e, exactly, for e from -1022 to 1023.
double power_of_two(int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); }

// x rounded to a whole number, half away from zero (x - trunc(x) is exact).
double round_half_away(double x) {
    double whole = std::trunc(x);
    if (std::fabs(x - whole) >= 0.5) whole += std::copysign(1.0, x);
    return whole;
}

}  // namespace

// The value of an MBF single: 0 for exponent 0, else
// (-1)^sign * (1 + fraction / 2^23) * 2^(exponent - 129).
double mbf_single_value(const std::uint8_t b[4]) {
    if (b[3] == 0) return 0.0;
    std::uint32_t fraction = (static_cast<std::uint32_t>(b[2] & 0x7F) << 16) |
                             (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
    double v = (1.0 + fraction / 8388608.0) * power_of_two(b[3] - 129);
    return (b[2] & 0x80) ? -v : v;
}

// The single truncated toward zero; 0 below -2147483646 or above 2147483647.
std::int32_t mbf_single_long(const std::uint8_t b[4]) {
    double v = std::trunc(mbf_single_value(b));
    if (v < -2147483646.0 || v > 2147483647.0) return 0;
    return static_cast<std::int32_t>(v);
}

// The single as a whole number (rounded half away from zero), cut to 10.
ShortString<10> mbf_single_str(const std::uint8_t b[4]) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", round_half_away(mbf_single_value(b)));
    if (buf[0] == '-' && buf[1] == '0' && buf[2] == 0) return ShortString<10>("0");
    return ShortString<10>(buf);
}

// The value of an MBF double from its 39 upper fraction bits (bytes 2-6);
// bytes 0 and 1 are ignored.
double mbf_double_value(const std::uint8_t b[8]) {
    if (b[7] == 0) return 0.0;
    std::uint64_t fraction = (static_cast<std::uint64_t>(b[6] & 0x7F) << 32) |
                             (static_cast<std::uint64_t>(b[5]) << 24) |
                             (static_cast<std::uint64_t>(b[4]) << 16) |
                             (static_cast<std::uint64_t>(b[3]) << 8) | b[2];
    double v = (1.0 + static_cast<double>(fraction) * power_of_two(-39)) * power_of_two(b[7] - 129);
    return (b[6] & 0x80) ? -v : v;
}

// The double truncated toward zero; 0 outside the signed 32-bit range.
std::int32_t mbf_double_long(const std::uint8_t b[8]) {
    double v = std::trunc(mbf_double_value(b));
    if (v < -2147483648.0 || v > 2147483647.0) return 0;
    return static_cast<std::int32_t>(v);
}
