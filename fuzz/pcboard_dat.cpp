// Fuzz target: PCBOARD.DAT and the READBAS reader under it. The first
// byte chooses: even, the rest is C:\PCB\PCBOARD.DAT and read_pcboard_dat
// reads it whole; odd, the rest is a configuration file that the reader
// walks with a mix of its line and field reads (the input's own bytes
// choose which) until its end, which must come within a bounded number of
// reads. A fatal end (a file the reader can't use) is an answer.
#include <cstdint>
#include <string_view>

#include "board/pcboard_dat.h"
#include "fuzz/harness.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"

namespace {

void start_session() {
    char program[] = "kestrix", config[] = "C:\\PCB\\KESTRIX.CFG", system_dir[] = "C:\\PCB";
    char* argv[] = {program, config, system_dir, nullptr};
    install_layer_hooks();
    init_toolkit_globals(3, argv);
}

// Walks the reader's file with the read that each input byte picks in turn.
void walk(const std::uint8_t* data, std::size_t size) {
    openfile("C:\\PCB\\WALK.CFG");
    if (!readbas_opened) return;
    SavedString kept = nullptr;
    Str255 text;
    const std::size_t limit = size + 64;   // each read takes at least a byte or meets the end
    for (std::size_t i = 0; !readbas_eof(); ++i) {
        if (i > limit) __builtin_trap();
        switch (data[i % size] % 10) {
        case 0: read_raw_line(text, 80); break;
        case 1: read_clean_line(text, 255); break;
        case 2: read_field(text, 40); break;
        case 3: read_path_field(text); break;
        case 4: read_int_field(); break;
        case 5: read_int_line(); break;
        case 6: read_bool_line(); break;
        case 7: read_str_line(kept); break;
        case 8: skip_line(); break;
        default: read_field(text, 1); break;
        }
        if (text.size() > 255) __builtin_trap();
    }
    closefile();
    free_saved(kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_init_drive();
    start_session();
    const bool reader_walk = data[0] & 1;
    fuzz_write_file(fuzz_pcb_path(reader_walk ? "WALK.CFG" : "PCBOARD.DAT"), data + 1, size - 1);
    fuzz_run([&] {
        if (reader_walk) walk(data, size);
        else read_pcboard_dat();
    });
    closefile();
    fuzz_clean_up();
    return 0;
}
