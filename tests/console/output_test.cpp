// Tests of the console output path: the sinks of send_text (local screen,
// capture file, printer, line bookkeeping), the bell filter and the display
// switch, the keyboard poll, the line_count ranges, the Ctrl-K cancel and
// line erasing.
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
#include "tests/console/output_fixture.h"

namespace {

// Both ends of each state's range are listed, so a shifted boundary fails here: 999 still counts
// while 1000 is stopped, and 8000 is cancelled while 8001 is a cancel not yet shown.
TEST_F(Output, LineCountRanges) {
    const struct { std::int16_t count; LineCountState state; } cases[] = {
        {-30000, LINES_NONSTOP}, {-10000, LINES_NONSTOP}, {-1, LINES_NONSTOP},
        {0, LINES_COUNTING}, {1, LINES_COUNTING}, {999, LINES_COUNTING},
        {1000, LINES_STOPPED}, {1999, LINES_STOPPED},
        {2000, LINES_CANCELLED}, {3000, LINES_CANCELLED}, {8000, LINES_CANCELLED},
        {8001, LINES_CANCEL_PENDING}, {9000, LINES_CANCEL_PENDING}, {32767, LINES_CANCEL_PENDING},
    };
    for (const auto& c : cases) EXPECT_EQ(line_count_state(c.count), c.state) << c.count;
}

TEST_F(Output, TextReachesTheLocalScreenAndTheCurrentLine) {
    send_text("Hello");
    send_text(", world");
    EXPECT_EQ(screen_row_text(1), "Hello, world");
    EXPECT_EQ(session.output.current_line, "Hello, world");
    // The carriage return only moves the cursor on the screen, so X overwrites the H and the rest
    // of the row stays. In current_line it drops the whole text, and the X sent in the same call
    // is not recorded either.
    send_text("\rX");
    EXPECT_EQ(session.output.current_line, "");
    EXPECT_EQ(screen_row_text(1), "Xello, world");
}

TEST_F(Output, CurrentLineIsCutAt255) {
    // Thirty sends of 10 characters make 300, so the last 45 no longer fit in current_line.
    for (int i = 0; i < 30; ++i) send_text("0123456789");
    EXPECT_EQ(session.output.current_line.size(), 255u);
}

TEST_F(Output, NewLineEndsAndCountsTheLine) {
    session.output.line_count = 5;
    display_raw_line("first");
    EXPECT_EQ(session.output.line_count, 6);
    // After a line end current_line holds the LF itself and is not empty. Text that follows is
    // appended to it, and erase_line counts that LF as one more character to blank.
    EXPECT_EQ(session.output.current_line, "\n");
    display_raw("second");
    EXPECT_EQ(session.output.current_line, "\nsecond");
    EXPECT_EQ(screen_row_text(1), "first");
    EXPECT_EQ(screen_row_text(2), "second");
}

// Escape sequences, the bell and the blanks must reach the capture file unchanged, with
// send_spaces(0) adding nothing. The local screen interprets the same bytes instead: bright (1)
// with yellow (33) becomes attribute 0x0E on the cell of the A.
TEST_F(Output, EverySinkGetsTheTextByteForByte) {
    start_capture();
    session.caller.ansi_graphics = true;
    send_text("\033[0;1;33mA\a");
    send_spaces(0);
    send_spaces(3);
    send_char('!');
    clear_to_eol();
    EXPECT_EQ(stop_capture(), "\033[0;1;33mA\a   !\033[K");
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{'A', 0x0E}));
}

struct BellCase {
    const char* name;
    bool caller_alarm;
    const char* text;
    // What the local screen's first row shows. The capture file is expected to hold the unfiltered
    // text in every case.
    const char* screen;
    std::uint32_t bells;
};

const BellCase bell_cases[] = {
    {"alarm on keeps the bell", true, "\aRing", "Ring", 1},
    {"alarm off drops a leading bell", false, "\aRing", "Ring", 0},
    {"alarm off keeps a later bell", false, "Ri\ang", "Ring", 1},
    {"alarm off, a bell alone shows nothing", false, "\a", "", 0},
};

// The filter affects the local screen only. It drops a bell that is the first character when the
// caller's alarm is off; a bell further on still rings.
TEST_F(Output, LeadingBellFilter) {
    for (const auto& c : bell_cases) {
        SCOPED_TRACE(c.name);
        // Runs the fixture's set-up again so that each case starts with a new session, a blank
        // screen and no capture file. The alarm flag has to be set after it, because SetUp turns
        // the alarm on.
        SetUp();
        set_field_flag(session.pcb_sys.bytes, pcb_sys::caller_alarm, c.caller_alarm);
        start_capture();
        // The bells are measured as a difference, so the result does not depend on where the
        // counter stood.
        std::uint32_t before = screen_bell_count();
        send_text(c.text);
        EXPECT_EQ(screen_bell_count() - before, c.bells);
        EXPECT_EQ(screen_row_text(1), c.screen);
        EXPECT_EQ(stop_capture(), c.text);
    }
}

// With the display off the text still goes to the capture file and through the line bookkeeping;
// only the local screen is left out.
TEST_F(Output, DisplayOffKeepsTheLocalScreenBlankOnly) {
    set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, false);
    start_capture();
    display_raw_line("unseen");
    EXPECT_EQ(screen_row_text(1), "");
    EXPECT_EQ(stop_capture(), "unseen\r\n");
    EXPECT_EQ(session.output.current_line, "\n");
}

TEST_F(Output, DisplayRawLeavesCodesAlone) {
    session.caller.ansi_graphics = true;
    start_capture();
    display_raw("@X0E$YELLOW$");
    EXPECT_EQ(stop_capture(), "@X0E$YELLOW$");
}

struct PollCase {
    const char* name;
    // A std::string and not a C string, because an extended key begins with a 0 byte. The cases
    // that hold one give its length explicitly for the same reason.
    std::string keys;       // pushed before the sends
    bool sysop_keys;
    int sends;              // empty send_text calls
    std::string typeahead;
    std::int16_t line_count;
};

// Each send polls the keyboard once. With the sysop keys enabled, a 0 and its scan code go in one
// poll, so the second send already reaches the z; with them disabled, the two bytes take two polls
// and both land in typeahead. In the Ctrl-K case the first two sends store a and b, and the third
// throws them away.
const PollCase poll_cases[] = {
    {"one key a call", "ab", true, 1, "a", 0},
    {"two calls take two", "ab", true, 2, "ab", 0},
    {"227 is never typed ahead", "\xE3x", true, 2, "x", 0},
    {"extended key goes to the sysop keys", std::string("\0\x3Bz", 3), true, 2, "z", 0},
    {"extended key without sysop keys is typed ahead", std::string("\0\x3B", 2), false, 2,
     std::string("\0\x3B", 2), 0},
    {"Ctrl-K cancels", "ab\x0B", true, 3, "", LINE_COUNT_CANCEL_PENDING},
};

TEST_F(Output, KeyboardPoll) {
    for (const auto& c : poll_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        session.output.sysop_keys_enabled = c.sysop_keys;
        // The cast keeps \xE3 at 227 where char is signed.
        for (char k : c.keys) keyboard_push_key(static_cast<std::uint8_t>(k));
        for (int i = 0; i < c.sends; ++i) send_text("");
        EXPECT_EQ(session.output.typeahead.view(), c.typeahead);
        EXPECT_EQ(session.output.line_count, c.line_count);
    }
}

// Covers 511 keys: the byte values 1 to 255 once each, and 0 with all 256 scan codes, since only a
// 0 is followed by a second byte.
TEST_F(Output, EveryByteTypedDuringOutput) {
    SysopKeyDouble sysop_keys;
    for (int b = 0; b < 256; ++b) {
        for (int scan = 0; scan < (b == 0 ? 256 : 1); ++scan) {
            SCOPED_TRACE("byte " + std::to_string(b) + (b == 0 ? " scan " + std::to_string(scan) : ""));
            keyboard_reset();
            session.output.typeahead.clear();
            // Byte 11 leaves the count at cancel pending. Without this reset the send for byte 12
            // would show the ^K and the count would not be 0.
            session.output.line_count = 0;
            keyboard_push_key(static_cast<std::uint8_t>(b));
            if (b == 0) keyboard_push_key(static_cast<std::uint8_t>(scan));
            send_text("");
            EXPECT_FALSE(keyboard_key_pressed()) << "a scan code is taken with its 0";
            EXPECT_EQ(sysop_keys.taken(), b == 0 ? std::string(1, static_cast<char>(scan)) : std::string())
                << "only a 0 hands its scan code to the sysop keys";
            if (b == 0 || b == 227) {
                EXPECT_TRUE(session.output.typeahead.empty());
            } else if (b == 11) {
                EXPECT_TRUE(session.output.typeahead.empty());
                EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCEL_PENDING);
            } else {
                EXPECT_EQ(session.output.typeahead.view(), std::string(1, static_cast<char>(b)));
                EXPECT_EQ(session.output.line_count, 0);
            }
        }
    }
}

// A send after each key lets its poll take that key at once, so 300 keys are offered to typeahead
// and the last 45 find it full. The keys are all alike, so only the length is checked.
TEST_F(Output, TypeaheadKeepsItsFirst255Keys) {
    for (int i = 0; i < 300; ++i) {
        keyboard_push_key('k');
        send_text("");
    }
    EXPECT_EQ(session.output.typeahead.size(), 255u);
}

// Cancelling discards both what was typed ahead and the stacked commands, so nothing entered
// earlier runs after the cancel. The old count of 7 is replaced, and showing the ^K is left to a
// later send.
TEST_F(Output, CancelOutputEmptiesInputAndMarksPending) {
    session.output.typeahead = "typed";
    session.input.command_line = "D;U";
    session.output.line_count = 7;
    cancel_output();
    EXPECT_TRUE(session.output.typeahead.empty());
    EXPECT_TRUE(session.input.command_line.empty());
    EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCEL_PENDING);
}

TEST_F(Output, PendingCancelShowsCaretKOnItsOwnLine) {
    start_capture();
    display_raw("a listing li");
    keyboard_push_key(11);
    // The text of the send that finds the Ctrl-K still goes out whole; only the count changes.
    display_raw("ne");                      // the poll takes Ctrl-K here
    EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCEL_PENDING);
    new_line();                             // the next send shows it
    EXPECT_EQ(line_count_state(session.output.line_count), LINES_CANCELLED);
    EXPECT_EQ(screen_row_text(1), "a listing line");
    EXPECT_EQ(screen_row_text(2), "^K");
    // "a listing line" is 14 characters and its line end 2, so the ^K must begin at offset 16:
    // after the unfinished line has been closed, with nothing in between.
    EXPECT_EQ(stop_capture().find("^K\r\n"), std::string("a listing line\r\n").size());
}

// After a lone carriage return current_line is empty although the row still has text on it. The ^K
// must go to the next row and not overwrite "a row".
TEST_F(Output, PendingCancelAfterACarriageReturnKeepsTheLine) {
    display_raw("a row");
    send_text("\r");
    session.output.line_count = LINE_COUNT_CANCEL_PENDING;
    send_text("\n");
    EXPECT_EQ(screen_row_text(1), "a row");
    EXPECT_EQ(screen_row_text(2), "^K");
}

// At the start of a line no extra line end is put before the ^K, so it lands on row 2 directly
// below "done". Even an empty send shows it.
TEST_F(Output, PendingCancelAtALineStart) {
    display_raw_line("done");
    session.output.line_count = LINE_COUNT_CANCEL_PENDING;
    send_text("");
    EXPECT_EQ(screen_row_text(2), "^K");
    // The count is set to cancelled, and the line end after the ^K then adds one.
    EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCELLED + 1);
    send_text("next");
    EXPECT_EQ(screen_row_text(3), "next");
}

struct EraseCase {
    const char* name;
    bool ansi;
    std::string line;
    // Characters to blank beyond current_line, such as an answer echoed after the prompt. The sum
    // is kept in 8 bits: 250 + 10 = 260 blanks only 4.
    std::uint8_t extra;
    // All the bytes sent when ANSI is off; with ANSI on, only the beginning that is compared.
    std::string sent_prefix;
};

const EraseCase erase_cases[] = {
    {"blanks the prompt", false, "Command? ", 0, "\r" + std::string(9, ' ') + "\r"},
    {"and what was typed", false, "Command? ", 3, "\r" + std::string(12, ' ') + "\r"},
    {"empty line", false, "", 0, "\r\r"},
    {"the sum wraps at 256", false, std::string(250, 'x'), 10, "\r" + std::string(4, ' ') + "\r"},
    {"ANSI clears to the end of the line", true, "Command? ", 3, "\r\033[K"},
};

TEST_F(Output, EraseLine) {
    for (const auto& c : erase_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        session.caller.ansi_graphics = c.ansi;
        // Sent before the capture starts, so the file holds only what erase_line sends.
        send_text(c.line);
        start_capture();
        erase_line(c.extra);
        std::string sent = stop_capture();
        EXPECT_EQ(sent.substr(0, c.sent_prefix.size()), c.sent_prefix);
        if (!c.ansi) {
            EXPECT_EQ(sent, c.sent_prefix);
        }
        // This sum is not cut to 8 bits, so the 250-character line gives 260 and is left out: it
        // fills several rows, and 4 blanks cannot clear the first one.
        if (c.line.size() + c.extra < 80) {
            EXPECT_EQ(screen_row_text(1), "");
        }
        EXPECT_EQ(where_x(), 1);
    }
}

TEST_F(Output, FailedCaptureWriteEndsTheRun) {
    // In this style the child process runs the test again from its start, SetUp included, and so
    // has a scratch directory of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static because the exit handler is a lambda without captures. The child ends by exiting, so
    // the fixture's destructor does not remove its directory and the handler has to.
    static std::filesystem::path child_dir;   // the child's own scratch directory, where its $door.err goes
    EXPECT_EXIT(
        {
            child_dir = dir.root;
            host_at_exit([] {
                // The error_code form reports a failure without throwing, which matters in a
                // handler that runs during exit.
                std::error_code ec;
                std::filesystem::remove_all(child_dir, ec);
            });
            dos_set_current_directory(dir.root.string());
            session.output.capture_on = true;      // the file itself was never opened
            send_text("lost");
        },
        ::testing::ExitedWithCode(99), "");
}

// Adds a printer that writes to a file in the test's directory, named by the PRINTER variable.
class Printer : public Output {
protected:
    std::string printer_path;
    void SetUp() override {
        // Must come first: it replaces the whole session and turns the printer_on field off, which
        // would undo the settings below.
        Output::SetUp();
        printer_path = dir.name("printer.txt");
        std::remove(printer_path.c_str());
        bios_printer_close();
        setenv("PRINTER", printer_path.c_str(), 1);
        session.board.printer_port = 1;
        session.output.printer_on = true;
        set_field_flag(session.pcb_sys.bytes, pcb_sys::printer_on, true);
    }
    void TearDown() override {
        bios_printer_close();
        unsetenv("PRINTER");
        Output::TearDown();
    }
    std::string printed() {
        // Closing comes before reading, so that the file is complete when it is compared.
        bios_printer_close();
        return read_host_file(printer_path);
    }
};

TEST_F(Printer, GetsEveryTextAndTheLineEnds) {
    display_raw_line("to paper");
    erase_line(0);
    // The paper gets one LF more after the line end than a capture of display_raw_line shows. The
    // single blank between the carriage returns stands for the LF in current_line.
    EXPECT_EQ(printed(), "to paper\r\n\n\r \r");   // current_line held the LF
}

TEST_F(Printer, PrintTextIsCutTo128) {
    print_text(std::string(200, 'p'));
    EXPECT_EQ(printed(), std::string(128, 'p'));
}

// Port 0 means there is no printer to try, so printer_on stays set, unlike after a time-out.
TEST_F(Printer, NoPrinterNumberPrintsNothing) {
    session.board.printer_port = 0;
    send_text("x");
    EXPECT_EQ(printed(), "");
    EXPECT_TRUE(session.output.printer_on);
}

// A printer that does not answer is given up at once: the switch goes off in the session and in
// the PCBOARD.SYS field, where false is written as " 0". The text still reaches the screen.
TEST_F(Printer, TimeOutOnTheFirstCharacterSwitchesItOff) {
    bios_printer_close();
    unsetenv("PRINTER");
    send_text("lost");
    EXPECT_FALSE(session.output.printer_on);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(session.pcb_sys.bytes + pcb_sys::printer_on.offset), 2), " 0");
    EXPECT_EQ(screen_row_text(1), "lost");
    // The printer is available again, but nothing is printed because the switch stays off until
    // something sets it.
    setenv("PRINTER", printer_path.c_str(), 1);
    send_text("more");
    EXPECT_EQ(printed(), "");
}

TEST_F(Output, ClearScreenKeepsTheStatusRows) {
    screen_set_cell(1, 24, ScreenCell{'S', 0x70});
    display_raw_line("old text");
    clear_screen();
    EXPECT_EQ(screen_row_text(1), "");
    EXPECT_EQ(screen_cell(1, 24), (ScreenCell{'S', 0x70}));
    // The clear homes the local cursor itself, without a move that paging would count.
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    EXPECT_FALSE(session.input.cursor_moved);
}

}  // namespace
