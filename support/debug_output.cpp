// Standard output and the diagnostic output. What the system writes to
// DOS's standard output goes to the local console: by default straight to
// the platform screen by BIOS teletype output, until the console's local
// screen layer installs its ANSI interpreter. Diagnostic lines (the DOS
// error reports, the traces) go to standard output, or to the capture file
// while the fatal-error code has it open and has put its writer in place.
// Here too the lines that name a file system: the one line of a run whose
// file system refuses locks, and, while tracing, the network file systems
// the board's files lie on; and the note of the host's error that goes
// after a report. Calls the platform screen, local console and DOS file
// services.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_locks.h"
#include "platform/file_system_kind.h"
#include "platform/local_console.h"
#include "platform/screen.h"
#include "platform/standard_error.h"
#include "support/dos_file_layer.h"

namespace {
DebugLineSink debug_sink = nullptr;
void (*standard_writer)(std::string_view text) = nullptr;
bool lock_refusal_told = false;

constexpr int TRACED_DIRS_MOST = 16;   // directories whose file system the trace has named
std::string traced_dirs[TRACED_DIRS_MOST];
int traced_dir_count = 0;

// The directory part of a DOS or host name: up to its last "\", "/" or ":".
std::string_view directory_of(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string_view{} : name.substr(0, cut + 1);
}
}  // namespace

void set_debug_output(DebugLineSink sink) { debug_sink = sink; }

ShortString<96> host_error_note(int host_errno) {
    if (host_errno == 0) return {};
    char note[96];
    std::snprintf(note, sizeof note, " (errno %d: %s)", host_errno, std::strerror(host_errno));
    return ShortString<96>(note);
}

// One diagnostic line (the line end is added here).
void debug_line(std::string_view line) {
    if (debug_sink) {
        debug_sink(line);
        return;
    }
    std::string text(line);
    text += "\r\n";
    standard_output(text);
}

void set_standard_output(void (*write)(std::string_view text)) { standard_writer = write; }

void standard_output(std::string_view text) {
    standard_error_copy(text);
    if (standard_writer) {
        standard_writer(text);
        return;
    }
    screen_tty_write(text);
    local_console_flush();
}

void note_lock_refusal(std::string_view name) {
    if (lock_refusal_told || dos_lock_refusals() == 0) return;
    lock_refusal_told = true;
    std::string line = " File locks refused on file [";
    line += name;
    line += "] (";
    line += dos_file_system_name(dos_file_system(name));
    line += " file system): going on without them";
    debug_line(line);
}

void trace_file_system(std::string_view name) {
    if (!debug_trace || name.empty()) return;
    std::string_view dir = directory_of(name);
    for (int i = 0; i < traced_dir_count; ++i)
        if (traced_dirs[i] == dir) return;
    if (traced_dir_count == TRACED_DIRS_MOST) return;
    traced_dirs[traced_dir_count++] = std::string(dir);
    DosFileSystem kind = dos_file_system(name);
    if (kind == DOS_FS_LOCAL) return;
    std::string line = "file system of [";
    line += dir.empty() ? name : dir;
    line += "]: ";
    line += dos_file_system_name(kind);
    debug_line(line);
}
