// The fatal exit and the checks that lead into it: the entry in "$door.err",
// the message on both screens and in the caller log, the port and the
// capture file closed, the 15-second pause that any local key ends, and exit
// code 99. Around it: the counter of unusable answers, the capture-file
// switch, and the run-time fault path for escaping exceptions and fatal
// signals ("Runtime error: N PC=XXXX:XXXX"). The record reads and writes
// that end there rather than return an error are support/checked_file_io.h.
//
// An escaping exception takes the whole fatal exit. A fatal signal may
// have struck inside the heap or the C library, so its report is built
// ahead (the "$door.err" header and the host paths of "$door.err" and the
// caller log, by prepare_fault_report) and the handler only fills in the
// error number and the address and writes it with plain writes to the
// local console, "$door.err" and the caller log, then exits 99 at once:
// no macro expansion, no heap, no pause.
//
// This file sits below the console and text layers. It reaches the screens,
// the caller log, the port, the local keyboard and macro expansion only
// through FatalHooks, which those layers fill at start-up. Without hooks it
// still writes "$door.err", puts the message on standard output, gives back
// what the door took (the platform's exit actions) and exits 99.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/dos_file_layer.h"
#include "support/short_string.h"

// What the fatal exit needs from the layers above. A null entry keeps the
// support layer's own fallback (noted per entry).
struct FatalHooks {
    void (*expand)(Str255& text) = nullptr;               // macro expansion; none: text as it stands
    void (*new_line)() = nullptr;                         // line end on both screens; none: CR LF on standard output
    void (*display_and_log)(std::string_view message) = nullptr; // shown in white and logged as it stands; none: standard output
    void (*display_raw_line)(std::string_view text) = nullptr;   // to the caller too; none: standard output
    void (*close_port)() = nullptr;                       // give the serial port back; none: nothing
    bool (*local_key_pressed)() = nullptr;                // a local key waits; none: the platform keyboard
    void (*end_program)(int code) = nullptr;              // ends the program in _Exit's place (a harness throws); none: _Exit
};

// Installs the hooks (replacing every entry) / reads the ones in force.
void set_fatal_hooks(const FatalHooks& hooks);
const FatalHooks& fatal_hooks();

enum : int { FATAL_EXIT_CODE = 99, FATAL_PAUSE_ROUNDS = 150, FATAL_PAUSE_ROUND_MS = 100 };

// Codes that cant_open reports for the places that failed.
enum : std::uint16_t {
    CANT_OPEN_PCBOARD_DAT = 108,
    CANT_CREATE_PCBOARD_SYS = 112,
    CANT_OPEN_ACCESS_LIST = 701,
    CANT_OPEN_PCBOARD_SYS = 9990,
    CANT_OPEN_WRITE_RECORD = 9998,
    CANT_OPEN_READ_RECORD = 9999,
    CANT_OPEN_DOOR_CONFIG = 10000,
};

// Run-time error numbers of the fault path.
enum : int {
    RUNTIME_DISK_READ = 100,        // a read of a text file failed
    RUNTIME_DISK_WRITE = 101,       // a write to the capture file, local screen or caller log failed
    RUNTIME_DIVISION = 200,         // SIGFPE
    RUNTIME_HEAP_OVERFLOW = 203,    // std::bad_alloc escaped
    RUNTIME_ABORTED = 204,          // SIGABRT: the C library's heap checks, a failed assertion
    RUNTIME_PROTECTION_FAULT = 216, // SIGSEGV, SIGBUS
    RUNTIME_UNHANDLED = 217,        // any other escaping exception
};

// Two bells and a line end on standard output, then fatal_exit of
// "Error: " + message (cut to 128). Never returns.
[[noreturn]] void fatal_error(std::string_view message);
// The exit sequence for a message of up to 255 characters. Never returns.
[[noreturn]] void fatal_exit(std::string_view message);
// Reports "[code] Can't open: current_file" as fatal; "$door.err" gets the
// host's error behind the failed open (last_host_errno) beside it.
[[noreturn]] void cant_open(std::uint16_t code);
// fatal_error for a file call that failed: "$door.err" gets host_errno's
// number and text beside the message (nothing beside it for 0).
[[noreturn]] void fatal_file_error(std::string_view message, int host_errno);

// Counts one unusable answer against limit (a limit below 1 resets the
// count); at the limit "Excessive Input Errors!" is shown and logged and the
// session ends.
void input_error_check(std::int16_t limit);

// The capture file, a copy of all output while capture_on.
extern TextFileRecord capture_file;
// Opens capture_name for appending; capture_on and debug_trace tell whether
// it opened, and diagnostic lines go there while it is open.
void open_capture();
// Closes the capture file when open; diagnostic lines go to standard output again.
void close_capture();
// A write to the capture file failed: the capture goes off and diagnostics
// go back to the local console, then the run-time fault path. Never returns.
[[noreturn]] void capture_write_failed();

// "Runtime error: N PC=SSSS:OOOO" (the address as segment and offset of its
// low 32 bits) through fatal_exit. Never returns.
[[noreturn]] void runtime_error(int number, std::uintptr_t address = 0);
// The text of that report.
ShortString<40> runtime_error_text(int number, std::uintptr_t address);
// Routes escaping exceptions (std::set_terminate) and fatal signals into
// the run-time fault path; hangup is what the hang-up signals call (it
// should only set a flag). Prepares the signal's report as things stand.
void install_runtime_error_hook(void (*hangup)());
// Builds the fatal signal's report ahead: the "$door.err" header as the
// fatal exit writes it (date, time, node, caller, program), the host paths
// of "$door.err" and of the caller log. Called at start-up, again once the
// BBS's files are read, and by refresh_fault_report.
void prepare_fault_report();
// Prepares the report again when the clock's minute or the program's name
// has changed since the last preparation, so that its header keeps up;
// cheap otherwise.
void refresh_fault_report();
// The fatal-signal action (async-signal-safe): "Runtime error: N PC=..."
// with 216 for SIGSEGV and SIGBUS, 200 for SIGFPE, 204 for SIGABRT, shown
// on the local console and appended to "$door.err" (after the prepared
// header) and to the caller log, then exit code 99.
[[noreturn]] void runtime_fault_signal(int signo, std::uintptr_t address);
