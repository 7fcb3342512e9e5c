// The console's calls upward. The output path expands the macros of every
// text it shows and the key wait and the carrier watch log what ends a
// call, through the text layer above (text/); the key wait, the output
// path, the line editor, paging and the serial driver's output waits run
// the session's supervision, which lives in the layers above that: the time
// checks and warnings (limits/), the answer translation and help
// (display/), and the sysop's status line, function keys and chat poll
// (sysop/). Each of those layers puts its entries into this one record at
// start-up (its install_..._hook_entries); left empty, an entry does
// nothing, so the console is built and tested without the layers above it.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

// What the console needs from the layers above. A null entry does nothing.
struct ConsoleHooks {
    // text/: macro expansion, colour codes and the caller log.
    void (*expand_macros)(Str255& text) = nullptr;    // every shown text; none: shown as it stands
    ShortString<20> (*colour_text)(int n) = nullptr;  // colour code n's sequence; none: no colour sent
    void (*display_and_log)(std::string_view text, bool show) = nullptr;   // keyboard time-out, carrier loss
    // limits/: the time.
    void (*check_time_limit)() = nullptr;         // key wait, output waits, "More:": ends a session out of time
    void (*warn_before_disconnect)() = nullptr;   // line editor, before each key: the last minutes' warning
    void (*warn_while_idle)() = nullptr;          // key wait, each new second at an input line
    void (*show_time_left)(bool full) = nullptr;  // the "More:" prompt's time prefix
    // display/: answers and help.
    void (*translate_answer)(std::string_view table_name) = nullptr;   // a prompt's answer through the table
    void (*show_help)(std::string_view name) = nullptr;                // "?" at "More:"
    // sysop/: the status line, the function keys and the chat poll.
    void (*redraw_status_line)() = nullptr;       // key wait, a few seconds a minute: the normal page
    void (*set_activity_code)(char code) = nullptr;      // key wait puts back the activity it began with
    void (*sysop_key)(std::uint8_t scan_code) = nullptr;  // an extended local key met in output or the key wait
    void (*check_chat_request)() = nullptr;       // line editor, once a line: another node's chat request
};

// Installs the hooks (replacing every entry) / reads the ones in force.
void set_console_hooks(const ConsoleHooks& hooks);
const ConsoleHooks& console_hooks();
