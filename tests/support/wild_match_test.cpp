// DOS wild-card matching of file names.
#include <gtest/gtest.h>

#include "support/wild_match.h"

namespace {

TEST(WildMatch, Table) {
    struct Case { const char* pattern; const char* name; bool want; } cases[] = {
        {"*.*", "README", true},
        {"*.*", "", true},
        {"*.", "README", true},
        {"*.", "READ.ME", false},
        {"*.", "ABCDEFGHIJ.X", true},      // first "." after the ninth character
        {"A?C.TXT", "abc.txt", true},     // the name is upper-cased
        {"a?c.txt", "abc.txt", false},    // the pattern is not
        {"ABC?", "ABC", false},           // "?" never matches the end
        {"ABC?", "ABCD", true},
        {"*.ZIP", "FILE.ZIP", true},
        {"*.ZIP", "FILE.ZIX", false},
        {"F*", "FILE.ZIP", true},
        {"F*.Z?P", "FILE.ZIP", true},
        {"F*.Z?P", "FILE.ZP", false},
        {"FILE.ZIP", "FILE.ZIP", true},
        {"FILE.ZIP", "FILE.ZIPX", false},
        {"FILE", "FILE.ZIP", false},
        {"*X*", "ABXCD", true},
        {"*X*", "ABCD", false},
        {"FILE.ZIP", "FILE.ZIP AND", true},  // a blank ends the name
        {"LONGFILENAME", "LONGFILENAMEXX", true},  // the name is cut to 12
        {"", "", true},
        {"", "A", false},
    };
    for (const auto& c : cases) EXPECT_EQ(wild_match(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
}

}  // namespace
