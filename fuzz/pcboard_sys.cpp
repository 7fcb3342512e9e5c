// Fuzz target: PCBOARD.SYS and the caller's user record as the door reads
// them at start. The input is a flags byte, two bytes (little-endian) that
// say how much of the rest is PCBOARD.SYS, that file, and the users file.
// load_caller reads PCBOARD.SYS and checks the login, load_user_record
// reads the record that it names; a fatal end (nobody logged in, a record
// past the users file's end, another caller's record) is an answer.
#include <algorithm>
#include <cstdint>

#include "fuzz/harness.h"
#include "session/pcboard_sys.h"
#include "session/toolkit_start.h"
#include "session/user_record.h"
#include "support/door_session.h"
#include "support/text_helpers.h"

namespace {

void start_session(std::uint8_t flags) {
    char program[] = "kestrix", config[] = "C:\\PCB\\KESTRIX.CFG", system_dir[] = "C:\\PCB";
    char* argv[] = {program, config, system_dir, nullptr};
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
    fuzz_run([] {
        load_caller();
        load_user_record();
        if (session.user_name.size() > 25 || session.current_conference < 0 ||
            session.current_conference > session.board.max_conference)
            __builtin_trap();
    });
    fuzz_clean_up();
    return 0;
}
