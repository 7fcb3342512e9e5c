// Tests of paging and the short prompts: where "More:" comes, every kind of
// answer, the stacked command line and colour kept across the prompt, the
// count of unusable answers up to the end of the session, and the Enter
// pause with its exceptions.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/user_record_fields.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/host_line.h"
#include "support/door_session.h"
#include "tests/console/input_fixture.h"
#include "text/macros.h"
#include "tests/console/paging_fixture.h"

namespace {

TEST_F(Paging, MoreComesAtTheLineAfterAFullPage) {
    type("N\r");
    EXPECT_EQ(listing(100), 23);
    std::string out = sent();
    EXPECT_EQ(prompts_in(out), 1);
    std::string before = out.substr(0, out.find("More:"));
    EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 23) << "the prompt stands on the 24th line";
}

TEST_F(Paging, WithNoRecordsPageLengthTheCallersTerminalRowsGiveThePage) {
    // A pty line of 16 rows: "More:" after 15 lines, the prompt on the 16th.
    int master = -1, slave = -1;
    // openpty writes the slave's device name here, and COMDEV passes it on to host_line_open.
    char name[256];
    winsize size{};
    size.ws_row = 16;
    size.ws_col = 80;
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, &size), 0);
    ::setenv("COMDEV", name, 1);
    ASSERT_TRUE(host_line_open(1));
    session.start.comm_port = 1;
    // The record still holds the fixture's 23 at this point, so stopping after 15 lines proves
    // that the terminal's 16 rows were used.
    session.caller.page_from_terminal = true;
    type("N\r");
    EXPECT_EQ(listing(100), 15);
    // A line that knows no rows: the record's page length, as the drop file gave it.
    host_line_close(1);
    ::unsetenv("COMDEV");
    set_user_byte(user::page_length, 10);
    // The N answer left the count in the stopped range, where every check stops without asking, so
    // it must be set back before the next listing.
    session.output.line_count = 1;
    type("N\r");
    EXPECT_EQ(listing(100), 10);
    ::close(master);
    ::close(slave);
}

struct AnswerCase {
    const char* name;
    const char* keys;
    int shown;            // lines shown of 60 before the listing stopped
    int prompts;
    // What is stacked afterwards, starting from "U Q". A plain yes or no leaves it alone, while
    // another command replaces it in upper case with the semicolons turned into blanks.
    const char* command_line;
    // The count starts at 3 and must end at 3, even where an answer was refused and the question
    // asked again.
    std::int16_t errors_after;
};

// Sixty lines at 23 a page pause twice, so the cases that read to the end show 2 prompts. F and ?
// each add one, because the question is repeated at the same place, and NS needs only the first.
const AnswerCase answer_cases[] = {
    {"Enter shows the next page", "\r\r", 60, 2, "U Q", 3},
    {"Y shows the next page", "y\ry\r", 60, 2, "U Q", 3},
    {"N stops", "n\r", 23, 1, "U Q", 3},
    {"NO stops", "NO\r", 23, 1, "U Q", 3},
    {"NS runs on without pauses", "ns\r", 60, 1, "U Q", 3},
    {"another word stops and is the next command", "d\r", 23, 1, "D", 3},
    {"another line stops and is the next commands", "d;a\r", 23, 1, "D A", 3},
    {"N with more words keeps them", "n d\r", 23, 1, "D", 3},
    {"F asks again", "f\r\r\r", 60, 3, "U Q", 3},
    {"? asks again", "?\ry\ry\r", 60, 3, "U Q", 3},
};

TEST_F(Paging, EveryKindOfAnswer) {
    for (const AnswerCase& c : answer_cases) {
        // The cases share one session, so keys, typeahead and the count left by the case before
        // are cleared by hand.
        keyboard_reset();
        session.output.typeahead.clear();
        session.output.line_count = 1;
        session.input.command_line = "U Q";
        // The command being carried out must survive the prompt, even when the answer brings a new
        // command line.
        session.input.command_word = "X";
        session.input.input_error_count = 3;
        type(c.keys);
        EXPECT_EQ(listing(60), c.shown) << c.name;
        EXPECT_EQ(prompts_in(sent()), c.prompts) << c.name;
        EXPECT_EQ(session.input.command_line.view(), c.command_line) << c.name;
        EXPECT_EQ(session.input.command_word.view(), "X") << c.name;
        EXPECT_EQ(session.input.input_error_count, c.errors_after) << c.name;
        EXPECT_FALSE(session.end.logged_off) << c.name;
    }
}

TEST_F(Paging, AStoppedListingKeepsStopping) {
    type("N\r");
    EXPECT_EQ(listing(30), 23);
    // The N answer sets the count to the bottom of the stopped range. The line shown after it may
    // raise the count, but it stays in that range, so both later checks stop without a second
    // prompt.
    EXPECT_EQ(session.output.line_count, 1000);
    display_line("after");
    EXPECT_TRUE(more_check());
    EXPECT_TRUE(more_check());
    EXPECT_EQ(prompts_in(sent()), 1);
}

TEST_F(Paging, CtrlKDuringTheListingShowsCaretKAndStopsAtTheNextCheck) {
    for (int at : {1, 5, 22}) {
        SCOPED_TRACE("Ctrl-K typed during line " + std::to_string(at));
        keyboard_reset();
        session.output.line_count = 1;
        // Discards the output of the pass before, so that the search below sees only this listing.
        sent();
        int shown = 0;
        bool stopped = false;
        for (int i = 1; i <= 60 && !stopped; ++i) {
            if (i == at) type("\x0B");   // taken by the keyboard poll of this line's output
            display_line("line " + std::to_string(i));
            ++shown;
            stopped = more_check();
        }
        EXPECT_TRUE(stopped);
        EXPECT_EQ(shown, at) << "the check after the line stops the listing";
        std::string out = sent();
        EXPECT_NE(out.find("\r\n^K\r\n"), std::string::npos) << out;
        EXPECT_EQ(prompts_in(out), 0);
        EXPECT_TRUE(more_check()) << "and it keeps stopping";
    }
}

// However non-stop began, it holds for a listing longer than the count's
// non-stop range of 30,000 lines.
TEST_F(Paging, NonStopKeepsRunning) {
    // The NS case starts counting at 1 and meets one prompt after the first page; the other two
    // begin with a negative count and meet none.
    struct Case { const char* name; const char* keys; std::int16_t count; int prompts; } cases[] = {
        {"the NS answer", "NS\r", 1, 1},
        {"the NS suffix", "", LINE_COUNT_NONSTOP, 0},
        {"the logoff", "", LINE_COUNT_LOGOFF, 0},
    };
    for (const Case& c : cases) {
        type(c.keys);
        session.output.line_count = c.count;
        // 40000 lines are more than the range holds and more than an int16_t can count, so a count
        // that merely went up by one a line would leave the negative range and the listing would
        // pause or stop.
        EXPECT_EQ(listing(40000), 40000) << c.name;
        EXPECT_EQ(prompts_in(sent()), c.prompts) << c.name;
        EXPECT_LT(session.output.line_count, 0) << c.name;
    }
}

// Only 19 answers are typed but 20 prompts are expected: the twentieth has no answer waiting, and
// the check stops the listing with the session logged off.
TEST_F(Paging, TheTwentiethPassWithoutAUsableAnswerEndsTheSession) {
    for (int i = 0; i < 19; ++i) type("?\r");
    EXPECT_EQ(listing(60), 23);
    EXPECT_TRUE(session.end.logged_off);
    std::string out = sent();
    EXPECT_EQ(prompts_in(out), 20);
    EXPECT_NE(out.find("Excessive Input Errors!"), std::string::npos);
}

TEST_F(Paging, NineteenPassesAreStillAllowed) {
    // F and ? alternate to show that they share one limit. With the Y that makes 19 prompts, one
    // short of the end, and the 7 lines left do not fill another page.
    for (int i = 0; i < 18; ++i) type(i % 2 ? "?\r" : "F\r");
    type("Y\r");
    EXPECT_EQ(listing(30), 30);
    EXPECT_FALSE(session.end.logged_off);
    EXPECT_EQ(prompts_in(sent()), 19);
}

// A page length of 5 is already too short to page by, just like 0. The last case keeps the normal
// 23, so there the non-stop start alone turns the prompt off.
TEST_F(Paging, NoPromptWhenPagingIsOff) {
    struct { const char* name; int page_length; bool nonstop_start; } cases[] = {
        {"page length 5", 5, false},
        {"page length 0", 0, false},
        {"non-stop start", 23, true},
    };
    for (auto c : cases) {
        session.output.line_count = 1;
        set_user_byte(user::page_length, static_cast<std::uint8_t>(c.page_length));
        session.start.nonstop_start = c.nonstop_start;
        EXPECT_EQ(listing(100), 100) << c.name;
        EXPECT_EQ(prompts_in(sent()), 0) << c.name;
    }
}

TEST_F(Paging, ACursorMoveResynchronisesTheCount) {
    go_to(1, 10);
    session.input.cursor_moved = true;
    session.output.line_count = 5;
    EXPECT_FALSE(more_check());
    // The count is taken anew from the cursor's row: row 10 gives 11, whatever it was before. That
    // is still within the page of 23, so the check does not ask.
    EXPECT_EQ(session.output.line_count, 11);
}

TEST_F(Paging, ForceMoreMakesTheNextCheckAsk) {
    // Far below a full page, so the prompt can only come from force_more.
    session.output.line_count = 2;
    force_more();
    type("Y\r");
    EXPECT_FALSE(more_check());
    EXPECT_EQ(prompts_in(sent()), 1);
}

TEST_F(Paging, TheLostCarrierAnswerStops) {
    // At 24 a check would normally ask. No key is typed, so the stop comes from the session having
    // been logged off.
    session.output.line_count = 24;
    session.end.logged_off = true;
    EXPECT_TRUE(more_check());
}

// Enter alone, or a blank answer, leaves the stacked commands exactly as they were, semicolon
// included. Anything else replaces the whole line and is stored in upper case.
TEST_F(Paging, WaitForEnterLetsTheStackedCommandsGoOnOrReplacesThem) {
    struct { const char* stacked; const char* keys; const char* after; } cases[] = {
        {"Q", "\r", "Q"},
        {"D;Q", "\r", "D;Q"},
        {"D;Q", "a\r", "A"},
        {"Q", " \r", "Q"},
        {"", "\r", ""},
        {"", "u\r", "U"},
    };
    for (auto c : cases) {
        keyboard_reset();
        session.output.typeahead.clear();
        session.input.command_line = c.stacked;
        session.input.command_word = "I";
        type(c.keys);
        wait_for_enter();
        EXPECT_EQ(session.input.command_line.view(), c.after) << c.stacked << " + " << c.keys;
    }
}

// A pause needs a count from 2 to 999: at 1 nothing has been shown since the count began, and
// outside the counting range the listing was stopped or runs without pauses. Expert mode and a
// non-stop start each suppress it on their own.
TEST_F(Paging, PauseOnlyWhenSomethingWasShown) {
    struct { const char* name; std::int16_t count; bool expert, nonstop_start, pauses; } cases[] = {
        {"one line", 1, false, false, false},
        {"two lines", 2, false, false, true},
        {"a page", 999, false, false, true},
        {"stopped", 1000, false, false, false},
        {"non-stop", -30000, false, false, false},
        {"expert", 5, true, false, false},
        {"non-stop start", 5, false, true, false},
    };
    for (auto c : cases) {
        // A case that does not pause leaves its Enter unread, and that key would otherwise answer
        // the prompt of a later case.
        keyboard_reset();
        session.output.typeahead.clear();
        set_user_text(user::expert, c.expert ? "Y" : "N");
        session.start.nonstop_start = c.nonstop_start;
        session.output.line_count = c.count;
        type("\r");
        pause_if_needed();
        EXPECT_EQ(sent().find("Press (Enter)") != std::string::npos, c.pauses) << c.name;
    }
}

}  // namespace
