// The caller log: the BBS's record of each session, to which the door adds
// its own lines in the BBS's width (62 characters and CR LF, 64 bytes a
// line). The file is opened and closed again around every line, and the
// line goes out as one append: under an exclusive lock on the whole file,
// over a Ctrl-Z end mark that ends the file, else at the end in the host's
// append mode too, so that the BBS and other nodes appending to the same
// log, on this machine or another over a network file system, interleave
// whole lines with ours and none overwrites another; a line the disk took
// only part of is taken back. Calls macro expansion, the BBS's printer,
// the DOS file services and layer, and the fatal exit.
#include <cstring>
#include <string_view>

#include "board/pcboard_sys.h"
#include "console/printer.h"
#include "platform/dos_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "text/caller_log.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"
#include "text/macros.h"

void log_line(std::string_view text) {
    Str255 line(text);
    expand_macros(line);
    log_text(line.view());
}

void log_text(std::string_view text) {
    const Str255 line(text);
    if (sys_flag(pcb_sys::printer_on)) {
        print_text(line);
        if (sys_flag(pcb_sys::printer_on)) print_text("\r\n");
    }
    Str255 log_name = saved_text(session.board.caller_log);
    if (log_name.empty()) return;

    int handle = dos_file_open_append(log_name);
    if (handle < 0) return;   // the line is lost, silently
    char record[CALLER_LOG_WIDTH + 2];
    ShortString<80> padded = pad_right(line, CALLER_LOG_WIDTH);
    std::memcpy(record, padded.data, CALLER_LOG_WIDTH);
    record[CALLER_LOG_WIDTH] = '\r';
    record[CALLER_LOG_WIDTH + 1] = '\n';
    long written = dos_file_append(handle, record, sizeof record);
    note_lock_refusal(log_name.view());
    int closed = dos_file_close(handle);
    // Another node holding the log locked past the wait is a sharing
    // conflict, as at the open: the line is lost, silently.
    if (written == -DOS_ACCESS_DENIED) return;
    if (written != static_cast<long>(sizeof record) || closed < 0) runtime_error(RUNTIME_DISK_WRITE);
}
