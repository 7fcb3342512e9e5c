// The line editor: one input line with echo for the caller's terminal, the
// keys that edit it, the filter that keeps control and graphics bytes out
// of it, and the redraw of prompt and typed text after something was shown
// in the middle of the line. The same editor masks passwords. Calls the key
// wait, the console output path, the local screen layer and the carrier
// watch; the time limits' warning and the chat-request poll through the
// console's hooks record.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// Edits text (possibly pre-filled) until Enter, at most max characters
// (1..255). With echo off each accepted character shows as ".". When the
// session ends meanwhile, text becomes the single character 227.
void edit_line(Str255& text, int max, bool echo);
// Empties text, then edit_line with echo on.
void get_line(Str255& text, int max);
// Turns c into 0 when a caller may not type it (unless the board's input
// is unfiltered).
void filter_input_char(std::uint8_t& c);
// Asks a waiting line editor to show its prompt and typed text again on a
// new line; used after something was written in the middle of an input.
void request_redraw();
