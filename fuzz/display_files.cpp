// Fuzz target: the display-file reader with its help topics. The input is
// fields cut at 0xFF bytes: a flags byte (mode, graphics, expert, language),
// the file's text, the keys typed at the local keyboard for the "More:"
// and "Subtopic:" prompts (at most 60, then a local ESC, which ends a
// sysop chat that an F10 among them opened), and the command line a help
// display starts from (the topic asked for). A display that runs out of
// keys ends through the keyboard time-out.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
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

const std::uint8_t modes[] = {DISPLAY_PLAIN, DISPLAY_LINES, DISPLAY_HELP, DISPLAY_PLAIN | DISPLAY_HELP};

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
    session.caller.ansi_graphics = flags & 0x04;
    std::memset(session.user.bytes, ' ', sizeof session.user.bytes);
    session.user.bytes[user::page_length.offset] = static_cast<std::uint8_t>(flags & 0x08 ? 5 : 23);
    if (flags & 0x10) session.user.bytes[user::expert.offset] = 'Y';
    if (flags & 0x20) session.caller.language_ext = ".FR";
    session.caller.security_level = static_cast<std::int16_t>(flags & 0xC0);
    clock_use_manual(1992, 6, 5, 12, 0, 0, 1000);
    init_local_screen();
    reset_ansi_interpreter();
    set_text_window(session.screen.text_rows);

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view text = next_field(rest);
    std::string_view keys = next_field(rest);
    session.input.command_line = next_field(rest);
    fuzz_write_file(fuzz_pcb_path("SHOWN"), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (flags & 0x20)
        fuzz_write_file(fuzz_pcb_path("SHOWN.FR"), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    fuzz_type_keys(keys, 60);

    fuzz_run([&] { display_file("C:\\PCB\\SHOWN", modes[flags & 3]); });
    fuzz_clean_up();
    clock_use_host();
    return 0;
}
