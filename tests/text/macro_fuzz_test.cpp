// Random texts into macro expansion: random bytes mixed with tokens, token
// fragments and colour codes, with values that hold tokens themselves. The
// expansion must end, keep within 255 characters and never crash (the
// sanitizer build runs this too).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/saved_strings.h"
#include "tests/text/text_fixture.h"

namespace {

using MacroFuzzTest = TextTest;

// Pieces the generator strings together. "@WAIT@" is left out: it waits for a key.
const std::vector<std::string> pieces = {
    "$", "@", "@X", "@X0", "@X0E", "@XFF", "@X00", "@Xz", "$NAME$", "$FIRST$", "$5W$", "$2$", "$3$", "$4$",
    "$IFMEMBER-", "$IFMEMBER-0$", "$IFMEMBER-99", "$DISP-", "$SYSOP$", "@CLS@", "$CLREOL$", "$NONSTOP$",
    "@MORE@", "@BEEP@", "$YELLOW$", "$DEFAULT$", "@USER@", "@BYTESLEFT@", "@TIMELEFT@", "$@$", "@@", "$$",
    "@BPS@", "@NUMCALLS@", "{", "x", " ",
};

std::string random_text(std::mt19937& rng, std::size_t max) {
    std::string text;
    std::size_t n = rng() % max;
    while (text.size() < n) {
        if (rng() % 3 == 0) text += static_cast<char>(rng() & 0xFF);
        else text += pieces[rng() % pieces.size()];
    }
    return text;
}

TEST_F(MacroFuzzTest, RandomTextsEndWithinBounds) {
    std::mt19937 rng(19920605);
    for (int round = 0; round < 20000; ++round) {
        session.caller.ansi_graphics = rng() % 2;
        session.output.capture_on = false;
        session.caller.user_name = random_text(rng, 30);
        session.caller.first_name = random_text(rng, 20);
        session.macro.param_text2 = random_text(rng, 128);
        if (rng() % 4 == 0) savestr(session.board.sysop_name, random_text(rng, 40));
        session.output.line_count = 0;
        Str255 text(random_text(rng, 300));
        expand_macros(text);
        ASSERT_LE(text.size(), 255u);
        ASSERT_EQ(text.data[text.len], '\0');
    }
}

TEST_F(MacroFuzzTest, SelfContainingValuesEnd) {
    const char* tokens[] = {"$NAME$", "@USER@", "$FIRST$", "@FIRST@"};
    for (const char* t : tokens) {
        session.caller.user_name = std::string(t) + t;
        session.caller.first_name = std::string(t) + "@X0E" + t;
        std::string text;
        for (int i = 0; i < 30; ++i) text += t;
        Str255 s(text);
        expand_macros(s);
        EXPECT_LE(s.size(), 255u) << t;
    }
}

}  // namespace
