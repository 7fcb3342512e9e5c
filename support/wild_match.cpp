// DOS wild-card matching of a file name against a pattern with "?" (one
// character) and "*" (any run of characters), as the file-name search of
// the sysop uses it. The name is upper-cased and ended by a blank; the
// pattern is compared as passed. Pure; calls nothing but the string edits.
#include "support/wild_match.h"

#include "support/short_string.h"
#include "support/string_edits.h"

namespace {

// Whether pattern[i..] matches name[j..]; the name ends with its end blank.
bool match_from(std::string_view pattern, std::size_t i, std::string_view name, std::size_t j) {
    for (;;) {
        if (j >= name.size()) return false;  // past the end mark (only via a blank in the pattern)
        bool at_end = j == name.size() - 1;
        if (i >= pattern.size()) return at_end;
        char p = pattern[i];
        if (p == name[j]) { ++i; ++j; continue; }
        if (at_end) return false;
        if (p == '?') { ++i; ++j; continue; }
        if (p != '*') return false;
        if (i + 1 == pattern.size()) return true;
        ++i;
        for (; j < name.size() - 1; ++j)
            if (match_from(pattern, i, name, j)) return true;
        return false;
    }
}

}  // namespace

// Whether the file name matches the pattern ("*.*" matches every name,
// "*." every name without an extension).
bool wild_match(std::string_view pattern, std::string_view name) {
    if (pattern.starts_with('*')) {
        if (pattern == "*.*") return true;
        if (pattern == "*.") {
            int dot = char_pos('.', name);
            if (dot == 0 || dot > 9) return true;
        }
    }
    ShortString<13> pat(pattern);
    ShortString<13> nm(name);
    nm.truncate(12);
    if (nm.back() != ' ') nm += ' ';
    upper_case(nm);
    // A blank inside the name is its end mark.
    std::size_t end = nm.view().find(' ');
    return match_from(pat.view(), 0, nm.view().substr(0, end + 1), 0);
}
