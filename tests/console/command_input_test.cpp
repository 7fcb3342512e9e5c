// Tests of command input: taking words off a stacked command line, putting
// one back, the stopped-listing reset of parse_command, and the command
// prompt's upper-casing and non-stop suffix.
#include <gtest/gtest.h>

#include <string>

#include "console/command_input.h"
#include "console/output.h"
#include "support/door_session.h"
#include "tests/console/input_fixture.h"

namespace {

// The word is what next_word returns, and the rest is what it leaves in the line it was given.
struct WordCase {
    const char* line;
    const char* word;
    const char* rest;
};

// Blanks and a tab before a word are skipped, but a semicolon there is not, so ";;D" gives an
// empty word and leaves ";D". Only one stop character goes with the word: of the three blanks
// after U two stay, while those at the end of the line are dropped. The "\x01" literal is split
// because the B after it would be read as another hex digit.
const WordCase word_cases[] = {
    {"U;D", "U", "D"},
    {"U D", "U", "D"},
    {"U,D", "U", "D"},
    {"  U   D  ", "U", "  D"},
    {";;D", "", ";D"},
    {"", "", ""},
    {"QUIT", "QUIT", ""},
    {"\tA\x01" "B", "A", "B"},
    {"D;", "D", ""},
};

TEST(NextWord, CutsTheFirstWordAndItsStopCharacter) {
    for (const WordCase& c : word_cases) {
        Str255 line(c.line);
        EXPECT_EQ(next_word(line).view(), c.word) << c.line;
        EXPECT_EQ(line.view(), c.rest) << c.line;
    }
}

TEST(NextWord, TwoSemicolonsGiveAnEmptyWordBetween) {
    Str255 line("U;;D");
    EXPECT_EQ(next_word(line).view(), "U");
    EXPECT_EQ(next_word(line).view(), "");
    EXPECT_EQ(next_word(line).view(), "D");
}

TEST(NextWord, ALongWordIsCutTo128AndRemovedWhole) {
    // The word is longer than the 128 characters returned; the other 72 must go too, or the next
    // call would take them for a word.
    const std::string typed = std::string(200, 'X') + " NEXT";
    Str255 line{std::string_view(typed)};
    EXPECT_EQ(next_word(line).view(), std::string(128, 'X'));
    EXPECT_EQ(line.view(), "NEXT");
}

// Where char is signed these bytes are negative, so a signed comparison with the blank would make
// them stop characters.
TEST(NextWord, HighBytesBelongToTheWord) {
    Str255 line("\xE3\xFF X");
    EXPECT_EQ(next_word(line).view(), "\xE3\xFF");
}

class CommandWords : public InputTest {};

TEST_F(CommandWords, ParseTakesTheWordAndItsNumber) {
    session.input.command_line = "D12X3;U";
    parse_command();
    EXPECT_EQ(session.input.command_word.view(), "D12X3");
    // The digits are gathered across the X between them: 12 and 3 make 123.
    EXPECT_EQ(session.input.command_number, 123);
    EXPECT_EQ(session.input.command_line.view(), "U");
    EXPECT_EQ(session.input.command_word.data[session.input.command_word.len], '\0');
    parse_command();
    EXPECT_EQ(session.input.command_word.view(), "U");
    // A word without digits sets the number to 0 and does not keep the 123 from before.
    EXPECT_EQ(session.input.command_number, 0);
    parse_command();
    EXPECT_EQ(session.input.command_word.view(), "");
}

TEST_F(CommandWords, ParseBringsAStoppedListingBackToCounting) {
    // Only counts from 1000 to 1999 go back to 1. The -30000 that the non-stop suffix sets must
    // survive, or the listing would pause again at the next command.
    struct { std::int16_t before, after; } cases[] = {
        {999, 999}, {1000, 1}, {1500, 1}, {1999, 1}, {2000, 2000}, {-30000, -30000}};
    for (auto c : cases) {
        session.output.line_count = c.before;
        session.input.command_line = "X";
        parse_command();
        EXPECT_EQ(session.output.line_count, c.after) << c.before;
    }
}

TEST_F(CommandWords, UnparsePutsTheWordBackInFront) {
    session.input.command_line = "U;Q";
    parse_command();
    unparse_command();
    // The semicolon was consumed with the word, so a blank stands in its place.
    EXPECT_EQ(session.input.command_line.view(), "U Q");
    session.input.command_word.clear();
    session.input.command_line = "A  ";
    unparse_command();
    EXPECT_EQ(session.input.command_line.view(), "A");
    session.input.command_word = "D";
    session.input.command_line.clear();
    unparse_command();
    EXPECT_EQ(session.input.command_line.view(), "D");
}

struct SuffixCase {
    const char* typed;
    const char* line;
    bool nonstop;
};

// The suffix needs a separator before it, so "NS" alone stays a command.
const SuffixCase suffix_cases[] = {
    {"u d ns", "U D", true},
    {"U D;NS", "U D", true},
    {"U D NSA", "U D NSA", false},
    {"NS", "NS", false},
    {"A NS B NS", "A NS B NS", false},   // the first " NS" found is not at the end
    {"A NS B;NS", "A NS B;NS", false},   // " NS" inside hides the ";NS" at the end
    {"A;NS B NS", "A;NS B", true},       // " NS" is looked for first
    {"q", "Q", false},
    {"", "", false},
};

TEST_F(CommandWords, GetCommandUpperCasesAndTakesTheNonStopSuffix) {
    for (const SuffixCase& c : suffix_cases) {
        // Starting from 5 shows that the count is really set anew.
        session.output.line_count = 5;
        type(c.typed);
        type("\r");
        get_command(0);
        EXPECT_EQ(session.input.command_line.view(), c.line) << c.typed;
        EXPECT_EQ(session.output.line_count, c.nonstop ? -30000 : 2) << c.typed;   // the editor counts from 1
    }
}

TEST_F(CommandWords, GetCommandEndsOrBlanksTheLine) {
    session.caller.ansi_graphics = false;
    session.output.current_line.clear();
    display_raw("Ask: ");
    // Takes the prompt out of the capture, so the next sent() returns only what get_command wrote.
    sent();
    type("ab\r");
    get_command(0);
    EXPECT_EQ(sent(), "ab\r\n");
    session.output.current_line.clear();
    display_raw("Ask: ");
    sent();
    type("ab\r");
    get_command(9);
    // The prompt and the answer are blanked: 7 characters on the line plus the answer's 2.
    EXPECT_EQ(sent(), "ab\r" + std::string(9, ' ') + "\r");
}

}  // namespace
