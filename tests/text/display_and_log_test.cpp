// The show-and-log of session events: the message shown in white on both
// screens (or not at all), and logged indented by six, expanded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "text/display_and_log.h"
#include "tests/text/caller_log_fixture.h"

namespace {

TEST_F(CallerLogTest, MacrosAreExpandedInTheLog) {
    // With 1200 in param_word5 the macro $5W$ becomes "1,200", so the log has to hold the expanded
    // number with its thousands separator.
    session.macro.param_word5 = 1200;
    display_and_log("Minutes Used: $5W$", false);
    EXPECT_EQ(read_host_file(log), log_record("      Minutes Used: 1,200"));
}

TEST_F(CallerLogTest, AShownMessageAppearsInWhiteAndIsLoggedIndented) {
    session.caller.ansi_graphics = true;
    std::string shown = capture_output();
    display_and_log("Time Limit Exceeded!", true);
    // The capture is closed before its file is read back for the comparison.
    close_capture();
    // The record is a fixed 64 bytes: 6 of indent, 20 of message, 36 of padding, then CR LF.
    EXPECT_EQ(read_host_file(log), "      Time Limit Exceeded!" + std::string(36, ' ') + "\r\n");
    EXPECT_NE(read_host_file(shown).find("\033[0;1;37mTime Limit Exceeded!\r\n"), std::string::npos);
}

TEST_F(CallerLogTest, AnUnshownMessageIsOnlyLogged) {
    std::string shown = capture_output();
    display_and_log("Automatic Disconnect Completed!", false);
    close_capture();
    // Only part of the message is searched for, so even a fragment of it reaching the screen would
    // fail the test.
    EXPECT_EQ(read_host_file(shown).find("Automatic Disconnect"), std::string::npos);
    EXPECT_EQ(read_host_file(log), log_record("      Automatic Disconnect Completed!"));
}

TEST_F(CallerLogTest, WithoutACallerLogTheMessageIsStillShown) {
    // With the log's name freed there is nowhere to log to. The call must still show the message,
    // and must not create the file.
    free_saved(session.board.caller_log);
    std::string shown = capture_output();
    display_and_log("Keyboard Time Expired!", true);
    close_capture();
    EXPECT_NE(read_host_file(shown).find("Keyboard Time Expired!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
