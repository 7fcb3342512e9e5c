// The count of the file services' calls, and the crash point and trace
// that tests of a killed door use. Stands in for nothing on DOS. Calls the
// fault point (dos_fault.h) and the host.
#pragma once

#include <string_view>

// The crash point for tests of what a killed door leaves behind: with
// KESTRIX_KILL_AT_FILE_OP=N in the environment, the Nth call of the file
// services (dos_files.h, find_first.h, work_files.h: every open, create,
// read, write, seek, close, delete, rename, replace, commit, unnamed
// create, link and find first counts one; an append counts as a write;
// locks do not count) raises SIGKILL before it does anything. With
// KESTRIX_FILE_OP_TRACE=path, each call appends a line "N service
// name-or-handle" to that host file, so that the last line holds the run's
// count of calls; a call that the fault point fails (see
// KESTRIX_FAIL_AT_FILE_OP in dos_fault.h) ends its line in " fault C", the
// answer it was given.
// File service calls made so far in this process.
long dos_file_ops();

// For the file services' own files.
namespace dos_files_detail {
// Counts one service call on a name or a handle, traces it, and raises
// SIGKILL when it is the one the environment names. Answers what the
// environment's fault point makes of the call (dos_fault_answer): 0 to do
// it, a DOS code to fail with, or a write's short answer.
int count_op(const char* service, std::string_view what);
int count_op(const char* service, int handle);
}  // namespace dos_files_detail
