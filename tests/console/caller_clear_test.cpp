// What the caller's line gets for a clear of the screen: the clear, the
// form feed that may follow it, then a cursor home, wherever the clear
// stands in a text and however often; a J or an ESC elsewhere is text.
#include <gtest/gtest.h>

#include <string>

#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/test_line.h"
#include "support/door_session.h"
#include "support/pcboard_sys_fields.h"
#include "tests/console/test_line_machine.h"

namespace {

class CallerClear : public ::testing::Test {
protected:
    void SetUp() override {
        test_line_machine_up();
        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, false);
        open_port();
    }
    void TearDown() override { test_line_machine_down(); }
};

TEST_F(CallerClear, EveryClearIsFollowedByAHome) {
    const std::string CLS = "\033[2J", HOME = "\033[H";
    const struct {
        const char* name;
        std::string text, sent;
    } cases[] = {
        {"no clear", "JOHN J. DOE \033[0;1;33mJ", "JOHN J. DOE \033[0;1;33mJ"},
        {"a clear alone", CLS, CLS + HOME},
        {"a clear and its form feed", CLS + "\fnext", CLS + "\f" + HOME + "next"},
        {"a clear inside", "ab" + CLS + "cd", "ab" + CLS + HOME + "cd"},
        {"two clears", CLS + "x" + CLS, CLS + HOME + "x" + CLS + HOME},
        {"a J that ends no clear", "\033[2KJ[2J\033[3J", "\033[2KJ[2J\033[3J"},
        {"a clear cut short", "row\033[2", "row\033[2"},
        {"a J first", "J" + CLS, "J" + CLS + HOME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send_text(c.text);
        EXPECT_EQ(test_line_caller_receives(1), c.sent);
    }
}

}  // namespace
