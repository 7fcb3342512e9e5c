// The count of the file services' calls, with the crash point and the trace
// that tests of a killed door use (KESTRIX_KILL_AT_FILE_OP,
// KESTRIX_FILE_OP_TRACE), and the environment's fault point asked at each
// call. Stands in for nothing on DOS: it is the tests' view of the disk.
// Calls the fault point and the host (the trace file, SIGKILL).
#include "platform/file_trace.h"

#include "platform/decimal_text.h"
#include "platform/dos_errors.h"
#include "platform/dos_fault.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

long ops_done = 0;
long kill_at = -1;        // KESTRIX_KILL_AT_FILE_OP, 0 for none; -1 not read yet
int trace_fd = -2;        // KESTRIX_FILE_OP_TRACE's descriptor; -2 not opened yet

}  // namespace

namespace dos_files_detail {

// Counts one service call, traces it, and raises SIGKILL when it is the one
// the environment names. Answers what the environment's fault point makes
// of the call (dos_fault_answer): 0 to do it, a DOS code to fail with, or
// a write's short answer.
int count_op(const char* service, std::string_view what) {
    if (kill_at < 0) {
        const char* k = std::getenv("KESTRIX_KILL_AT_FILE_OP");
        kill_at = k ? static_cast<long>(leading_decimal(k).value) : 0;
        if (kill_at < 0) kill_at = 0;
        const char* t = std::getenv("KESTRIX_FILE_OP_TRACE");
        trace_fd = t && *t ? ::open(t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    ++ops_done;
    dos_set_last_host_errno(0);
    int fault = dos_fault_at_op(ops_done, service);
    if (trace_fd >= 0) {
        char line[176], mark[20] = "";
        if (fault) std::snprintf(mark, sizeof mark, " fault %d", fault);
        int n = std::snprintf(line, sizeof line, "%ld %s %.*s%s\n", ops_done, service,
                              static_cast<int>(std::min<std::size_t>(what.size(), 120)), what.data(), mark);
        if (n > 0) {
            ssize_t put = ::write(trace_fd, line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
            (void)put;   // a trace that can't be written is no trace
        }
    }
    if (ops_done == kill_at) ::raise(SIGKILL);
    return fault;
}

int count_op(const char* service, int handle) {
    char text[12];
    std::snprintf(text, sizeof text, "%d", handle);
    return count_op(service, text);
}

}  // namespace dos_files_detail

long dos_file_ops() { return ops_done; }
