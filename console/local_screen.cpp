// The local screen layer over the platform's PC text screen. Output for the
// local screen passes the ANSI interpreter: plain text goes to the screen's
// text device (direct video or BIOS teletype, inside the window), escape
// sequences become cursor moves, clearing and colour changes. The
// interpreter keeps its state between writes, so a sequence cut between two
// pieces of output is performed once, when its letter arrives. A longer
// text is read 64 bytes at a time from where its control bytes and letters
// are: its runs of glyphs go to the screen together, each in the attribute
// of the colours before it, sequences read before are known by their bytes,
// and a window of glyphs and colours like one read before (a listed row) is
// not read again. Moves go through go_to, which never leaves the window, so
// caller output can't reach the status rows below it. Calls the platform
// screen, keyboard, local console and environment, and the support layer's
// standard output.
#include "console/local_screen.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/keyboard.h"
#include "platform/local_console.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"

const std::uint8_t ansi_to_pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

namespace {

enum : std::uint8_t {
    ESC = 27,
    ANSI_PARAMETERS = 10,
    MONOCHROME_MODE = 7,
    ATTR_BOLD = 0x08,
    ATTR_BLINK = 0x80,
    ATTR_NORMAL = 0x0F,          // bright white on black
    ATTR_REVERSE = 0x70,         // black on light grey
    ATTR_BLINK_REVERSE = 0xF0,
};

// A sequence's numbers: every one defaults to 1 until the letter ends it.
struct SequenceParameters {
    std::uint8_t values[ANSI_PARAMETERS + 1] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // 1-based
    std::uint8_t count = 0;
};

// How far a sequence has been read: from its ESC up to its letter.
struct SequenceReading {
    SequenceParameters params;
    std::uint8_t number = 0;   // wraps above 255
    bool digit_seen = false;
    bool skip_next = true;     // the character after ESC (the "[") is not examined
};

// Where the interpreter stands between two pieces of output.
struct AnsiInterpreter {
    bool in_sequence = false;
    SequenceReading reading;      // of a sequence cut between two writes
    std::uint8_t foreground = 7;  // PC colour numbers the "m" command builds on
    std::uint8_t background = 0;
    std::uint8_t saved_column = 1;
    std::uint8_t saved_row = 1;
};

AnsiInterpreter ansi;

// An ESC arrived: every parameter defaults to 1 until the letter ends the sequence.
void start_sequence() {
    ansi.reading = SequenceReading{};
    ansi.in_sequence = true;
}

// Moves by a signed amount from the cursor; a place outside the window leaves it where it was.
void move_by(int columns, int rows) { go_to_marked(where_x() + columns, where_y() + rows); }

// What an "m" command's parameters do, whatever the colours before it:
// a 0 among them undoes what came before it, then each colour, bold and
// blink after the last 0 is set.
struct AttributeChange {
    bool reset = false;          // a 0: white on black, bold and blink off
    bool bold = false;
    bool blink = false;
    std::int8_t foreground = -1;  // PC colour number; -1 leaves it
    std::int8_t background = -1;
};

AttributeChange attribute_change(const SequenceParameters& params) {
    AttributeChange change;
    for (int i = 1; i <= params.count; ++i) {
        std::uint8_t p = params.values[i];
        if (p == 0) {
            change = AttributeChange{};
            change.reset = true;
        } else if (p == 1) {
            change.bold = true;
        } else if (p == 5) {
            change.blink = true;
        } else if (p >= 30 && p <= 37) {
            change.foreground = static_cast<std::int8_t>(ansi_to_pc_colour[p - 30]);
        } else if (p >= 40 && p <= 47) {
            change.background = static_cast<std::int8_t>(ansi_to_pc_colour[p - 40]);
        }
    }
    return change;
}

// The attribute an "m" command's change makes of attr, from the current
// colours, which it updates; on a monochrome screen a background takes the
// foreground away.
inline std::uint8_t changed_attribute(const AttributeChange& change, std::uint8_t attr, bool monochrome) {
    bool bold = attr & ATTR_BOLD;
    bool blink = attr & ATTR_BLINK;
    if (change.reset) {
        ansi.foreground = 7;
        ansi.background = 0;
        bold = blink = false;
    }
    bold = bold || change.bold;
    blink = blink || change.blink;
    if (change.foreground >= 0) ansi.foreground = static_cast<std::uint8_t>(change.foreground);
    if (change.background >= 0) ansi.background = static_cast<std::uint8_t>(change.background);
    attr = static_cast<std::uint8_t>(ansi.foreground + 16 * ansi.background);
    if (monochrome && ansi.background != 0) attr &= 0xF0;
    if (bold) attr |= ATTR_BOLD;
    if (blink) attr |= ATTR_BLINK;
    return attr;
}

bool monochrome_screen() { return screen_video_mode() == MONOCHROME_MODE; }

// The "m" command: builds the screen's attribute from the change and the current colours.
void change_attribute(const AttributeChange& change) {
    screen_set_attribute(changed_attribute(change, screen_attribute(), monochrome_screen()));
}

// Performs the command that the letter ends a sequence with.
void perform_command(char letter, const SequenceParameters& params) {
    int p1 = params.values[1], p2 = params.values[2];
    switch (letter) {
    case 'A': move_by(0, -p1); break;
    case 'B': move_by(0, p1); break;
    case 'C': move_by(p1, 0); break;
    case 'D': move_by(-p1, 0); break;
    case 'H':
    case 'f': go_to_marked(p2, p1); break;
    case 'J': local_clear(); break;
    case 'K': local_clear_eol(); break;
    case 'm': change_attribute(attribute_change(params)); break;
    case 's':
        ansi.saved_column = where_x();
        ansi.saved_row = where_y();
        break;
    case 'u': go_to_marked(ansi.saved_column, ansi.saved_row); break;
    default: break;
    }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads sequence characters from the start of text into reading: digits
// and ';' build the numbers, other characters but letters are passed over.
// Returns how many it used and sets letter to the one that ends the
// sequence, or to 0 when text ends first.
inline std::size_t read_sequence(SequenceReading& reading, std::string_view text, char& letter) {
    std::size_t i = 0;
    if (reading.skip_next && !text.empty()) {
        reading.skip_next = false;
        i = 1;
    }
    SequenceParameters& params = reading.params;
    std::uint8_t count = params.count;  // the numbers so far in locals, stored back at the end
    std::uint8_t number = reading.number;
    bool digit_seen = reading.digit_seen;
    letter = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number = static_cast<std::uint8_t>(number * 10 + (c - '0'));
            digit_seen = true;
        } else if (c == ';') {
            if (count < ANSI_PARAMETERS) {
                ++count;
                if (digit_seen) {
                    params.values[count] = number;
                    digit_seen = false;
                }
            }
            number = 0;
        } else if (is_letter(c)) {
            if (count < ANSI_PARAMETERS && digit_seen) params.values[++count] = number;
            letter = c;
            ++i;
            break;
        }
    }
    params.count = count;
    reading.number = number;
    reading.digit_seen = digit_seen;
    return i;
}

// Goes on with the sequence that an earlier write began, from the start of
// text; returns how many characters it used, and performs the command when
// the letter comes.
std::size_t continue_sequence(std::string_view text) {
    SequenceReading reading = ansi.reading;
    char letter;
    const std::size_t used = read_sequence(reading, text, letter);
    ansi.reading = reading;
    if (letter != 0) {
        ansi.in_sequence = false;
        perform_command(letter, reading.params);
    }
    return used;
}

// Reads and performs a sequence that is whole in text (text[0] its ESC) in
// one pass, its reading in locals; returns its length, or 0, having done
// nothing, when text ends before its letter.
std::size_t read_whole_sequence(std::string_view text) {
    SequenceReading reading;
    char letter;
    const std::size_t used = read_sequence(reading, text.substr(1), letter);
    if (letter == 0) return 0;
    perform_command(letter, reading.params);
    return used + 1;
}

// A sequence at the start of text (text[0] its ESC), whole or cut: performs
// it when whole; else starts reading it and leaves the rest to later
// writes. Returns how many bytes it took.
std::size_t sequence_at(std::string_view text) {
    if (const std::size_t length = read_whole_sequence(text)) return length;
    start_sequence();
    return 1;
}

#if defined(__SSE2__)
// Sixteen bytes of a text as one number, the first the lowest.
__extension__ typedef unsigned __int128 SixteenBytes;

// A sequence read before, kept by its bytes after the ESC up to its
// letter, so that one read again (a listing repeats a few colours on every
// row) is performed without reading it: what the bytes say depends on them
// alone.
struct KnownSequence {
    SixteenBytes bytes = 0;  // the rest zero; never all zero for a sequence
    SequenceParameters params;
    char letter = 0;
    AttributeChange change;  // for "m"
    // For an "m" with a 0, what it makes whatever came before: the colours,
    // and the attribute on a colour screen and on a monochrome one.
    std::uint8_t reset_foreground = 7, reset_background = 0;
    std::uint8_t reset_attr[2] = {};
    std::uint8_t next = 0;  // the place of the sequence that came after this one last time
};

// Each sequence has two places it may be kept in, so that a few sequences
// used in turn are never each other's only place.
constexpr int KNOWN_SEQUENCE_BITS = 6;
KnownSequence known_sequences[1 << KNOWN_SEQUENCE_BITS];
std::uint32_t known_sequence_uses = 0;  // a clock for which of a sequence's two places was used longer ago
std::uint32_t known_sequence_used[1 << KNOWN_SEQUENCE_BITS];
std::size_t last_known = 0;  // the place of the sequence known last

// The bytes of a sequence of 0 to 16 bytes in SixteenBytes.
constexpr auto sequence_bytes_masks() {
    std::array<SixteenBytes, 17> masks{};
    for (int n = 0; n < 16; ++n) masks[static_cast<std::size_t>(n)] = (SixteenBytes{1} << (8 * n)) - 1;
    masks[16] = ~SixteenBytes{0};
    return masks;
}
constexpr std::array<SixteenBytes, 17> sequence_bytes_mask = sequence_bytes_masks();

// The known sequence whose ESC is text[at] and whose letter ends the
// length bytes after it (at most sixteen, all in text, which holds at
// least sixteen); read and kept if it is not known yet, in the place of
// its two used longer ago.
const KnownSequence& known_sequence(std::string_view text, int at, int length) {
    const std::size_t after = static_cast<std::size_t>(at) + 1;
    SixteenBytes bytes;
    if (after + 16 <= text.size()) {
        std::memcpy(&bytes, text.data() + after, 16);
    } else {  // the text's last sixteen, moved down to the sequence
        std::memcpy(&bytes, text.data() + text.size() - 16, 16);
        bytes >>= 8 * (after + 16 - text.size());
    }
    bytes &= sequence_bytes_mask[length];
    KnownSequence& guess = known_sequences[known_sequences[last_known].next];  // a listing's colours come in turn
    if (guess.bytes == bytes) {
        last_known = known_sequences[last_known].next;
        return guess;
    }
    const auto low = static_cast<std::uint64_t>(bytes), high = static_cast<std::uint64_t>(bytes >> 64);
    const std::uint64_t hash = (low ^ (low >> 29) ^ high) * 0x9E3779B97F4A7C15u;
    const auto first = static_cast<std::size_t>(hash >> (64 - KNOWN_SEQUENCE_BITS));
    const auto second = static_cast<std::size_t>(hash >> (64 - 2 * KNOWN_SEQUENCE_BITS)) & ((1u << KNOWN_SEQUENCE_BITS) - 1);
    std::size_t place = first;
    if (known_sequences[first].bytes != bytes) {
        place = second;
        if (known_sequences[second].bytes != bytes) {
            if (known_sequence_used[first] < known_sequence_used[second]) place = first;
            KnownSequence& known = known_sequences[place];
            SequenceReading reading;
            read_sequence(reading, text.substr(after, static_cast<std::size_t>(length)), known.letter);
            known.bytes = bytes;
            known.params = reading.params;
            known.change = attribute_change(reading.params);
            const std::uint8_t foreground = ansi.foreground, background = ansi.background;
            for (int monochrome = 0; monochrome < 2; ++monochrome)
                known.reset_attr[monochrome] = changed_attribute(known.change, 0, monochrome != 0);
            known.reset_foreground = ansi.foreground;
            known.reset_background = ansi.background;
            ansi.foreground = foreground;
            ansi.background = background;
        }
    }
    known_sequence_used[place] = ++known_sequence_uses;
    known_sequences[last_known].next = static_cast<std::uint8_t>(place);
    last_known = place;
    return known_sequences[place];
}

constexpr int WINDOW = 64;  // bytes looked at at once

// Where in a text's first WINDOW bytes (or fewer, where it ends) the bytes
// below 32 and the letters are, a bit a byte; the bits past the text's end
// are clear.
struct TextMarks {
    std::uint64_t controls = 0, letters = 0;
};

// Calls look(from, block, shift) for each sixteen bytes of a window of size
// bytes (16 to WINDOW): the bytes at from on give the window's bits from
// block on once shifted down by shift, which is not 0 only for the last
// sixteen bytes of a window that ends inside a block.
template <class Look>
inline void for_each_block(int size, Look look) {
    int block = 0;
    for (; block + 16 <= size; block += 16) look(static_cast<std::size_t>(block), block, 0);
    if (block < size) look(static_cast<std::size_t>(size - 16), block, block - (size - 16));
}

// The bits of a block's sixteen bytes where is holds, shifted and placed.
inline std::uint64_t block_bits(__m128i is, int block, int shift) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is)) >> shift) << block;
}

// The bytes below 32 of a window of size bytes at text.
std::uint64_t control_marks(const char* text, int size) {
    std::uint64_t controls = 0;
    for_each_block(size, [&](std::size_t from, int block, int shift) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        controls |= block_bits(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(31)), bytes), block, shift);
    });
    return controls;
}

// The letters of a window of size bytes at text.
std::uint64_t letter_marks(const char* text, int size) {
    std::uint64_t letters = 0;
    for_each_block(size, [&](std::size_t from, int block, int shift) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i from_a = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        letters |= block_bits(_mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a), block, shift);
    });
    return letters;
}

// The bits of the bytes of a window of size bytes at text that differ
// from the same places of other.
std::uint64_t differing_bytes(const char* text, const char* other, int size) {
    std::uint64_t same = 0;
    for_each_block(size, [&](std::size_t from, int block, int shift) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + from));
        same |= block_bits(_mm_cmpeq_epi8(a, b), block, shift);
    });
    return ~same;
}

// The bits of marks from bit at on (at may be 64 or more: none).
inline std::uint64_t from_bit(std::uint64_t marks, int at) { return at < 64 ? marks >> at << at : 0; }

// The bits from from to before to (0 <= from < to <= 64).
inline std::uint64_t bit_range(int from, int to) {
    return (to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) >> from << from;
}

constexpr int WINDOW_RUNS = WINDOW / 2;  // runs of glyphs between sequences in a window

// The runs of glyphs a window has met since the screen was last written,
// and the attribute its colour sequences have made since.
struct PendingRuns {
    int count = 0;
    std::uint8_t attr;
    bool attr_set = false;  // attr is not the screen's yet
    ScreenRun runs[WINDOW_RUNS];
};

// Hands the runs met to the screen and gives it the attribute made since.
void write_pending(const char* text, const PendingRuns& pending) {
    bool attr_set = pending.attr_set;
    if (pending.count != 0) {
        screen_write_runs(text, pending.runs, pending.count);
        attr_set = pending.attr != pending.runs[pending.count - 1].attr;
    }
    if (attr_set) screen_set_attribute(pending.attr);
}

// write_pending, then nothing pending.
void take_pending(const char* text, PendingRuns& pending) {
    write_pending(text, pending);
    pending.count = 0;
    pending.attr_set = false;
}

// The colours and attribute a window is read with.
struct WindowStart {
    std::uint8_t attr, foreground, background;
    bool monochrome;
    bool operator==(const WindowStart&) const = default;
};

// A window read before that held only glyphs and colour sequences, and
// what reading it made. Another window of the same size with its bytes
// below 32 at the same places and the same bytes in its sequences, read
// from the same start, makes the same runs of glyphs in the same
// attributes, whatever its glyphs: a listing's rows, which differ only in
// their glyphs, are read once.
struct alignas(64) ReadWindow {  // a look at one reads its first two cache lines
    char bytes[WINDOW];
    std::uint64_t sequences = 0;  // the bits of its bytes read as sequences
    std::size_t taken;
    WindowStart start;
    std::uint8_t foreground, background;  // the colours after it
    PendingRuns pending;  // what it hands the screen
};

// What a read window is looked up by: its size (0: none) and the places of its bytes below 32.
struct ReadWindowKey {
    int size = 0;
    std::uint64_t controls = 0;
};

constexpr int READ_WINDOWS = 4;
alignas(64) ReadWindowKey read_window_keys[READ_WINDOWS];  // together, so that a look-up reads one line
ReadWindow read_windows[READ_WINDOWS];
int next_read_window = 0;  // the one a window not met before replaces

// The place of the read window of the same size and bytes below 32 as a window, or -1.
int read_window_like(int size, std::uint64_t controls) {
    for (int i = 0; i < READ_WINDOWS; ++i)
        if (read_window_keys[i].size == size && read_window_keys[i].controls == controls) return i;
    return -1;
}

// Interprets the start of text (at least sixteen bytes, no sequence begun
// before) from its marks: runs of glyphs go to the screen together, each
// in the attribute of the colour sequences before it, control bytes go to
// the teletype, known sequences are performed from their bytes; a window
// read before is not read again. Returns how many bytes it took, at least
// one.
std::size_t interpret_window(std::string_view text) {
    const int size = text.size() < WINDOW ? static_cast<int>(text.size()) : WINDOW;
    TextMarks marks;
    marks.controls = control_marks(text.data(), size);
    const WindowStart start{screen_attribute(), ansi.foreground, ansi.background, monochrome_screen()};
    const int place = read_window_like(size, marks.controls);
    ReadWindow* const like = place >= 0 ? &read_windows[place] : nullptr;
    if (like != nullptr && like->start == start && !(differing_bytes(text.data(), like->bytes, size) & like->sequences)) {
        write_pending(text.data(), like->pending);
        ansi.foreground = like->foreground;
        ansi.background = like->background;
        return like->taken;
    }
    marks.letters = letter_marks(text.data(), size);  // needed only to read it
    PendingRuns pending;
    pending.attr = start.attr;
    bool only_colours = true;  // only glyphs and colour sequences so far
    std::uint64_t sequences = 0;
    // Keeps this window, read to taken, in place of the oldest kept, if it held only glyphs and colours.
    auto keep = [&](std::size_t taken) {
        if (!only_colours || sequences == 0) return;
        const int kept = place >= 0 ? place : next_read_window++ % READ_WINDOWS;
        read_window_keys[kept] = ReadWindowKey{size, marks.controls};
        ReadWindow& w = read_windows[kept];
        w.sequences = sequences;
        std::memcpy(w.bytes, text.data(), static_cast<std::size_t>(size));
        w.start = start;
        w.pending = pending;
        w.foreground = ansi.foreground;
        w.background = ansi.background;
        w.taken = taken;
    };
    int at = 0;
    while (at < size) {
        const std::uint64_t stops = from_bit(marks.controls, at);
        if (!(stops >> at & 1u)) {  // glyphs up to the next byte below 32
            const int end = stops != 0 ? std::countr_zero(stops) : size;
            pending.runs[pending.count++] =
                ScreenRun{static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(end - at), pending.attr};
            at = end;
            continue;
        }
        if (text[static_cast<std::size_t>(at)] != ESC) {  // control bytes for the teletype, up to a glyph or an ESC
            std::uint64_t others = from_bit(~marks.controls, at + 1);
            int end = others != 0 && std::countr_zero(others) < size ? std::countr_zero(others) : size;
            const auto escape = text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)).find(ESC);
            if (escape != std::string_view::npos) end = at + static_cast<int>(escape);
            take_pending(text.data(), pending);
            screen_write(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)));
            only_colours = false;
            at = end;
            continue;
        }
        // A sequence: its letter is the first after the byte that follows its ESC.
        const std::uint64_t letters = from_bit(marks.letters, at + 2);
        const int letter = letters != 0 ? std::countr_zero(letters) : WINDOW;
        const int length = letter - at;  // after the ESC, up to its letter
        if (letter >= size || length > 16) {
            if (at != 0 && size == WINDOW) {  // the next window starts at this ESC
                sequences |= bit_range(at, size);
                keep(static_cast<std::size_t>(at));
                write_pending(text.data(), pending);
                return static_cast<std::size_t>(at);
            }
            take_pending(text.data(), pending);
            return static_cast<std::size_t>(at) + sequence_at(text.substr(static_cast<std::size_t>(at)));
        }
        const KnownSequence& known = known_sequence(text, at, length);
        if (known.letter == 'm') {
            if (known.change.reset) {
                ansi.foreground = known.reset_foreground;
                ansi.background = known.reset_background;
                pending.attr = known.reset_attr[start.monochrome];
            } else {
                pending.attr = changed_attribute(known.change, pending.attr, start.monochrome);
            }
            pending.attr_set = true;
            sequences |= bit_range(at, letter + 1);
        } else {
            take_pending(text.data(), pending);
            perform_command(known.letter, known.params);
            only_colours = false;
        }
        at = letter + 1;
    }
    keep(static_cast<std::size_t>(at));
    write_pending(text.data(), pending);
    return static_cast<std::size_t>(at);
}
#endif

}  // namespace

void init_local_screen() {
    const char* pcb = host_getenv("PCB");
    const char* ovcrt = host_getenv("OVCRT");
    if ((pcb && std::string_view(pcb).find("/BIO") != std::string_view::npos) || (ovcrt && *ovcrt))
        session.screen.direct_video = false;
    screen_set_direct_video(session.screen.direct_video);
    std::uint8_t attr = screen_attribute();
    reset_ansi_interpreter();
    ansi.foreground = attr & 0x07;
    ansi.background = (attr >> 4) & 0x07;
    if (session.screen.direct_video && !(screen_bios_data_byte(BIOS_EGA_INFO) & EGA_INFO_NOT_ACTIVE)) {
        std::uint8_t dl = screen_bios_character_info(static_cast<std::uint8_t>(session.screen.text_rows + 1));
        session.screen.text_rows = static_cast<std::uint8_t>(dl - 1);
    }
    full_window();
    set_standard_output(local_screen_write);
}

void local_screen_interpret(std::string_view text) {
    while (!text.empty()) {
        if (ansi.in_sequence) {
            text.remove_prefix(continue_sequence(text));
            continue;
        }
#if defined(__SSE2__)
        if (text.size() >= 16) {
            text.remove_prefix(interpret_window(text));
            continue;
        }
#endif
        if (text[0] != ESC) {
            text.remove_prefix(screen_write_to_escape(text));
            continue;
        }
        text.remove_prefix(sequence_at(text));
    }
}

void local_screen_write(std::string_view text) {
    local_screen_interpret(text);
    local_screen_flush();
}

void local_screen_flush() { local_console_flush(); }

void reset_ansi_interpreter() {
    std::uint8_t fg = ansi.foreground, bg = ansi.background;
    ansi = AnsiInterpreter{};
    ansi.foreground = fg;
    ansi.background = bg;
}

bool local_key_pressed() { return keyboard_key_pressed(); }

std::uint8_t local_read_key() { return keyboard_read_key(); }

std::uint8_t where_x() { return static_cast<std::uint8_t>(screen_where_x()); }

std::uint8_t where_y() { return static_cast<std::uint8_t>(screen_where_y()); }

void go_to(int column, int row) { screen_go_to(column < 1 ? 1 : column, row < 1 ? 1 : row); }

void go_to_marked(int column, int row) {
    go_to(column, row);
    session.input.cursor_moved = true;
}

void local_clear() { screen_clear_window(); }

void local_clear_eol() { screen_clear_eol(); }

void full_window() { set_text_window(static_cast<std::uint8_t>(session.screen.text_rows + 2)); }

void set_text_window(std::uint8_t last_row) { screen_set_window(1, 1, SCREEN_COLUMNS, last_row); }

void set_cursor(int column, int row) { screen_set_cursor(column, row); }

void hide_cursor() { set_cursor(1, session.screen.text_rows + 3); }

void normal_video() { screen_set_attribute(ATTR_NORMAL); }

void reverse_video() { screen_set_attribute(ATTR_REVERSE); }

void blink_reverse_video() { screen_set_attribute(ATTR_BLINK_REVERSE); }

void save_attribute() { session.macro.saved_attribute = screen_attribute(); }

void restore_attribute() { screen_set_attribute(static_cast<std::uint8_t>(session.macro.saved_attribute & 0xFF)); }

std::uint8_t local_attribute() { return screen_attribute(); }
