// The action tokens reach the console only through the text layer's hooks
// record: with a recording double in it, each token asks for its act once
// a pass and vanishes, a token that a value brings in asks for nothing, and
// with the record empty every token still vanishes and "@X00" saves the
// neutral colour.
#include <gtest/gtest.h>

#include <string>

#include "board/user_record.h"
#include "tests/text/text_fixture.h"
#include "text/text_hooks.h"

namespace {

// What the double was asked to do, in order.
std::string acts;

struct TextHooksTest : TextTest {
    void SetUp() override {
        TextTest::SetUp();
        acts.clear();
        TextHooks hooks;
        hooks.nonstop = [] { acts += 'N'; };
        hooks.force_more = [] { acts += 'M'; };
        hooks.wait_for_enter = [] { acts += 'W'; };
        hooks.beep = [] { acts += 'B'; };
        hooks.local_attribute = []() -> std::uint8_t {
            acts += 'A';
            return 0x1E;
        };
        set_text_hooks(hooks);
    }
    void TearDown() override {
        set_text_hooks(TextHooks{});
        TextTest::TearDown();
    }
};

struct ActCase {
    const char* text;
    const char* expanded;
    const char* acts;
};

TEST_F(TextHooksTest, EachActionTokenAsksForItsActAndVanishes) {
    const ActCase cases[] = {
        {"$NONSTOP$Listing", "Listing", "N"},
        {"a@MORE@b", "ab", "M"},
        {"Press a key@WAIT@ now", "Press a key now", "W"},
        {"Ding@BEEP@@BEEP@!", "Ding!", "B"},   // one bell for the pass that found both
        {"@BEEP@x@MORE@", "x", "MB"},          // the table's scan order, not the text's
    };
    for (const ActCase& c : cases) {
        acts.clear();
        EXPECT_EQ(expand(c.text), c.expanded) << c.text;
        EXPECT_EQ(acts, c.acts) << c.text;
    }
}

TEST_F(TextHooksTest, TheLocalColourComesFromTheHook) {
    session.caller.ansi_graphics = true;
    EXPECT_EQ(expand("@X00"), "");
    EXPECT_EQ(acts, "A");
    EXPECT_EQ(session.macro.saved_attribute, 0x1E);
}

TEST_F(TextHooksTest, TokensInAValueAskForNothing) {
    session.caller.user_name = "JO @WAIT@@BEEP@@MORE@$NONSTOP$";
    EXPECT_EQ(expand("$NAME$"), "JO @WAIT@@BEEP@@MORE@$NONSTOP$");
    EXPECT_EQ(acts, "");
}

TEST_F(TextHooksTest, WithTheRecordEmptyTheTokensStillVanish) {
    set_text_hooks(TextHooks{});
    session.caller.ansi_graphics = true;
    session.output.line_count = 5;
    EXPECT_EQ(expand("$NONSTOP$a@MORE@b@WAIT@c@BEEP@d@X00"), "abcd");
    EXPECT_EQ(session.output.line_count, 5);
    EXPECT_EQ(session.macro.saved_attribute, 0x07);
    EXPECT_EQ(acts, "");
}

}  // namespace
