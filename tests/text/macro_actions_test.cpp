// The macro tokens that act on the console, expanded with the console's
// own operations: "$NONSTOP$", "@MORE@", "@BEEP@",
// "@WAIT@" (an inner expansion that reads a key) and the "@X00" and "@XFF"
// codes that save and bring back the local screen's colour, and no action
// at all for the tokens that a value (a name, a city) brings in.
#include <gtest/gtest.h>

#include <string>

#include "board/user_record.h"
#include "console/local_screen.h"
#include "tests/text/text_fixture.h"

namespace {

using MacroTest = TextTest;

// A token of the BBS's files (a name, a city, a phone) that would act.
struct ValueTokenCase {
    const char* why;
    const char* value;
};

TEST_F(MacroTest, NoActionTokenInAValueActs) {
    const ValueTokenCase cases[] = {
        {"a pause", "JO @WAIT@ DOE"},
        {"a bell", "@BEEP@JO"},
        {"the More prompt", "JO@MORE@"},
        {"non-stop", "$NONSTOP$JO"},
        {"a clear screen", "@CLS@JO"},
        {"a conference test", "$IFMEMBER-0$"},
        {"a colour code", "@X4FJO"},
        {"a token naming another value", "@CITY@$FIRST$"},
    };
    for (const ValueTokenCase& c : cases) {
        session.user.bytes[user::page_length.offset] = 23;
        set_field_text(session.user.bytes, user::city, c.value);
        set_field_text(session.user.bytes, user::home_phone, "@BEEP@");
        session.caller.user_name = c.value;
        session.caller.first_name = c.value;
        session.output.line_count = 3;
        session.output.current_line.clear();
        session.output.typeahead.clear();
        const std::string v = c.value;
        EXPECT_EQ(expand("[$NAME$|@USER@|$FIRST$|@FIRST@|@CITY@]"), "[" + v + "|" + v + "|" + v + "|" + v + "|" + v + "]")
            << c.why;
        EXPECT_EQ(expand("@HOMEPHONE@"), "@BEEP@") << c.why;
        EXPECT_EQ(session.output.line_count, 3) << c.why;
        EXPECT_EQ(session.output.current_line, "") << c.why << ": nothing was sent, no bell, no prompt";
    }
}


TEST_F(MacroTest, ColourCodesSaveAndBringBackTheLocalAttribute) {
    session.caller.ansi_graphics = true;
    session.macro.saved_attribute = 0;
    EXPECT_EQ(expand("@X00"), "");
    EXPECT_EQ(session.macro.saved_attribute, local_attribute());
    session.macro.saved_attribute = 0x1F;
    EXPECT_EQ(expand("@XFF"), "\033[0;1;44m");
}


TEST_F(MacroTest, ActionTokensActAndVanish) {
    session.output.line_count = 5;
    EXPECT_EQ(expand("$NONSTOP$Listing"), "Listing");
    EXPECT_EQ(session.output.line_count, -30000);

    session.user.bytes[user::page_length.offset] = 23;
    session.output.line_count = 3;
    EXPECT_EQ(expand("a@MORE@b"), "ab");
    EXPECT_EQ(session.output.line_count, 24);   // the next paging test asks "More:"

    session.output.current_line.clear();
    EXPECT_EQ(expand("Ding@BEEP@@BEEP@!"), "Ding!");
    EXPECT_EQ(session.output.current_line, "\a");   // one bell for the pass that found both
}


TEST_F(MacroTest, WaitRunsBeforeTheTextAndLeavesTheOuterExpansionAlone) {
    // "@WAIT@" shows "Press (Enter) to continue:" with its own colour words
    // (an inner expansion) and reads the Enter typed ahead.
    session.caller.first_name = "JOHN";
    session.output.typeahead = "\r";
    EXPECT_EQ(expand("Press a key@WAIT@ $FIRST$"), "Press a key JOHN");
    EXPECT_TRUE(session.output.typeahead.empty());
}

}  // namespace
