// Edits of ShortString texts: padding, blanking of control bytes, finding
// a character and replacing a text (case and trimming are templates in the
// header). Pure; calls the standard library only (and the processor's
// SSE2 instructions, where it has them, for the blanking).
#include "support/string_edits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string_view trimmed_view(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

std::string upper_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// The text, cut to 80, padded with blanks or cut to exactly width (at most 80).
ShortString<80> pad_right(std::string_view text, int width) {
    ShortString<80> out(text);
    if (width > 80) width = 80;
    if (width <= 0) return {};
    out.truncate(static_cast<std::size_t>(width));
    while (out.len < width) out.push_back(' ');
    return out;
}

// The 1-based position of the first c in text, 0 when absent.
int char_pos(char c, std::string_view text) {
    std::size_t p = text.find(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

void blank_control_bytes(char* text, std::size_t length) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i below_blank = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), blank = _mm_set1_epi8(' ');
    for (; i + 16 <= length; i += 16) {   // sixteen at a time: a byte is a control byte where min(byte, 1Fh) is itself, or it is 7Fh
        __m128i* at = reinterpret_cast<__m128i*>(text + i);
        const __m128i bytes = _mm_loadu_si128(at);
        const __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, below_blank), bytes), _mm_cmpeq_epi8(bytes, del));
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(control, bytes), _mm_and_si128(control, blank)));
    }
#endif
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) text[i] = ' ';
    }
}

// Replaces old_text by new_text from the start of the text, at most ten times.
void replace_all(Str255& text, std::string_view old_text, std::string_view new_text) {
    ShortString<128> old_cut(old_text), new_cut(new_text);
    if (old_cut.empty()) return;
    for (int pass = 0; pass < 10; ++pass) {
        std::size_t p = text.view().find(old_cut.view());
        if (p == std::string_view::npos) return;
        Str255 out(text.view().substr(0, p));
        out += new_cut.view();
        out += text.view().substr(p + old_cut.len);
        text = out;
    }
}
