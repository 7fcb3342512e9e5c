// Tests of the answer translation: the rules a table gives (level, word,
// replacement), the first fitting rule, the language variant of the table,
// the capture line, overlong rule lines and replacements, rules that point
// at each other, and a DISP request through the table with what the
// file-security list says about it.
#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "tests/display/display_file_fixture.h"

namespace {

using AnswerTranslation = DisplayFileTest;

// One row of the table-driven test. The table is a std::string and not a plain literal because one
// row holds a NUL byte, which would end a C string early.
struct RuleCase {
    const char* name;
    std::string table;
    const char* typed;         // command_line before the translation
    const char* command_line;  // after it
};

TEST_F(AnswerTranslation, RulesOfATable) {
    // "0 Z " and 251 fillers make 255 characters, so "0 Q BAD" starts right after a 255-character
    // piece. A reader that took the line in such pieces would read the tail as a rule of its own
    // and answer BAD.
    std::string long_rule = "0 Z " + std::string(251, 'x') + "0 Q BAD\n";   // its tail reads like a rule
    // The fixture's caller has level 20, and a rule fits when its level is not above that. With
    // "L50 Q HIGH" first, 50 is too high and the search goes on to "0 Q LOW", which gives LOW;
    // "20,Q,EXACT" fits because an equal level is enough.
    const RuleCase cases[] = {
        {"a rule turns the word", "0 Q N;G\n", "Q", "N;G"},
        {"the rest of the typed line stays after it", "0 Q N;G\n", "Q D", "N;G D"},
        {"comments, blank lines and leading blanks", "# the table\n\n   0 Q X # quit\n", "Q", "X"},
        {"the level is the first word's digits", "L50 Q HIGH\n0 Q LOW\n", "Q", "LOW"},
        {"a level the caller has", "20,Q,EXACT\n", "Q", "EXACT"},
        {"the first fitting rule wins", "0 Q ONE\n0 Q TWO\n", "Q", "ONE"},
        {"rules that point at each other turn once", "0 A B\n0 B A\n", "A", "B"},
        {"no rule for the word", "0 Q N\n", "D", "D"},
        {"the words compare exactly", "0 q N\n", "Q", "Q"},
        {"the tail of a long line is no rule", long_rule + "0 Q GOOD\n", "Q", "GOOD"},
        {"a rule without line end", "0 Q LAST", "Q", "LAST"},
        {"binary garbage", std::string("\x01\xff\x00\x1a 0 Z\r\r\n\x80", 11), "Q", "Q"},
    };
    // Each row writes its table under the same name, so the rows also depend on xlat reading the
    // file afresh. The answer is set again as well, because xlat changes it in place.
    for (const RuleCase& c : cases) {
        dir.put("PROXMORE", c.table);
        session.input.command_line = c.typed;
        xlat("PROXMORE");
        EXPECT_EQ(session.input.command_line.str(), c.command_line) << c.name;
    }
}

TEST_F(AnswerTranslation, TheReplacementIsCutTo128) {
    // The whole line is 204 characters, well below the 255 of the long rule above, so it is the
    // limit on the replacement that cuts the 200 characters to 128 and not one on the line.
    dir.put("PROXMORE", "0 R " + std::string(200, 'y') + "\n");
    session.input.command_line = "R";
    xlat("PROXMORE");
    EXPECT_EQ(session.input.command_line.str(), std::string(128, 'y'));
}

TEST_F(AnswerTranslation, NoTableNoWordNoTranslation) {
    session.input.command_line = "Q";
    // This call has to come before the table is written, since it covers the missing file. The
    // later two run with the table in place, so there only the empty table name and the empty
    // answer can be the reason that nothing changes.
    xlat("PROXMORE");
    EXPECT_EQ(session.input.command_line.str(), "Q");
    dir.put("PROXMORE", "0 Q N\n");
    xlat("");
    EXPECT_EQ(session.input.command_line.str(), "Q");
    session.input.command_line = "";
    xlat("PROXMORE");
    EXPECT_EQ(session.input.command_line.str(), "");
}

TEST_F(AnswerTranslation, TheLanguageTableComesFirst) {
    dir.put("PROXMORE", "0 Q PLAIN\n");
    dir.put("PROXMORE.SPA", "0 Q SPANISH\n");
    session.caller.language_ext = ".SPA";
    session.input.command_line = "Q";
    xlat("PROXMORE");
    EXPECT_EQ(session.input.command_line.str(), "SPANISH");
    session.caller.language_ext = ".FRA";
    // The first call left SPANISH in the answer, a word neither table has a rule for. Without this
    // reset the fallback to the plain table could not show.
    session.input.command_line = "Q";
    xlat("PROXMORE");
    EXPECT_EQ(session.input.command_line.str(), "PLAIN");
}

TEST_F(AnswerTranslation, TheCaptureFileGetsTheTranslation) {
    dir.put("PROXMORE", "0 Q N;G\n");
    session.input.command_line = "Q X";
    xlat("PROXMORE");
    // "from" carries only the word that was matched, "to" the whole new answer with the rest of
    // the typed line. Comparing the entire output also proves that a translation sends nothing
    // else.
    EXPECT_EQ(sent(), "[xlat: from=Q to=N;G X]\r\n");
}

TEST_F(AnswerTranslation, ADispRequestShowsTheFileTheListAllows) {
    dir.put("NEWS", "Today's news\n");
    dir.put("PROXMORE", "0 NEWS DISP-NEWS\n0 SECRET DISP-SECRET more\n0 GONE DISP-GONE\n");
    // The file exists, so its refusal can only come from the list, which asks for level 50 where
    // the caller has 20. NEWS is not on the list and is shown.
    dir.put("SECRET", "secret text\n");
    use_security_list(",SECRET,50,\n");

    session.input.command_line = "NEWS";
    xlat("PROXMORE");
    // Reading sent() also empties it, so the text is kept for several checks and the next request
    // starts with nothing captured.
    std::string out = sent();
    EXPECT_NE(out.find("Today's news"), std::string::npos) << out;
    EXPECT_EQ(session.input.command_line.str(), "") << "the request leaves an empty answer";

    session.input.command_line = "SECRET";
    type("\r");
    xlat("PROXMORE");
    out = sent();
    EXPECT_EQ(out.find("secret text"), std::string::npos);
    EXPECT_NE(out.find("Insufficient Download Security for (SECRET)"), std::string::npos) << out;
    EXPECT_NE(out.find("Rejected DISP request: SECRET"), std::string::npos);
    EXPECT_EQ(session.input.command_line.str(), "more") << "what follows the file name is the answer";

    // GONE is neither on the list nor on disk: a request for a file that isn't there is rejected
    // with the same words as a forbidden one.
    session.input.command_line = "GONE";
    xlat("PROXMORE");
    EXPECT_NE(sent().find("Rejected DISP request: GONE"), std::string::npos);
    EXPECT_NE(caller_log().find("Rejected DISP request: GONE"), std::string::npos);
    // Unlike sent(), the log keeps growing, so the line from the earlier SECRET request is still
    // there.
    EXPECT_NE(caller_log().find("Insufficient Download Security for (SECRET)"), std::string::npos);
}

TEST_F(AnswerTranslation, ADispRequestStoppedAtMoreWaitsForEnter) {
    std::string text;
    // Forty lines are more than the fixture's page length of 23, so the More: prompt is certain to
    // come.
    for (int i = 1; i <= 40; ++i) text += "news " + std::to_string(i) + "\n";
    dir.put("NEWS", text);
    dir.put("PROXMORE", "0 NEWS DISP-NEWS\n");
    use_security_list("");
    session.input.command_line = "NEWS";
    // The keys are queued before the call because xlat reads them while it runs: "N" and Enter
    // stop the listing at More:, and the second Enter answers the prompt that follows the stopped
    // display.
    type("N\r\r");
    xlat("PROXMORE");
    std::string out = sent();
    EXPECT_NE(out.find("More:"), std::string::npos);
    EXPECT_NE(out.find("Press (Enter) to continue:"), std::string::npos) << out;
}

}  // namespace
