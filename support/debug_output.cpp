// Standard output and the diagnostic output. What the system writes to
// DOS's standard output goes to the local console: by default straight to
// the platform screen by BIOS teletype output, until the console's local
// screen layer installs its ANSI interpreter. Diagnostic lines (the DOS
// error reports, the traces) go to standard output, or to the capture file
// while the fatal-error code has it open and has put its writer in place.
// Calls the platform screen and local console.
#include <string>

#include "platform/local_console.h"
#include "platform/screen.h"
#include "platform/standard_error.h"
#include "support/dos_file_layer.h"

namespace {
DebugLineSink debug_sink = nullptr;
void (*standard_writer)(std::string_view text) = nullptr;
}  // namespace

void set_debug_output(DebugLineSink sink) { debug_sink = sink; }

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
