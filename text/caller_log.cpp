// The caller log: the BBS's record of each session, to which the door adds
// its own lines in the BBS's width (62 characters and CR LF, 64 bytes a
// line). The file is opened in the host's append mode and closed again
// around every line, and the line goes out in one write, so that the BBS
// and other nodes appending to the same log interleave whole lines with
// ours and none overwrites another; a line the disk took only part of
// is taken back. Logged messages are indented by six
// blanks. Calls macro expansion, the console output path (screens and
// printer), the DOS file services and the fatal exit.
#include <cstring>
#include <string_view>

#include "console/output.h"
#include "platform/dos_files.h"
#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/text_helpers.h"
#include "text/caller_log.h"
#include "text/macros.h"

void log_line(std::string_view text) {
    Str255 line(text);
    expand_macros(line);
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
    long written = dos_file_write(handle, record, sizeof record);
    if (written > 0 && written < static_cast<long>(sizeof record)) {
        // A full disk took only part of the line: take that part back
        // (a write of 0 bytes cuts the file where it stands), so that the
        // log keeps whole lines.
        if (dos_file_seek(handle, static_cast<std::int32_t>(-written), DOS_SEEK_CUR) >= 0)
            (void)dos_file_write(handle, record, 0);
    }
    int closed = dos_file_close(handle);
    if (written != static_cast<long>(sizeof record) || closed < 0) runtime_error(RUNTIME_DISK_WRITE);
}

void display_and_log(std::string_view text, bool show) {
    ShortString<128> message(text);
    if (show) {
        Str255 shown("$WHITE$");
        shown += message;
        display_line(shown);
    }
    Str255 logged("      ");
    logged += message;
    log_line(logged);
}
