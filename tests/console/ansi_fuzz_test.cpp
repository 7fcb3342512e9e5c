// Seeded random bytes into the local screen's ANSI interpreter, in pieces of
// random length: nothing crashes, the cursor never leaves the window, and
// the rows outside the window (the status rows) are never written.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/local_screen.h"
#include "platform/screen.h"
#include "support/door_session.h"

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
            const int last_row = c.status_rows_free ? session.text_rows : session.text_rows + 2;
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

}  // namespace
