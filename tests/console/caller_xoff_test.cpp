// A remote caller whose last byte is an XOFF, from the line through the
// serial driver and the line editor, as the caller's-input fuzz target
// feeds it: the prompt's output stays held at the key wait, and the call
// ends when his time does, not never. The same stream with the XON after
// it goes on to the next line as usual.
#include <gtest/gtest.h>

#include <string>

#include "board/pcboard_sys.h"
#include "console/command_input.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/test_line.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "tests/console/test_line_machine.h"

namespace {

class CallerXoff : public ::testing::Test {
protected:
    void SetUp() override {
        test_line_machine_up();
        session.start.start_mode = '-';   // a door run: the time limit holds
        session.board.keyboard_timeout = 1;
        set_sys_flag(pcb_sys::display_on, false);
        set_sys_word(pcb_sys::logon_minute, 12 * 60);
        set_sys_word(pcb_sys::time_allowed, 60);
        for (RecordField f : {pcb_sys::time_credit, pcb_sys::conference_add_time, pcb_sys::chat_credit_minutes})
            set_sys_word(f, 0);
        open_port();
    }
    void TearDown() override { test_line_machine_down(); }
};

// The bytes 61 0D 13 all at once: the XOFF is taken as it arrives, before
// the line is read, so the first prompt's output is held at once.
TEST_F(CallerXoff, AStreamEndingInXoffEndsWithTheCallersTime) {
    test_line_caller_sends(1, "a\r\x13");
    const std::int32_t start = seconds_now();
    get_command(0);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(session.input.command_line, "\xE3") << "the wait ends as a lost call does";
    EXPECT_GE(seconds_now() - start, 59 * 60) << "not before the hour is up";
    EXPECT_LE(seconds_now() - start, 60 * 60 + 2) << "at the minute it runs out";
    get_command(1);   // the ended call's next prompt does not wait again
    EXPECT_LE(seconds_now() - start, 60 * 60 + 4);
}

TEST_F(CallerXoff, AnXonAfterItLetsTheLinesBeRead) {
    test_line_caller_sends(1, "a\r\x13\x11" "b\r");
    get_command(0);
    EXPECT_EQ(session.input.command_line, "A");
    get_command(1);
    EXPECT_EQ(session.input.command_line, "B");
    EXPECT_FALSE(session.end.logged_off);
}

}  // namespace
