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
        session.start.start_mode = 'K';  // no time limit in the way
        open_port();
    }
    void TearDown() override {
        session.input.local_keys_only = false;
        test_line_machine_down();
    }
};

TEST_F(LocalKeysOnly, TheCallersBytesWaitWhileTheSysopAnswers) {
    test_line_caller_sends(1, "/etc/passwd\r");
    session.input.local_keys_only = true;
    EXPECT_EQ(wait_for_key(), LOST_KEY) << "nothing from the sysop: the wait runs into the keyboard time-out";
    ASSERT_TRUE(byte_waiting()) << "the caller's bytes are still in the ring";
    EXPECT_EQ(read_byte(), '/');
}

TEST_F(LocalKeysOnly, TheSysopsKeyIsTaken) {
    test_line_caller_sends(1, "/etc/passwd\r");
    session.input.local_keys_only = true;
    keyboard_push_key('K');
    EXPECT_EQ(wait_for_key(), 'K');
}

TEST_F(LocalKeysOnly, ALostCarrierStillEndsTheWait) {
    session.input.local_keys_only = true;
    test_line_set_carrier(1, false);
    EXPECT_EQ(wait_for_key(), LOST_KEY);
}

}  // namespace
