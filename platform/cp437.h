// Code page 437, the PC's character set, as Unicode: the glyph table that
// the local console uses to draw the in-memory screen on a UTF-8 terminal,
// and the way back for keys typed on one. Cell byte 0 is drawn as a blank;
// the control bytes 1-31 and 127 show their PC glyphs, as video memory does.
// Plain data and free functions; calls nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode code point of a CP437 byte.
char32_t cp437_to_unicode(std::uint8_t byte);
// Writes the UTF-8 form of a CP437 byte to out (room for 3) and returns its length.
std::size_t cp437_to_utf8(std::uint8_t byte, char* out);
// The CP437 byte for a code point (ASCII as it is), or -1 when the code page has none.
int cp437_from_unicode(char32_t code_point);
