// The transfer-log reports. The scan reads DOWNLOAD.TXT from its first
// line to its last and shows the lines whose user name is the caller's, of
// the kind asked for, as a coloured table with paging and a total, and on
// request writes the same table plain to KSX-nn.LST. The search lists
// every transfer of one user name or one file name in a table of its own.
// Both walk the log through one reader that reads it from start to end in
// large blocks, each in one read under one lock, and passes over, without
// parsing, every line that cannot hold the name looked for; of the lines
// that hold it, those whose name field is plain ASCII and another name are
// passed over unparsed too. Every field is data: a host's UTF-8 is taken as CP437 before
// it is compared, and control bytes are shown as blanks on the caller's
// line and in the listing file alike. The pause after a report keeps the
// commands the caller stacked behind it when he answers it with a bare
// Enter. Calls the console output path, paging, command input, the line
// editor, the colour codes, the text helpers, the UTF-8 table, DOS memory
// blocks, the DOS file layer and the run-time error path.
#include "app/transfer_log.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <initializer_list>
#include <cstring>
#include <string.h>   // memrchr, where the C library has it
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/door_program.h"
#include "app/transfer_log_source.h"
#include "board/drop_file.h"
#include "board/user_record.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/utf8_line.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "support/string_edits.h"
#include "text/macros.h"

namespace {

constexpr std::uint8_t LF = 0x0A, CR = 0x0D, CTRL_Z = 0x1A;
constexpr char RULE_BAR = '\xCD';
constexpr std::size_t LINE_MAX = 255;
constexpr char LOST_ANSWER = '\xE3';   // what the line editor gives when the session ended

// --------------------------------------------------------------- the line format

// The field up to the first comma, which is dropped; with no comma an empty
// field, and the rest stays as it was.
std::string_view take_to_comma(std::string_view& rest) {
    std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return {};
    std::string_view field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    return field;
}

// The next n characters, then one separator dropped unexamined.
std::string_view take_fixed(std::string_view& rest, std::size_t n) {
    std::string_view field = rest.substr(0, n);
    rest.remove_prefix(rest.size() < n + 1 ? rest.size() : n + 1);
    return field;
}

// The field up to the next comma, which is dropped, or all the rest when no comma follows.
std::string_view take_to_comma_or_end(std::string_view& rest) {
    std::size_t comma = rest.find(',');
    std::string_view field = rest.substr(0, comma);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    return field;
}

// A field as the door compares and shows it: sound UTF-8 beyond ASCII
// taken as CP437, anything else as it stands.
Str255 log_field(std::string_view raw) {
    std::uint8_t cp437[LINE_MAX];
    const std::size_t n = raw.size() < LINE_MAX ? raw.size() : LINE_MAX;
    const long got = utf8_text_to_cp437(reinterpret_cast<const std::uint8_t*>(raw.data()), n, cp437);
    if (got < 0) return Str255(raw);
    return Str255(std::string_view(reinterpret_cast<const char*>(cp437), static_cast<std::size_t>(got)));
}

// Whether the n bytes from p are all ASCII.
bool all_ascii(const char* p, std::size_t n) {
    unsigned char seen = 0;
    for (std::size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
    return seen < 0x80;
}

// field = log_field(raw), cut to its width. The field keeps only its first
// N characters; where those are ASCII they stand the same whether the
// field is taken as UTF-8 or as CP437, so they are taken as they are.
template <std::size_t N>
void set_log_field(ShortString<N>& field, std::string_view raw) {
    const std::size_t n = raw.size() < N ? raw.size() : N;
    if (all_ascii(raw.data(), n))
        field.assign(raw.substr(0, n));
    else
        field = log_field(raw);
}

// Where a line of at most 256 bytes holds its commas and its bytes beyond
// ASCII, a bit a byte, so that the parse finds each field's end and tells
// an ASCII field without a look at its bytes.
struct LineMarks {
    static constexpr std::size_t MOST = 256;
    std::uint64_t commas[4] = {}, high[4] = {};
    std::size_t n;

    explicit LineMarks(std::string_view line) : n(line.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i comma = _mm_set1_epi8(',');
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            commas[i / 64] |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)))} << (i % 64);
            high[i / 64] |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))} << (i % 64);
        }
#endif
        for (; i < n; ++i) {
            if (p[i] == ',') commas[i / 64] |= std::uint64_t{1} << (i % 64);
            if (p[i] >= 0x80) high[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    }
    // The first comma at or after from, or n when none follows.
    std::size_t comma_from(std::size_t from) const {
        for (std::size_t w = from / 64; w < 4 && w * 64 < n; ++w) {
            std::uint64_t bits = commas[w];
            if (w == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
            if (bits) return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        }
        return n;
    }
    // Whether the whole line is ASCII.
    bool all_ascii() const { return (high[0] | high[1] | high[2] | high[3]) == 0; }
    // Whether bytes [from, to) are all ASCII.
    bool ascii(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to;) {
            const std::size_t w = i / 64, bit = i % 64, span = std::min<std::size_t>(64 - bit, to - i);
            const std::uint64_t mask = (span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1) << bit;
            if (high[w] & mask) return false;
            i += span;
        }
        return true;
    }
};

// set_log_field of the line's bytes [from, to), told ASCII by the marks.
// A line all of ASCII (the usual one) has each field copied without a look at the marks.
template <std::size_t N>
[[gnu::always_inline]] inline void set_marked_field(ShortString<N>& field, std::string_view line, const LineMarks& marks,
                                                    bool line_ascii, std::size_t readable, std::size_t from,
                                                    std::size_t to) {
    const std::size_t kept = to - from < N ? to - from : N;
    if (line_ascii && from + sizeof field.data <= readable) {
        std::memcpy(field.data, line.data() + from, sizeof field.data);
        field.data[kept] = 0;
        field.len = static_cast<std::uint8_t>(kept);
    } else if (line_ascii || marks.ascii(from, from + kept))
        field.assign(line.substr(from, kept));
    else
        field = log_field(line.substr(from, to - from));
}

// The fields of a line of at most 256 bytes, cut as parse_transfer_line
// cuts them, each field's end found in the marks.
// Bytes up to readable past the line's start may be read, though only the line's are kept.
void parse_marked_line(std::string_view line, std::size_t readable, const LineMarks& m, TransferLogEntry& entry) {
    const std::size_t n = line.size();
    const bool line_ascii = m.all_ascii();
    std::size_t at = n < 4 ? n : 4;
    // The field from at up to the next comma, which is passed; with none, empty and at stays.
    auto to_comma = [&](std::size_t& from, std::size_t& to) {
        const std::size_t comma = m.comma_from(at);
        if (comma >= n) {
            from = to = at;
            return;
        }
        from = at;
        to = comma;
        at = comma + 1;
    };
    std::size_t from, to;
    to_comma(from, to);
    set_marked_field(entry.user_name, line, m, line_ascii, readable, from, to);
    for (std::size_t width : {std::size_t{10}, std::size_t{5}}) {   // the date and the time, each with one separator
        from = at;
        to = std::min(at + width, n);
        at = std::min(at + width + 1, n);
        if (width == 10)
            set_marked_field(entry.date, line, m, line_ascii, readable, from, to);
        else
            set_marked_field(entry.time, line, m, line_ascii, readable, from, to);
    }
    to_comma(from, to);
    for (std::size_t i = to; i > from; --i)   // a Linux host's full path: the name is its last part
        if (line[i - 1] == '/' || line[i - 1] == '\\') {
            from = i;
            break;
        }
    set_marked_field(entry.file_name, line, m, line_ascii, readable, from, to);
    from = at;   // the protocol: up to a comma, or the rest of the line
    to = m.comma_from(at);
    at = to >= n ? n : to + 1;
    set_marked_field(entry.protocol, line, m, line_ascii, readable, from, to);
    to_comma(from, to);
    set_marked_field(entry.errors, line, m, line_ascii, readable, from, to);
    set_marked_field(entry.cps, line, m, line_ascii, readable, at, n);
}

// Protocol letters and their names.
struct ProtocolName {
    char letter;
    const char* name;
};
constexpr ProtocolName protocol_names[] = {
    {'A', "ASCII        "},   {'C', "Xmodem CRC   "}, {'F', "Xmodem 1k-g  "}, {'G', "Ymodem-G     "},
    {'O', "Xmodem 1k    "},   {'X', "Xmodem       "}, {'Y', "Ymodem       "}, {'Z', "Zmodem       "},
};

// --------------------------------------------------------------- the rows

// Adds a stretch of the row; its control bytes become blanks.
void add_piece(ColouredRow& row, std::string_view colour, std::string_view text) {
    RowPiece& piece = row.pieces[row.count++];
    piece.colour = colour;
    piece.text = text;
    blank_control_bytes(piece.text);
}

// text fitted to width (blank-padded or cut).
ShortString<80> fit(std::string_view text, int width) { return pad_right(text, width); }

// The colours of the scan's and the search's rows, and their codes.
enum RowColour : std::uint8_t { ROW_RED, ROW_WHITE, ROW_YELLOW, ROW_GREEN, ROW_CYAN, ROW_LIGHT_GREEN, ROW_COLOURS };
constexpr std::string_view row_colour_codes[ROW_COLOURS] = {"@X0C", "@X0F", "@X0E", "@X02", "@X03", "@X0A"};

// The sequences colour_code_text gives for the rows' codes, made for one
// graphics setting of the caller's: these codes read nothing else, so the
// sequences hold until the setting changes.
struct RowColourTexts {
    bool made = false;
    bool graphics = false;
    ShortString<30> text[ROW_COLOURS];
    std::uint32_t controls[ROW_COLOURS];   // a bit for each control byte of the sequence (ESC) by place
};

// The rows' colour sequences for the caller's graphics setting now.
const RowColourTexts& row_colours() {
    static RowColourTexts colours;
    if (!colours.made || colours.graphics != session.caller.ansi_graphics) {
        for (int i = 0; i < ROW_COLOURS; ++i) {
            colours.text[i] = colour_code_text(row_colour_codes[i]);
            colours.controls[i] = 0;
            for (std::size_t k = 0; k < colours.text[i].len; ++k) {
                const auto c = colours.text[i].byte(k);
                if (c < 0x20 || c == 0x7F) colours.controls[i] |= std::uint32_t{1} << k;
            }
        }
        colours.graphics = session.caller.ansi_graphics;
        colours.made = true;
    }
    return colours;
}

// The name of a protocol code of the table, 13 characters, or null for
// any other code (protocol_name then makes it).
const char* known_protocol_name(std::string_view code) {
    if (code.size() == 1)
        for (const ProtocolName& p : protocol_names)
            if (p.letter == code[0]) return p.name;
    return nullptr;
}

// A row's text as sent, built in place: colour sequences, and texts with
// their control bytes blanked, cut at 255 characters as a Str255 would.
// Every stretch a row puts is narrower than a piece's 80 characters, so
// nothing is cut that a piece would keep. The texts are copied as they
// stand and blanked all at once at the end, and the colour sequences'
// own control bytes put back. Where the row has room, a text is copied
// with its whole array (a copy of fixed size) and only its length counted:
// what lies past it is written over by what follows, or lies past the end.
struct ShownRow {
    static constexpr std::size_t ROOM = 256;
    const RowColourTexts& colours = row_colours();
    char data[ROOM];
    std::size_t len = 0;
    RowColour put_colours[ROW_COLOURS + 1];   // the colours put, in order, and where
    std::size_t colour_at[ROW_COLOURS + 1];
    std::size_t colour_count = 0;

    // Adds n bytes from p, as many as fit.
    void put(const char* p, std::size_t n) {
        if (n > LINE_MAX - len) n = LINE_MAX - len;
        std::memcpy(data + len, p, n);
        len += n;
    }
    // Adds the text s, copying its whole array where there is room.
    template <std::size_t N>
    void put(const ShortString<N>& s) {
        if (len + sizeof s.data <= LINE_MAX) {
            std::memcpy(data + len, s.data, sizeof s.data);
            len += s.len;
        } else {
            put(s.data, s.len);
        }
    }
    void colour(RowColour c) {
        if (colour_count < ROW_COLOURS + 1) {
            put_colours[colour_count] = c;
            colour_at[colour_count++] = len;
        }
        put(colours.text[c]);
    }
    void text(std::string_view t) { put(t.data(), t.size()); }
    // text(t) fitted to width (blank-padded or cut), as fit gives it.
    void fitted(std::string_view t, std::size_t width) {
        text(t.substr(0, width));
        pad(t.size(), width);
    }
    // The text s fitted to width, as fit gives it.
    template <std::size_t N>
    void fitted(const ShortString<N>& s, std::size_t width) {
        const std::size_t at = len;
        put(s);
        if (s.len >= width) {
            len = std::min(len, at + width);
            return;
        }
        pad(s.len, width);
    }
    // Blanks after a text of shown characters up to width.
    void pad(std::size_t shown, std::size_t width) {
        if (shown >= width) return;
        if (width - shown <= 32 && len + 32 <= LINE_MAX) {
            std::memset(data + len, ' ', 32);
            len += width - shown;
            return;
        }
        std::size_t n = width - shown;
        if (n > LINE_MAX - len) n = LINE_MAX - len;
        std::memset(data + len, ' ', n);
        len += n;
    }
    // The text made, every control byte of its texts a blank (as
    // blank_control_bytes makes them); the last colour's sequence becomes
    // the colour in force, as colour_code_text leaves it.
    std::string_view finish() {
        blank_control_bytes(data, len);
        for (std::size_t i = 0; i < colour_count; ++i) {
            const RowColour c = put_colours[i];
            for (std::uint32_t bits = colours.controls[c]; bits; bits &= bits - 1) {
                const std::size_t k = static_cast<std::size_t>(std::countr_zero(bits));
                if (colour_at[i] + k < len) data[colour_at[i] + k] = colours.text[c].data[k];
            }
        }
        if (colour_count && !colours.text[put_colours[colour_count - 1]].empty())
            session.input.current_colour = colours.text[put_colours[colour_count - 1]];
        return std::string_view(data, len);
    }
};

// The scan's screen row of scan_screen_row, as sent.
std::string_view build_scan_row(ShownRow& row, const TransferLogEntry& e) {
    row.text("  ");
    row.colour(ROW_RED);
    row.put(e.direction_tag);
    row.text("  ");
    row.colour(ROW_WHITE);
    row.fitted(e.file_name, 14);
    row.colour(ROW_YELLOW);
    row.put(e.date);
    row.text("  ");
    row.put(e.time);
    row.text("  ");
    row.colour(ROW_GREEN);
    if (const char* known = known_protocol_name(e.protocol.view()))
        row.text(std::string_view(known, 13));
    else
        row.put(protocol_name(e.protocol.view()));
    row.text("  ");
    row.colour(ROW_CYAN);
    row.fitted(e.errors, 8);
    if (e.cps.len <= 4)
        row.fitted(e.cps, 4);   // as speed_column gives it
    else
        row.fitted(speed_column(e.cps.view()), 4);
    return row.finish();
}

// The search's screen row of search_screen_row, as sent.
std::string_view build_search_row(ShownRow& row, const TransferLogEntry& e) {
    row.text("  ");
    row.colour(ROW_RED);
    row.text("(");
    row.text(e.direction_tag.view());
    row.text(")  ");
    row.colour(ROW_WHITE);
    row.fitted(e.file_name.view(), 14);
    row.colour(ROW_YELLOW);
    row.fitted(e.user_name.view(), 27);
    row.colour(ROW_LIGHT_GREEN);
    row.text(e.date.view());
    row.text("  ");
    row.text(e.time.view());
    return row.finish();
}

// " @X01" and 78 rule bars, and the plain form without the colour code.
Str255 screen_rule() {
    Str255 rule(" @X01");
    for (int i = 0; i < 78; ++i) rule += RULE_BAR;
    return rule;
}
Str255 plain_rule() {
    Str255 rule(" ");
    for (int i = 0; i < 78; ++i) rule += RULE_BAR;
    return rule;
}

Str255 count_text(std::int32_t count) { return Str255(long_str(count).view()); }

// --------------------------------------------------------------- the reader

// Adds the line's bytes to line: every CR dropped, nothing past 255 kept.
// A line whose only CR is its last byte (the usual CR LF end) is copied at once.
void add_line_bytes(Str255& line, const std::uint8_t* bytes, std::size_t n) {
    const std::size_t room = LINE_MAX - line.len;
    if (n > 0 && bytes[n - 1] == CR) --n;
    if (n <= room && !std::memchr(bytes, CR, n)) {
        std::memcpy(line.data + line.len, bytes, n);
        line.len = static_cast<std::uint8_t>(line.len + n);
        line.data[line.len] = 0;
        return;
    }
    for (std::size_t i = 0; i < n && line.len < LINE_MAX; ++i)
        if (bytes[i] != CR) line.data[line.len++] = static_cast<char>(bytes[i]);
    line.data[line.len] = 0;
}

// Just after the last LF in buffer[from, to), or from when there is none
// (or to is not past from).
std::size_t after_last_lf(const std::uint8_t* buffer, std::size_t from, std::size_t to) {
#if defined(__GLIBC__)
    if (to <= from) return from;
    const void* lf = ::memrchr(buffer + from, LF, to - from);
    return lf ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - buffer) + 1 : from;
#else
    for (std::size_t i = to; i > from; --i)
        if (buffer[i - 1] == LF) return i;
    return from;
#endif
}

// Whether a line may hold the filter text from position i of bytes[0, n):
// the text stands there, or a CR that is not the line's end does.
bool candidate_at(const std::uint8_t* bytes, std::size_t n, std::size_t i, std::string_view text) {
    if (bytes[i] == CR && i + 1 < n && bytes[i + 1] != LF) return true;
    return std::string_view(reinterpret_cast<const char*>(bytes) + i, n - i).starts_with(text);
}

// The first of the marked positions (bit k of mask: position from + k)
// where candidate_at holds, or n.
__attribute__((always_inline)) inline std::size_t first_candidate(std::uint64_t mask, std::size_t from, const std::uint8_t* bytes,
                                                                  std::size_t n, std::string_view text) {
    for (; mask; mask &= mask - 1) {
        const std::size_t at = from + static_cast<std::size_t>(std::countr_zero(mask));
        if (candidate_at(bytes, n, at, text)) return at;
    }
    return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The marks of the 32 positions from p, as find_candidate takes them: a
// bit for each where a text of m characters may begin (its first
// character there and its last m - 1 later) and each CR not followed by LF.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t avx2_marks(const std::uint8_t* p, std::size_t m,
                                                                               __m256i first, __m256i last) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(CR)), lf = _mm256_set1_epi8(static_cast<char>(LF));
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + m - 1));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i text_ends = _mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(tail, last));
    const __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(here, cr));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(text_ends, lone_cr)));
}

// The top bits of the 32 bytes of marks, as the low half of a 64-bit mask.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t avx2_bits(__m256i marks) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(marks))};
}

// find_candidate's look at thirty-two positions at a time, for processors
// with AVX2: from i, as long as a whole block and the text's reach fit;
// the first candidate, or where the blocks stopped (in *stopped) with n
// answered when none was found.
__attribute__((target("avx2"))) std::size_t find_candidate_avx2(const std::uint8_t* bytes, std::size_t n,
                                                                 std::string_view text, std::size_t* stopped) {
    const std::size_t m = text.size();
    const std::size_t reach = m > 1 ? m - 1 : 1;
    const __m256i first = _mm256_set1_epi8(text[0]), last = _mm256_set1_epi8(text[m - 1]);
    std::size_t i = 0;
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(CR)), lf = _mm256_set1_epi8(static_cast<char>(LF));
    // Two blocks a turn, one test of both. The lone CRs are told from the
    // two blocks' CR and LF bits, without a load at the next byte: a CR at
    // the last place is marked whatever follows, and candidate_at looks.
    while (i + 64 + reach <= n) {
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + m - 1));
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32 + m - 1));
        const std::uint64_t ends = avx2_bits(_mm256_and_si256(_mm256_cmpeq_epi8(h0, first), _mm256_cmpeq_epi8(t0, last))) |
                                   avx2_bits(_mm256_and_si256(_mm256_cmpeq_epi8(h1, first), _mm256_cmpeq_epi8(t1, last))) << 32;
        const std::uint64_t crs = avx2_bits(_mm256_cmpeq_epi8(h0, cr)) | avx2_bits(_mm256_cmpeq_epi8(h1, cr)) << 32;
        const std::uint64_t lfs = avx2_bits(_mm256_cmpeq_epi8(h0, lf)) | avx2_bits(_mm256_cmpeq_epi8(h1, lf)) << 32;
        if (const std::size_t at = first_candidate(ends | (crs & ~(lfs >> 1)), i, bytes, n, text); at < n) return at;
        i += 64;
    }
    while (i + 32 + reach <= n) {
        if (const std::size_t at = first_candidate(avx2_marks(bytes + i, m, first, last), i, bytes, n, text); at < n) return at;
        i += 32;
    }
    *stopped = i;
    return n;
}

// The marks of the 64 positions from p, as avx2_marks gives those of 32.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline std::uint64_t avx512_marks(const std::uint8_t* p, std::size_t m,
                                                                                            __m512i first, __m512i last) {
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(CR)), lf = _mm512_set1_epi8(static_cast<char>(LF));
    const __m512i here = _mm512_loadu_si512(p);
    const __m512i tail = _mm512_loadu_si512(p + m - 1);
    const __m512i next = _mm512_loadu_si512(p + 1);
    return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(here, first), tail, last) |
           _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(here, cr), next, lf);
}

// find_candidate's look at sixty-four positions at a time, for processors
// with AVX-512BW, as find_candidate_avx2 looks at thirty-two.
__attribute__((target("avx512f,avx512bw"))) std::size_t find_candidate_avx512(const std::uint8_t* bytes, std::size_t n,
                                                                              std::string_view text, std::size_t* stopped) {
    const std::size_t m = text.size();
    const std::size_t reach = m > 1 ? m - 1 : 1;
    const __m512i first = _mm512_set1_epi8(text[0]), last = _mm512_set1_epi8(text[m - 1]);
    std::size_t i = 0;
    while (i + 128 + reach <= n) {   // two blocks a turn, one test of both
        const std::uint64_t marks[2] = {avx512_marks(bytes + i, m, first, last), avx512_marks(bytes + i + 64, m, first, last)};
        if (marks[0] | marks[1]) {
            if (const std::size_t at = first_candidate(marks[0], i, bytes, n, text); at < n) return at;
            if (const std::size_t at = first_candidate(marks[1], i + 64, bytes, n, text); at < n) return at;
        }
        i += 128;
    }
    while (i + 64 + reach <= n) {
        if (const std::size_t at = first_candidate(avx512_marks(bytes + i, m, first, last), i, bytes, n, text); at < n) return at;
        i += 64;
    }
    *stopped = i;
    return n;
}

// Whether the processor has AVX2, and AVX-512BW, asked once.
bool have_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
bool have_avx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return avx512;
}
#endif

// The first position of bytes[0, n) where a line may hold text (not
// empty), or n. Sixty-four, thirty-two or sixteen positions at a time
// where the processor has the instructions: the text's first and last
// characters and the CRs not followed by LF mark the places to look at
// closely.
std::size_t find_candidate(const std::uint8_t* bytes, std::size_t n, std::string_view text) {
    const std::size_t m = text.size();
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (transfer_search_step >= 64 && have_avx512()) {
        const std::size_t found = find_candidate_avx512(bytes, n, text, &i);
        if (found < n) return found;
    }
    if (transfer_search_step >= 32 && have_avx2()) {
        std::size_t from = i;
        const std::size_t found = from + find_candidate_avx2(bytes + from, n - from, text, &i);
        if (found < n) return found;
        i += from;
    }
#endif
#if defined(__SSE2__)
    if (transfer_search_step >= 16) {
        const __m128i first = _mm_set1_epi8(text[0]), last = _mm_set1_epi8(text[m - 1]);
        const __m128i cr = _mm_set1_epi8(static_cast<char>(CR)), lf = _mm_set1_epi8(static_cast<char>(LF));
        const std::size_t reach = m > 1 ? m - 1 : 1;   // the farthest byte a block looks at, past its 16
        while (i + 16 + reach <= n) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + m - 1));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
            const __m128i text_ends = _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(tail, last));
            const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(text_ends, lone_cr)));
            if (const std::size_t at = first_candidate(mask, i, bytes, n, text); at < n) return at;
            i += 16;
        }
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t c = bytes[i];
        if ((c == static_cast<std::uint8_t>(text[0]) || c == CR) && candidate_at(bytes, n, i, text)) return i;
    }
    return n;
}

// What the look at a line's bytes in the buffer tells of its user name.
enum NameVerdict : std::uint8_t {
    NAME_NOT_WANTED,   // surely none of the reader's user names
    NAME_MAY_BE,       // user_name_may_be would let it through (or there is no name test)
    NAME_UNSEEN,       // not told: the line is made and asked about whole
};

// The verdict on the line at p (n bytes from its start hold its LF), as
// user_name_may_be would answer of the line the walk makes: its name
// field is looked at where it holds no CR and ends within the first 255
// characters, so that it stands as there; any other line is left unseen.
NameVerdict name_verdict(const TransferLogReader& r, const std::uint8_t* p, std::size_t n) {
    if (r.user_names[0].empty()) return NAME_MAY_BE;
    constexpr std::size_t NAME_FROM = 4, NAME_KEPT = 25;
    std::size_t comma = 0;
    bool beyond_ascii = false;
#if defined(__SSE2__)
    if (n >= 32) {   // the usual line: its name field's end among its first 32 bytes, seen at once
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        auto marks = [&](char c) {
            const __m128i with = _mm_set1_epi8(c);
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, with))) |
                   static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, with))) << 16;
        };
        const std::uint32_t commas = marks(',') & ~std::uint32_t{(1u << NAME_FROM) - 1};
        if (commas) {
            comma = static_cast<std::size_t>(std::countr_zero(commas));
            const std::uint32_t before = (1u << comma) - 1;
            if ((marks(static_cast<char>(CR)) | marks(static_cast<char>(LF))) & before) return NAME_UNSEEN;
            const std::uint32_t eighth_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                                              static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
            const std::size_t kept_end = comma < NAME_FROM + NAME_KEPT ? comma : NAME_FROM + NAME_KEPT;
            beyond_ascii = (eighth_bits & ((1u << kept_end) - 1) & ~std::uint32_t{(1u << NAME_FROM) - 1}) != 0;
            n = 0;   // decided: the loop below is passed by
        }
    }
#endif
    if (n) {
        const std::size_t reach = n < LINE_MAX ? n : LINE_MAX;
        std::uint8_t seen = 0;   // the kept name's bytes or'ed: 80h set where one is beyond ASCII
        for (; comma < reach; ++comma) {
            const std::uint8_t c = p[comma];
            if (c == CR || c == LF) return NAME_UNSEEN;
            if (comma < NAME_FROM) continue;
            if (c == ',') break;
            if (comma < NAME_FROM + NAME_KEPT) seen |= c;
        }
        if (comma >= reach) return NAME_UNSEEN;
        beyond_ascii = seen >= 0x80;
    }
    if (beyond_ascii) return NAME_MAY_BE;
    const std::size_t kept = comma - NAME_FROM < NAME_KEPT ? comma - NAME_FROM : NAME_KEPT;
    const std::string_view name(reinterpret_cast<const char*>(p) + NAME_FROM, kept);
    return name == r.user_names[0] || name == r.user_names[1] ? NAME_MAY_BE : NAME_NOT_WANTED;
}

// Whether a line the walk made is surely none of the reader's user names.
bool another_users(const TransferLogReader& r, const Str255& line) {
    return !r.user_names[0].empty() && !user_name_may_be(line.view(), {r.user_names[0], r.user_names[1]});
}

// Moves the unread bytes to the front and reads more behind them, up to
// the buffer's end, in one read from where the last one stopped. At the end of the file the run of Ctrl-Z that ends it
// is taken off: the unread bytes are then the last line, which holds no
// LF, so the whole run lies within them (a run too long for the buffer is
// the long line's to take off).
void refill(TransferLogReader& r) {
    std::size_t keep = r.end - r.pos;
    if (r.pos) std::memmove(r.buffer, r.buffer + r.pos, keep);
    r.pos = 0;
    r.end = keep;
    const std::size_t room = r.capacity - keep;
    const long got = dos_read_at(r.file.handle, r.offset, r.buffer + keep, static_cast<std::uint32_t>(room));
    if (got < 0) runtime_error(RUNTIME_DISK_READ);
    r.offset += static_cast<std::uint64_t>(got);
    if (got == 0) {
        r.data_ended = true;
        while (r.end > 0 && r.buffer[r.end - 1] == CTRL_Z) --r.end;
    } else {
        r.end = keep + static_cast<std::size_t>(got);
    }
    r.lines_end = after_last_lf(r.buffer, keep, r.end);   // the kept bytes hold no LF
    if (r.lines_end == keep) r.lines_end = 0;
}

// Adds the line's bytes to line as add_line_bytes does, holding back a
// run of Ctrl-Z (counted in held) until a later byte shows that it does
// not end the file.
void add_held_line_bytes(Str255& line, const std::uint8_t* bytes, std::size_t n, std::size_t& held) {
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == CTRL_Z) {
            ++held;
            continue;
        }
        for (; held > 0 && line.len < LINE_MAX; --held) line.data[line.len++] = static_cast<char>(CTRL_Z);
        held = 0;
        if (bytes[i] != CR && line.len < LINE_MAX) line.data[line.len++] = static_cast<char>(bytes[i]);
    }
    line.data[line.len] = 0;
}

// A line longer than the buffer: its first 255 characters, read through
// block by block up to its LF or the end of the data; a run of Ctrl-Z
// that reaches the end of the file is not part of it.
bool take_long_line(TransferLogReader& r, Str255& line) {
    line.clear();
    std::size_t held = 0;
    for (;;) {
        const std::uint8_t* from = r.buffer + r.pos;
        const void* lf = std::memchr(from, LF, r.end - r.pos);
        if (lf) {
            std::size_t stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - r.buffer);
            add_held_line_bytes(line, from, stop - r.pos, held);
            for (; held > 0 && line.len < LINE_MAX; --held) line += static_cast<char>(CTRL_Z);
            r.pos = stop + 1;
            r.lines_end = after_last_lf(r.buffer, r.pos, r.end);
            return true;
        }
        add_held_line_bytes(line, from, r.end - r.pos, held);
        r.pos = r.end;
        r.lines_end = r.end;
        if (r.data_ended) return !line.empty();
        refill(r);
    }
}

// The part of a filter text that the walk looks for: its longest run of
// ASCII other than "?", which stands the same in a field of CP437 and in
// one of UTF-8 taken as CP437 (where "?" may stand for any character).
ShortString<25> filter_part(std::string_view text) {
    std::string_view best;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool in_run = i < text.size() && static_cast<unsigned char>(text[i]) < 0x80 && text[i] != '?';
        if (in_run) continue;
        if (i - from > best.size()) best = text.substr(from, i - from);
        from = i + 1;
    }
    return best;
}

// --------------------------------------------------------------- the reports

// The caller's name as the log holds it: the user record's name, trailing blanks removed.
ShortString<25> caller_log_name() {
    Str255 name = user_text(user::name);
    rtrim(name);
    return ShortString<25>(name.view());
}

// Opens the records named in the door configuration; records that cannot
// be opened end the run through the run-time error path.
void open_log_or_fail(TransferLogWalk& walk, const TransferLogWanted& wanted) {
    int result = open_transfer_records(walk, transfer_log_path.view(), wanted);
    if (result != 0) runtime_error(result);
}

// The caller's user number as the hosts count: the users file's record,
// from 1; for a call from DOOR32.SYS or DOOR.SYS the file's own number
// (0, matching by name only, where the file's number is no user number).
std::uint32_t caller_user_number() {
    if (drop_call()) return drop_caller().number_known ? drop_caller().user_number : 0;
    return session.caller.user_record_number + 1;
}

// A write to the listing file that failed ends the run through the run-time error path.
void check_listing(int io_result) {
    if (io_result != 0) runtime_error(io_result);
}

// "  @X0ETotal Files Scanned: @X0F" + count, after the rule.
void show_total(std::int32_t count) {
    display_line(screen_rule().view());
    Str255 total("  @X0ETotal Files Scanned: @X0F");
    total += count_text(count).view();
    display_line(total.view());
}

}  // namespace

std::size_t transfer_search_step = 64;

bool user_name_may_be(std::string_view line, std::initializer_list<std::string_view> names) {
    std::string_view rest = line.substr(line.size() < 4 ? line.size() : 4);
    const std::size_t comma = rest.find(',');
    const std::string_view field = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    const std::string_view kept = field.substr(0, field.size() < 25 ? field.size() : 25);
    for (char c : kept)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    for (std::string_view name : names)
        if (kept == name) return true;
    return false;
}

// --------------------------------------------------------------- the line format

namespace {

// parse_transfer_line of line, whose buffer may be read up to readable bytes from its start.
void parse_line_in(std::string_view line, std::size_t readable, TransferLogEntry& entry, DirectionForm form) {
    entry.user_number = 0;   // every text field is set below
    set_direction(entry, line.size() >= 2 ? line.substr(1, 1) : std::string_view{}, form);
    if (line.size() <= LineMarks::MOST) {
        parse_marked_line(line, readable, LineMarks(line), entry);
        return;
    }
    std::string_view rest = line.substr(4);
    set_log_field(entry.user_name, take_to_comma(rest));
    set_log_field(entry.date, take_fixed(rest, 10));
    set_log_field(entry.time, take_fixed(rest, 5));
    std::string_view file = take_to_comma(rest);
    const std::size_t slash = file.find_last_of("/\\");   // a Linux host's full path: the name is its last part
    set_log_field(entry.file_name, slash == std::string_view::npos ? file : file.substr(slash + 1));
    set_log_field(entry.protocol, take_to_comma_or_end(rest));
    set_log_field(entry.errors, take_to_comma(rest));
    set_log_field(entry.cps, rest);
}

}  // namespace

void parse_transfer_line(std::string_view line, TransferLogEntry& entry, DirectionForm form) {
    parse_line_in(line, line.size(), entry, form);
}

void parse_held_line(const Str255& line, TransferLogEntry& entry, DirectionForm form) {
    parse_line_in(line.view(), sizeof line.data, entry, form);
}

void set_direction(TransferLogEntry& entry, std::string_view letter, DirectionForm form) {
    if (form == DIRECTION_LETTER) {
        entry.direction_tag = letter;
        return;
    }
    if (letter.size() > 1) {
        entry.direction_tag = "(";
        entry.direction_tag += letter;
        entry.direction_tag += ")";
        return;
    }
    // "(D)" or "()", written at the tag's whole size in one copy.
    const char tag[sizeof entry.direction_tag.data] = {'(', letter.empty() ? ')' : letter[0], letter.empty() ? '\0' : ')', '\0'};
    std::memcpy(entry.direction_tag.data, tag, sizeof tag);
    entry.direction_tag.len = static_cast<std::uint8_t>(letter.empty() ? 2 : 3);
}

char direction_letter(const TransferLogEntry& entry) {
    const auto& tag = entry.direction_tag;
    if (tag.len == 3 && tag[0] == '(' && tag[2] == ')') return tag[1];
    return tag.len == 1 ? tag[0] : '\0';
}

bool transfer_of_kind(const TransferLogEntry& entry, TransferKind kind) {
    switch (kind) {
    case TRANSFER_UPLOADS:
        return direction_letter(entry) == 'U';
    case TRANSFER_DOWNLOADS:
        return direction_letter(entry) == 'D';
    case TRANSFER_BOTH:
        return true;
    }
    return false;
}

ShortString<24> protocol_name(std::string_view code) {
    if (code.empty()) return "             ";   // a host that logs no protocol
    if (const char* known = known_protocol_name(code)) return known;
    ShortString<24> name("External (");
    name += code.substr(0, 12);
    name += ")";
    if (name.len < 13) name += " ";
    return name;
}

ShortString<4> speed_column(std::string_view cps) {
    constexpr std::size_t WIDTH = 4;
    if (cps.size() <= WIDTH) return cps;
    ShortString<12> text(cps);
    rtrim(text);
    ltrim(text);
    if (text.len <= WIDTH) return text.view();
    std::uint64_t value = 0;   // unsigned: a sign is no digit; 12 digits always fit
    const char* end = text.data + text.len;
    const auto [stop, error] = std::from_chars(text.data, end, value);
    if (error != std::errc{} || stop != end) {
        ShortString<4> cut(text.view().substr(0, WIDTH - 1));
        cut += "+";
        return cut;
    }
    static constexpr char units[] = {'k', 'M', 'G'};
    if (value <= 9999) return ShortString<4>(long_str(static_cast<std::int32_t>(value)).view());
    for (char unit : units) {
        value /= 1000;
        if (value <= 999) {
            ShortString<4> shown(long_str(static_cast<std::int32_t>(value)).view());
            shown += unit;
            return shown;
        }
    }
    return "****";
}

std::string_view transfer_kind_text(TransferKind kind) {
    switch (kind) {
    case TRANSFER_UPLOADS:
        return "Uploads";
    case TRANSFER_DOWNLOADS:
        return "Downloads";
    case TRANSFER_BOTH:
        return "Uploads/Downloads";
    }
    return {};
}

// --------------------------------------------------------------- the rows

ColouredRow scan_screen_row(const TransferLogEntry& e) {
    ColouredRow row;
    add_piece(row, "", "  ");
    ShortString<80> tag(e.direction_tag.view());
    tag += "  ";
    add_piece(row, "@X0C", tag.view());
    add_piece(row, "@X0F", fit(e.file_name.view(), 14).view());
    ShortString<80> when(e.date.view());
    when += "  ";
    when += e.time.view();
    when += "  ";
    add_piece(row, "@X0E", when.view());
    ShortString<80> protocol(protocol_name(e.protocol.view()).view());
    protocol += "  ";
    add_piece(row, "@X02", protocol.view());
    ShortString<80> counts(fit(e.errors.view(), 8).view());
    counts += fit(speed_column(e.cps.view()).view(), 4).view();
    add_piece(row, "@X03", counts.view());
    return row;
}

Str255 scan_listing_row(const TransferLogEntry& e) {
    Str255 row(e.direction_tag.view());
    row += fit(e.file_name.view(), 13).view();
    row += e.date.view();
    row += " ";
    row += e.time.view();
    row += " ";
    row += protocol_name(e.protocol.view()).view();
    row += "  ";
    row += fit(e.errors.view(), 8).view();
    row += fit(speed_column(e.cps.view()).view(), 4).view();
    blank_control_bytes(row);
    return row;
}

ColouredRow search_screen_row(const TransferLogEntry& e) {
    ColouredRow row;
    add_piece(row, "", "  ");
    ShortString<80> tag("(");
    tag += e.direction_tag.view();
    tag += ")  ";
    add_piece(row, "@X0C", tag.view());
    add_piece(row, "@X0F", fit(e.file_name.view(), 14).view());
    add_piece(row, "@X0E", fit(e.user_name.view(), 27).view());
    ShortString<80> when(e.date.view());
    when += "  ";
    when += e.time.view();
    add_piece(row, "@X0A", when.view());
    return row;
}

Str255 coded_row_text(const ColouredRow& row) {
    Str255 text;
    for (std::uint8_t i = 0; i < row.count; ++i) {
        text += row.pieces[i].colour.view();
        text += row.pieces[i].text.view();
    }
    return text;
}

Str255 shown_row_text(const ColouredRow& row) {
    Str255 shown;
    for (std::uint8_t i = 0; i < row.count; ++i) {
        if (!row.pieces[i].colour.empty()) shown += colour_code_text(row.pieces[i].colour.view()).view();
        shown += row.pieces[i].text.view();
    }
    return shown;
}

void show_coloured_row(const ColouredRow& row) {
    display_raw_line(shown_row_text(row).view());
}

Str255 scan_shown_row(const TransferLogEntry& entry) {
    ShownRow row;
    return Str255(build_scan_row(row, entry));
}

Str255 search_shown_row(const TransferLogEntry& entry) {
    ShownRow row;
    return Str255(build_search_row(row, entry));
}

void show_scan_row(const TransferLogEntry& entry) {
    ShownRow row;
    display_raw_line(build_scan_row(row, entry));
}

void show_search_row(const TransferLogEntry& entry) {
    ShownRow row;
    display_raw_line(build_search_row(row, entry));
}

// --------------------------------------------------------------- the reader

int open_transfer_log(TransferLogReader& reader, std::string_view name, std::string_view filter,
                      std::size_t capacity) {
    reader = TransferLogReader{};
    assign_text_file(reader.file, name);
    int result = text_reset(reader.file);
    if (result != 0) return result;
    if (capacity < 1) capacity = 1;
    if (capacity > DOS_BLOCK_MAX_BYTES) capacity = DOS_BLOCK_MAX_BYTES;
    // Short of DOS memory, a smaller block; short of the least, the can't-allocate end.
    const std::size_t free_bytes = dos_memavail();
    if (capacity > free_bytes) capacity = std::max<std::size_t>(free_bytes, std::min<std::size_t>(capacity, TRANSFER_LOG_BUFFER_LEAST));
    dos_getmem(reader.block, static_cast<std::uint32_t>(capacity));
    reader.buffer = reader.block.bytes();
    reader.capacity = capacity;
    reader.filter = filter_part(filter);
    return 0;
}

bool next_transfer_line(TransferLogReader& r, Str255& line) {
    std::size_t search = r.pos;   // where the filter is looked for: a passed-over line's rest can be searched on
    for (;;) {
        if (r.pos < r.lines_end) {
            const std::uint8_t* b = r.buffer;
            std::size_t start = r.pos;
            std::size_t from = r.pos;   // where the line's LF is looked for
            if (search < r.pos) search = r.pos;
            if (!r.filter.empty()) {
                std::size_t hit = search + find_candidate(b + search, r.lines_end - search, r.filter.view());
                if (hit >= r.lines_end) {
                    r.pos = r.lines_end;   // nothing in these lines can match
                    continue;
                }
                start = after_last_lf(b, r.pos, hit);
                from = hit;
            }
            const NameVerdict verdict = name_verdict(r, b + start, r.lines_end - start);
            if (verdict == NAME_NOT_WANTED && !r.filter.empty()) {
                r.pos = start;   // the line's start stays pos, so a later hit in it finds it again
                search = from + 1;
                continue;
            }
            const void* lf = std::memchr(b + from, LF, r.lines_end - from);
            std::size_t stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - b);
            r.pos = stop + 1;
            if (verdict == NAME_NOT_WANTED) continue;
            line.clear();
            add_line_bytes(line, b + start, stop - start);
            if (verdict == NAME_UNSEEN && another_users(r, line)) continue;
            return true;
        }
        if (r.data_ended) {
            if (r.pos >= r.end) return false;
            line.clear();
            add_line_bytes(line, r.buffer + r.pos, r.end - r.pos);
            r.pos = r.end;
            return !line.empty() && !another_users(r, line);
        }
        if (r.end - r.pos >= r.capacity) {
            if (!take_long_line(r, line)) return false;
            if (!another_users(r, line)) return true;
            search = r.pos;
            continue;
        }
        refill(r);
        search = r.pos;
    }
}

void close_transfer_log(TransferLogReader& reader) {
    if (reader.file.mode != TEXT_CLOSED) text_close_file(reader.file);
    dos_freemem(reader.block);
    reader.buffer = nullptr;
}

// --------------------------------------------------------------- the reports

void scan_transfer_log(TransferKind kind, bool make_listing) {
    clear_door_screen();
    std::int32_t count = 0;
    bool stop = false;
    const ShortString<25> caller = caller_log_name();
    std::string_view alias = caller_log_alias();   // the sysop's "SYSOP" lines are his too
    if (caller == alias) alias = std::string_view();
    // A record named "SYSOP" that is not the first never takes the sysop's lines.
    const bool barred = !caller_is_first_record() && sysops_log_name(caller.view());
    TransferLogWalk log;
    const Str255 caller_upper = upper_case_text(caller.view());
    TransferLogWanted wanted;
    // A Linux host writes names as the caller typed them (Icy Board's
    // transfer.log): matched in any case, so every line is read.
    wanted.names_any_case = drop_call();
    wanted.filter = alias.empty() && !wanted.names_any_case ? caller.view() : std::string_view();
    wanted.caller_number = barred ? 0xFFFFFFFFu : caller_user_number();
    wanted.caller_name = caller_upper.view();
    wanted.drop_dir = session.start.system_dir.view();
    if (!barred && !wanted.names_any_case) {
        wanted.user_names[0] = caller.view();
        wanted.user_names[1] = alias.empty() ? caller.view() : alias;
    }
    open_log_or_fail(log, wanted);

    Str255 action("Scanning DOWNLOAD.TXT By ");
    action += transfer_kind_text(kind);
    action += "...";
    Str255 heading(" @X0DACTION: @X0F");
    heading += action.view();
    display_line(heading.view());
    display_line(screen_rule().view());
    display_line("  @X0EUD?  FILENAME      DATE        TIME   PROTOCOL       ERRORS  CPS");
    display_line(screen_rule().view());

    TextFileRecord listing;
    if (make_listing) {
        assign_work_file(listing, work_file_name(".LST").view());
        check_listing(text_rewrite(listing));
        Str255 plain(" ACTION: ");
        plain += action.view();
        check_listing(text_write_line(listing, plain.view()));
        check_listing(text_write_line(listing, plain_rule().view()));
        check_listing(text_write_line(listing, "  UD?  FILENAME      DATE        TIME   PROTOCOL      ERRORS  CPS"));
        check_listing(text_write_line(listing, plain_rule().view()));
    }

    TransferLogEntry entry;
    while (!stop && next_transfer_entry(log, entry)) {
        const bool callers = !barred && entry_is_callers(log, entry, caller.view(), alias, caller_user_number());
        if (!callers || !transfer_of_kind(entry, kind)) continue;
        stop = more_check();
        ++count;   // the line at which the caller stopped counts, unshown
        if (stop) break;
        show_scan_row(entry);
        if (make_listing) check_listing(text_write_line(listing, scan_listing_row(entry).view()));
    }

    show_total(count);
    close_transfer_records(log);
    if (make_listing) {
        check_listing(text_write_line(listing, plain_rule().view()));
        Str255 total("  Total Files Scanned: ");
        total += count_text(count).view();
        check_listing(text_write_line(listing, total.view()));
        check_listing(text_close_file(listing));
    }
    wait_for_enter();
}

void search_transfer_log(SearchKind kind) {
    const bool by_user = kind == SEARCH_BY_USER;
    clear_door_screen();
    new_line();
    display_text(by_user ? "@X0EEnter The Username To Scan For: @X0F" : "@X0EEnter The Filename To Scan For: @X0F");
    Str255 answer;
    get_line(answer, by_user ? 25 : 12);
    // An empty answer, or a session that ended meanwhile, ends the command at once.
    if (answer.empty() || session.end.logged_off || (answer.len == 1 && answer[0] == LOST_ANSWER)) return;
    const Str255 search = upper_case_text(answer.view());

    clear_door_screen();
    new_line();
    ColouredRow heading;
    add_piece(heading, "@X0D", "ACTION: ");
    add_piece(heading, "@X0F", by_user ? "Scanning DOWNLOAD.TXT By Username " : "Scanning DOWNLOAD.TXT By Filename ");
    ShortString<80> shown_text("(");
    shown_text += search.view();
    shown_text += ")";
    add_piece(heading, "@X02", shown_text.view());
    add_piece(heading, "@X0F", "...");
    show_coloured_row(heading);
    display_line(screen_rule().view());
    display_line("  @X0EUD?  FILENAME      USERNAME                   DATE        TIME   ");
    display_line(screen_rule().view());

    TransferLogWalk log;
    TransferLogWanted wanted;
    wanted.filter = search.view();
    wanted.form = DIRECTION_LETTER;
    wanted.every_user = true;
    wanted.drop_dir = session.start.system_dir.view();
    if (by_user) wanted.user_names[0] = wanted.user_names[1] = search.view();
    open_log_or_fail(log, wanted);
    std::int32_t count = 0;
    bool stop = false;
    TransferLogEntry entry;
    while (!stop && next_transfer_entry(log, entry)) {
        const bool match = by_user ? entry.user_name == search : entry.file_name == search;
        if (!match) continue;
        stop = more_check();
        show_search_row(entry);   // the line at which the caller stopped is shown
        ++count;
    }
    close_transfer_records(log);
    show_total(count);
    wait_for_enter();
}
