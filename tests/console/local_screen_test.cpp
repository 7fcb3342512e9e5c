// Tests of the local screen layer: the ANSI interpreter on the in-memory
// screen (every command letter, split and bad sequences, colour and
// monochrome rules), the window that keeps the status rows free, and the
// start-up's row count and BIOS switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/local_screen.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"

namespace {

// Each test starts from a known state: PCB and OVCRT unset, the screen reset, a new session, and
// an interpreter with no half-read sequence. Tests that need other start-up conditions set them
// and call init_local_screen again.
class LocalScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The variables must go before init_local_screen, which reads them for the row count and
        // the choice of BIOS output. A value inherited from the shell would change the expected
        // results.
        unsetenv("PCB");
        unsetenv("OVCRT");
        screen_reset();
        // The session is replaced before init_local_screen and not after it, because that call
        // stores text_rows and direct_video in it.
        session = DoorSession{};
        init_local_screen();
        reset_ansi_interpreter();
        session.input.cursor_moved = false;
    }
    // The environment belongs to the process, so a PCB or OVCRT left set would reach tests outside
    // this fixture that run later.
    void TearDown() override {
        unsetenv("PCB");
        unsetenv("OVCRT");
    }
};

// Positions are 1-based with the column first, while the sequences give the row first. The moved
// field is the expected cursor_moved flag, not whether the position changed: an H outside the
// window stays at 4,4 and still expects true.
struct CursorCase {
    const char* name;
    int start_column, start_row;
    const char* text;
    int column, row;
    bool moved;
};

// Numbers are kept modulo 256, so 258;261 means row 2, column 5. Stray bytes do not end a number:
// "1 2?H" reads as 12. At the edges the letters differ: A and D stop at row or column 1, while B,
// C and H leave the cursor where it was if the target lies outside the window.
const CursorCase cursor_cases[] = {
    {"H row and column", 1, 1, "\033[5;10H", 10, 5, true},
    {"f like H", 1, 1, "\033[7;3f", 3, 7, true},
    {"H without parameters homes", 20, 9, "\033[H", 1, 1, true},
    {"H with the row left out", 1, 9, "\033[;5H", 5, 1, true},
    {"H outside the window stays", 4, 4, "\033[30;5H", 4, 4, true},
    {"H at row 0 goes to 1", 4, 4, "\033[0;0H", 1, 1, true},
    {"A up", 5, 10, "\033[3A", 5, 7, true},
    {"A past the top goes to row 1", 5, 2, "\033[3A", 5, 1, true},
    {"A without a number moves one", 5, 10, "\033[A", 5, 9, true},
    {"B down", 5, 10, "\033[2B", 5, 12, true},
    {"B past the window stays", 5, 10, "\033[20B", 5, 10, true},
    {"C right", 5, 10, "\033[4C", 9, 10, true},
    {"C past the right edge stays", 78, 10, "\033[4C", 78, 10, true},
    {"D left", 9, 10, "\033[2D", 7, 10, true},
    {"D past the left edge goes to column 1", 3, 10, "\033[5D", 1, 10, true},
    {"s then u", 1, 1, "\033[12;40H\033[s\033[H\033[u", 40, 12, true},
    {"u without s goes home", 30, 8, "\033[u", 1, 1, true},
    {"numbers above 255 wrap", 1, 1, "\033[258;261H", 5, 2, true},
    {"257 up is one up", 5, 6, "\033[257A", 5, 5, true},
    {"stray characters inside are ignored", 1, 1, "\033[1 2?H", 1, 12, true},
    {"an eleventh parameter is dropped", 1, 1, "\033[3;4;1;1;1;1;1;1;1;1;9;9H", 4, 3, true},
    {"unknown letter does nothing", 6, 6, "\033[5Z", 6, 6, false},
    {"m does not move", 6, 6, "\033[1m", 6, 6, false},
    {"text advances the cursor", 1, 3, "abc", 4, 3, false},
    {"text after a sequence lands at its place", 1, 1, "\033[4;2Hxy", 4, 4, true},
};

TEST_F(LocalScreen, CursorCommands) {
    for (const auto& c : cursor_cases) {
        SCOPED_TRACE(c.name);
        // What was saved by one case must be gone before the next: "s then u" stores 40,12, and
        // the row after it expects a u without an s to go home.
        set_text_window(23);
        reset_ansi_interpreter();
        go_to(c.start_column, c.start_row);
        // Cleared after go_to and just before the write, so that a true flag can come from the
        // text under test and not from the placing or the case before.
        session.input.cursor_moved = false;
        local_screen_write(c.text);
        EXPECT_EQ(where_x(), c.column);
        EXPECT_EQ(where_y(), c.row);
        EXPECT_EQ(session.input.cursor_moved, c.moved);
    }
}

// The start attribute is on the screen before the layer starts, so it stands for the colours found
// at start-up. In an attribute byte the low three bits are the foreground, 0x08 is bright, the
// next three bits are the background and 0x80 is blink.
struct AttributeCase {
    const char* name;
    ScreenAdapter adapter;
    std::uint8_t start;
    const char* text;
    std::uint8_t attribute;
};

// ANSI and the PC order red and blue the other way round, so 31 gives 4 and 34 gives 1. Worked
// cases: 36;45 is foreground 3 on background 5, 0x53; 31 over 0x9E replaces the low three bits and
// keeps bright, background and blink, 0x9C; 286 wraps to 30, black. On ADAPTER_VGA_MONO, 33 with
// 44 and bold loses its foreground and leaves 0x18, where a colour adapter shows 0x1E.
const AttributeCase attribute_cases[] = {
    {"bright yellow on black", ADAPTER_VGA_COLOUR, 0x07, "\033[0;1;33m", 0x0E},
    {"then blue background", ADAPTER_VGA_COLOUR, 0x07, "\033[0;1;33m\033[44m", 0x1E},
    {"red maps to PC 4", ADAPTER_VGA_COLOUR, 0x07, "\033[31m", 0x04},
    {"blue maps to PC 1", ADAPTER_VGA_COLOUR, 0x07, "\033[34m", 0x01},
    {"cyan on magenta", ADAPTER_VGA_COLOUR, 0x07, "\033[36;45m", 0x53},
    {"blink", ADAPTER_VGA_COLOUR, 0x07, "\033[5m", 0x87},
    {"0 clears bold and blink", ADAPTER_VGA_COLOUR, 0x07, "\033[1;5;32m\033[0m", 0x07},
    {"empty m re-applies the colours, bold kept", ADAPTER_VGA_COLOUR, 0x07, "\033[1;32m\033[m", 0x0A},
    {"unknown values ignored", ADAPTER_VGA_COLOUR, 0x07, "\033[7;22;39;48;90m", 0x07},
    {"eleventh parameter dropped", ADAPTER_VGA_COLOUR, 0x07, "\033[0;0;0;0;0;0;0;0;0;0;31m", 0x07},
    {"wrapped 286 is 30", ADAPTER_VGA_COLOUR, 0x07, "\033[286m", 0x00},
    {"start-up colours are the screen's", ADAPTER_VGA_COLOUR, 0x1E, "\033[m", 0x1E},
    {"a new foreground keeps the start-up background", ADAPTER_VGA_COLOUR, 0x9E, "\033[31m", 0x9C},
    {"monochrome clears foreground on a background", ADAPTER_VGA_MONO, 0x07, "\033[0;1;33;44m", 0x18},
    {"monochrome keeps foreground on black", ADAPTER_VGA_MONO, 0x07, "\033[0;33m", 0x06},
    {"monochrome reverse", ADAPTER_MDA, 0x07, "\033[30;47m", 0x70},
};

TEST_F(LocalScreen, AttributeRules) {
    for (const auto& c : attribute_cases) {
        SCOPED_TRACE(c.name);
        screen_reset();
        // Adapter and attribute are set between the reset and init_local_screen, which takes its
        // start-up colours from the screen. Set later, the 0x1E case would no longer test those
        // colours.
        screen_set_adapter(c.adapter);
        screen_set_attribute(c.start);
        session = DoorSession{};
        init_local_screen();
        local_screen_write(c.text);
        EXPECT_EQ(local_attribute(), c.attribute);
    }
}

// A sequence colours the glyphs after it and leaves earlier cells alone. R gets red plus bright, 4
// + 8 = 0x0C; the 0 in the second sequence drops bright, so G is plain green, 0x02.
TEST_F(LocalScreen, TextTakesTheAttributeOfTheSequenceBeforeIt) {
    local_screen_write("\033[0;1;31mR\033[0;32mG");
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{'R', 0x0C}));
    EXPECT_EQ(screen_cell(2, 1), (ScreenCell{'G', 0x02}));
}

// The screen as a comparable value.
struct Snapshot {
    // Cells of the whole screen, row by row, not just of the window, so a glyph or a clear that
    // strays outside the window makes two snapshots differ.
    std::vector<ScreenCell> cells;
    int column, row;
    std::uint8_t attribute;
    // The default compares member by member, and for the vector its length too, so screens of
    // different row counts are unequal.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    Snapshot s{{}, screen_cursor_column(), screen_cursor_row(), screen_attribute()};
    for (int r = 1; r <= screen_rows(); ++r)
        for (int c = 1; c <= SCREEN_COLUMNS; ++c) s.cells.push_back(screen_cell(c, r));
    return s;
}

// Each text ends in plain glyphs, outside a sequence, so no half-read sequence is carried into the
// next round of the test that uses them.
const char* const split_texts[] = {
    "ab\033[0;1;33mcd\033[5;10Hef\033[2A\033[Kgh",
    "\033[44m\033[2J\033[12;40Hx\033[s\033[1;1Hy\033[uz",
    "\033\033[3Cq\033[;7fw\033[999m\033[1 2?Hr",
    "line\r\n\033[31mred\033[0m\r\nplain\033[5Zend",
};

// The text in one write sets the reference; the same text in two writes, and then one byte at a
// time, must leave the same screen. A sequence acted on twice or lost at the cut would show in the
// cells, the cursor or the attribute.
TEST_F(LocalScreen, SequenceSplitBetweenWritesActsOnce) {
    for (const char* text : split_texts) {
        std::string_view all(text);
        screen_reset();
        init_local_screen();
        local_screen_write(all);
        const Snapshot whole = snapshot();
        // Cuts run from 1 to size - 1, so both parts hold at least one byte and each inner
        // position of each sequence is tried.
        for (std::size_t cut = 1; cut < all.size(); ++cut) {
            SCOPED_TRACE(std::string(all) + " cut at " + std::to_string(cut));
            screen_reset();
            init_local_screen();
            local_screen_write(all.substr(0, cut));
            local_screen_write(all.substr(cut));
            EXPECT_EQ(snapshot(), whole);
        }
        screen_reset();
        init_local_screen();
        for (char ch : all) local_screen_write(std::string_view(&ch, 1));
        EXPECT_EQ(snapshot(), whole) << "byte by byte: " << all;
    }
}

// Where a text is written: the screen's adapter, the window, and the cursor.
struct WriteStart {
    const char* name;
    ScreenAdapter adapter;
    int left, top, right, bottom;  // the window, screen coordinates
    int column, row;               // window-relative
};

// The starts sit near edges so that wrapping and scrolling happen early. Column 75 leaves six
// cells before the right edge. The window 21,4 to 60,10 is 40 columns by 7 rows, so 35,7 is its
// bottom row, again with six cells left, at screen position 55,10.
const WriteStart write_starts[] = {
    {"whole screen", ADAPTER_VGA_COLOUR, 1, 1, 80, 25, 1, 1},
    {"caller's window, bottom row", ADAPTER_VGA_COLOUR, 1, 1, 80, 23, 1, 23},
    {"caller's window, near the right edge", ADAPTER_VGA_COLOUR, 1, 1, 80, 23, 75, 23},
    {"window smaller than the screen", ADAPTER_VGA_COLOUR, 21, 4, 60, 10, 35, 7},
    {"monochrome, caller's window", ADAPTER_VGA_MONO, 1, 1, 80, 23, 1, 23},
    {"whole screen, on the status rows", ADAPTER_VGA_COLOUR, 1, 1, 80, 25, 10, 24},
    {"one-row window of ten columns", ADAPTER_VGA_COLOUR, 30, 12, 39, 12, 4, 1},
};

// Texts as the door writes them (listed rows, prompts, status lines) and
// ones that lean on the edges: sequences with other bytes in them, cut
// sequences at the end, control bytes, the right edge.
const char* const whole_texts[] = {
    "  \033[0;1;31mD  \033[0;1;37mFILENAME.ZIP  \033[0;1;33m01-02-93  12:34  \033[0;32mZmodem  \033[0;36m       0 2300\r\n",
    "\033[0;1;33mMore: \033[0;1;37m(Enter) or (Y)es, (N)o, (NS)non-stop? \033[0m\b\b\a",
    "\033[s\033[24;1H\033[0;30;47m  Status line one                                                              \033[u",
    "tab\tand\ttab\033[1;5;44mblink\033[0mplain\033[5mblink again\033[1mbright\033[0;34;41mblue on red",
    "\033[999;300Hfar\033[2J\033[3;4Hx\033[Ky\033[2Cz\033[3Dw\033[2Bv\033[1Au",
    "\033\033[3Cq\033[;7fw\033[1 2?Hr\033[;;;;;;;;;;;;;;31mmany\033[1;2;3;4;5;6;7;8;9;10;11;12;37mmore",
    "\033[0;1;32mwide text that runs past the right edge of the window and on to the next row and further still\033[0m",
    "\033[31mred\r\n\033[32mgreen\r\n\033[33myellow\r\n\033[34mblue\r\n\033[35mmagenta\r\n\033[36mcyan\r\n\033[37mwhite\r\n",
    "the byte after ESC is not read: \0335;10Hx\033Aq\033m3;9Hy\033;31mz",
    "half at the end \033[0;1",
    "ends on its ESC \033",
    // Longer texts: colour sequences with unusual parameters, sequences
    // across the 64th byte, long ones, cut ones.
    "\033[m\033[0m\033[39;49mdefaults\033[5mblink\033[22mbold off\033[1;0mreset\033[;mempty\033[300m\033[286;296mwrapped",
    "\033[0;1;33;44;5;31;42;1;5;0;36;41mmany colours\033[0;1;33;44;5;31;42;1;5;0;36;41;32;45;1;33;47mmore than ten",
    "0123456789012345678901234567890123456789012345678901234567890\033[0;1;31mred across the 64th byte",
    "01234567890123456789012345678901234567890123456789012345678901\033[0;32mgreen",
    "012345678901234567890123456789012345678901234567890123456789012\033[0;1;36mcyan from the 64th byte",
    "0123456789012345678901234567890123456789012345678901234567890123\033[0;35mmagenta",
    "0123456789012345678901234567890123456789012345678901234567\033[0;1;33;44;5;31;42;1;5m longer than the rest",
    "\033[0;1;33;44;5;31;42;1;5;0mseventeen bytes and more after the ESC\033[0;1;33;44;5;31;42;1;5;0;36m",
    "text then a control\r\033[0;34mblue\a\033[0;1;35m\b\bover\n\033[0;33mbrown\033[2;5Hmoved\033[0;31m\x01\x1f glyphs",
    "\033\033[0;1;31m\033 [31m\033[3\n1mbytes inside sequences\033[0;\x1b" "32mand an ESC inside",
    "long glyph runs with no sequence at all, past the sixty-fourth byte and on to the end of the row",
    "sixteen bytes \033",
    "fifteen bytes.\033[0",
    "  \033[0;1;31m(D)  \033[0;1mF000003.ZIP   \033[0;1;33m06-03-1992  18:38  \033[0;32mZmodem         \033[0;36m0       1650\r\n",
};

// Adds the effects that leave no trace in the cells: a bell rung twice or a missed cursor_moved
// would pass a comparison of snapshots alone.
struct WrittenState {
    Snapshot screen;
    std::uint32_t bells;
    bool cursor_moved;
    bool operator==(const WrittenState&) const = default;
};

// The order matters. The adapter is set before init_local_screen, the window after it because that
// call sets a window of its own, and go_to after the window because its position is relative to
// it. The flag is cleared last so that it tells of the writes alone.
void start_writing(const WriteStart& start) {
    screen_reset();
    screen_set_adapter(start.adapter);
    session = DoorSession{};
    init_local_screen();
    reset_ansi_interpreter();
    screen_set_window(start.left, start.top, start.right, start.bottom);
    go_to(start.column, start.row);
    session.input.cursor_moved = false;
}

// The bell count is the screen's total and not a difference, so two states can be compared only
// when both runs began with start_writing.
WrittenState written_state() { return {snapshot(), screen_bell_count(), session.input.cursor_moved}; }

// The byte-by-byte run is the reference for longer writes. This proves that the two agree, not
// that either is right; the cursor and attribute tables hold the absolute results.
TEST_F(LocalScreen, WholeTextsReadAsByteByByte) {
    for (const WriteStart& start : write_starts) {
        for (const char* text : whole_texts) {
            const std::string_view all(text);
            SCOPED_TRACE(std::string(start.name) + ": " + std::string(all));
            start_writing(start);
            for (char ch : all) local_screen_interpret(std::string_view(&ch, 1));
            // After a text that ends outside a sequence the mark is an ordinary glyph, and its
            // cell then shows the position and attribute the text left behind.
            local_screen_interpret("!");  // a cut sequence at the end takes this as its own
            const WrittenState byte_by_byte = written_state();
            start_writing(start);
            local_screen_interpret(all);
            local_screen_interpret("!");
            EXPECT_EQ(written_state(), byte_by_byte) << "in one write";
            // Each cut starts from a fresh screen and compares with the same reference, so one
            // failing position does not disturb the next.
            for (std::size_t cut = 1; cut < all.size(); ++cut) {
                start_writing(start);
                local_screen_interpret(all.substr(0, cut));
                local_screen_interpret(all.substr(cut));
                local_screen_interpret("!");
                EXPECT_EQ(written_state(), byte_by_byte) << "cut at " << cut;
            }
        }
    }
}

// Sequences that read like colours up to their letter, and colours after an
// attribute set without a sequence: written whole, each must act as when it
// comes byte by byte.
TEST_F(LocalScreen, ColourLikeSequencesReadAsByteByByte) {
    // The letter decides, not the parameters: "0;1;33H" moves to row 1, column 1 and must not turn
    // the text yellow, though it reads as bright yellow up to the H. The last text has sequences
    // with no glyph between them, so each has to build on the one before.
    const char* const texts[] = {
        "\033[0;1;33Hmoved\033[1;31Kcleared\033[0;36;44Cright\033[2;5fplaced",
        "\033[0;1;33;44;5;31;42;1;5;0;36Dleft\033[5;1;0;32sx\033[0;1;31uback",
        "\033[mdefault from the set attribute\033[;;mtwo empties\033[5;;mblink, two empties",
        "\033[0;1;33;44;5;31;42;1;5;0;36;41;;mten then an empty\033[1;2;3;4;5;6;7;8;9;;33mempty tenth",
        "\033[0;1;33m\033[0;36m\033[0;1;32m\033[0;35mfour in a row\033[1m\033[5m\033[44m\033[0m",
    };
    // The first three are the attributes that normal_video, reverse_video and blink_reverse_video
    // set; 0x1E adds a coloured background.
    const std::uint8_t set_attributes[] = {0x0F, 0x70, 0xF0, 0x1E};
    for (const WriteStart& start : write_starts) {
        for (const std::uint8_t set : set_attributes) {
            for (const char* text : texts) {
                const std::string_view all(text);
                SCOPED_TRACE(std::string(start.name) + ", attribute " + std::to_string(set) + ": " + std::string(all));
                start_writing(start);
                // Set after start_writing, unlike in AttributeRules, so the screen's attribute now
                // differs from the one init_local_screen found and no sequence has announced the
                // change. Both runs must set it at the same point.
                screen_set_attribute(set);
                for (char ch : all) local_screen_interpret(std::string_view(&ch, 1));
                const WrittenState byte_by_byte = written_state();
                start_writing(start);
                screen_set_attribute(set);
                local_screen_interpret(all);
                EXPECT_EQ(written_state(), byte_by_byte);
            }
        }
    }
}

// Runs of writes that come again with small changes: listed
// rows that differ in their glyphs only, then in a digit of a sequence, in
// the attribute or colours they start from, and in the screen's adapter.
struct RepeatedWrites {
    const char* name;
    // Written in order on one screen with no reset between them, so each write starts from the
    // cursor and colours the last one left.
    std::vector<const char*> writes;
};

// In the first run a lone "\r" makes the last row overwrite the one before it, and that row has a
// K where the others have an m, so it clears instead of colouring. In the second the same text
// meets different colours: its 31 gives 0x0C after "\033[1m" but 0x04 after "\033[0m". In the
// third, 61 glyphs put the nine bytes of the first sequence at 62 to 70.
const RepeatedWrites repeated_writes[] = {
    {"listed rows",
     {"  \033[0;1;31m(D)  \033[0;1mF000003.ZIP   \033[0;1;33m06-03-1992  18:38  \033[0;32mZmodem         \033[0;36m0       1650",
      "\r\n",
      "  \033[0;1;31m(U)  \033[0;1mG123456.ARJ   \033[0;1;33m12-31-1999  23:59  \033[0;32mYmodem/G       \033[0;36m1       9999",
      "\r\n",
      "  \033[0;1;32m(U)  \033[0;1mG123456.ARJ   \033[0;1;33m12-31-1999  23:59  \033[0;32mYmodem/G       \033[0;37m1       9999",
      "\r\n",
      "  \033[0;1;32m(U)  \033[0;1mG123456.ARJ   \033[0;1;33m12-31-1999  23:59  \033[0;32mYmodem/G       \033[0;37m1       9999",
      "\r",
      "  \033[0;1;32m(U)  \033[0;1KG123456.ARJ   \033[0;1;33m12-31-1999  23:59  \033[0;32mYmodem/G       \033[0;37m1       9999"}},
    {"sequences without a 0 build on what came before",
     {"\033[1m", "abcdefghijklmnop\033[31mqrstuvwxyz0123456789\033[44mABCDEFGHIJ", "\033[0m", "\r\n",
      "abcdefghijklmnop\033[31mqrstuvwxyz0123456789\033[44mABCDEFGHIJ", "\033[5;32m", "\r\n",
      "abcdefghijklmnop\033[31mqrstuvwxyz0123456789\033[44mABCDEFGHIJ"}},
    {"rows across the 64th byte",
     {"0123456789012345678901234567890123456789012345678901234567890\033[0;1;31mred\033[0;1;32mgreen and more text",
      "0123456789012345678901234567890123456789012345678901234567890\033[0;1;31mred\033[0;1;32mgreen and more text",
      "\033[1;44m",
      "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij!\033[0;1;31mRED\033[0;1;32mGREEN AND MORE TEXT",
      "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij!\033[0;1;31mRED\033[0;1;33mGREEN AND MORE TEXT"}},
};

TEST_F(LocalScreen, RepeatedWritesReadAsByteByByte) {
    for (const WriteStart& start : write_starts) {
        for (const RepeatedWrites& run : repeated_writes) {
            SCOPED_TRACE(std::string(start.name) + ": " + run.name);
            std::vector<WrittenState> byte_by_byte;
            start_writing(start);
            for (const char* write : run.writes) {
                for (const char* p = write; *p; ++p) local_screen_interpret(std::string_view(p, 1));
                // A state is kept after each write and not just at the end, so a failure names the
                // first write that differs, even if a later one would cover it up.
                byte_by_byte.push_back(written_state());
            }
            // start_writing puts screen and session back for each pass, so the second must give
            // the same states although the interpreter has already read these rows.
            for (int pass = 0; pass < 2; ++pass) {  // the second pass meets every row again
                start_writing(start);
                for (std::size_t i = 0; i < run.writes.size(); ++i) {
                    local_screen_interpret(run.writes[i]);
                    EXPECT_EQ(written_state(), byte_by_byte[i]) << "pass " << pass << ", after write " << i;
                }
            }
        }
    }
}

// Seeded random writes: glyphs, control bytes and sequences from a few
// kinds (so that rows and sequences come again), some cut, some long;
// half are the row before with new glyphs and new digits in its
// sequences.
std::vector<std::string> random_writes() {
    // The order counts: the first six entries are the colour sequences, which pick % 6 selects,
    // and the range of pick covers the twelve. A '?' is filled with a digit later. A new entry
    // means changing these numbers too.
    const char* const sequences[] = {"\033[0;1;3?m", "\033[0;3?m", "\033[1;4?m", "\033[m", "\033[?m", "\033[0m",
                                     "\033[?A", "\033[K", "\033[s", "\033[u", "\033[3;7H", "\033[1;2;3;4;5;6;7;8;9;10;11;31m"};
    // The fixed seed makes a failure repeatable. The generator's numbers are set by the C++
    // standard but the distributions' results are not, so another standard library may produce
    // other texts.
    std::mt19937 rng(2023);
    // kind below 3 of 30 makes about one piece in ten a sequence. length counts pieces and not
    // bytes, so a row of 150 pieces can be longer than 150 bytes.
    std::uniform_int_distribution<int> kind(0, 29), pick(0, 11), glyph(32, 255), length(1, 150);
    std::vector<std::string> writes;
    std::string row;
    for (int n = 0; n < 120; ++n) {
        // Of each four writes the first two build new rows and the next two reuse the second:
        // writes 2 and 3 share the pattern of write 1.
        if (n % 4 < 2 || row.empty()) {  // a new row; else the last one again, with new glyphs
            row.clear();
            // New rows fall on n % 8 of 0, 1, 4 and 5, so the first two are glyphs and colours
            // only and the other two also get moves, control bytes and lone ESCs.
            const bool colours_only = n % 8 < 4;  // glyphs and colour sequences, as a listed row
            for (int i = length(rng); i > 0; --i) {
                const int k = kind(rng);
                if (k < 3) row += sequences[colours_only ? pick(rng) % 6 : pick(rng)];
                else if (colours_only) row += '#';
                else if (k == 3) row += "\r\n"[pick(rng) % 2];
                else if (k == 4) row += static_cast<char>(pick(rng) % 2 ? '\b' : '\a');
                else if (k == 5) row += '\033';
                else row += '#';  // a glyph, chosen below
            }
        }
        // Works on a copy, so that row keeps its '#' and '?' marks and the next write can fill
        // them differently.
        std::string write = row;
        for (char& ch : write) {  // new glyphs, and new digits in the sequences
            // The two tests run in this order on the same byte, so a glyph drawn as '?' also
            // becomes a digit.
            if (ch == '#') ch = static_cast<char>(glyph(rng));
            // Digits stay within 0 to 7, which gives the colour numbers 30 to 37 and 40 to 47.
            if (ch == '?') ch = static_cast<char>('0' + pick(rng) % 8);
        }
        writes.push_back(write);
    }
    return writes;
}

// The 120 writes follow each other without a reset, so a sequence cut at the end of one write goes
// on into the next, and colours and saved positions carry over as well.
TEST_F(LocalScreen, RandomWritesReadAsByteByByte) {
    const std::vector<std::string> writes = random_writes();
    for (const WriteStart& start : write_starts) {
        SCOPED_TRACE(start.name);
        std::vector<WrittenState> byte_by_byte;
        start_writing(start);
        for (const std::string& write : writes) {
            for (char ch : write) local_screen_interpret(std::string_view(&ch, 1));
            byte_by_byte.push_back(written_state());
        }
        start_writing(start);
        for (std::size_t i = 0; i < writes.size(); ++i) {
            local_screen_interpret(writes[i]);
            // Stops at the first difference, since later writes build on the same screen and would
            // mostly repeat the failure.
            ASSERT_EQ(written_state(), byte_by_byte[i]) << "after write " << i;
        }
    }
}

TEST_F(LocalScreen, AdapterAndStartColoursOfARepeatedRow) {
    // The 33 comes without a 0 after 1;44, so it meets bright and a background already in force,
    // the case in which colour and monochrome adapters give different attributes.
    const std::string_view row =
        "  \033[0;1;31m(D)  \033[1;44mF000003.ZIP   \033[33m06-03-1992  18:38  \033[0;32mZmodem         \033[0;36m0       1650";
    // The colour adapter comes back after the monochrome one, and 0x07 comes back after 0x9E
    // below, so a result kept from one adapter or start colour and used for another would show.
    for (ScreenAdapter adapter : {ADAPTER_VGA_COLOUR, ADAPTER_VGA_MONO, ADAPTER_VGA_COLOUR, ADAPTER_MDA}) {
        for (std::uint8_t attr : {std::uint8_t{0x07}, std::uint8_t{0x9E}, std::uint8_t{0x07}}) {
            SCOPED_TRACE(std::to_string(adapter) + " from " + std::to_string(attr));
            const WriteStart start{"caller's window", adapter, 1, 1, 80, 23, 1, 23};
            start_writing(start);
            screen_set_attribute(attr);
            for (char ch : row) local_screen_interpret(std::string_view(&ch, 1));
            const WrittenState byte_by_byte = written_state();
            start_writing(start);
            screen_set_attribute(attr);
            local_screen_interpret(row);
            EXPECT_EQ(written_state(), byte_by_byte);
        }
    }
}

// The unfinished "\033[3" neither moves nor prints. The A in the next write completes it, 10 - 3 =
// 7, and the empty row shows that the letter was taken as a command and not drawn.
TEST_F(LocalScreen, HalfSequenceWaitsForItsLetter) {
    go_to(1, 10);
    local_screen_write("\033[3");
    EXPECT_EQ(where_y(), 10);
    local_screen_write("A");
    EXPECT_EQ(where_y(), 7);
    EXPECT_EQ(screen_row_text(7), "");
}

// Fills rows 24 and 25 with marks after the base set-up, which resets the screen, then narrows the
// window to text_rows, 23 on this screen. Output that leaves the window overwrites or scrolls the
// marks.
class StatusRows : public LocalScreen {
protected:
    void SetUp() override {
        LocalScreen::SetUp();
        for (int row = 24; row <= 25; ++row)
            for (int c = 1; c <= SCREEN_COLUMNS; ++c) screen_set_cell(c, row, ScreenCell{'#', 0x70});
        set_text_window(session.screen.text_rows);
    }
    // Compares the characters of the two rows; their attribute 0x70 is not part of the check.
    void expect_status_rows_kept() {
        EXPECT_EQ(screen_row_text(24), std::string(80, '#'));
        EXPECT_EQ(screen_row_text(25), std::string(80, '#'));
    }
};

// The text leaves the cursor on row 2, so finding it at 1,1 shows that the clear also homes it.
TEST_F(StatusRows, ClearScreenClearsOnlyTheWindow) {
    local_screen_write("hello\r\n\033[2J");
    EXPECT_EQ(screen_row_text(1), "");
    EXPECT_EQ(where_x(), 1);
    EXPECT_EQ(where_y(), 1);
    expect_status_rows_kept();
}

// Eight glyphs leave the cursor in column 9 and five to the left is column 4. The clear takes the
// cursor's own cell too, so "abc" remains, and the cursor stays.
TEST_F(StatusRows, ClearToEndOfLine) {
    local_screen_write("abcdefgh\033[5D\033[K");
    EXPECT_EQ(screen_row_text(1), "abc");
    EXPECT_EQ(where_x(), 4);
}

// Tries the ways out of the window: 60 lines scroll 23 rows many times over, the moves aim at rows
// 24, 25 and 99, and 300 glyphs wrap over more than three rows of 80.
TEST_F(StatusRows, ScrollingAndMovesStayAboveTheStatusRows) {
    for (int i = 0; i < 60; ++i) local_screen_write("a line of caller output\r\n");
    local_screen_write("\033[25;1Hx\033[24;80Hy\033[30Bz\033[99;99f");
    local_screen_write(std::string(300, 'w'));
    EXPECT_LE(screen_cursor_row(), 23);
    expect_status_rows_kept();
}

// The same go_to reaches row 25 with the full window and is refused once the window ends at row
// 23.
TEST_F(StatusRows, FullWindowReachesTheStatusRows) {
    full_window();
    go_to(1, 25);
    EXPECT_EQ(where_y(), 25);
    set_text_window(23);
    go_to(1, 25);
    EXPECT_NE(where_y(), 25);
}

// For pcb and ovcrt a null pointer means the variable is unset, while "" sets it to an empty
// value. direct is false when output must go through the BIOS.
struct StartCase {
    const char* name;
    int rows;
    ScreenAdapter adapter;
    const char* pcb;
    const char* ovcrt;
    int text_rows;
    bool direct;
};

// text_rows is the screen's rows less two for the status lines, 43 - 2 = 41. With /BIO the rows
// are not asked for, so even a 43-row screen gets 23. The switch is matched in upper case, and an
// empty OVCRT counts as not set.
const StartCase start_cases[] = {
    {"25 rows", 25, ADAPTER_VGA_COLOUR, nullptr, nullptr, 23, true},
    {"43 rows", 43, ADAPTER_VGA_COLOUR, nullptr, nullptr, 41, true},
    {"50 rows", 50, ADAPTER_VGA_COLOUR, nullptr, nullptr, 48, true},
    {"no row query keeps 23", 25, ADAPTER_CGA, nullptr, nullptr, 23, true},
    {"PCB /BIO", 25, ADAPTER_VGA_COLOUR, "/COM:2 /BIO", nullptr, 23, false},
    {"PCB /BIO skips the row query", 43, ADAPTER_VGA_COLOUR, "/BIO", nullptr, 23, false},
    {"PCB lower case /bio is not the switch", 25, ADAPTER_VGA_COLOUR, "/bio", nullptr, 23, true},
    {"OVCRT set", 25, ADAPTER_VGA_COLOUR, nullptr, "1", 23, false},
    {"OVCRT empty", 25, ADAPTER_VGA_COLOUR, nullptr, "", 23, true},
};

TEST_F(LocalScreen, StartUpRowsAndVideoSwitches) {
    for (const auto& c : start_cases) {
        SCOPED_TRACE(c.name);
        screen_reset();
        screen_set_adapter(c.adapter);
        screen_set_rows(c.rows);
        // The unset branches matter as much as the others: without them a /BIO from one case would
        // still hold in the next.
        if (c.pcb) setenv("PCB", c.pcb, 1); else unsetenv("PCB");
        if (c.ovcrt) setenv("OVCRT", c.ovcrt, 1); else unsetenv("OVCRT");
        session = DoorSession{};
        init_local_screen();
        EXPECT_EQ(session.screen.text_rows, c.text_rows);
        EXPECT_EQ(session.screen.direct_video, c.direct);
        EXPECT_EQ(screen_direct_video(), c.direct);
        // Start-up leaves the window open over the status rows too: 41 + 2 = 43, and 25 for the
        // /BIO case although that screen has 43 rows.
        EXPECT_EQ(screen_window().bottom, c.text_rows + 2);
    }
}

// The variable is set after SetUp has started the layer, so init_local_screen runs again to read
// it. The count rises by three for "abc": the sequence is not sent as output, yet its colour still
// reaches the cell, 0x04.
TEST_F(LocalScreen, BiosOutputGoesThroughTheTeletype) {
    setenv("PCB", "/BIO", 1);
    init_local_screen();
    std::uint32_t before = screen_bios_output_count();
    local_screen_write("\033[31mabc");
    EXPECT_EQ(screen_bios_output_count() - before, 3u);
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{'a', 0x04}));
}

TEST_F(LocalScreen, StandardOutputGoesThroughTheInterpreter) {
    standard_output("\033[0;1;31mError\r\n");
    EXPECT_EQ(screen_cell(1, 1), (ScreenCell{'E', 0x0C}));
    EXPECT_EQ(where_y(), 2);
}

// The saved attribute must outlast two changes: restoring goes back to 0x0F and not to the 0x70
// set in between. Hiding the cursor also parks it on row 26, one below the 25-row screen.
TEST_F(LocalScreen, VideoOperations) {
    normal_video();
    EXPECT_EQ(local_attribute(), 0x0F);
    save_attribute();
    reverse_video();
    EXPECT_EQ(local_attribute(), 0x70);
    blink_reverse_video();
    EXPECT_EQ(local_attribute(), 0xF0);
    restore_attribute();
    EXPECT_EQ(local_attribute(), 0x0F);
    hide_cursor();
    EXPECT_FALSE(screen_cursor_visible());
    EXPECT_EQ(screen_cursor_row(), 26);
}

}  // namespace
