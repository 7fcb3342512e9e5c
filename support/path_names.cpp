// DOS path names taken apart and put together. Pure; calls the string
// edits only.
#include "support/path_names.h"

#include "support/string_edits.h"

namespace {
// Length of the directory part: up to and including the last '\', or
// failing that the drive's ':' in second place; 0 when there is none.
std::size_t dir_length(std::string_view s) {
    std::size_t p = s.rfind('\\');
    if (p != std::string_view::npos) return p + 1;
    if (s.size() >= 2 && s[1] == ':') return 2;
    return 0;
}
}  // namespace

// The file name after the directory part, for a path that starts with a
// drive or a '\'; any other path comes back unchanged.
Str50 strip_path(std::string_view path) {
    Str50 in(path), copy(path);
    for (std::size_t i = 0; i < copy.len; ++i)
        if (copy.data[i] == '/') copy.data[i] = '\\';
    bool qualifies = copy.len <= 2 || copy[1] == ':' || copy[0] == '\\';
    if (qualifies && copy.byte(0) >= 'A') return Str50(copy.view().substr(dir_length(copy.view())));
    return in;
}

// The directory part of the path without its trailing '\'.
Str50 dir_part(std::string_view path) {
    Str50 in(path);
    Str50 out(in.view().substr(0, dir_length(in.view())));
    if (out.view().ends_with('\\')) out.truncate(out.len - 1);
    return out;
}

// Directory, '\' (unless it ends with one), name; upper-cased, but for a
// host directory (one that begins with '/'), which keeps its own case.
// Nothing is cut: the directory may be a host path of any length the host takes.
PathText path_join(std::string_view dir, std::string_view name) {
    PathText out(dir);
    if (out.back() != '\\') out += '\\';
    out += name;
    std::size_t from = dir.starts_with('/') ? dir.size() : 0;
    for (std::size_t i = from; i < out.text.size(); ++i)
        if (out.text[i] >= 'a' && out.text[i] <= 'z') out.text[i] = static_cast<char>(out.text[i] - 32);
    return out;
}

// The three texts joined, cut to 50, upper-cased.
Str50 upper_concat(std::string_view a, std::string_view b, std::string_view c) {
    Str50 out(a);
    out += b;
    out += c;
    upper_case(out);
    return out;
}
