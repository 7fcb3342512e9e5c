// The sysop's function keys. The key table (lock-out, disconnect, time,
// chat, DOS shell, the BBS flags, input file, key macros, status pages)
// comes with its own work; until then a key is taken and nothing happens.
// Calls the local screen layer.
#include "sysop/function_keys.h"

#include "console/local_screen.h"

void sysop_key(std::uint8_t scan_code) {
    (void)scan_code;
}

void read_sysop_key() {
    sysop_key(local_read_key());
}

void sysop_dos_shell() {}
void choose_input_file() {}
void lock_out_caller() {}
