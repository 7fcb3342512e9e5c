// The BBS's printer: the copy of output and of the caller log that goes
// to the printer port PCBOARD.DAT names while PCBOARD.SYS's printer flag is
// on. A time-out switches the printer off. Calls the platform's printer
// service and PCBOARD.SYS's fields.
#pragma once

#include <string_view>

// Copies up to 128 characters to the printer; a time-out switches the printer off.
void print_text(std::string_view text);
