// A fixture for the tests of input and paging: a fresh LOCAL session on
// the in-memory screen with the manual clock, keys pushed into the PC
// keyboard queue, and everything sent captured byte for byte through the
// capture file, and the fatal exit's hooks in place as at start-up. A keyboard time-out of one minute ends any wait that runs
// out of keys, so a test that types too little fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/pcboard_sys_fields.h"
#include "tests/console/fatal_hooks_double.h"
#include "console/local_screen.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "tests/fixtures/file_test_dir.h"

class InputTest : public ::testing::Test {
protected:
    FileTestDir dir;

    void SetUp() override {
        screen_reset();
        keyboard_reset();
        session = DoorSession{};
        reset_pcboard_sys_head();
        session.start.start_mode = 'K';
        session.board.keyboard_timeout = 1;
        clock_use_manual(1992, 6, 5, 12, 0, 0);
        init_local_screen();
        install_test_fatal_hooks();
        reset_ansi_interpreter();
        set_text_window(session.screen.text_rows);
        start_capture();
    }
    void TearDown() override {
        stop_capture();
        keyboard_reset();
        clock_use_host();
    }

    // Queues keys as if typed at the local keyboard (at most 64 at a time).
    static void type(std::string_view keys) {
        for (char c : keys) keyboard_push_key(static_cast<std::uint8_t>(c));
    }
    // Everything sent since the last call.
    std::string sent() {
        stop_capture();
        std::string text = dir.get("sent.txt");
        start_capture();
        return text;
    }

private:
    void start_capture() {
        assign_text_file(capture_file, dir.name("sent.txt"));
        session.output.capture_on = text_rewrite(capture_file) == 0;
    }
    void stop_capture() {
        if (!session.output.capture_on) return;
        session.output.capture_on = false;
        text_close_file(capture_file);
    }
};
