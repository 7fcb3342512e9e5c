// Tests of the carrier watch and the modem steps on the test line under
// the manual clock: the second of grace, the message shown and logged once
// however often the check runs, a carrier that comes back within the second,
// the local and port-less sessions that have no carrier, the hang-up's wait
// by the speed fields, and the off-hook dialogue with a silent modem and
// with a modem double that answers OK or ERROR.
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
#include "tests/console/modem_control_fixture.h"

namespace {

// Drives the carrier check, the hang-up and the off-hook dialogue against an emulated port 1, with
// the test playing the far end: it drops the carrier, sends bytes and collects what the port sent.
// Results are read from session.logged_off and session.command_line, from the caller log in the
// test's own directory and from the text on the local screen. Waits are measured as differences of
// the monotonic clock. The grace delay and the reply reader are replaceable hooks that stay set
// until cleared, so a test or TearDown puts them back.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST_F(ModemControl, CarrierPresentChangesNothing) {
    check_carrier();
    EXPECT_FALSE(session.end.logged_off);
    EXPECT_EQ(caller_log(), "");
}

TEST_F(ModemControl, AfterTheLogoffWorkNothingIsTold) {
    session.start.session_phase = -77;
    test_line_set_carrier(1, false);
    std::int64_t start = clock_monotonic_ms();
    check_carrier();
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_LT(clock_monotonic_ms() - start, 1000) << "no second of grace either";
    EXPECT_EQ(caller_log(), "");
}

// A dropout seen once ends the session, even when the carrier is back
// before the second of grace is over; then nothing is told.
TEST_F(ModemControl, CarrierBackWithinTheSecondStillEnds) {
    set_carrier_grace_delay([](std::int32_t ms) {
        delay_ms(ms / 2);
        test_line_set_carrier(1, true);
        delay_ms(ms / 2);
    });
    test_line_set_carrier(1, false);
    check_carrier();
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(caller_log(), "");
    EXPECT_EQ(count(local_screen(), "Carrier Lost"), 0);
}

TEST_F(ModemControl, NoCarrierToLoseWithoutALine) {
    test_line_set_carrier(1, false);
    for (int c = 0; c < 2; ++c) {
        session.caller.local_login = c == 0;
        session.start.comm_port = c == 0 ? 1 : 0;
        check_carrier();
        EXPECT_FALSE(session.end.logged_off) << c;
    }
}

TEST_F(ModemControl, HangUpWaitsByTheSpeedFieldsThenDropsDtr) {
    struct Case { const char* port; const char* connect; bool local; std::int64_t wait; } cases[] = {
        {"19200", "2400 ", false, 5500}, {"19200", "19200", false, 1000}, {"9600 ", "9600 ", false, 1000},
        {"19200", "Local", true, 1000},
    };
    for (const Case& c : cases) {
        session.caller.local_login = c.local;
        session.start.comm_port = 1;
        open_port();
        set_sys_text(pcb_sys::port_speed, c.port);
        set_sys_text(pcb_sys::connect_speed, c.connect);
        send_remote("bye\r\n");
        test_line_set_carrier(1, true);
        ASSERT_TRUE(c.local || test_line_dtr(1));
        std::int64_t start = clock_monotonic_ms();
        hang_up();
        std::int64_t took = clock_monotonic_ms() - start;
        EXPECT_GE(took, c.wait) << c.connect;
        EXPECT_LT(took, c.wait + 100) << c.connect;
        if (!c.local) {
            EXPECT_FALSE(test_line_dtr(1)) << c.connect;
            EXPECT_EQ(test_line_caller_receives(1), "bye\r\n") << "all that was queued left first";
        }
    }
}

TEST_F(ModemControl, SilentModemEndsTheOffHookDialogueAfterOneTry) {
    savestr(session.board.modem_offhook, "ATH1M0");
    modem_off_hook();
    std::string sent = test_line_caller_receives(1);
    EXPECT_EQ(sent, "\rATH1M0\r");
    EXPECT_TRUE(test_line_dtr(1));
    EXPECT_NE(local_screen().find("Going Off-Hook ...?"), std::string::npos) << local_screen();
    EXPECT_EQ(session.input.command_line, "?");
    free_saved(session.board.modem_offhook);
}

// A modem double behind the test line: it answers each off-hook command
// with its echo and then the answer, and stays silent after a lone CR.
struct ModemDouble {
    static inline std::string answer;
    static inline std::string sent;
    static inline std::vector<std::string> replies;
    static void read_reply() {
        std::string now = test_line_caller_receives(1);
        sent += now;
        if (now.size() > 1 && now.back() == '\r') {
            replies.push_back(now.substr(0, now.size() - 1));   // the echo
            replies.push_back(answer);
        }
        if (replies.empty()) {
            session.input.command_line = "?";
            return;
        }
        session.input.command_line = replies.front();
        replies.erase(replies.begin());
    }
};

TEST_F(ModemControl, OffHookDialogueTriesUntilOkAtMostSixTimes) {
    struct Case { const char* answer; int sends; const char* local; } cases[] = {
        {"OK", 1, "Going Off-Hook ...OK"},
        {"ERROR", 6, "Going Off-Hook ...ERROR ERROR ERROR ERROR ERROR ERROR"},
    };
    savestr(session.board.modem_offhook, "ATH1M0");
    set_modem_reply_reader(ModemDouble::read_reply);
    for (const Case& c : cases) {
        init_local_screen();
        ModemDouble::answer = c.answer;
        ModemDouble::sent.clear();
        ModemDouble::replies.clear();
        test_line_set_carrier(1, true);
        modem_off_hook();
        EXPECT_EQ(count(ModemDouble::sent, "ATH1M0\r"), c.sends) << c.answer;
        EXPECT_EQ(count(ModemDouble::sent, "\r"), 2 * c.sends) << "a CR before each command";
        EXPECT_EQ(session.input.command_line, c.answer);
        EXPECT_TRUE(test_line_dtr(1)) << "the modem is left with DTR raised";
        std::string screen = local_screen();
        std::size_t at = screen.find("Going Off-Hook");
        ASSERT_NE(at, std::string::npos) << screen;
        EXPECT_EQ(screen.substr(at, screen.find('\n', at) - at), c.local) << screen;
    }
    set_modem_reply_reader(nullptr);
    free_saved(session.board.modem_offhook);
}

TEST_F(ModemControl, OffHookNeverTouchesALocalLine) {
    savestr(session.board.modem_offhook, "ATH1");
    session.caller.local_login = true;
    modem_off_hook();
    EXPECT_EQ(test_line_caller_receives(1), "");
    EXPECT_EQ(local_screen().find("Going Off-Hook"), std::string::npos);
    free_saved(session.board.modem_offhook);
}

// Reply lines: printable bytes collected, CR ignored, a line of two
// characters or more ended by LF; "?" after 5 silent seconds.
TEST_F(ModemControl, ModemReplyLines) {
    struct Case { const char* bytes; const char* reply; } cases[] = {
        {"OK\r\n", "OK"}, {"\r\nOK\r\n", "OK"}, {"0\r\nERROR\r\n", "0ERROR"}, {"", "?"}, {"\x01O\x02K\r\n", "OK"},
    };
    for (const Case& c : cases) {
        test_line_caller_sends(1, c.bytes);
        std::int64_t start = clock_monotonic_ms();
        read_modem_reply();
        EXPECT_EQ(session.input.command_line, c.reply) << c.bytes;
        if (std::string(c.reply) == "?") {
            EXPECT_GE(clock_monotonic_ms() - start, 5000);
        }
        while (byte_waiting()) read_byte();
    }
}

}  // namespace
