// Fuzz target: the answer translation table. The input is fields cut at
// 0xFF bytes: a flags byte (security level, language), the table's text,
// the answer typed (the command line the translation rewrites), and a
// display file a "DISP-" rule may show. Keys for the prompts on the way
// are Enter; running out of them ends through the keyboard time-out.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "board/pcboard_sys.h"
#include "console/command_input.h"
#include "console/local_screen.h"
#include "display/display_files.h"
#include "fuzz/harness.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"

namespace {

std::string_view next_field(std::string_view& rest) {
    std::size_t cut = rest.find('\xFF');
    std::string_view field = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_init_drive();
    const std::uint8_t flags = data[0];
    char program[] = "kestrix", config[] = "C:\\PCB\\KESTRIX.CFG", system_dir[] = "C:\\PCB";
    char* argv[] = {program, config, system_dir, nullptr};
    install_layer_hooks();
    init_toolkit_globals(3, argv);
    screen_reset();
    keyboard_reset();
    set_sys_flag(pcb_sys::display_on, false);
    session.start.start_mode = 'K';
    session.board.keyboard_timeout = 1;
    session.caller.local_login = true;
    session.caller.security_level = static_cast<std::int16_t>(flags & 0x7F);
    if (flags & 0x80) session.caller.language_ext = ".FR";
    clock_use_manual(1992, 6, 5, 12, 0, 0, 1000);
    init_local_screen();
    reset_ansi_interpreter();
    set_text_window(session.screen.text_rows);
    for (int i = 0; i < 8; ++i) keyboard_push_key('\r');

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view table = next_field(rest);
    std::string_view answer = next_field(rest);
    std::string_view shown = next_field(rest);
    fuzz_write_file(fuzz_pcb_path(flags & 0x80 ? "XLAT.FR" : "XLAT"), reinterpret_cast<const std::uint8_t*>(table.data()),
                    table.size());
    fuzz_write_file(fuzz_pcb_path("SHOWN"), reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
    session.input.command_line = answer;

    fuzz_run([&] {
        xlat("C:\\PCB\\XLAT");
        if (session.input.command_line.size() > 255 || session.input.command_word.size() > COMMAND_WORD_MAX) __builtin_trap();
    });
    fuzz_clean_up();
    clock_use_host();
    return 0;
}
