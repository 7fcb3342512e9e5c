// The fixture of a remote caller who holds his output with an XOFF: a door
// run on the emulated line with an hour allowed from noon.
#pragma once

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
