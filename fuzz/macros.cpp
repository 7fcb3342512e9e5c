// Fuzz target: macro expansion and the colour codes, then the expanded text
// shown through display_text (so through the pager and the screen's ANSI
// interpreter). The input is fields cut at 0xFF bytes: a flags byte, the
// text, then the values its tokens may pull in (user name, first name,
// parameter text 2, sysop name, the user's city) and an "@X" code and ANSI
// colour parameters read on their own. Enter is queued at the local
// keyboard for the "@WAIT@" and "More:" prompts, and a wait that runs out
// of keys ends through the keyboard time-out. The expansion must end
// within 255 characters.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "fuzz/harness.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"
#include "support/saved_strings.h"
#include "text/macros.h"

namespace {

// The next field of rest (up to a 0xFF byte or the end).
std::string_view next_field(std::string_view& rest) {
    std::size_t cut = rest.find('\xFF');
    std::string_view field = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    return field;
}

void start_session(std::uint8_t flags) {
    free_saved(session.board.sysop_name);
    screen_reset();
    keyboard_reset();
    install_layer_hooks();
    session = DoorSession{};
    reset_pcboard_sys();
    set_sys_flag(pcb_sys::display_on, false);
    set_sys_flag(pcb_sys::caller_alarm, flags & 0x02);
    session.start.start_mode = 'K';
    session.board.keyboard_timeout = 1;
    session.caller.ansi_graphics = flags & 0x01;
    session.caller.local_login = true;
    std::memset(session.user.bytes, ' ', sizeof session.user.bytes);
    clock_use_manual(1992, 6, 5, 12, 0, 0);
    init_local_screen();
    reset_ansi_interpreter();
    set_text_window(session.screen.text_rows);
    for (int i = 0; i < 8; ++i) keyboard_push_key('\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_init_drive();
    start_session(data[0]);
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view text = next_field(rest);
    session.caller.user_name = next_field(rest);
    session.caller.first_name = next_field(rest);
    session.macro.param_text2 = next_field(rest);
    savestr(session.board.sysop_name, next_field(rest));
    set_user_text(user::city, next_field(rest));
    std::string_view code = next_field(rest);
    std::string_view colour = next_field(rest);

    fuzz_run([&] {
        Str255 expanded(text);
        expand_macros(expanded);
        if (expanded.size() > 255 || expanded.data[expanded.len] != '\0') __builtin_trap();
        ShortString<30> c = colour_code_text(code);
        ShortString<30> a = ansi_colour(colour);
        if (c.size() > 30 || a.size() > 30) __builtin_trap();
        display_text(text);
    });
    fuzz_clean_up();
    return 0;
}
