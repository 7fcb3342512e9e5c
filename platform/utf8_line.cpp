// The UTF-8 line codec (see utf8_line.h). A sequence's length is set by its
// first byte; its continuation bytes are gathered, and only the whole
// sequence is judged: overlong forms, surrogates and code points past
// U+10FFFF give one "?", as does a code point that code page 437 lacks.
// A byte that cannot continue a sequence ends it with "?" and is then read
// afresh. Calls the CP437 table.
#include "platform/utf8_line.h"

#include "platform/cp437.h"

namespace {

constexpr std::uint8_t UNKNOWN_KEY = '?';

// The smallest code point that needs a sequence of each length (index = length).
constexpr std::uint32_t shortest_form_from[5] = {0, 0, 0x80, 0x800, 0x10000};
constexpr std::uint32_t LAST_CODE_POINT = 0x10FFFF;
constexpr std::uint32_t SURROGATES_FIRST = 0xD800, SURROGATES_LAST = 0xDFFF;

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Whether a whole sequence is a sound one: in its shortest form, within
// Unicode and no surrogate.
bool sound_sequence(const Utf8LineDecoder& d) {
    if (d.code < shortest_form_from[d.length] || d.code > LAST_CODE_POINT) return false;
    return d.code < SURROGATES_FIRST || d.code > SURROGATES_LAST;
}

// The CP437 byte of a whole sequence, "?" when it is not a sound one or names a character the code page lacks.
std::uint8_t finished_key(const Utf8LineDecoder& d) {
    if (!sound_sequence(d)) return UNKNOWN_KEY;
    const int byte = cp437_from_unicode(static_cast<char32_t>(d.code));
    return byte < 0 ? UNKNOWN_KEY : static_cast<std::uint8_t>(byte);
}

// Starts a sequence at a lead byte; false for a byte that cannot begin one.
bool begin_sequence(Utf8LineDecoder& d, std::uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) {
        d = Utf8LineDecoder{static_cast<std::uint32_t>(lead & 0x1F), 1, 2, 1};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        d = Utf8LineDecoder{static_cast<std::uint32_t>(lead & 0x0F), 2, 3, 1};
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        d = Utf8LineDecoder{static_cast<std::uint32_t>(lead & 0x07), 3, 4, 1};
    } else {
        return false;
    }
    return true;
}

// One received byte with no sequence open: its key, or 0 keys when it opens a sequence.
std::size_t fresh_byte(Utf8LineDecoder& d, std::uint8_t byte, std::uint8_t* out) {
    if (byte < 0x80) {
        *out = byte;
        return 1;
    }
    if (begin_sequence(d, byte)) return 0;
    *out = UNKNOWN_KEY;
    return 1;
}

}  // namespace

std::size_t utf8_line_encode(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (in[i] < 0x80) {
            out[n++] = in[i];
        } else {
            n += cp437_to_utf8(in[i], reinterpret_cast<char*>(out + n));
        }
    }
    return n;
}

std::size_t utf8_line_decode(Utf8LineDecoder& decoder, const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = in[i];
        if (decoder.need == 0) {
            n += fresh_byte(decoder, byte, out + n);
            continue;
        }
        if (!is_continuation(byte)) {
            out[n++] = UNKNOWN_KEY;
            decoder = Utf8LineDecoder{};
            n += fresh_byte(decoder, byte, out + n);
            continue;
        }
        decoder.code = (decoder.code << 6) | (byte & 0x3Fu);
        ++decoder.seen;
        if (--decoder.need == 0) {
            out[n++] = finished_key(decoder);
            decoder = Utf8LineDecoder{};
        }
    }
    return n;
}

std::size_t utf8_line_flush(Utf8LineDecoder& decoder, std::uint8_t* out) {
    const bool waiting = utf8_line_pending(decoder);
    decoder = Utf8LineDecoder{};
    if (!waiting) return 0;
    *out = UNKNOWN_KEY;
    return 1;
}

bool utf8_line_pending(const Utf8LineDecoder& decoder) { return decoder.need != 0; }

long utf8_text_to_cp437(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    long n = 0;
    bool beyond_ascii = false;
    for (std::size_t i = 0; i < count;) {
        Utf8LineDecoder d;
        if (in[i] < 0x80) {
            out[n++] = in[i++];
            continue;
        }
        if (!begin_sequence(d, in[i++])) return -1;
        for (; d.need > 0; --d.need, ++d.seen, ++i) {
            if (i >= count || !is_continuation(in[i])) return -1;
            d.code = (d.code << 6) | (in[i] & 0x3Fu);
        }
        if (!sound_sequence(d)) return -1;
        out[n++] = finished_key(d);
        beyond_ascii = true;
    }
    return beyond_ascii ? n : -1;
}
