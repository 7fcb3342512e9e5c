// The BBS's caller log: lines of 62 characters plus CR LF, each appended
// with the file opened and closed around it so that other nodes may append
// between our lines; and the show-and-log of session events. Calls macro
// expansion, the console output path and the DOS file layer.
#pragma once

#include <string_view>

enum : int { CALLER_LOG_WIDTH = 62, LOGGED_MESSAGE_INDENT = 6 };

// Expands text and appends it to the caller log (and the log printer when on).
void log_line(std::string_view text);
// Appends text as it stands, unexpanded, to the caller log (and the log printer when on).
void log_text(std::string_view text);
// Shows text in white on both screens when show, then logs it indented by six.
void display_and_log(std::string_view text, bool show = true);
// display_and_log of a text that is data, or was expanded already: shown
// and logged as it stands, so that nothing in it acts.
void display_and_log_text(std::string_view text, bool show = true);
