// The UTF-8 line codec (see utf8_line.h). Calls the CP437 table.
#include "platform/utf8_line.h"

#include "platform/cp437.h"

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
    (void)decoder;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) out[n++] = in[i] < 0x80 ? in[i] : '?';
    return n;
}

std::size_t utf8_line_flush(Utf8LineDecoder& decoder, std::uint8_t*) {
    decoder = Utf8LineDecoder{};
    return 0;
}

bool utf8_line_pending(const Utf8LineDecoder& decoder) { return decoder.need != 0; }
