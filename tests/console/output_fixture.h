// The output path's test fixture: a captured caller's line and local
// screen, shared by the console's tests and the text layer's tests of
// expanded output.
#pragma once

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "support/pcboard_sys_fields.h"
#include "console/printer.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "platform/bios_printer.h"
#include "platform/clock.h"
#include "platform/host_exit.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "tests/console/sysop_key_double.h"
#include "tests/fixtures/file_test_dir.h"

class Output : public ::testing::Test {
protected:
    FileTestDir dir;   // a directory of the test's own: ctest runs the cases side by side
    std::string capture_path;

    void SetUp() override {
        clock_use_manual(1992, 6, 5, 12, 0, 0);
        unsetenv("PCB");
        unsetenv("OVCRT");
        screen_reset();
        keyboard_reset();
        session = DoorSession{};
        std::memset(session.pcb_sys.bytes, ' ', sizeof session.pcb_sys.bytes);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, true);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::caller_alarm, true);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::printer_on, false);
        init_local_screen();
        set_text_window(session.screen.text_rows);
        capture_path = dir.name("capture.txt");
        std::remove(capture_path.c_str());
    }
    void TearDown() override {
        stop_capture();
        keyboard_reset();
        clock_use_host();
    }
    void start_capture() {
        assign_text_file(capture_file, capture_path);
        ASSERT_EQ(text_rewrite(capture_file), 0);
        session.output.capture_on = true;
    }
    // Closes the capture file and returns what it holds.
    std::string stop_capture() {
        if (!session.output.capture_on) return read_host_file(capture_path);
        session.output.capture_on = false;
        text_close_file(capture_file);
        return read_host_file(capture_path);
    }
};
