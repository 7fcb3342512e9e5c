// The key wait while a sysop's prompt waits for the local keyboard only:
// bytes from the caller's line stay in the driver's ring, untaken, and a
// lost carrier still ends the wait.
#include <gtest/gtest.h>

#include "console/key_wait.h"
#include "support/door_session.h"
#include "tests/console/test_line_machine.h"

namespace {

class LocalKeysOnly : public ::testing::Test {
protected:
    void SetUp() override {
        test_line_machine_up();
        session.board.keyboard_timeout = 1;
        session.start_mode = 'K';  // no time limit in the way
        open_port();
    }
    void TearDown() override { test_line_machine_down(); }
};
        session = DoorSession{};
        reset_pcboard_sys();
        clock_use_manual(1992, 6, 5, 12, 0, 0);
        test_line_install(1);
        session.local_login = false;
        session.comm_port = 1;
        session.use_bios_comm = false;
        session.board.keyboard_timeout = 1;
        session.start_mode = 'K';  // no time limit in the way
        open_port();
    }
    void TearDown() override {
        session.local_keys_only = false;
        close_port();
        uart_detach_all();
        test_line_remove(1);
        pic_reset();
        keyboard_reset();
        clock_use_host();
    }
};

TEST_F(LocalKeysOnly, TheCallersBytesWaitWhileTheSysopAnswers) {
    test_line_caller_sends(1, "/etc/passwd\r");
    session.local_keys_only = true;
    keyboard_push_key('K');
    EXPECT_EQ(wait_for_key(), 'K') << "the sysop's key, not the caller's";
    session.local_keys_only = false;
    EXPECT_EQ(wait_for_key(), '/') << "the caller's bytes are still there afterwards";
}

TEST_F(LocalKeysOnly, ALostCarrierStillEndsTheWait) {
    session.local_keys_only = true;
    test_line_set_carrier(1, false);
    EXPECT_EQ(wait_for_key(), LOST_KEY);
}

}  // namespace
