// What the fuzz targets share: a scratch drive C for the parsers that read
// files, the fatal exit caught so that an input that ends the door is an
// answer and not the end of the fuzzing run, the DOS handles an interrupted
// parse left open closed again, and the local keys a target types ended by
// a local ESC. The fatal exit ends through its end_program hook, which the
// harness fills with a throw of FuzzFatalEnd; fuzz_run catches it, so the
// objects of the frames in between are destroyed as on any other way out.
// Calls the platform's DOS files and keyboard and the support layer's hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the fatal exit throws in a fuzz program: the code it would end with.
struct FuzzFatalEnd {
    int code;
};

// Runs body; answers false when it ended through the fatal exit.
template <class Body> bool fuzz_run(Body body) {
    try {
        body();
    } catch (const FuzzFatalEnd&) {
        return false;
    }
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
// Queues keys at the local keyboard (at most limit of them), then an ESC:
// a sysop chat that an F10 among them opens ends there, as only a local
// ESC ends it, and any other wait that the ESC does not answer still runs
// out through the keyboard time-out.
void fuzz_type_keys(std::string_view keys, std::size_t limit);
