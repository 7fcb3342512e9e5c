// The in-memory PC screen: rows, window, cursor, clearing, scrolling,
// line insertion, direct writing and teletype output.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Drives the one global screen through its free functions and reads the result back as cells, row
// texts, counters and the scroll log. The screen outlives a test, so the fixture resets it on both
// sides of each one. Cell and window coordinates start at 1 and are absolute, while screen_go_to
// and the screen_where functions count from the window's corner. The first tests check single
// rules against worked values; the later ones bring the screen to the same start twice, write the
// same text in two ways and compare the two outcomes. Taking the scroll log empties it, so the
// order of setup, writing and dumping matters there.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { screen_reset(); }
    void TearDown() override { screen_reset(); }

    // Fills every row of the screen with its row letter (A, B, ...).
    static void fill_rows() {
        // Row r gets the letter 'A' + r - 1, so row 4 is D, row 24 is X and row 25 is Y. A letter
        // found elsewhere later tells which row it came from.
        for (int r = 1; r <= screen_rows(); ++r)
            for (int c = 1; c <= SCREEN_COLUMNS; ++c)
                screen_set_cell(c, r, ScreenCell{static_cast<std::uint8_t>('A' + r - 1), 0x07});
    }
    // Drops the attribute and casts the byte to char, so that it compares directly with character
    // literals.
    static char at(int column, int row) { return static_cast<char>(screen_cell(column, row).ch); }
};

TEST_F(ScreenTest, StartsBlankColourWithFullWindow) {
    EXPECT_EQ(screen_rows(), 25);
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{' ', 0x07}));
    const ScreenWindow w = screen_window();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 25);
    EXPECT_EQ(screen_bios_data_byte(BIOS_VIDEO_MODE), 3);
    EXPECT_EQ(screen_bios_data_byte(BIOS_EGA_INFO) & EGA_INFO_NOT_ACTIVE, 0);
    EXPECT_TRUE(screen_direct_video());
}

TEST_F(ScreenTest, RowCountsAndTheBiosRowsValue) {
    struct Case {
        int rows;
        bool accepted;
        int result_rows;
    };
    // The refused counts 24, 51 and 0 expect 25 because the reset in the loop has just restored 25
    // rows and a refusal must leave them alone.
    const Case cases[] = {{43, true, 43}, {50, true, 50}, {25, true, 25}, {24, false, 25}, {51, false, 25}, {0, false, 25}};
    for (const Case& c : cases) {
        screen_reset();
        EXPECT_EQ(screen_set_rows(c.rows), c.accepted) << c.rows;
        EXPECT_EQ(screen_rows(), c.result_rows);
        EXPECT_EQ(screen_bios_data_byte(BIOS_SCREEN_ROWS_LESS_1), c.result_rows - 1);
        // 99 is a value that no row count here produces, so a query that left its argument
        // untouched would show. With 43 rows the answer is 42.
        EXPECT_EQ(screen_bios_character_info(99), c.result_rows - 1);
        // The window has to follow the new row count down to the last row; otherwise output after
        // a switch to 43 rows would still scroll at row 25.
        EXPECT_EQ(screen_window().bottom, c.result_rows);
    }
    // A 50-row screen keeps its last row addressable.
    screen_set_rows(50);
    screen_set_cell(80, 50, ScreenCell{'Z', 0x1F});
    // Reading past the last row gives a default ScreenCell instead of failing, as the next check
    // on row 51 shows.
    EXPECT_EQ(screen_cell(80, 50), (ScreenCell{'Z', 0x1F}));
    EXPECT_EQ(screen_cell(80, 51), ScreenCell{});
}

TEST_F(ScreenTest, AdaptersOfTheBiosDataArea) {
    struct Case {
        ScreenAdapter adapter;
        int mode;
        bool ega_active;
        int character_info;  // answer to DL = 24 on entry
    };
    const Case cases[] = {
        {ADAPTER_VGA_COLOUR, 3, true, 24},
        {ADAPTER_VGA_MONO, 7, true, 24},
        {ADAPTER_MDA, 7, true, 24},  // bit 3 clear, but the BIOS leaves DL alone
        {ADAPTER_CGA, 3, true, 24},
    };
    for (const Case& c : cases) {
        screen_set_adapter(c.adapter);
        screen_set_rows(25);
        EXPECT_EQ(screen_video_mode(), c.mode);
        EXPECT_EQ((screen_bios_data_byte(BIOS_EGA_INFO) & EGA_INFO_NOT_ACTIVE) == 0, c.ega_active);
        // With 25 rows, 24 comes back whether the adapter answers or leaves the value alone. The
        // 43-row check below separates the two: 24 stays 24 on the MDA, while the VGA turns it
        // into 42.
        EXPECT_EQ(screen_bios_character_info(24), c.character_info);
    }
    // Only the EGA/VGA answers the row query: on a 43-row screen it tells 42.
    screen_set_rows(43);
    screen_set_adapter(ADAPTER_MDA);
    EXPECT_EQ(screen_bios_character_info(24), 24);
    // The row count survives the change of adapter, or the answer here could not be 42.
    screen_set_adapter(ADAPTER_VGA_COLOUR);
    EXPECT_EQ(screen_bios_character_info(24), 42);
}

TEST_F(ScreenTest, WindowRulesAndRelativeCursor) {
    // One case for each rule: left below 1, left beyond right, right beyond column 80, bottom
    // beyond the 25 rows. A refused window leaves the old one in force.
    EXPECT_FALSE(screen_set_window(0, 1, 80, 25));
    EXPECT_FALSE(screen_set_window(10, 1, 9, 25));
    EXPECT_FALSE(screen_set_window(1, 1, 81, 25));
    EXPECT_FALSE(screen_set_window(1, 5, 80, 26));
    EXPECT_EQ(screen_window().bottom, 25);

    ASSERT_TRUE(screen_set_window(11, 3, 50, 20));
    EXPECT_EQ(screen_cursor_column(), 11);  // homed in the new window
    EXPECT_EQ(screen_cursor_row(), 3);
    EXPECT_EQ(screen_where_x(), 1);
    EXPECT_EQ(screen_where_y(), 1);

    // The window is 50 - 11 + 1 = 40 columns by 20 - 3 + 1 = 18 rows, so (40, 18) is its last
    // cell: column 11 + 39 = 50, row 3 + 17 = 20. Column 41 and row 19 are the first ones outside.
    EXPECT_TRUE(screen_go_to(40, 18));
    EXPECT_EQ(screen_cursor_column(), 50);
    EXPECT_EQ(screen_cursor_row(), 20);
    EXPECT_FALSE(screen_go_to(41, 1));  // outside: the cursor stays
    EXPECT_FALSE(screen_go_to(1, 19));
    EXPECT_FALSE(screen_go_to(0, 1));
    EXPECT_EQ(screen_where_x(), 40);
    EXPECT_EQ(screen_where_y(), 18);
}

TEST_F(ScreenTest, AbsoluteCursorCanBeParkedOffTheScreen) {
    screen_set_window(1, 1, 80, 23);
    // Unlike screen_go_to, this takes absolute coordinates and does not refuse a place outside the
    // window. Row 26 of a 25-row screen makes the cursor invisible.
    screen_set_cursor(1, 26);
    EXPECT_EQ(screen_cursor_row(), 26);
    EXPECT_FALSE(screen_cursor_visible());
    screen_set_cursor(80, 25);  // independent of the window
    EXPECT_TRUE(screen_cursor_visible());
    // The relative row is a plain distance from the window's top and is not clipped: 25 here,
    // although the window ends at row 23.
    EXPECT_EQ(screen_where_y(), 25);
    // Output with the cursor outside the window starts at the window's nearest cell.
    screen_set_cursor(5, 26);
    screen_write("x");
    // Column 5 lies within the window and is kept; only row 26 is pulled back to 23.
    EXPECT_EQ(at(5, 23), 'x');
}

TEST_F(ScreenTest, ClearWindowAndClearToEndOfLineUseTheAttribute) {
    fill_rows();
    screen_set_window(1, 1, 80, 23);
    screen_set_attribute(0x1E);
    screen_clear_window();
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{' ', 0x1E}));
    EXPECT_EQ(screen_cell(80, 23), (ScreenCell{' ', 0x1E}));
    EXPECT_EQ(at(1, 24), 'X');  // the status rows keep their text
    EXPECT_EQ(at(80, 25), 'Y');
    EXPECT_EQ(screen_cursor_row(), 1);

    screen_reset();
    fill_rows();
    screen_set_window(21, 1, 60, 25);
    screen_go_to(11, 4);  // column 31 of row 4
    screen_set_attribute(0x47);
    // Clears from the cursor to the window's right edge, columns 31 to 60, and leaves the cursor
    // where it was. Column 30 on one side and column 61 on the other guard the two ends.
    screen_clear_eol();
    EXPECT_EQ(at(30, 4), 'D');
    EXPECT_EQ(screen_cell(31, 4), (ScreenCell{' ', 0x47}));
    EXPECT_EQ(screen_cell(60, 4), (ScreenCell{' ', 0x47}));
    EXPECT_EQ(at(61, 4), 'D');  // right of the window
    EXPECT_EQ(screen_where_x(), 11);
}

TEST_F(ScreenTest, ScrollingMovesOnlyTheWindow) {
    struct Case {
        bool up;
        int lines;
        const char* rows_2_to_6;  // first column of rows 2..6 afterwards; '.' blank
    };
    // Rows 2 to 5 start as B, C, D, E, and row 6 holds F just outside the window. Up by 1 gives C,
    // D, E, blank; down by 3 leaves only B, in row 5. Scrolling by 9 lines, more than the 4 rows
    // there are, blanks them like scrolling by 4, and 0 lines changes nothing.
    const Case cases[] = {
        {true, 1, "CDE.F"},  {true, 2, "DE..F"},  {true, 3, "E...F"}, {true, 4, "....F"},
        {true, 9, "....F"},  {false, 1, ".BCDF"}, {false, 3, "...BF"}, {true, 0, "BCDEF"},
    };
    // The left half of the screen moves cells; the whole width moves rows.
    for (int right : {40, SCREEN_COLUMNS}) {
        for (const Case& c : cases) {
            screen_reset();
            fill_rows();
            screen_set_window(1, 2, right, 5);  // rows 2-5
            if (c.up) screen_scroll_up(c.lines, 0x70);
            else screen_scroll_down(c.lines, 0x70);
            std::string got;
            for (int r = 2; r <= 6; ++r) got += at(1, r) == ' ' ? '.' : at(1, r);
            EXPECT_EQ(got, c.rows_2_to_6) << (c.up ? "up " : "down ") << c.lines << ", width " << right;
            if (right < SCREEN_COLUMNS) {
                EXPECT_EQ(at(41, 2), 'B');  // right of the window untouched
            } else {
                // Column 80 must hold the same letter as column 1. The dot in got stands for a
                // blank and is turned back into a space for the comparison.
                EXPECT_EQ(at(80, 2), got[0] == '.' ? ' ' : got[0]) << "the whole row moved";
            }
            EXPECT_EQ(at(1, 1), 'A');
            if (got.find('.') != std::string::npos) {
                // Index i in got stands for row 2 + i, so ".BCDF" looks at row 2. 0x70 differs
                // from the 0x07 of fill_rows, which proves that the blank was made with the
                // attribute given to the scroll.
                EXPECT_EQ(screen_cell(1, 2 + static_cast<int>(got.find('.'))).attr, 0x70);
            }
        }
    }
}

// What the mirror is told of scrolls: whole-width scrolls in order, a run
// of like ones joined, and "cannot tell" where the cells alone must say it.
TEST_F(ScreenTest, ScrollsOfWholeRowsAreLoggedForTheMirror) {
    struct Case {
        const char* name;
        void (*act)();
        int count;  // -1: cannot tell
        // In lines, a positive count means up and a negative one down. These entries are compared
        // only as far as count reaches.
        ScreenScroll first, second;
    };
    // Scrolls of the same rows in the same direction add up, so three line feeds become {1, 25,
    // 3}, while a reversal starts a new entry. The sum stops at the window's height: 30 scrolls of
    // 23 rows are told as 23. Inserting or deleting a line is a scroll from the cursor's row to
    // the window's bottom. Alternating up and down cannot be joined, so SCREEN_SCROLL_LOG rounds
    // need twice the room the log has.
    const Case cases[] = {
        {"line feeds at the bottom of the screen",
         [] { screen_go_to(1, 25); screen_tty_write("\n\n\n"); }, 1, {1, 25, 3}, {}},
        {"up twice, then down, above the status rows",
         [] { screen_set_window(1, 1, 80, 23); screen_scroll_up(1, 7); screen_scroll_up(1, 7); screen_scroll_down(1, 7); },
         2, {1, 23, 2}, {1, 23, -1}},
        {"a line inserted mid-window",
         [] { screen_set_window(1, 1, 80, 23); screen_go_to(1, 5); screen_insert_line(); }, 1, {5, 23, -1}, {}},
        {"a line deleted", [] { screen_go_to(1, 10); screen_delete_line(); }, 1, {10, 25, 1}, {}},
        {"more lines than the window has",
         [] { screen_set_window(1, 1, 80, 23); for (int i = 0; i < 30; ++i) screen_scroll_up(1, 7); }, 1, {1, 23, 23}, {}},
        {"a narrow window", [] { screen_set_window(1, 1, 79, 23); screen_scroll_up(1, 7); }, -1, {}, {}},
        {"more than the log holds",
         [] { for (int i = 0; i < SCREEN_SCROLL_LOG; ++i) { screen_scroll_up(1, 7); screen_scroll_down(1, 7); } }, -1, {}, {}},
        {"a new row count", [] { screen_scroll_up(1, 7); screen_set_rows(43); }, -1, {}, {}},
        {"no scroll", [] { screen_put_text("text"); screen_clear_window(); }, 0, {}, {}},
    };
    ScreenScroll got[SCREEN_SCROLL_LOG];
    for (const Case& c : cases) {
        screen_reset();
        // Empties the log after the reset, so that the count below belongs to the act alone.
        screen_take_scrolls(got, SCREEN_SCROLL_LOG);
        c.act();
        const int count = screen_take_scrolls(got, SCREEN_SCROLL_LOG);
        ASSERT_EQ(count, c.count) << c.name;
        if (count >= 1) {
            EXPECT_EQ(std::make_tuple(got[0].top, got[0].bottom, got[0].lines),
                      std::make_tuple(c.first.top, c.first.bottom, c.first.lines)) << c.name;
        }
        if (count >= 2) {
            EXPECT_EQ(std::make_tuple(got[1].top, got[1].bottom, got[1].lines),
                      std::make_tuple(c.second.top, c.second.bottom, c.second.lines)) << c.name;
        }
        // A "cannot tell" is also used up by the first call: the second answers 0, not -1 again.
        EXPECT_EQ(screen_take_scrolls(got, SCREEN_SCROLL_LOG), 0) << c.name << ": taken once";
    }
}

TEST_F(ScreenTest, InsertAndDeleteLineAtTheCursor) {
    fill_rows();
    screen_set_window(1, 1, 80, 5);
    screen_set_attribute(0x17);
    screen_go_to(1, 2);
    // Rows A B C D E become A, blank, B, C, D; the blank takes the current attribute 0x17.
    screen_insert_line();
    EXPECT_EQ(at(1, 1), 'A');
    EXPECT_EQ(screen_cell(1, 2), (ScreenCell{' ', 0x17}));
    EXPECT_EQ(at(1, 3), 'B');
    EXPECT_EQ(at(1, 5), 'D');  // E fell out of the window
    EXPECT_EQ(at(1, 6), 'F');
    // The cursor is still on row 2, so this removes the blank just inserted. B, C and D move back
    // up, and row 5 turns blank because E was lost.
    screen_delete_line();
    EXPECT_EQ(at(1, 2), 'B');
    EXPECT_EQ(at(1, 4), 'D');
    EXPECT_EQ(screen_cell(1, 5), (ScreenCell{' ', 0x17}));
    EXPECT_EQ(at(1, 6), 'F');
}

TEST_F(ScreenTest, TeletypeControlsWrapAndScroll) {
    screen_set_window(1, 1, 10, 3);
    screen_set_attribute(0x0E);
    // CR returns to column 1 and X replaces a, giving "Xb" with the cursor in column 2. LF goes
    // down in that column, Y is written there, BS steps back and Z replaces it. The two BEL bytes
    // are counted and store no cell.
    screen_tty_write("ab\rX\nY\bZ\a\a");
    EXPECT_EQ(screen_row_text(1), "Xb");
    EXPECT_EQ(screen_row_text(2), " Z");  // LF keeps the column; BS went back over Y
    EXPECT_EQ(screen_bell_count(), 2u);
    EXPECT_EQ(screen_cell(2, 2).attr, 0x0E);

    screen_reset();
    screen_set_window(1, 1, 10, 3);
    screen_tty_write("0123456789abc");  // wraps at column 10
    EXPECT_EQ(screen_row_text(1), "0123456789");
    EXPECT_EQ(screen_row_text(2), "abc");
    EXPECT_EQ(screen_where_x(), 4);
    // From row 2 the first line feed reaches row 3. The two after it each scroll the window,
    // dropping the row of digits and then "abc".
    screen_tty_write("\r\n1\r\n2\r\n3");  // the third line feed scrolls
    EXPECT_EQ(screen_row_text(1), "1");
    EXPECT_EQ(screen_row_text(2), "2");
    EXPECT_EQ(screen_row_text(3), "3");

    screen_reset();
    screen_tty_write("\b\bq");  // BS stops at the edge
    EXPECT_EQ(screen_row_text(1), "q");
}

TEST_F(ScreenTest, LastCellOfTheWindowScrollsAtOnce) {
    screen_set_window(1, 1, 80, 2);
    screen_go_to(80, 2);
    // The wrap is not held back until the next character, as many terminals do: the mark is stored
    // in row 2, and the scroll that follows at once carries it to row 1.
    screen_put_char('!');
    EXPECT_EQ(at(80, 1), '!');
    EXPECT_EQ(screen_where_x(), 1);
    EXPECT_EQ(screen_where_y(), 2);
}

TEST_F(ScreenTest, DirectWritingShowsControlBytesAsGlyphs) {
    screen_put_text(std::string("\r\n\a\x1b[1m", 7));
    EXPECT_EQ(at(1, 1), '\r');
    EXPECT_EQ(at(4, 1), '\x1b');
    EXPECT_EQ(screen_bell_count(), 0u);
    // Seven bytes took seven cells, CR, LF and BEL included, so the cursor stands in column 8.
    EXPECT_EQ(screen_where_x(), 8);
}

TEST_F(ScreenTest, DirectAndBiosOutputGiveTheSameCells) {
    const std::string text = "Hello\r\nworld\bD\a";
    screen_write(text);
    std::string direct[3];
    for (int r = 1; r <= 3; ++r) direct[r - 1] = screen_row_text(r);
    EXPECT_EQ(screen_bios_output_count(), 0u);

    screen_reset();
    // The first pass used direct writing, with which a reset screen starts; this switches the
    // second pass to BIOS output.
    screen_set_direct_video(false);
    screen_write(text);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(screen_row_text(r), direct[r - 1]);
    EXPECT_EQ(screen_row_text(2), "worlD");
    // The BIOS path counts bytes, not glyphs: the 15 bytes include CR, LF, BS and BEL.
    EXPECT_EQ(screen_bios_output_count(), text.size());
    EXPECT_EQ(screen_bell_count(), 1u);
}

TEST_F(ScreenTest, ChangeCounterMovesOnChanges) {
    const auto before = screen_change_count();
    screen_write("a");
    const auto after_write = screen_change_count();
    EXPECT_NE(after_write, before);
    screen_set_cursor(5, 5);
    // Moving the cursor alone counts as a change, although no cell differs. Reading a cell, below,
    // does not.
    EXPECT_NE(screen_change_count(), after_write);
    const auto settled = screen_change_count();
    (void)screen_cell(1, 1);
    EXPECT_EQ(screen_change_count(), settled);
}

// The whole screen as a comparable value: cells, cursor, attribute, bells
// and the scroll log the mirror takes.
struct ScreenDump {
    std::vector<ScreenCell> cells;
    int column, row;
    std::uint8_t attribute;
    std::uint32_t bells;
    // Kept beside the list because -1 (cannot tell) and 0 (no scroll) both leave the list empty
    // and would otherwise compare equal.
    int scroll_count;
    std::vector<std::tuple<int, int, int>> scrolls;
    // The defaulted comparison covers each field, so a field added here joins the tests without
    // further work.
    bool operator==(const ScreenDump&) const = default;
};

ScreenDump dump_screen() {
    ScreenDump d{{}, screen_cursor_column(), screen_cursor_row(), screen_attribute(), screen_bell_count(), 0, {}};
    for (int r = 1; r <= screen_rows(); ++r)
        for (int c = 1; c <= SCREEN_COLUMNS; ++c) d.cells.push_back(screen_cell(c, r));
    ScreenScroll scrolls[SCREEN_SCROLL_LOG];
    // This empties the log, so a second dump of an untouched screen can differ from the first. A
    // count of -1 skips the loop below.
    d.scroll_count = screen_take_scrolls(scrolls, SCREEN_SCROLL_LOG);
    for (int i = 0; i < d.scroll_count; ++i) d.scrolls.emplace_back(scrolls[i].top, scrolls[i].bottom, scrolls[i].lines);
    return d;
}

// A screen in a known state: rows of letters, a window, a cursor, an attribute.
struct TextStart {
    const char* name;
    ScreenWindow window;
    int column, row;  // absolute; may be outside the window
};

// The starts put the wrap in different places: after two glyphs from column 79, after each glyph
// in the window of one column, at once in a last cell. The two cursors outside their window also
// test the move to its nearest cell.
const TextStart text_starts[] = {
    {"whole screen, home", {1, 1, 80, 25}, 1, 1},
    {"caller's window above the status rows, bottom row", {1, 1, 80, 23}, 1, 23},
    {"caller's window, one before the right edge", {1, 1, 80, 23}, 79, 23},
    {"narrow window", {11, 5, 40, 9}, 30, 9},
    {"window of one column", {20, 3, 20, 6}, 20, 6},
    {"right half, last cell", {41, 2, 80, 4}, 80, 4},
    {"cursor parked below the screen", {1, 1, 80, 23}, 1, 26},
    {"cursor left of a narrow window", {11, 5, 40, 9}, 3, 7},
};

void set_up_text_start(const TextStart& start, bool bios) {
    screen_reset();
    for (int r = 1; r <= screen_rows(); ++r)
        for (int c = 1; c <= SCREEN_COLUMNS; ++c)
            screen_set_cell(c, r, ScreenCell{static_cast<std::uint8_t>('A' + r - 1), 0x07});
    screen_set_direct_video(!bios);
    screen_set_window(start.window.left, start.window.top, start.window.right, start.window.bottom);
    // Must come after the window is set, because setting a window homes the cursor.
    screen_set_cursor(start.column, start.row);
    // Differs from the 0x07 of the letters, so a cell that was written or blanked stands out even
    // where its character is the same.
    screen_set_attribute(0x1E);
    ScreenScroll none[SCREEN_SCROLL_LOG];
    // Discards what the setup itself may have logged, so that a dump tells only of the text
    // written afterwards.
    screen_take_scrolls(none, SCREEN_SCROLL_LOG);
}

// The text device byte by byte: each of the four control bytes written
// alone, every other byte stored as one glyph.
void write_glyph_by_glyph(std::string_view text) {
    // The reference for the run tests: screen_write never gets more than one byte here, so nothing
    // can depend on how it handles a longer run.
    for (char ch : text) {
        if (ch == '\r' || ch == '\n' || ch == '\b' || ch == '\a')
            screen_write(std::string_view(&ch, 1));
        else
            screen_put_char(static_cast<std::uint8_t>(ch));
    }
}

std::vector<std::string> run_texts() {
    // The lengths 79, 80 and 81 lie around the full screen width. The text with a NUL inside is
    // given its length, 45, because it would otherwise end at the NUL.
    std::vector<std::string> texts = {
        "",
        "x",
        "short",
        "exactly sixteen!",
        std::string(79, 'a'),
        std::string(80, 'b'),
        std::string(81, 'c'),
        std::string(200, 'd') + "\r\n" + std::string(33, 'e'),
        "line one\r\nline two\r\nline three\r\n",
        "tab\there\tand\tthere, box \xC9\xCD\xBB and \x01\x02\x1f smileys in a long run of text",
        "back\b\b\bspace\b at the start\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b",
        "bell\a\a in a run\a",
        "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
        "\r\r\rcr only",
        std::string("nul \0 in the middle of sixteen bytes and more", 45),
        std::string(40, '\xDB') + "\r" + std::string(100, '\xB0') + "\b\b\n",
    };
    // The fixed seed makes each call return the same texts in the same order, so the text number
    // in a failure trace can be found again.
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> kind(0, 19), byte(0, 255), length(1, 300);
    const char controls[] = {'\r', '\n', '\b', '\a', '\t', '\x1b'};
    for (int n = 0; n < 40; ++n) {
        std::string text;
        for (int i = length(rng); i > 0; --i) {
            const int k = kind(rng);
            // Of the 20 kinds, 0 gives a control from the list, 1 to 3 an arbitrary byte and the
            // other 16 a small letter, which leaves long runs with few breaks. An ESC can come
            // from either of the first two.
            text += k == 0 ? controls[byte(rng) % 6] : k < 4 ? static_cast<char>(byte(rng)) : static_cast<char>('a' + byte(rng) % 26);
        }
        texts.push_back(text);
    }
    return texts;
}

TEST_F(ScreenTest, TextRunsLandAsGlyphAfterGlyph) {
    for (const TextStart& start : text_starts) {
        for (bool bios : {false, true}) {
            int n = 0;
            for (const std::string& text : run_texts()) {
                SCOPED_TRACE(std::string(start.name) + (bios ? ", BIOS" : ", direct") + ", text " + std::to_string(n++));
                set_up_text_start(start, bios);
                if (text.find('\x1b') == std::string::npos) {
                    screen_write(text);
                } else {
                    // For "a", ESC, "b" this writes "a", stores the ESC as a glyph, then writes
                    // "b" and leaves by the break. A text that ends in ESC leaves rest empty and
                    // ends the loop instead.
                    std::string_view rest(text);
                    while (!rest.empty()) {  // an ESC is a glyph to the text device
                        screen_write(rest.substr(0, rest.find('\x1b')));
                        if (rest.find('\x1b') == std::string_view::npos) break;
                        rest.remove_prefix(rest.find('\x1b'));
                        screen_put_char(0x1b);
                        rest.remove_prefix(1);
                    }
                }
                // Has to be taken before the next setup, which resets the same global screen.
                const ScreenDump whole = dump_screen();
                set_up_text_start(start, bios);
                write_glyph_by_glyph(text);
                EXPECT_EQ(whole, dump_screen());
            }
        }
    }
}

TEST_F(ScreenTest, WritingToAnEscapeStopsThere) {
    struct Case {
        std::string text;
        std::size_t taken;
    };
    // The count is the number of bytes before the first ESC, or the whole length without one. The
    // long case has 70 + 2 + 30 = 102, and a BEL counts like a glyph.
    const Case cases[] = {
        {"", 0},
        {"plain", 5},
        {"\x1b[1m", 0},
        {"ab\x1b[1m", 2},
        {std::string(70, 'x') + "\r\n" + std::string(30, 'y') + "\x1b" + "z", 102},
        {"bell\a\x1b", 5},
    };
    for (const TextStart& start : text_starts) {
        for (bool bios : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(start.name) + (bios ? ", BIOS" : ", direct") + ": " + c.text);
                set_up_text_start(start, bios);
                // Read after the setup, whose own work on the screen must not enter the
                // differences below.
                const std::uint32_t bios_before = screen_bios_output_count();
                const std::uint32_t changes_before = screen_change_count();
                EXPECT_EQ(screen_write_to_escape(c.text), c.taken);
                EXPECT_EQ(screen_bios_output_count() - bios_before, bios ? c.taken : 0u);
                // Taking no bytes must not even pull a parked cursor into the window, since that
                // would move the change counter.
                if (c.taken == 0) {
                    EXPECT_EQ(screen_change_count(), changes_before) << "nothing written";
                }
                const ScreenDump stopped = dump_screen();
                set_up_text_start(start, bios);
                screen_write(std::string_view(c.text).substr(0, c.taken));
                EXPECT_EQ(stopped, dump_screen());
            }
        }
    }
}

}  // namespace

namespace {

// What a screen whose cells nobody reads must still keep exact.
struct UnseenState {
    int column, row;
    std::uint8_t attribute;
    // The changes and BIOS output are held as differences from the start of the writing; bells is
    // the plain count, which a reset starts afresh.
    std::uint32_t bells, changes, bios_output;
    bool operator==(const UnseenState&) const = default;
};

UnseenState unseen_state(std::uint32_t changes_before, std::uint32_t bios_before) {
    return {screen_cursor_column(), screen_cursor_row(), screen_attribute(), screen_bell_count(),
            screen_change_count() - changes_before, screen_bios_output_count() - bios_before};
}

// Writes text as the interpreter does: to each ESC, which it passes over, then scrolls.
UnseenState write_and_scroll(const std::string& text) {
    const std::uint32_t changes = screen_change_count(), bios = screen_bios_output_count();
    std::string_view rest(text);
    while (!rest.empty()) {
        // The loop always advances: zero bytes are taken only when rest begins with an ESC, and
        // the next line drops that. Just the ESC byte is dropped, so the "[1m" after it is written
        // as text.
        rest.remove_prefix(screen_write_to_escape(rest));
        if (!rest.empty() && rest[0] == '\x1b') rest.remove_prefix(1);
    }
    // Scrolls and a deleted line follow the text because they too must move the counters alike
    // whether or not the cells are kept.
    screen_scroll_up(2, 0x4F);
    screen_scroll_down(1, 0x1F);
    screen_delete_line();
    return unseen_state(changes, bios);
}

}  // namespace

TEST_F(ScreenTest, CellsNotKeptLeaveTheCursorAndCountsAsKept) {
    std::vector<std::string> texts = run_texts();
    texts.push_back("\x1b[0;1;33m  1 \x1b[0;36mFILE.ZIP    \x1b[0;1;32m 12345 \x1b[0;35m01-02-27\r\n");
    for (const TextStart& start : text_starts) {
        for (bool bios : {false, true}) {
            int n = 0;
            for (const std::string& text : texts) {
                SCOPED_TRACE(std::string(start.name) + (bios ? ", BIOS" : ", direct") + ", text " + std::to_string(n++));
                set_up_text_start(start, bios);
                const UnseenState kept = write_and_scroll(text);
                set_up_text_start(start, bios);
                // Comes after the setup and before write_and_scroll reads its starting counts, so
                // a change caused by the switch itself is not compared.
                screen_keep_cells(false);
                EXPECT_EQ(write_and_scroll(text), kept);
            }
        }
    }
}

TEST_F(ScreenTest, CellsKeptAgainStartBlankAndLoseTheScrollLog) {
    fill_rows();
    screen_keep_cells(false);
    screen_write("text nobody sees\r\n");
    screen_scroll_up(3, 0x07);
    const std::uint32_t changes = screen_change_count();
    screen_keep_cells(true);
    // Turning the cells on again must count as a change, so that a reader watching the counter
    // looks at the blank screen.
    EXPECT_GT(screen_change_count(), changes);
    for (int r = 1; r <= screen_rows(); ++r) EXPECT_EQ(screen_row_text(r), "") << r;
    ScreenScroll scrolls[SCREEN_SCROLL_LOG];
    // The scrolls made while no cells were kept cannot be applied to the blank rows, so the log
    // answers "cannot tell".
    EXPECT_EQ(screen_take_scrolls(scrolls, SCREEN_SCROLL_LOG), -1);
    screen_write("seen");
    // The cursor went on moving unseen: CR and LF took it to row 2, and the scroll left it there.
    EXPECT_EQ(screen_row_text(2).substr(0, 4), "seen");
}
