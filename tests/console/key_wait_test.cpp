// Tests of the key wait: the order of the sources, every byte from the
// local keyboard, extended keys, the cancel and redraw states of the line
// count, the end of the session, the input file, and the keyboard time-out
// with its bells, all on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/pcboard_sys_fields.h"
#include "console/key_wait.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "sysop/function_keys.h"
#include "tests/console/input_fixture.h"
#include "tests/console/sysop_key_double.h"
#include "tests/console/key_wait_fixture.h"

namespace {

TEST_F(KeyWait, EveryByteFromTheLocalKeyboard) {
    for (int b = 0; b < 256; ++b) {
        keyboard_reset();
        session.input.remote_input = true;
        keyboard_push_key(static_cast<std::uint8_t>(b));
        if (b == 0) keyboard_push_key(0x3B);   // F1, a key without an action
        keyboard_push_key('z');
        std::uint8_t want = static_cast<std::uint8_t>(b == 0 || b == LOST_KEY ? int{NO_KEY} : b);
        EXPECT_EQ(wait_for_key(), want) << "byte " << b;
        EXPECT_FALSE(session.input.remote_input) << "byte " << b;
        EXPECT_EQ(wait_for_key(), 'z') << "byte " << b << ": the next key is the next one typed";
    }
}

TEST_F(KeyWait, ZeroAndEveryScanCodeGoToTheSysopKeys) {
    SysopKeyDouble sysop_keys;
    for (int scan = 0; scan < 256; ++scan) {
        keyboard_reset();
        keyboard_push_extended(static_cast<std::uint8_t>(scan));
        keyboard_push_key('z');
        EXPECT_EQ(wait_for_key(), NO_KEY) << "scan " << scan;
        EXPECT_EQ(sysop_keys.taken(), std::string(1, static_cast<char>(scan))) << "scan " << scan;
        EXPECT_EQ(wait_for_key(), 'z') << "scan " << scan;
    }
}

TEST_F(KeyWait, ZeroIsAKeyWhileFunctionKeysAreOff) {
    session.output.sysop_keys_enabled = false;
    keyboard_push_extended(0x3B);
    EXPECT_EQ(wait_for_key(), 0);
    EXPECT_EQ(wait_for_key(), 0x3B);
}

TEST_F(KeyWait, TypeaheadComesFirstAndIsLocal) {
    session.output.typeahead = "ab";
    session.input.remote_input = true;
    type("c");
    EXPECT_EQ(wait_for_key(), 'a');
    EXPECT_FALSE(session.input.remote_input);
    EXPECT_EQ(session.output.typeahead.view(), "b");
    EXPECT_EQ(wait_for_key(), 'b');
    EXPECT_EQ(wait_for_key(), 'c');
}

TEST_F(KeyWait, LineCountStates) {
    struct { std::int16_t count; std::uint8_t key; } cases[] = {
        {1999, 'k'},      // a stopped listing does not stop the wait
        {2000, NO_KEY},   // a redraw is due: the editor shows its line again
        {8000, NO_KEY},
        {8001, CTRL_K},   // a cancel still pending is the cancel itself
        {9000, CTRL_K},
    };
    for (auto c : cases) {
        keyboard_reset();
        if (c.key == 'k') type("k");
        session.output.line_count = c.count;
        EXPECT_EQ(wait_for_key(), c.key) << c.count;
        EXPECT_EQ(session.output.line_count, c.count) << c.count;
    }
}

TEST_F(KeyWait, ALocalKeyIsTakenBeforeTheRedrawState) {
    session.output.line_count = 2000;
    keyboard_push_key(CTRL_K);
    EXPECT_EQ(wait_for_key(), CTRL_K);
}

TEST_F(KeyWait, AnEndedSessionGivesTheLostKey) {
    session.end.logged_off = true;
    type("x");
    EXPECT_EQ(wait_for_key(), LOST_KEY);
}

TEST_F(KeyWait, TheActivityCodeIsPutBack) {
    session.status.activity_code = '3';
    type("x");
    wait_for_key();
    EXPECT_EQ(session.status.activity_code, '3');
}

TEST_F(KeyWait, KeysComeFromTheInputFileUntilItsEnd) {
    dir.put("keys.txt", "A\r\x1A" "ignored");
    assign_text_file(input_file, dir.name("keys.txt"));
    ASSERT_EQ(text_reset(input_file), 0);
    session.input.input_from_file = true;
    session.input.remote_input = true;
    type("k");
    EXPECT_EQ(wait_for_key(), 'A');
    EXPECT_FALSE(session.input.remote_input);
    EXPECT_EQ(wait_for_key(), '\r');
    EXPECT_EQ(wait_for_key(), 'k');
    EXPECT_FALSE(session.input.input_from_file);
    EXPECT_EQ(input_file.mode, TEXT_CLOSED);
}

std::size_t bells_in(const std::string& text) { return std::count(text.begin(), text.end(), '\a'); }

TEST_F(KeyWait, BellsOnlyInTheLastNinetySeconds) {
    session.board.keyboard_timeout = 3;
    EXPECT_EQ(wait_for_key(), LOST_KEY);
    // Of the refresh seconds, 115, 118, 122, 150, 175 and 178 lie after 90.
    EXPECT_EQ(bells_in(sent()), 6u);
}

TEST_F(KeyWait, TheWaitIdlesOnTheTimeSlice) {
    // Under the manual clock each give-up of the time slice moves the clock
    // 10 ms: a minute's wait takes about 6000 of them, not a spin.
    session.board.keyboard_timeout = 1;
    std::int32_t before = millis_now();
    wait_for_key();
    std::int32_t waited = millis_now() - before;
    EXPECT_GE(waited, 60000);
    EXPECT_LT(waited, 61100);
}

}  // namespace
