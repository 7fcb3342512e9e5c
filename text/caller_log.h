// The BBS's caller log: lines of 62 characters plus CR LF, each appended
// with the file opened and closed around it so that other nodes may append
// between our lines, and copied to the BBS's printer while its log printer
// is on. Calls macro expansion, the printer and the DOS file layer.
#pragma once

#include <string_view>

enum : int { CALLER_LOG_WIDTH = 62, LOGGED_MESSAGE_INDENT = 6 };

// Expands text and appends it to the caller log (and the log printer when on).
void log_line(std::string_view text);
// Appends text as it stands, unexpanded, to the caller log (and the log printer when on).
void log_text(std::string_view text);
