// Tests of the line editor: every key of its table, every byte typed at
// the local keyboard, the input filter, the length limit with its bell,
// the tab stops, masked echo, the line end before column 80, the session's
// end during input, and the redraw that keeps what was typed.
#include <gtest/gtest.h>

#include <string>

#include "console/key_wait.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "platform/pic.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "support/door_session.h"
#include "tests/console/input_fixture.h"

namespace {

const std::string RUB_OUT = "\b \b";
const std::string REFUSED = "\a\x18\b \b";
const std::string REJECTED = "\x18\x18\x18\b\b\b   \b\b\b";

class LineEditor : public InputTest {
protected:
    // Edits text with the keys put in the typeahead, as the key wait takes them first.
    Str255 edit(std::string_view start, std::string_view keys, int max = 255, bool echo = true) {
        Str255 text(start);
        session.output.typeahead = keys;
        edit_line(text, max, echo);
        return text;
    }
};

bool filtered(int c) {
    return c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 || (c >= 128 && c <= 168) ||
           (c >= 224 && c <= 246) || c >= 251;
}

TEST(FilterInputChar, RefusesExactlyTheListedRanges) {
    session = DoorSession{};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = static_cast<std::uint8_t>(c);
        filter_input_char(k);
        EXPECT_EQ(k, filtered(c) ? 0 : c) << c;
    }
    session.board.unfiltered_input = true;
    for (int c = 0; c < 256; ++c) {
        std::uint8_t k = static_cast<std::uint8_t>(c);
        filter_input_char(k);
        EXPECT_EQ(k, c) << c;
    }
}

struct KeyCase {
    const char* name;
    const char* start;
    std::string keys;
    int max;
    const char* text;
    std::string echo;
};

const KeyCase key_cases[] = {
    {"letters", "", "ab\r", 255, "ab", "ab"},
    {"LF and 255 are ignored", "a", "\n\xFF\r", 255, "a", "a"},
    {"ESC erases all", "abc", "\x1B\r", 255, "", "abc" + RUB_OUT + RUB_OUT + RUB_OUT},
    {"BS drops one", "abc", "\b\r", 255, "ab", "abc" + RUB_OUT},
    {"DEL drops one", "abc", "\x7F\r", 255, "ab", "abc" + RUB_OUT},
    {"BS on an empty line sends nothing", "", "\b\r", 255, "", ""},
    {"TAB at 5 goes to 8", "abcde", "\t\r", 255, "abcde   ", "abcde   "},
    {"TAB at 8 goes to 12", "abcdefgh", "\t\r", 255, "abcdefgh    ", "abcdefgh    "},
    {"TAB stops at max", "abcde", "\t\r", 6, "abcde ", "abcde "},
    {"TAB at max rings", "abc", "\t\r", 3, "abc", "abc" + REFUSED},
    {"a control character is rejected", "a", "\x01\r", 255, "a", "a" + REJECTED},
    {"a filtered character is dropped silently", "a", "\x80\r", 255, "a", "a"},
    {"max refuses with the bell", "abc", "d\r", 3, "abc", "abc" + REFUSED},
    {"a character under max is taken", "ab", "c\r", 3, "abc", "abc"},
};

TEST_F(LineEditor, KeyTable) {
    for (const KeyCase& c : key_cases) {
        session.output.current_line.clear();
        sent();
        Str255 text = edit(c.start, c.keys, c.max);
        EXPECT_EQ(text.view(), c.text) << c.name;
        EXPECT_EQ(sent(), c.echo) << c.name;
        EXPECT_EQ(session.output.current_line.view(), c.text) << c.name;
    }
}

TEST_F(LineEditor, EchoOffShowsDotsAndStillRubsOut) {
    Str255 text = edit("", "pw\bd\r", 20, false);
    EXPECT_EQ(text.view(), "pd");
    EXPECT_EQ(sent(), ".." + RUB_OUT + ".");
}

TEST_F(LineEditor, APrefilledPasswordIsNotShownInTheClear) {
    edit("secret", "\r", 20, false);
    EXPECT_EQ(sent(), "......");
}

TEST_F(LineEditor, CurrentLineEndsAsPromptPlusText) {
    display_raw("Name? ");
    edit("", "Joe\r");
    EXPECT_EQ(session.output.current_line.view(), "Name? Joe");
    EXPECT_FALSE(session.input.cursor_moved);
}

// Every byte typed at the local keyboard, then Enter: what the editor keeps.
TEST_F(LineEditor, EveryByteFromTheLocalKeyboard) {
    for (int b = 0; b < 256; ++b) {
        if (b == CTRL_K) continue;   // a cancel; its own test below
        keyboard_reset();
        session.output.typeahead.clear();
        session.output.line_count = 0;
        keyboard_push_key(static_cast<std::uint8_t>(b));
        if (b == 0) keyboard_push_key(0x3B);   // the scan code of F1 follows a 0
        type("\r");
        Str255 text;
        edit_line(text, 255, true);
        std::string want;
        if (b == 9) {
            want = "    ";
        } else if (b >= 32 && b != 127 && b != 227 && b != 255 && !filtered(b)) {
            want = std::string(1, static_cast<char>(b));
        }
        EXPECT_EQ(text.view(), want) << "byte " << b;
        EXPECT_FALSE(session.end.logged_off) << "byte " << b;
    }
}

TEST_F(LineEditor, ZeroWithFunctionKeysOffIsRejectedAndItsScanCodeIsTyped) {
    session.output.sysop_keys_enabled = false;
    keyboard_push_key(0);
    keyboard_push_key('H');   // stands where the scan code would
    type("\r");
    Str255 text;
    edit_line(text, 255, true);
    EXPECT_EQ(text.view(), "H");
    EXPECT_EQ(sent(), REJECTED + "H");
}

TEST_F(LineEditor, CtrlKCancelsAndEmptiesTheCommandLine) {
    session.input.command_line = "ABC";
    session.output.current_line = "\nCommand? ";
    keyboard_push_key(CTRL_K);
    for (int i = 0; i < 30; ++i) keyboard_push_key(LOST_KEY);   // absorbs the keyboard polls of the output
    type("Q\r");
    edit_line(session.input.command_line, 255, true);
    EXPECT_EQ(session.input.command_line.view(), "Q");
    std::string out = sent();
    EXPECT_NE(out.find("^K\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nCommand? Q"), std::string::npos) << out;
}

TEST_F(LineEditor, ARedrawShowsPromptAndTypedTextAgain) {
    session.output.current_line = "\nName? ";
    keyboard_push_key(CTRL_K);
    for (int i = 0; i < 30; ++i) keyboard_push_key(LOST_KEY);
    type("!\r");
    Str255 text("Joe");
    edit_line(text, 255, true);
    EXPECT_EQ(text.view(), "Joe!");
    std::string out = sent();
    EXPECT_NE(out.find("^K"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nName? Joe!"), std::string::npos) << out;
}

// Something written while the editor waits (a sysop key's report, a chat
// request, a warning) asks for a redraw from outside the editor. Here the
// request comes from a UART's receive interrupt, delivered at each give-up
// of the time slice while the caller's byte stays unread: the first asks
// for the redraw, and once the editor has redrawn (the count back below
// 2000) the handler reads the byte and types the rest of the line.
constexpr std::uint16_t COM1 = 0x3F8;
bool redraw_asked = false;

void redraw_from_the_background() {
    if (!redraw_asked) {
        request_redraw();
        redraw_asked = true;
    } else if (session.output.line_count < 2000) {
        while (port_in(COM1 + UART_LSR) & UART_LSR_DR) port_in(COM1 + UART_RBR);
        keyboard_push_key('C');
        keyboard_push_key('\r');
    }
    port_out(PIC_COMMAND, PIC_EOI);
}

TEST_F(LineEditor, ARedrawAskedForDuringTheWaitKeepsWhatWasTyped) {
    uart_detach_all();
    pic_reset();
    test_line_install(1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    set_interrupt_vector(PIC_VECTOR_BASE + 4, redraw_from_the_background);
    port_out(COM1 + UART_MCR, UART_MCR_OUT2);
    port_out(COM1 + UART_IER, UART_IER_RDI);
    port_out(PIC_DATA, static_cast<std::uint8_t>(port_in(PIC_DATA) & ~(1u << 4)));
    redraw_asked = false;
    test_line_caller_sends(1, "!");   // served at the next give-up, once the editor waits

    session.output.current_line = "\nCommand? ";
    session.output.typeahead = "AB";
    edit_line(session.input.command_line, 255, true);
    EXPECT_EQ(session.input.command_line.view(), "ABC");
    std::string out = sent();
    EXPECT_EQ(out, "AB\r\nCommand? ABC") << "the prompt and all that was typed, again";

    uart_detach_all();
    test_line_remove(1);
    pic_reset();
}

TEST_F(LineEditor, AFullCommandLineRefusesEveryFurtherCharacterWithTheBell) {
    session.output.current_line.clear();
    Str255 text = edit(std::string(255, 'x'), "yz\t\r", 255);
    EXPECT_EQ(text.view(), std::string(255, 'x'));
    EXPECT_EQ(sent(), std::string(255, 'x') + REFUSED + REFUSED + REFUSED);
}

TEST_F(LineEditor, ALineCountAbove3000RedrawsBeforeTheFirstKey) {
    session.output.current_line = "\nAsk: ";
    session.output.line_count = 3001;
    session.output.typeahead = "dropped";
    type("x\r");
    Str255 text;
    edit_line(text, 255, true);
    EXPECT_EQ(text.view(), "x");
    EXPECT_EQ(sent(), "\r\nAsk: x");
}

TEST_F(LineEditor, ColumnEightyStartsANewLineFirst) {
    display_raw(std::string(79, '-'));
    sent();
    Str255 text = edit("", "ab\r");
    EXPECT_EQ(text.view(), "ab");
    EXPECT_EQ(sent(), "\r\nab");
}

TEST_F(LineEditor, TheSessionEndingGivesTheLostKeyText) {
    session.end.logged_off = true;
    Str255 text("half");
    edit_line(text, 255, true);
    EXPECT_EQ(text.view(), "\343");
}

TEST_F(LineEditor, TheKeyboardTimeOutEndsTheInput) {
    Str255 text;
    edit_line(text, 255, true);   // nothing typed: one minute later the session ends
    EXPECT_EQ(text.view(), "\343");
    EXPECT_TRUE(session.end.logged_off);
}

TEST_F(LineEditor, RequestRedrawDropsTypeaheadAndMarksTheLine) {
    session.output.typeahead = "abc";
    session.output.line_count = 5;
    request_redraw();
    EXPECT_TRUE(session.output.typeahead.empty());
    EXPECT_EQ(session.output.line_count, 2000);
}

}  // namespace
