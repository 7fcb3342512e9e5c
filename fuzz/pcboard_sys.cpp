// Fuzz target: PCBOARD.SYS and the caller's user record as the door reads
// them at start, and PCBOARD.SYS as it writes it back. The input is a flags
// byte, two bytes (little-endian) that say how much of the rest is
// PCBOARD.SYS, that file, and the users file. load_caller reads PCBOARD.SYS
// (texts padded with blanks or NULs, flags in any host's form) and checks
// the login, load_user_record reads the record that it names (or the next
// one, for hosts that count from 0); a fatal end (nobody logged in, a
// record past the users file's end, another caller's record) is an answer.
// What was read must hold: flags held as "-1" or " 0", names without
// padding, a door run's record carrying the caller's name (or, when the
// caller is the sysop's alias "SYSOP", being the first). The write-back
// must give the file back byte for byte at its length, but for the
// conference number at 142.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "fuzz/harness.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"
#include "support/saved_strings.h"

namespace {

void start_session(std::uint8_t flags) {
    char program[] = "kestrix", config[] = "C:\\PCB\\KESTRIX.CFG", system_dir[] = "C:\\PCB";
    char* argv[] = {program, config, system_dir, nullptr};
    install_layer_hooks();
    init_toolkit_globals(3, argv);
    savestr(session.board.users_file, "C:\\PCB\\USERS");
    session.board.subscription_mode = flags & 0x01;
    session.board.max_conference = static_cast<std::int16_t>(flags >> 4);
    session.board.conference_security_bonus = static_cast<std::uint8_t>(flags & 0x0E);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    fuzz_init_drive();
    start_session(data[0]);
    const std::size_t rest = size - 3;
    const std::size_t sys_size = std::min<std::size_t>(rest, data[1] | (data[2] << 8));
    fuzz_write_file(fuzz_pcb_path("PCBOARD.SYS"), data + 3, sys_size);
    fuzz_write_file(fuzz_pcb_path("USERS"), data + 3 + sys_size, rest - sys_size);
    const bool read = fuzz_run([] {
        load_caller();
        for (std::size_t at : {0u, 2u, 4u, 6u, 9u}) {
            const std::uint8_t* flag = session.pcb_sys.bytes + at;
            if (!((flag[0] == '-' && flag[1] == '1') || (flag[0] == ' ' && flag[1] == '0'))) __builtin_trap();
        }
        for (std::string_view name : {session.caller.first_name.view(), session.caller.baud_text.view(), session.caller.language_ext.view()})
            if (!name.empty() && (name.back() == ' ' || name.back() == '\0')) __builtin_trap();
        load_user_record();
        if (session.caller.user_name.size() > 25 || session.caller.current_conference < 0 ||
            session.caller.current_conference > session.board.max_conference)
            __builtin_trap();
        // The caller's own record, or the first one for the sysop's alias.
        const bool alias_record = caller_is_first_record() && sysops_log_name(session.caller.user_name.view());
        if (!alias_record && !record_is_callers(session.pcb_sys.bytes, session.user.bytes)) __builtin_trap();
    });
    if (read && fuzz_run([] { save_pcboard_sys(); })) {
        std::ifstream f(fuzz_pcb_path("PCBOARD.SYS"), std::ios::binary);
        std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (back.size() != sys_size) __builtin_trap();
        for (std::size_t i = 0; i < sys_size; ++i)
            if ((i < 142 || i > 143) && back[i] != data[3 + i]) __builtin_trap();
    }
    fuzz_clean_up();
    return 0;
}
