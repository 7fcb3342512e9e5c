// The two forms of decimal number in the platform's texts, on
// std::from_chars (which takes no blank and no "+", and whose unsigned
// form takes no sign at all). Calls nothing.
#include "platform/decimal_text.h"

#include <charconv>
#include <climits>

namespace {

// The C library's white space in the "C" locale.
bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool decimal_whole(std::string_view text, unsigned long long most, unsigned long long& value) {
    unsigned long long v = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, v);
    if (text.empty() || error != std::errc{} || stop != end || v > most) return false;
    value = v;
    return true;
}

LeadingDecimal leading_decimal(std::string_view text) {
    LeadingDecimal out;
    std::size_t i = 0;
    while (i < text.size() && c_space(text[i])) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !digit(text[i])) return out;
    unsigned long long magnitude = 0;
    const auto [stop, error] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    out.found = true;
    out.end = static_cast<std::size_t>(stop - text.data());
    const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
    if (error == std::errc::result_out_of_range || magnitude > limit) {
        out.in_range = false;
        out.value = negative ? LLONG_MIN : LLONG_MAX;
    } else {
        out.value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    }
    return out;
}
