// Where the report of a fatal signal goes, prepared ahead on the main line
// so that the signal handler only opens, writes and closes: two host files
// the report is appended to (the error log and the caller log) and the
// local console it is shown on (the terminal the console draws on, or,
// with none, the door's standard error when that may carry the console's
// lines; see platform/standard_error.h). A path is kept in two buffers, the
// one in use never written, so that a signal in the middle of a change
// finds the old path whole. Everything but the setters is
// async-signal-safe. Calls the host, the local console and standard error.
#pragma once

#include <cstddef>

enum : int { FAULT_ERROR_LOG, FAULT_CALLER_LOG, FAULT_REPORT_FILES };
enum : std::size_t { FAULT_PATH_MAX = 4096 };

// Sets the host path of one of the files (null or empty: none; a path of
// FAULT_PATH_MAX bytes or more: none, since a cut one would name another file).
void fault_report_set_file(int which, const char* host_path);
// The host path in force, empty when none (for tests and checks).
const char* fault_report_file(int which);
// Appends bytes to the file in one write, creating it as the DOS layer
// would (mode 0666 less the umask), over the Ctrl-Z marks a DOS text file
// may end in while its lock can be had at once; false when there is none
// or it failed. The error log is the door's own and is never written
// through a link at its name (see dos_file_open_append_own).
bool fault_report_append(int which, const char* bytes, std::size_t count);
// Shows text on the local console: the terminal when there is one (given
// back to its own settings by then), else standard error when it may carry
// the console's lines, else the system log when standard error is the
// caller's line, else nowhere; carriage returns are left out, so that
// lines end as any program's do.
void fault_report_show(const char* text, std::size_t count);
