// The console's output and prompts with the text layer above them: colour
// codes and macros expanded for both screens, paging's prompts and the
// colour a listing keeps across them.
#include <gtest/gtest.h>

#include "tests/console/output_fixture.h"
#include "tests/console/paging_fixture.h"

namespace {

TEST_F(Output, DisplayTextExpandsColourCodesForBothScreens) {
    session.caller.ansi_graphics = true;
    start_capture();
    display_text("@X0EHi");
    EXPECT_EQ(stop_capture(), "\033[0;1;33mHi");
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{'H', 0x0E}));
}

// "@Xbf" is the PC attribute bf: the caller's ANSI colour and the local
// screen's cell colour agree for every code ('@X00' and '@XFF' save and
// bring back the local attribute instead).
TEST_F(Output, EveryColourCodeLooksOnTheLocalScreenAsTheCallerSeesIt) {
    const char hex[] = "0123456789ABCDEF";
    for (bool ansi : {true, false}) {
        for (int b = 0; b < 16; ++b) {
            for (int f = 0; f < 16; ++f) {
                if ((b == 0 && f == 0) || (b == 15 && f == 15)) continue;
                std::string code = std::string("@X") + hex[b] + hex[f];
                SCOPED_TRACE(code + (ansi ? " with ANSI" : " without ANSI"));
                screen_reset();
                init_local_screen();
                session.caller.ansi_graphics = ansi;
                display_text(code + "x");
                EXPECT_EQ(screen_cell(1, 1), (ScreenCell{'x', static_cast<std::uint8_t>(ansi ? b * 16 + f : 0x07)}));
            }
        }
    }
}

TEST_F(Output, BrightYellowAndWhiteOnBlueReachTheCaller) {
    struct { bool ansi; const char* text; const char* sent; } cases[] = {
        {true, "@X0EA", "\033[0;1;33mA"},
        {true, "@X1FB", "\033[0;1;44mB"},
        {false, "@X0EA", "A"},
        {false, "@X1FB", "B"},
    };
    for (auto c : cases) {
        session.caller.ansi_graphics = c.ansi;
        start_capture();
        display_text(c.text);
        EXPECT_EQ(stop_capture(), c.sent) << c.text << " ansi " << c.ansi;
    }
}

TEST_F(Paging, TheListingGoesOnInItsColour) {
    session.caller.ansi_graphics = true;
    display_text("@XCE");
    ShortString<30> colour = session.input.current_colour;
    ASSERT_EQ(colour.len, 14u) << "the sequence of @XCE is 14 characters";
    sent();
    type("\r");
    EXPECT_EQ(listing(30), 30);
    std::string out = sent();
    std::size_t after_prompt = out.find("non-stop? ");
    ASSERT_NE(after_prompt, std::string::npos);
    EXPECT_NE(out.find(colour.str() + "line 24", after_prompt), std::string::npos);
    EXPECT_EQ(session.input.current_colour.view(), colour.view());
}

TEST_F(Paging, WaitForEnterPromptsAndBlanksItsLine) {
    session.input.command_line = "LEFT";
    session.start.nonstop_start = true;   // still pauses
    session.output.current_line.clear();
    type("x\r");
    wait_for_enter();
    std::string prompt = "Press (Enter) to continue: ";
    std::string out = sent();
    // The blanks cover the LF, prompt and answer left on the line plus the answer's length.
    EXPECT_EQ(out, "\r\n" + prompt + "x\r" + std::string(1 + prompt.size() + 1 + 1, ' ') + "\r") << out;
    EXPECT_EQ(session.input.command_line.view(), "X");
    EXPECT_EQ(session.output.line_count, 1);
}

TEST_F(Paging, AskAndAskOptionalEndTheAnswerLine) {
    type("yes\r");
    ask_optional("Which file?");
    EXPECT_EQ(sent(), "Which file? (Enter)=none? yes\r\n");
    EXPECT_EQ(session.input.command_line.view(), "YES");
    type("b\r");
    ask("Pick", "(A) or (B)? ");
    EXPECT_EQ(sent(), "Pick (A) or (B)? b\r\n");
}

TEST_F(Paging, PromptsAreCutTo80) {
    std::string long_prompt(100, 'p');
    type("\r");
    ask_optional(long_prompt);
    EXPECT_EQ(sent(), std::string(80, 'p') + " (Enter)=none? \r\n");
}

}  // namespace
