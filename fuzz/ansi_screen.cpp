// Fuzz target: the local screen's ANSI interpreter. The first byte picks
// the screen (rows, adapter, direct video or BIOS output, status rows kept
// free or not); the rest is cut into pieces at each 0xFF byte, as output
// arrives in pieces, and interpreted. After every piece the cursor must be
// inside the window, and at the end the status rows must be as they were.
#include <cstdint>
#include <string_view>

#include "console/local_screen.h"
#include "fuzz/harness.h"
#include "platform/screen.h"
#include "support/door_session.h"

namespace {

struct ScreenCase {
    int rows;
    ScreenAdapter adapter;
};
const ScreenCase screens[] = {
    {25, ADAPTER_VGA_COLOUR}, {43, ADAPTER_VGA_COLOUR}, {50, ADAPTER_VGA_MONO}, {25, ADAPTER_MDA}, {25, ADAPTER_CGA},
};
constexpr int SCREEN_CASES = sizeof screens / sizeof screens[0];

bool cursor_inside() {
    const ScreenWindow w = screen_window();
    return screen_cursor_row() >= w.top && screen_cursor_row() <= w.bottom && screen_cursor_column() >= w.left &&
           screen_cursor_column() <= w.right;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_init_drive();
    const std::uint8_t setup = data[0];
    const ScreenCase& c = screens[(setup & 0x0F) % SCREEN_CASES];
    const bool bios = setup & 0x10;
    const bool status_rows_free = !(setup & 0x20);

    screen_reset();
    screen_set_adapter(c.adapter);
    screen_set_rows(c.rows);
    session = DoorSession{};
    screen_set_direct_video(!bios);
    init_local_screen();
    screen_set_direct_video(!bios);
    reset_ansi_interpreter();
    const int last_row = status_rows_free ? session.screen.text_rows : session.screen.text_rows + 2;
    for (int row = last_row + 1; row <= screen_rows(); ++row)
        for (int col = 1; col <= SCREEN_COLUMNS; ++col) screen_set_cell(col, row, ScreenCell{'#', 0x70});
    set_text_window(static_cast<std::uint8_t>(last_row));

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool ended = fuzz_run([&] {
        while (!rest.empty()) {
            std::size_t cut = rest.find('\xFF');
            local_screen_interpret(rest.substr(0, cut));
            if (!cursor_inside()) __builtin_trap();
            rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        }
    });
    if (!ended) __builtin_trap();   // nothing the screen is shown ends the door
    for (int row = last_row + 1; row <= screen_rows(); ++row)
        for (int col = 1; col <= SCREEN_COLUMNS; ++col)
            if (screen_cell(col, row).ch != '#') __builtin_trap();
    return 0;
}
