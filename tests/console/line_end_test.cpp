// The line end on every sink: a seeded session of texts, line ends, keys
// typed at the local keyboard (typeahead, Ctrl-K, the sysop's function
// keys, 227) and the local display switched off and on, the capture file
// and the printer taking their copies, played with new_line and with a
// line end made of its two sends, "\r" and then "\n". The caller's line,
// the capture file, the printer, the local screen and the line bookkeeping
// must come out the same both ways, and as recorded for the session before
// the line end went out in one piece.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/bios_printer.h"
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

// The line end as two sends, each with its own keyboard poll and fan-out.
void line_end_by_two_sends() {
    throttle_output();
    check_carrier();
    send_text("\r");
    send_text("\n");
    session.output.line_count = static_cast<std::int16_t>(session.output.line_count + 1);
}

class LineEnd : public ::testing::Test {
protected:
    FileTestDir dir;

    void TearDown() override { test_line_machine_down(); }

    // The session's transcript: after each step what reached the caller and
    // the bookkeeping; at the end the capture file and the local screen.
    std::string play(unsigned seed, void (*line_end)()) {
        test_line_machine_up();
        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, true);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::caller_alarm, false);
        init_local_screen();
        set_text_window(session.screen.text_rows);
        open_port();
        std::string capture_path = dir.name("capture" + std::to_string(seed) + ".txt");
        assign_text_file(capture_file, capture_path);
        EXPECT_EQ(text_rewrite(capture_file), 0);
        session.output.capture_on = true;
        std::string printer_path = dir.name("printer" + std::to_string(seed) + ".txt");
        std::remove(printer_path.c_str());
        bios_printer_close();
        setenv("PRINTER", printer_path.c_str(), 1);
        session.board.printer_port = 1;
        session.output.printer_on = true;
        SysopKeyDouble sysop_keys;
        std::mt19937 rng(seed);
        std::string t;
        for (int step = 0; step < 600; ++step) {
            switch (rng() % 10) {
                case 0: case 1: case 2: case 3: {
                    std::string text;
                    if (rng() % 8 == 0) text += rng() % 2 ? '\r' : '\a';
                    if (rng() % 6 == 0) text += "\033[1;3" + std::to_string(rng() % 8) + "m";
                    for (std::size_t n = rng() % 70; n > 0; --n) text += static_cast<char>(' ' + rng() % 95);
                    send_text(text);
                    break;
                }
                case 4: case 5: case 6: line_end(); break;
                case 7: {
                    static const std::uint8_t keys[] = {'y', 'n', 11, 0, 227, 'Q'};
                    std::uint8_t k = keys[rng() % sizeof keys];
                    keyboard_push_key(k);
                    if (k == 0) keyboard_push_key(static_cast<std::uint8_t>(0x3B + rng() % 10));
                    break;
                }
                case 8:
                    if (rng() % 4 == 0)
                        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, rng() % 3 != 0);
                    else if (rng() % 3 == 0)
                        session.output.line_count = static_cast<std::int16_t>(rng() % 2 ? -30000 : 1);
                    break;
                default:
                    session.output.typeahead.clear();
                    break;
            }
            t += "|c:" + test_line_caller_receives(1) + "|l:" + std::string(session.output.current_line.view()) +
                 "|n:" + std::to_string(session.output.line_count) + "|t:" +
                 std::string(session.output.typeahead.view()) + "|k:" + sysop_keys.taken();
        }
        session.output.capture_on = false;
        text_close_file(capture_file);
        t += "|capture:" + read_host_file(capture_path);
        bios_printer_close();
        unsetenv("PRINTER");
        t += "|printer:" + read_host_file(printer_path);
        for (int row = 1; row <= session.screen.text_rows; ++row) t += "|" + screen_row_text(row);
        close_port();
        return t;
    }
};

TEST_F(LineEnd, EverySinkGetsWhatTheTwoSendsGave) {
    struct Case {
        unsigned seed;
        std::uint64_t recorded;  // the session's digest with the line end as two sends
    } cases[] = {
        {1, 0x4565e946c76ae600ull}, {2, 0x9f05dacbc97c3a56ull}, {3, 0xa00a966c7d3a0c1eull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::string two_sends = play(c.seed, line_end_by_two_sends);
        std::string one_pass = play(c.seed, new_line);
        ASSERT_EQ(two_sends.size(), one_pass.size());
        EXPECT_TRUE(two_sends == one_pass)
            << "first difference at byte "
            << std::mismatch(two_sends.begin(), two_sends.end(), one_pass.begin()).first - two_sends.begin();
        EXPECT_EQ(transcript_digest(one_pass), c.recorded) << std::hex << transcript_digest(one_pass);
        // The session reaches the cases that matter: a cancel's "^K", keys typed ahead, the sysop's keys.
        EXPECT_NE(one_pass.find("^K"), std::string::npos);
        EXPECT_NE(one_pass.find("|t:y"), std::string::npos);
        bool sysop_key = false;
        for (std::size_t at = one_pass.find("|k:"); at != std::string::npos && !sysop_key; at = one_pass.find("|k:", at + 1))
            sysop_key = at + 3 < one_pass.size() && one_pass[at + 3] != '|';
        EXPECT_TRUE(sysop_key);
        EXPECT_GT(one_pass.size() - one_pass.find("|printer:"), 1000u) << "the printer took its copy";
    }
}

}  // namespace
