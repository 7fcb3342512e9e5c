// The show-and-log of session events: the message in white on both
// screens through the output path, then in the caller log behind six
// blanks. Calls the console output path and the caller log.
#include "text/display_and_log.h"

#include <string_view>

#include "console/output.h"
#include "support/short_string.h"
#include "text/caller_log.h"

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

void display_and_log_text(std::string_view text, bool show) {
    ShortString<128> message(text);
    if (show) {
        display_text("$WHITE$");
        display_raw_line(message.view());
    }
    Str255 logged("      ");
    logged += message;
    log_text(logged.view());
}
