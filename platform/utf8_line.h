// The caller's line in UTF-8: a terminal that speaks UTF-8 instead of code
// page 437. What the door sends is CP437; the bytes 128-255 become their
// Unicode characters in UTF-8 (0-127 pass as they are, control bytes
// included). What the caller sends is UTF-8; each whole sequence becomes
// one CP437 byte, "?" when the code page has no such character, and an
// invalid, overlong or cut-off sequence becomes "?" too. A whole text (a
// field of a file some hosts write in UTF-8) is taken as UTF-8 only when
// it is sound UTF-8 with a character beyond ASCII in it. Plain functions
// over a small decoder record; calls the CP437 table only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t UTF8_LINE_MAX_OUT = 3;  // UTF-8 bytes of one CP437 byte, at most

// The state of a sequence that has begun but not ended.
struct Utf8LineDecoder {
    std::uint32_t code = 0;   // the bits gathered so far
    std::uint8_t need = 0;    // continuation bytes still expected
    std::uint8_t length = 0;  // the whole sequence's length
    std::uint8_t seen = 0;    // bytes of it seen so far
};

// Writes the UTF-8 form of count CP437 bytes to out, which must hold
// UTF8_LINE_MAX_OUT * count bytes; answers the bytes written.
std::size_t utf8_line_encode(const std::uint8_t* in, std::size_t count, std::uint8_t* out);
// Decodes count received bytes into CP437 bytes at out (room for count + 1:
// a sequence cut short by a byte that cannot continue it gives its "?"
// before that byte's own key); answers the bytes written. A sequence that
// ends past the block is kept in the decoder for the next call.
std::size_t utf8_line_decode(Utf8LineDecoder& decoder, const std::uint8_t* in, std::size_t count, std::uint8_t* out);
// Ends a sequence left waiting (nothing more arrived for it): writes its
// "?" at out and answers 1, or 0 when none is waiting.
std::size_t utf8_line_flush(Utf8LineDecoder& decoder, std::uint8_t* out);
// True when a sequence has begun and not ended.
bool utf8_line_pending(const Utf8LineDecoder& decoder);
// A whole text as CP437: when in[0, count) is sound UTF-8 (no invalid,
// overlong or cut-off sequence, no surrogate) holding at least one
// sequence of more than one byte, writes each character's CP437 byte at
// out (room for count; "?" where the code page has none) and answers how
// many; otherwise answers -1, and the text is CP437 as it stands.
long utf8_text_to_cp437(const std::uint8_t* in, std::size_t count, std::uint8_t* out);
