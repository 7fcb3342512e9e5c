// The status area on the in-memory screen: the four pages cell by cell on
// a network board, the flag group and the security-0 row, the conference
// map's ruler paging by 70, the display switched off, long fields that
// must not wrap or scroll, and the window, cursor and colour put back.
#include "sysop/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/local_screen.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "tests/console/input_fixture.h"

namespace {

// Each test sets up a known caller, board and set of flags through the global session, draws a
// status page, and reads the result back as characters and attributes from the in-memory screen.
// The fixture fills the session before each test, so a test changes just the fields it is about
// and then draws. Expected text is tied to fixed columns, so a change to a fixture value or to the
// page layout shifts several expectations together. Some state carries over between draws, such as
// the last page and the first conference shown, which makes the order of draws within a test
// matter.
constexpr int ROW1 = 24, ROW2 = 25;  // on a 25-row screen

// An 8-byte MBF double of a whole number of bytes (exponent byte 7).
void put_mbf(RecordField f, double value) {
    std::uint8_t* p = session.user.bytes + f.offset;
    // Clearing all eight bytes first also encodes zero: an exponent byte of 0 means 0 in this
    // format, so the early return below leaves a valid number.
    for (int i = 0; i < 8; ++i) p[i] = 0;
    if (value <= 0) return;
    int exponent = 0;
    // frexp gives a fraction from 0.5 up to 1, the same normal form MBF uses, so the exponent
    // needs nothing but the bias of 128 added.
    double m = std::frexp(value, &exponent);
    // The top mantissa bit is always 1 and is not stored; its place, bit 55, holds the sign, so
    // clearing it also makes the number positive. For 5120, frexp gives 0.625 and 13: bits 55 and
    // 53 are set, bit 53 remains, and the bytes end in 0x20 and 141. For 2048 the mantissa is all
    // zero and the exponent byte is 140.
    std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(m, 56)) & ~(std::uint64_t{1} << 55);
    for (int i = 0; i < 7; ++i) p[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    p[7] = static_cast<std::uint8_t>(exponent + 128);
}

// Gives every test the same caller and board on top of the input fixture, and helpers that read
// screen rows back as text. The base SetUp runs first so that the values set here are the ones
// that stand when a test draws.
class StatusLine : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        session.board.network = true;
        session.board.node_text = "1";
        session.caller.baud_text = "2400";
        session.caller.user_name = "JOHN DOE";
        session.start.program_name = "KESTRIX";
        session.caller.security_level = 20;
        session.caller.current_conference = 0;
        set_sys_text(pcb_sys::logon_time_text, "11:40");
        set_sys_text(pcb_sys::sysop_next, "N");
        set_sys_flag(pcb_sys::error_corrected, false);
        for (RecordField f : {pcb_sys::printer_on, pcb_sys::page_bell, pcb_sys::caller_alarm}) set_sys_flag(f, false);
        set_user_text(user::city, "SPRINGFIELD, IL");
        set_user_text(user::last_date_on, "920601");
        set_user_word(user::times_on, 10);
        set_user_word(user::uploads, 3);
        set_user_word(user::downloads, 4);
        // Whole multiples of 1024, so the page shows them as exactly 2k and 5k.
        put_mbf(user::upload_bytes, 2048);
        put_mbf(user::download_bytes, 5120);
        set_user_text(user::data_phone, "555-555-0100");
        set_user_text(user::home_phone, "555-555-0101");
        set_user_text(user::expiry_date, "921231");
        set_user_text(user::comment1, "comment one");
        set_user_text(user::comment2, "comment two");
    }

    static std::string row(int r, int from = 1, int to = 80) {
        std::string s;
        // screen_cell takes the column before the row, while this helper takes the row first; both
        // ends of the range are included.
        for (int c = from; c <= to; ++c) s += static_cast<char>(screen_cell(c, r).ch);
        return s;
    }
    static std::string trimmed(int r) {
        // Trailing blanks alone are dropped, so leading ones still count towards column positions
        // and a blank row gives an empty string.
        std::string s = row(r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // The 1-based column where text starts on the row, 0 when absent.
    static int column_of(int r, const std::string& text) {
        std::size_t p = row(r).find(text);
        return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
    }
};

TEST_F(StatusLine, NormalPageOnANetworkBoard) {
    draw_status_line(STATUS_PAGE_NORMAL);
    EXPECT_EQ(screen_cell(1, ROW1).ch, '1');
    EXPECT_EQ(screen_cell(1, ROW1).attr, 0x0F) << "the node text in bright white on black";
    EXPECT_EQ(screen_cell(3, ROW1).attr, 0x70) << "the rest in reverse video";

    const std::string row1 = row(ROW1);
    EXPECT_EQ(row1.substr(0, 36), "1 (2400) JOHN DOE - SPRINGFIELD, IL ");
    const int name_at = column_of(ROW1, "KESTRIX ");
    // The name is set flush right against column 66: seven letters take columns 60 to 66, a blank
    // follows in 67, and the time starts in 68.
    EXPECT_EQ(name_at, 67 - 7);
    EXPECT_EQ(row(ROW1, name_at, 79), "KESTRIX 11:40N12:00 ") << "the name ends in column 66";
    // 60 + 13 is column 73, just after the five characters of 11:40. 0xF0 is the row's 0x70 with
    // the blink bit, 0x80, added; the next cell must be plain again.
    EXPECT_EQ(screen_cell(name_at + 13, ROW1).attr, 0xF0) << "the sysop-next flag blinks";
    EXPECT_EQ(screen_cell(name_at + 14, ROW1).attr, 0x70);
    EXPECT_EQ(screen_cell(80, ROW1).ch, ' ');

    EXPECT_EQ(trimmed(ROW2), " (06-01-92)  #On=10  Sec0=20  Up=3/2k  Dn=4/5k  ()F              0 (Home)=Help")
        << "F: the fixture's capture file is open";
    EXPECT_EQ(screen_cell(66, ROW2).ch, '0') << "the activity code in column 66";
    EXPECT_EQ(session.status.last_status_page, STATUS_PAGE_NORMAL);
}

TEST_F(StatusLine, FlagGroupAndErrorCorrection) {
    for (RecordField f : {pcb_sys::printer_on, pcb_sys::page_bell, pcb_sys::caller_alarm, pcb_sys::error_corrected})
        set_sys_flag(f, true);
    // This printer flag is separate from the one in pcb_sys set above: that one gives the P inside
    // the parentheses, this one the P after them.
    session.output.printer_on = true;
    session.output.capture_on = true;
    draw_status_line(STATUS_PAGE_NORMAL);
    EXPECT_NE(row(ROW2).find("Dn=4/5k  (PBA)PF"), std::string::npos) << row(ROW2);
    EXPECT_EQ(row(ROW1).substr(0, 10), "1 (2400E) ");
}

TEST_F(StatusLine, SecurityZeroStartsRowTwoWithTheFlags) {
    session.caller.security_level = 0;
    set_sys_flag(pcb_sys::page_bell, true);
    draw_status_line(STATUS_PAGE_NORMAL);
    // With security 0 the date, counts and security fields are left out, so the flag group moves
    // from column 49 to column 3.
    EXPECT_EQ(row(ROW2).substr(0, 6), "  (B)F");
}

TEST_F(StatusLine, KeyHelpPage) {
    draw_status_line(STATUS_PAGE_KEY_HELP);
    const std::string row1 = trimmed(ROW1);
    ASSERT_GE(row1.size(), 4u);
    EXPECT_EQ(row1.substr(row1.size() - 4), "v3.4");
    EXPECT_EQ(row1.substr(0, 14), "  Alt-  N=Next");
    // The two arrows stand directly before this text, so the search finds their place without
    // having to match control codes 24 and 25.
    const int arrows = column_of(ROW1, "=+/-5min") - 2;
    EXPECT_EQ(screen_cell(arrows, ROW1).ch, 24);
    EXPECT_EQ(screen_cell(arrows + 1, ROW1).ch, 25);
    char up[4] = {}, down[4] = {};
    // The call fills the buffer and returns the length in bytes, which the string is then built
    // from; an arrow takes three bytes in UTF-8.
    EXPECT_EQ(std::string(up, cp437_to_utf8(24, up)), "\u2191") << "the terminal shows an up arrow";
    EXPECT_EQ(std::string(down, cp437_to_utf8(25, down)), "\u2193");
    EXPECT_EQ(row(ROW2, 1, 79), "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ");
    EXPECT_EQ(screen_cell(1, ROW1).attr, 0x70) << "no node text on the key help";
}

TEST_F(StatusLine, CallerDetailsPage) {
    draw_status_line(STATUS_PAGE_CALLER);
    EXPECT_EQ(trimmed(ROW1), "1  555-555-0100  /  555-555-0101   E/D: 921231");
    EXPECT_EQ(trimmed(ROW2), "  C1: comment one                      C2: comment two");
}

TEST_F(StatusLine, ConferenceMapPagesBySeventy) {
    session.board.max_conference = 150;
    draw_status_line(STATUS_PAGE_CONFERENCES);
    // Drawing this page again straight after itself moves the map on by 70, so the four draws
    // start at 0, 70, 140 and, as 210 is past 150, 0 again.
    EXPECT_EQ(session.status.first_conference_shown, 0);
    EXPECT_EQ(status_ruler(), "      M.........1.........2.........3.........4.........5.........6.........");
    // The prefix "1 " then the ruler: conference i stands in column 9 + i.
    EXPECT_EQ(screen_cell(9, ROW1).ch, 'M');
    EXPECT_EQ(row(ROW2, 1, 10), " Areas: 0 ") << "the caller is in the main board only";

    draw_status_line(STATUS_PAGE_CONFERENCES);
    EXPECT_EQ(session.status.first_conference_shown, 70);
    EXPECT_EQ(status_ruler()[6], '7') << "7 above conference 70";
    // Conference c stands at index 6 + c - first. With first at 70, conference 100 is at index 36,
    // and the 1 of its label is one place before it at 35.
    EXPECT_EQ(status_ruler().substr(35, 2), "10") << "1 and 0 ending at conference 100";
    EXPECT_EQ(screen_cell(9, ROW1).ch, '7');
    EXPECT_EQ(row(ROW1, 9 + 29, 9 + 30), "10");
    EXPECT_EQ(trimmed(ROW2), " Areas:");

    draw_status_line(STATUS_PAGE_CONFERENCES);
    EXPECT_EQ(session.status.first_conference_shown, 140);
    // The six places before the first conference leave room for the leading digits of its label:
    // the 4 of 14 is at index 6 and the 1 at index 5. Conference 150 ends its label at index 16,
    // so index 17 is already past the last conference.
    EXPECT_EQ(status_ruler().substr(5, 12), "14........15") << status_ruler();
    EXPECT_EQ(status_ruler()[17], ' ') << "nothing beyond conference 150";

    draw_status_line(STATUS_PAGE_CONFERENCES);
    EXPECT_EQ(session.status.first_conference_shown, 0) << "wraps to 0";

    draw_status_line(STATUS_PAGE_NORMAL);
    draw_status_line(STATUS_PAGE_CONFERENCES);
    EXPECT_EQ(session.status.first_conference_shown, 0) << "after another page it starts again";
}

TEST_F(StatusLine, ConferenceMapWithOnlyTheMainBoard) {
    session.board.max_conference = 0;
    // The second draw would move on to 70, but there is no conference there, so it must stay at 0.
    // The ruler keeps its full 76 characters, padded with blanks.
    for (int i = 0; i < 2; ++i) {
        draw_status_line(STATUS_PAGE_CONFERENCES);
        EXPECT_EQ(session.status.first_conference_shown, 0);
        EXPECT_EQ(status_ruler(), "      M" + std::string(69, ' '));
    }
}

TEST_F(StatusLine, DisplayOffBlanksTheScreenUntilSwitchedOn) {
    local_screen_write("caller text");
    set_sys_flag(pcb_sys::display_on, false);
    // A second draw, of another page, shows that the screen stays blank for as long as the flag is
    // off and not just after the first draw.
    for (int i = 0; i < 2; ++i) {
        draw_status_line(i == 0 ? STATUS_PAGE_NORMAL : STATUS_PAGE_KEY_HELP);
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(trimmed(r), "") << "row " << r;
        EXPECT_FALSE(screen_cursor_visible());
    }
    set_sys_flag(pcb_sys::display_on, true);
    draw_status_line(STATUS_PAGE_NORMAL);
    EXPECT_NE(row(ROW2).find("(Home)=Help"), std::string::npos);
    EXPECT_TRUE(screen_cursor_visible());
}

TEST_F(StatusLine, LongFieldsNeitherWrapNorScroll) {
    // The left part alone would need 67 columns (10 for node and speed, 30 for the name, 3 for the
    // dash, 24 for the city), yet the program name starts in column 47, so the left part has to be
    // cut.
    session.caller.user_name = std::string(30, 'N');
    set_user_text(user::city, std::string(24, 'C'));
    session.caller.baud_text = "38400";
    session.start.program_name = std::string(20, 'P');
    session.caller.security_level = 255;
    session.caller.current_conference = 32000;
    set_user_word(user::times_on, 65535);
    set_user_word(user::uploads, 65535);
    set_user_word(user::downloads, 65535);
    put_mbf(user::download_bytes, 2e9);
    go_to(1, 1);
    // A marker in the top row: a scroll of the whole screen would carry it away.
    local_screen_write("first row");
    draw_status_line(STATUS_PAGE_NORMAL);
    EXPECT_EQ(trimmed(1), "first row") << "nothing scrolled";
    EXPECT_EQ(row(ROW1, 47, 79), std::string(20, 'P') + " 11:40N12:00 ");
    EXPECT_EQ(row(ROW2, 66, 79), "0 (Home)=Help ");
    // Column 80 stays blank, since a character written in the last column could wrap the cursor,
    // and on the bottom row scroll the screen.
    EXPECT_EQ(screen_cell(80, ROW1).ch, ' ');
    EXPECT_EQ(screen_cell(80, ROW2).ch, ' ');
}

TEST_F(StatusLine, ControlBytesOfAFieldShowAsBlanks) {
    set_user_text(user::city, "C\r\nC\x1b[2J\b\a");
    go_to(1, 1);
    local_screen_write("first row");
    draw_status_line(STATUS_PAGE_NORMAL);
    EXPECT_EQ(trimmed(1), "first row");
    // Each control byte becomes exactly one blank: CR and LF give the two between the Cs, and ESC
    // the one before [2J. The text keeps its width, and the escape sequence does not clear the
    // screen.
    EXPECT_NE(row(ROW1).find("C  C [2J  "), std::string::npos) << row(ROW1);
}

TEST_F(StatusLine, WindowCursorAndColourArePutBack) {
    go_to(5, 7);
    screen_set_attribute(0x1E);
    draw_status_line(STATUS_PAGE_NORMAL);
    EXPECT_EQ(where_x(), 5);
    EXPECT_EQ(where_y(), 7);
    EXPECT_EQ(local_attribute(), 0x1E);
    // The window ends at row 23, so the caller's text scrolls above the two status rows.
    EXPECT_EQ(screen_window().bottom, 23);
}

TEST_F(StatusLine, ActivityCodeRedrawsOnlyWhenItChanges) {
    draw_status_line(STATUS_PAGE_KEY_HELP);
    set_activity_code('0');
    // The code is already '0' here, so the key help stays up; a real change brings the normal page
    // back, as that is the page that shows the code.
    EXPECT_EQ(session.status.last_status_page, STATUS_PAGE_KEY_HELP) << "the same code draws nothing";
    set_activity_code('7');
    EXPECT_EQ(session.status.last_status_page, STATUS_PAGE_NORMAL);
    EXPECT_EQ(screen_cell(66, ROW2).ch, '7');
}

TEST_F(StatusLine, HideClearsBothRows) {
    draw_status_line(STATUS_PAGE_NORMAL);
    hide_status_line();
    EXPECT_EQ(trimmed(ROW1), "");
    EXPECT_EQ(trimmed(ROW2), "");
    // With the status line hidden, the window takes in rows 24 and 25 again.
    EXPECT_EQ(screen_window().bottom, 25);
}

TEST_F(StatusLine, StatusColumnMovesBackOrFills) {
    // The status rows lie outside the usual text window, so the whole screen must be opened before
    // the cursor can be placed there.
    full_window();
    go_to(10, ROW1);
    status_column(5);
    EXPECT_EQ(where_x(), 5);
    status_column(12);
    EXPECT_EQ(where_x(), 12);
    go_to(75, ROW2);
    status_text("123456789");
    // From column 75 there is room for five characters up to column 79; the other four are dropped
    // and column 80 stays blank.
    EXPECT_EQ(row(ROW2, 75, 80), "12345 ");
    set_text_window(session.screen.text_rows);
}

}  // namespace
