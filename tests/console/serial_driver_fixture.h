// The serial driver's test fixture: the emulated line with the driver's
// ports, shared by the console's tests and the time-limit tests of its
// output waits.
#pragma once

#include <gtest/gtest.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include "support/pcboard_sys_fields.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "support/date_time.h"
#include "tests/console/test_line_machine.h"
#include "support/door_session.h"
#include "tests/console/test_line_machine.h"

class SerialDriverTest : public ::testing::Test {
protected:
    void SetUp() override { test_line_machine_up(8); }
    void TearDown() override { test_line_machine_down(8); }

    static std::string received(int com = 1) { return test_line_caller_receives(com); }
    static void caller(std::string_view bytes, int com = 1) { test_line_caller_sends(com, bytes); }
    // Everything the caller's bytes left for the layers above.
    static std::string read_all() {
        std::string got;
        while (byte_waiting()) got += static_cast<char>(read_byte());
        return got;
    }
    static std::uint8_t reg(std::uint16_t offset) { return port_in(static_cast<std::uint16_t>(serial_port.base + offset)); }
};
