// A remote caller whose last byte is an XOFF, from the line through the
// serial driver and the line editor, as the caller's-input fuzz target
// feeds it: the prompt's output stays held at the key wait, and the call
// ends when his time does, not never. The same stream with the XON after
// it goes on to the next line as usual.
#include <gtest/gtest.h>

#include <string>

#include "support/pcboard_sys_fields.h"
#include "console/command_input.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/test_line.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "tests/console/test_line_machine.h"
#include "tests/console/caller_xoff_fixture.h"

namespace {

TEST_F(CallerXoff, AnXonAfterItLetsTheLinesBeRead) {
    test_line_caller_sends(1, "a\r\x13\x11" "b\r");
    get_command(0);
    EXPECT_EQ(session.input.command_line, "A");
    get_command(1);
    EXPECT_EQ(session.input.command_line, "B");
    EXPECT_FALSE(session.end.logged_off);
}

}  // namespace
