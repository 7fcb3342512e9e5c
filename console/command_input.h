// Command input: a typed line that may hold several commands, taken one
// word at a time (command stacking), with a trailing " NS" or ";NS" that
// switches paging off for what follows. The line lives in
// session.input.command_line, the word taken last in session.input.command_word. Calls
// the line editor and the console output path.
#pragma once

#include <cstdint>

#include "support/short_string.h"

enum : std::size_t { COMMAND_WORD_MAX = 128 };

// Reads a command line into session.input.command_line, upper-cased. With erase
// above 0 the prompt line is blanked afterwards and the cursor stays on it;
// otherwise the line is ended. A trailing " NS" or ";NS" is cut off and
// makes the following output non-stop.
void get_command(int erase);
// Moves the first word of session.input.command_line into session.input.command_word
// and its digits into session.input.command_number; a stopped listing's count
// goes back to 1.
void parse_command();
// Cuts the first word (up to a blank, ";" or ",") off line and returns it,
// at most 128 characters.
ShortString<COMMAND_WORD_MAX> next_word(Str255& line);
// Puts session.input.command_word back in front of session.input.command_line.
void unparse_command();
