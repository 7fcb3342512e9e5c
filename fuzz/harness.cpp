// The fuzz harness (see harness.h): the wrapped _Exit, the scratch drive
// and the clean-up after an input.
#include "fuzz/harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/dos_files.h"
#include "support/fatal_error.h"

std::jmp_buf fuzz_exit_point;
volatile bool fuzz_exit_armed = false;
volatile int fuzz_exit_code = 0;

extern "C" [[noreturn]] void __real__Exit(int code);

// The fatal exit's last call: back into fuzz_run while a body runs there.
// Only the door's own fatal code is caught: libFuzzer ends with _Exit too,
// after a crash or a time-out, and that end must stand.
extern "C" [[noreturn]] void __wrap__Exit(int code) {
    if (fuzz_exit_armed && code == FATAL_EXIT_CODE) {
        fuzz_exit_armed = false;
        fuzz_exit_code = code;
        std::longjmp(fuzz_exit_point, 1);
    }
    __real__Exit(code);
}

namespace {

std::string drive_root;

bool key_is_waiting() { return true; }
void drop_output(std::string_view) {}

}  // namespace

void fuzz_init_drive() {
    if (!drive_root.empty()) return;
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/kestrix-fuzz-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) std::abort();
    drive_root = made;
    std::filesystem::create_directories(drive_root + "/PCB");
    ::setenv("DOSDRIVE_C", drive_root.c_str(), 1);
    ::unsetenv("CAPFILE");
    ::unsetenv("PRODEBUG");
    if (::chdir(drive_root.c_str()) != 0) std::abort();
    FatalHooks hooks;
    hooks.local_key_pressed = key_is_waiting;
    set_fatal_hooks(hooks);
    set_standard_output(drop_output);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(drive_root, ec);
    });
}

std::string fuzz_pcb_path(std::string_view name) { return drive_root + "/PCB/" + std::string(name); }

void fuzz_write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void fuzz_clean_up() {
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h) dos_file_close(h);
    ::unlink((drive_root + "/$door.err").c_str());
}
