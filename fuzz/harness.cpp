// The fuzz harness (see harness.h): the fatal exit's throwing end, the
// scratch drive, the clean-up after an input and the typed keys.
#include "fuzz/harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "platform/keyboard.h"
#include "support/fatal_error.h"

namespace {

// Empty until fuzz_init_drive succeeds, so it doubles as the once-only guard; the paths built
// below all start from it.
std::string drive_root;

constexpr std::uint8_t LOCAL_ESC = 27;

bool key_is_waiting() { return true; }
void drop_output(std::string_view) {}

// The fatal exit's end: back to the fuzz_run that runs the input.
[[noreturn]] void throw_fatal_end(int code) { throw FuzzFatalEnd{code}; }

}  // namespace

void fuzz_init_drive() {
    if (!drive_root.empty()) return;
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // mkdtemp overwrites the six X's in place, so the template must be a writable string.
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
    hooks.end_program = throw_fatal_end;
    set_fatal_hooks(hooks);
    set_standard_output(drop_output);
    // Registered after drive_root was constructed, so it runs before that string is destroyed; the
    // error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(drive_root, ec);
    });
}

std::string fuzz_pcb_path(std::string_view name) { return drive_root + "/PCB/" + std::string(name); }

void fuzz_write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    // An empty field still leaves an empty file, since "wb" has already created or truncated it.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void fuzz_clean_up() {
    // The process lives on between inputs, so a handle left open here would carry over into the
    // next one.
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h) dos_file_close(h);
    ::unlink((drive_root + "/$door.err").c_str());
}

void fuzz_type_keys(std::string_view keys, std::size_t limit) {
    // The limit leaves out the closing ESC: 100 keys with limit 60 queue 61. The cast keeps bytes
    // above 0x7F from turning negative where char is signed.
    for (std::size_t i = 0; i < keys.size() && i < limit; ++i) keyboard_push_key(static_cast<std::uint8_t>(keys[i]));
    keyboard_push_key(LOCAL_ESC);
}
