// Whole-session test of a wall clock stepped back while the caller is at
// the menu (a time correction, the end of summer time): the door's clock
// is stepped through KESTRIX_CLOCK_STEP_FILE, the minutes used go on as
// they were, the call is not ended for its time, and the logoff work of a
// caller who hangs up gives the user record the call's own minute, not a
// day of use; a clock stepped forward is no idle time of the caller's.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;
namespace fs = std::filesystem;

// The text without its colour sequences (ESC [ ... m).
std::string without_colours(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = text.find('m', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

TEST(SteppedClock, AClockSteppedBackAtTheMenuLeavesTheMinutesUsedAsTheyWere) {
    Board board;
    make_remote(board);   // logon at 21:20, 60 minutes allowed
    const fs::path step_file = board.root / "clock-step";
    RemoteDoor door(board, LINE_SOCKET,
                    {{"DOSCLOCK", "1992-06-05 21:20:00"}, {"KESTRIX_CLOCK_STEP_FILE", step_file.string()}});
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    const std::size_t first_prompt = door.mark;
    ASSERT_NE(without_colours(door.seen).find("(0 used, 60 left) Command?"), std::string::npos) << door.seen;

    // Two minutes back: the wall clock now stands before the logon minute.
    Board::write_file(step_file, std::string("-120\n"));
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    const std::string after = without_colours(door.seen.substr(first_prompt));
    EXPECT_NE(after.find("(0 used, 60 left) Command?"), std::string::npos) << after;
    EXPECT_EQ(door.seen.find("1,43"), std::string::npos) << door.seen;
    EXPECT_EQ(door.seen.find("Time Limit Exceeded!"), std::string::npos) << door.seen;

    // The caller hangs up: the door does the BBS's logoff work itself,
    // which counts the call's minutes into the user record.
    door.hang_up();
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_EQ(board.caller_log().find("Time Limit Exceeded!"), std::string::npos) << board.caller_log();
    const Bytes users = Board::read_bytes(board.path("USERS"));
    ASSERT_GE(users.size(), 800u);
    const Bytes caller(users.begin() + 400, users.begin() + 800);
    EXPECT_EQ(get_text(caller, 87, 6), "920605");
    EXPECT_EQ(get_u16(caller, 183), 1) << "minutes used today: the call's one minute, not a day";
}

TEST(SteppedClock, AClockSteppedForwardAtTheMenuIsNoIdleTime) {
    Board board;
    make_remote(board);   // a keyboard time-out of 10 minutes
    const fs::path step_file = board.root / "clock-step";
    RemoteDoor door(board, LINE_SOCKET,
                    {{"DOSCLOCK", "1992-06-05 21:20:00"}, {"KESTRIX_CLOCK_STEP_FILE", step_file.string()}},
                    Board::door_args(), true);
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;

    // Twenty minutes on, twice the time-out: the key wait's status line
    // shows the new time of day once the wait has read the stepped clock.
    Board::write_file(step_file, std::string("1200\n"));
    auto stepped_time_shown = [&] { return TerminalScreen(door.console).text().find("21:40") != std::string::npos; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stepped_time_shown() && !door.exited() && std::chrono::steady_clock::now() < end) door.pump(50);
    ASSERT_TRUE(stepped_time_shown()) << TerminalScreen(door.console).text();

    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    EXPECT_EQ(door.seen.find("Keyboard Time Expired!"), std::string::npos) << door.seen;
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_EQ(board.caller_log().find("Keyboard Time Expired!"), std::string::npos) << board.caller_log();
}

}  // namespace
