// Seeded random bytes into the local screen's ANSI interpreter, in pieces of
// random length, and random texts of macro tokens, colour codes and bytes
// shown through display_text, so through the macro expander and then the
// interpreter: nothing crashes or hangs, the cursor never leaves the
// window, and the rows outside the window (the status rows) are never
// written.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/local_screen.h"
#include "console/output.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "tests/console/input_fixture.h"

namespace {

// Random text that leans towards escape sequences, so that most of it
// exercises the interpreter rather than plain output.
std::string random_piece(std::mt19937& rng) {
    static const std::string sequence_chars = "0123456789;;;[ABCDHJKfmsuZ?\033";
    std::uniform_int_distribution<int> length(0, 40), kind(0, 9), byte(0, 255);
    std::uniform_int_distribution<std::size_t> pick(0, sequence_chars.size() - 1);
    std::string piece;
    int n = length(rng);
    for (int i = 0; i < n; ++i) {
        int k = kind(rng);
        if (k < 2) piece += "\033[";
        else if (k < 6) piece += sequence_chars[pick(rng)];
        else piece += static_cast<char>(byte(rng));
    }
    return piece;
}

struct FuzzCase {
    int rows;
    ScreenAdapter adapter;
    bool status_rows_free;   // window of text_rows, or the whole screen
    bool bios;
};

const FuzzCase fuzz_cases[] = {
    {25, ADAPTER_VGA_COLOUR, true, false},
    {25, ADAPTER_VGA_COLOUR, false, false},
    {43, ADAPTER_VGA_COLOUR, true, false},
    {50, ADAPTER_VGA_MONO, true, false},
    {25, ADAPTER_MDA, true, true},
};

TEST(AnsiFuzz, CursorStaysInsideTheWindow) {
    for (const auto& c : fuzz_cases) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE("rows " + std::to_string(c.rows) + " seed " + std::to_string(seed));
            screen_reset();
            screen_set_adapter(c.adapter);
            screen_set_rows(c.rows);
            session = DoorSession{};
            screen_set_direct_video(!c.bios);
            init_local_screen();
            screen_set_direct_video(!c.bios);
            reset_ansi_interpreter();
            const int last_row = c.status_rows_free ? session.screen.text_rows : session.screen.text_rows + 2;
            for (int row = last_row + 1; row <= screen_rows(); ++row)
                for (int col = 1; col <= SCREEN_COLUMNS; ++col) screen_set_cell(col, row, ScreenCell{'#', 0x70});
            set_text_window(static_cast<std::uint8_t>(last_row));

            std::mt19937 rng(seed);
            for (int round = 0; round < 400; ++round) {
                local_screen_interpret(random_piece(rng));
                const ScreenWindow w = screen_window();
                ASSERT_GE(screen_cursor_row(), w.top);
                ASSERT_LE(screen_cursor_row(), w.bottom);
                ASSERT_GE(screen_cursor_column(), w.left);
                ASSERT_LE(screen_cursor_column(), w.right);
            }
            for (int row = last_row + 1; row <= screen_rows(); ++row)
                ASSERT_EQ(screen_row_text(row), std::string(80, '#')) << "row " << row;
        }
    }
}

// Texts to show: random interpreter pieces (above) between macro tokens,
// some of whose values hold tokens themselves, and colour codes whole and
// cut short. "@WAIT@" is left out: it waits for Enter.
const std::vector<std::string> tokens = {
    "$NAME$", "$FIRST$", "@USER@", "$2$", "$5W$", "@X0E", "@X1F", "@XCE", "@X00", "@XFF", "@X", "@X4",
    "$YELLOW$", "$DEFAULT$", "@CLS@", "$CLREOL$", "$NONSTOP$", "@MORE@", "@BEEP@", "$IFMEMBER-0$", "$DISP-",
    "\r\n", "$", "@",
};

std::string random_shown_text(std::mt19937& rng, int pieces) {
    std::string text;
    for (int i = rng() % pieces; i > 0; --i) text += rng() % 2 ? random_piece(rng) : tokens[rng() % tokens.size()];
    return text;
}

class ShownTextFuzz : public InputTest {};

TEST_F(ShownTextFuzz, ExpandedTextsKeepTheCursorInsideTheWindow) {
    for (int row = session.screen.text_rows + 1; row <= screen_rows(); ++row)
        for (int col = 1; col <= SCREEN_COLUMNS; ++col) screen_set_cell(col, row, ScreenCell{'#', 0x70});
    std::mt19937 rng(19920609);
    for (int round = 0; round < 5000; ++round) {
        session.caller.ansi_graphics = rng() % 4 != 0;
        session.caller.user_name = random_shown_text(rng, 4);
        session.caller.first_name = random_shown_text(rng, 3);
        session.macro.param_text2 = random_shown_text(rng, 6);
        session.macro.param_word5 = static_cast<std::uint16_t>(rng());
        Str255 text(random_shown_text(rng, 16));
        if (rng() % 2) display_text(text.view());
        else display_line(text.view());
        const ScreenWindow w = screen_window();
        ASSERT_GE(screen_cursor_row(), w.top) << round;
        ASSERT_LE(screen_cursor_row(), session.screen.text_rows) << round;
        ASSERT_GE(screen_cursor_column(), w.left) << round;
        ASSERT_LE(screen_cursor_column(), w.right) << round;
        if (round % 500 == 0) sent();   // keeps the capture file small
    }
    for (int row = session.screen.text_rows + 1; row <= screen_rows(); ++row)
        ASSERT_EQ(screen_row_text(row), std::string(80, '#')) << "row " << row;
}

}  // namespace
