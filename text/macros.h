// Text expansion: the macro tokens ("$FIRST$", "@TIMELEFT@", "$5W$" ...),
// the colour words and "@Xbf" colour codes, and the action tokens that
// every shown or logged text passes through, plus the colour operations and
// value formatters that the display-file code and the status line share.
// Reads DoorSession and its exchange records; the action tokens act on the
// console's paging and output.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

enum : int { MACRO_COUNT = 71, MACRO_PASS_LIMIT = 20 };

// The token table in index order; the index sets the scan order.
extern const std::string_view macro_table[MACRO_COUNT];

// Replaces the tokens and colour codes of text in place and performs its
// action tokens; re-entrant (the working copy is per call). The values put
// in are inserted as text: nothing in them is expanded or acts.
void expand_macros(Str255& text);

// "\033[" + params + "m" with ANSI graphics, else the empty text.
ShortString<30> ansi_colour(std::string_view params);
// ansi_colour of row n (0-8) of the colour-number table; row 0 is the
// board's default colour. Other n give the empty text.
ShortString<20> colour_text(int n);
// The escape sequence for a colour code "@Xbf"; empty when the code is
// invalid or ANSI graphics are off. "@X00" saves the local attribute,
// "@XFF" brings it back.
ShortString<30> colour_code_text(std::string_view code);

// "YYMMDD" as "MM-DD-YY".
ShortString<8> yymmdd_to_date(std::string_view yymmdd);
// An 8-byte MBF byte total in kilobytes with "k", cut to 8 characters.
ShortString<8> kbytes_text(const std::uint8_t mbf_double[8]);
// Kilobytes the caller may still download today, 0 to 65535.
std::uint16_t download_k_left();
// The caller count from the named message base's header; -1 when none is named.
std::int32_t system_callers();
