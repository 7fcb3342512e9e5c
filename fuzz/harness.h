// What the fuzz targets share: a scratch drive C for the parsers that read
// files, the fatal exit caught so that an input that ends the door is an
// answer and not the end of the fuzzing run, and the DOS handles an
// interrupted parse left open closed again. The fatal exit ends in _Exit;
// the fuzz programs are linked with that call wrapped (-Wl,--wrap=_Exit),
// and while fuzz_run is running a body the wrapper jumps back into it from
// an _Exit with the fatal exit's code (99); any other _Exit ends the process.
// Calls the platform's DOS files and the support layer's hooks.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern std::jmp_buf fuzz_exit_point;
extern volatile bool fuzz_exit_armed;

// Runs body; answers false when it ended through the fatal exit (whose
// code is then in fuzz_exit_code). Objects of body's frames are not
// destroyed on that way out, so the fuzz programs run with leak checks off.
extern volatile int fuzz_exit_code;
template <class Body> bool fuzz_run(Body body) {
    if (setjmp(fuzz_exit_point) != 0) {
        fuzz_exit_armed = false;
        return false;
    }
    fuzz_exit_armed = true;
    body();
    fuzz_exit_armed = false;
    return true;
}

// Once a process: a fresh temporary directory as drive C (DOSDRIVE_C) and
// the current directory, holding C:\PCB; the fatal exit's pause skipped
// and standard output dropped.
void fuzz_init_drive();
// The host path of name in C:\PCB.
std::string fuzz_pcb_path(std::string_view name);
// Writes the bytes as the whole file at the host path.
void fuzz_write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
// Closes every DOS handle still open and removes "$door.err", the leftovers
// of an input that ended through the fatal exit.
void fuzz_clean_up();
