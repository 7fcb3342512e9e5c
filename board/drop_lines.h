// The small readings the drop-file readers share: a line's number, its
// text, a name cut to the session's width. Header only; calls the
// standard library and the string edits.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/drop_file.h"
#include "support/string_edits.h"

namespace drop_lines {

// Line n (1-based) without the blanks at either end, "" past the end.
inline std::string_view line_text(const DropLines& lines, std::size_t n) {
    if (n == 0 || n > lines.size()) return {};
    return trimmed_view(lines[n - 1]);
}

// Line n as a whole decimal number (an optional sign, digits); false when it is none.
inline bool line_number(const DropLines& lines, std::size_t n, long& out) {
    std::string_view t = line_text(lines, n);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const auto [stop, error] = std::from_chars(t.data(), t.data() + t.size(), out);
    return error == std::errc{} && stop == t.data() + t.size();
}

// The text as the session keeps a name: control bytes as blanks, so that
// no byte of the host's file acts on a screen.
inline std::string name_text(std::string_view text) {
    std::string out(text);
    blank_control_bytes(out.data(), out.size());
    return out;
}

inline std::int16_t small(long value) {
    return static_cast<std::int16_t>(value < 0 ? 0 : value > 32767 ? 32767 : value);
}

}  // namespace drop_lines
