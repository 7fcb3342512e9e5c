// A shown line and its line end on every sink: a seeded session of lines,
// bare texts and line ends, with keys typed at the local keyboard
// (typeahead, Ctrl-K, the sysop's function keys, 227), the caller's own
// bytes (Ctrl-K, XOFF, typed keys), the carrier lost and back, CTS held
// low until the transmit ring is full, the capture file switched on and
// off, the local display and the caller's alarm switched, screen clears
// and texts too long for one piece. Played with display_raw_line and with
// its two steps, send_text and then new_line: the caller's line, what the
// door has read from it, the capture file, the local screen and the line
// bookkeeping must come out the same both ways, and as recorded for the
// session before a line and its end went out in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "console/console_hooks.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/pcboard_sys_fields.h"
#include "tests/console/sysop_key_double.h"
#include "tests/console/test_line_machine.h"
#include "tests/fixtures/file_test_dir.h"

namespace {

// A shown line as its two steps, each with its own polls and fan-out.
void line_by_two_steps(std::string_view text) {
    send_text(text);
    new_line();
}

void line_at_once(std::string_view text) { display_raw_line(text); }

// The carrier loss told on every sink, as the show-and-log above would.
void show_and_log(std::string_view text, bool) {
    send_text(text);
    new_line();
}

// An output wait that has not moved for a second: the caller lets go.
void caller_lets_go() {
    test_line_set_cts(1, true);
    test_line_caller_sends(1, "g");
}

class LineAtOnce : public ::testing::Test {
protected:
    FileTestDir dir;

    void TearDown() override {
        set_console_hooks(ConsoleHooks{});
        set_carrier_grace_delay(nullptr);
        test_line_machine_down();
    }

    std::string text_for(std::mt19937& rng) {
        std::string text;
        if (rng() % 8 == 0) text += rng() % 2 ? '\r' : '\a';
        if (rng() % 5 == 0) text += "\033[1;3" + std::to_string(rng() % 8) + "m";
        if (rng() % 25 == 0) text += "\033[2J";
        std::size_t length = rng() % 12 == 0 ? 240 + rng() % 30 : rng() % 110;
        for (std::size_t n = length; n > 0; --n) text += static_cast<char>(' ' + rng() % 95);
        return text;
    }

    // The session's transcript: after each step what reached the caller,
    // what the door holds of the caller's bytes and the bookkeeping; at the
    // end the capture file and the local screen.
    std::string play(unsigned seed, void (*line)(std::string_view)) {
        test_line_machine_up();
        ConsoleHooks hooks;
        hooks.display_and_log = show_and_log;
        hooks.check_time_limit = caller_lets_go;
        set_console_hooks(hooks);
        set_carrier_grace_delay([](std::int32_t) {});
        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, true);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::caller_alarm, false);
        session.start.start_mode = '-';
        init_local_screen();
        set_text_window(session.screen.text_rows);
        open_port();
        std::string capture_path = dir.name("capture" + std::to_string(seed) + ".txt");
        assign_text_file(capture_file, capture_path);
        EXPECT_EQ(text_rewrite(capture_file), 0);
        SysopKeyDouble sysop_keys;
        std::mt19937 rng(seed);
        std::string t;
        for (int step = 0; step < 1500; ++step) {
            switch (rng() % 16) {
                case 0: case 1: case 2: case 3: case 4: case 5: line(text_for(rng)); break;
                case 6: send_text(text_for(rng)); break;
                case 7: new_line(); break;
                case 8: {
                    static const std::uint8_t keys[] = {'y', 'n', 11, 0, 227, 'Q'};
                    std::uint8_t k = keys[rng() % sizeof keys];
                    keyboard_push_key(k);
                    if (k == 0) keyboard_push_key(static_cast<std::uint8_t>(0x3B + rng() % 10));
                    break;
                }
                case 9: {
                    static const char* const bytes[] = {"\x0b", "\x13", "a", "xy\x0bz", "q"};
                    test_line_caller_sends(1, bytes[rng() % 5]);
                    break;
                }
                case 10:
                    if (rng() % 3 == 0) {
                        test_line_set_carrier(1, false);
                    } else {
                        test_line_set_carrier(1, true);
                        session.end.logged_off = false;
                    }
                    break;
                case 11: test_line_set_cts(1, rng() % 4 == 0); break;   // mostly low: the ring fills
                case 12: session.output.capture_on = rng() % 3 == 0; break;
                case 13:
                    if (rng() % 2)
                        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, rng() % 3 != 0);
                    else
                        set_field_flag(session.pcb_sys.bytes, pcb_sys::caller_alarm, rng() % 2 == 0);
                    break;
                case 14:
                    session.output.line_count = static_cast<std::int16_t>(rng() % 3 == 0 ? LINE_COUNT_CANCEL_PENDING
                                                                          : rng() % 2 ? LINE_COUNT_NONSTOP : 1);
                    break;
                default:
                    session.output.typeahead.clear();
                    while (byte_waiting()) t += static_cast<char>(read_byte());
                    break;
            }
            t += "|c:" + test_line_caller_receives(1) + "|l:" + std::string(session.output.current_line.view()) +
                 "|n:" + std::to_string(session.output.line_count) + "|t:" +
                 std::string(session.output.typeahead.view()) + "|k:" + sysop_keys.taken() +
                 "|r:" + std::to_string(serial_port.receive.count) + "|q:" + std::to_string(serial_port.transmit.count) +
                 (session.end.logged_off ? "|off" : "");
        }
        session.output.capture_on = false;
        text_close_file(capture_file);
        t += "|capture:" + read_host_file(capture_path);
        for (int row = 1; row <= session.screen.text_rows; ++row) t += "|" + screen_row_text(row);
        close_port();
        return t;
    }
};

TEST_F(LineAtOnce, EverySinkGetsWhatTheTwoStepsGave) {
    struct Case {
        unsigned seed;
        std::uint64_t recorded;  // the session's digest with every line as its two steps
    } cases[] = {
        {1, 0xa9305681b40b6297ull}, {2, 0x49052821832a6d9eull}, {3, 0xa41491dd9069ac8aull}, {4, 0x5db98eecd1163ed6ull},
    };
    bool cancelled = false, told = false, typed_ahead = false;
    int fullest = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::string two_steps = play(c.seed, line_by_two_steps);
        std::string at_once = play(c.seed, line_at_once);
        EXPECT_TRUE(two_steps == at_once)
            << "first difference at byte "
            << std::mismatch(two_steps.begin(), two_steps.end(), at_once.begin(), at_once.end()).first -
                   two_steps.begin();
        EXPECT_EQ(transcript_digest(at_once), c.recorded) << std::hex << transcript_digest(at_once);
        // The sessions reach the cases that matter: a cancel's "^K", a lost
        // carrier told, keys typed ahead, a ring within a line of the
        // throttle's mark.
        cancelled = cancelled || at_once.find("^K") != std::string::npos;
        told = told || at_once.find("Carrier Lost") != std::string::npos;
        typed_ahead = typed_ahead || at_once.find("|t:y") != std::string::npos;
        for (std::size_t at = at_once.find("|q:"); at != std::string::npos; at = at_once.find("|q:", at + 1))
            fullest = std::max(fullest, std::atoi(at_once.c_str() + at + 3));
    }
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(told);
    EXPECT_TRUE(typed_ahead);
    EXPECT_GT(fullest, THROTTLE_LOW - 110) << "the ring never came within a line of the throttle's mark";
}

}  // namespace
