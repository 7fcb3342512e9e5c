// Modem control's test fixture: the emulated line up with the port open,
// shared by the console's tests and the text layer's tests of the carrier
// loss that is shown and logged.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/pcboard_sys_fields.h"
#include "tests/console/fatal_hooks_double.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "support/delays.h"
#include "support/door_session.h"
#include "support/saved_strings.h"
#include "tests/console/test_line_machine.h"
#include "tests/fixtures/file_test_dir.h"

class ModemControl : public ::testing::Test {
protected:
    FileTestDir dir;

    void SetUp() override {
        test_line_machine_up();
        init_local_screen();
        install_test_fatal_hooks();
        session.start.start_mode = '-';
        savestr(session.board.caller_log, dir.name("CALLER"));
        open_port();
        test_line_caller_receives(1);
    }
    void TearDown() override {
        set_carrier_grace_delay(nullptr);
        free_saved(session.board.caller_log);
        test_line_machine_down();
    }
    std::string caller_log() { return dir.get("CALLER"); }
    static std::string local_screen() {
        std::string text;
        for (int row = 1; row <= screen_rows(); ++row) text += screen_row_text(row) + "\n";
        return text;
    }
};
