// The console's waits with the time checks above them: the key wait, the
// serial driver's output waits and a caller who holds his output with an
// XOFF all end when the caller's time does.
#include <gtest/gtest.h>

#include "tests/console/caller_xoff_fixture.h"
#include "tests/console/key_wait_fixture.h"
#include "tests/console/serial_driver_fixture.h"

namespace {

TEST_F(KeyWait, TheTimeLimitEndsTheWait) {
    session.start.start_mode = '-';             // a door run: the time limit holds
    session.board.keyboard_timeout = 0;   // no keyboard time-out
    set_sys_word(pcb_sys::logon_minute, 12 * 60);
    set_sys_word(pcb_sys::time_allowed, 2);
    for (RecordField f : {pcb_sys::time_credit, pcb_sys::conference_add_time, pcb_sys::chat_credit_minutes})
        set_sys_word(f, 0);
    std::int32_t start = seconds_now();
    EXPECT_EQ(wait_for_key(), LOST_KEY);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(seconds_now() - start, 120) << "at the minute the time runs out";
    EXPECT_NE(sent().find("Time Limit Exceeded!"), std::string::npos);
}

// The bytes 61 0D 13 all at once: the XOFF is taken as it arrives, before
// the line is read, so the first prompt's output is held at once.
TEST_F(CallerXoff, AStreamEndingInXoffEndsWithTheCallersTime) {
    test_line_caller_sends(1, "a\r\x13");
    const std::int32_t start = seconds_now();
    get_command(0);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(session.input.command_line, "\xE3") << "the wait ends as a lost call does";
    EXPECT_GE(seconds_now() - start, 59 * 60) << "not before the hour is up";
    EXPECT_LE(seconds_now() - start, 60 * 60 + 2) << "at the minute it runs out";
    get_command(1);   // the ended call's next prompt does not wait again
    EXPECT_LE(seconds_now() - start, 60 * 60 + 4);
}

// A caller who stops reading, without XOFF or hang-up, holds the output
// waits. While they wait the time limit is checked; once the session is
// over, output that has not moved for 15 seconds is given up, so that he
// holds the node neither past his time nor through the logoff.
TEST_F(SerialDriverTest, ACallerWhoNeverReadsHoldsTheWaitsOnlyUntilTheSessionIsOver) {
    struct Case {
        const char* name;
        bool logged_off;      // the session is over before the wait
        bool by_xoff;         // held by XOFF, else the host takes nothing (CTS low)
        int time_allowed;     // minutes, from 12:00, the clock's start
        bool drain;           // drain_output, else throttle_output of a full ring
        std::int32_t waited;  // seconds the wait lasts
    } cases[] = {
        {"time runs out in the throttle", false, false, 2, false, 120},
        {"time runs out in the drain, held by XOFF", false, true, 1, true, 60},
        {"logoff output stalled by CTS", true, false, 60, true, OUTPUT_STALL_SECONDS},
        {"logoff output held by XOFF", true, true, 60, false, OUTPUT_STALL_SECONDS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serial_port = ComPort{};
        session.start.use_bios_comm = false;
        session.start.start_mode = '-';
        session.end.logged_off = c.logged_off;
        clock_use_manual(1992, 6, 5, 12, 0, 0);
        set_sys_word(pcb_sys::logon_minute, 12 * 60);
        set_sys_word(pcb_sys::time_allowed, static_cast<std::uint16_t>(c.time_allowed));
        for (RecordField f : {pcb_sys::time_credit, pcb_sys::conference_add_time, pcb_sys::chat_credit_minutes})
            set_sys_word(f, 0);
        open_port();
        received();
        if (c.by_xoff) caller(std::string(1, '\x13'));
        else test_line_set_cts(1, false);
        for (int i = 0; i < 11; ++i) send_remote(std::string(250, 'w'));
        std::int32_t start = seconds_now();
        if (c.drain) drain_output();
        else throttle_output();
        std::int32_t waited = seconds_now() - start;
        EXPECT_GE(waited, c.waited);
        EXPECT_LE(waited, c.waited + 1);
        EXPECT_TRUE(session.end.logged_off);
        EXPECT_EQ(serial_port.transmit.count, 0) << "the output nobody takes is dropped";
        EXPECT_EQ(received(), "");
        // Further waits of the ended session do not wait again.
        send_remote("more");
        start = seconds_now();
        drain_output();
        EXPECT_LE(seconds_now() - start, 1);
        test_line_set_cts(1, true);
        close_port();
    }
}

}  // namespace
