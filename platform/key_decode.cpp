// The key decoder: a small state machine over the pending bytes and the
// tables of terminal sequences and PC scan codes. Calls only the code page
// 437 table (for UTF-8 characters typed at the terminal).
#include "platform/key_decode.h"

#include <string_view>

#include "platform/cp437.h"

namespace {

constexpr std::uint8_t ESC = 0x1B;

// Scan codes of one PC key, plain and with Shift, Ctrl and Alt.
struct PcKeyCodes {
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr PcKeyCodes key_home{71, 71, 119, 151};
constexpr PcKeyCodes key_up{72, 72, 141, 152};
constexpr PcKeyCodes key_page_up{73, 73, 132, 153};
constexpr PcKeyCodes key_left{75, 75, 115, 155};
constexpr PcKeyCodes key_right{77, 77, 116, 157};
constexpr PcKeyCodes key_end{79, 79, 117, 159};
constexpr PcKeyCodes key_down{80, 80, 145, 160};
constexpr PcKeyCodes key_page_down{81, 81, 118, 161};
constexpr PcKeyCodes key_insert{82, 82, 146, 162};
constexpr PcKeyCodes key_delete{83, 83, 147, 163};
constexpr PcKeyCodes key_shift_tab{15, 15, 148, 165};

constexpr PcKeyCodes function_key(int n) {
    if (n == 11) return PcKeyCodes{133, 135, 137, 139};
    if (n == 12) return PcKeyCodes{134, 136, 138, 140};
    const auto k = static_cast<std::uint8_t>(n - 1);
    return PcKeyCodes{static_cast<std::uint8_t>(59 + k), static_cast<std::uint8_t>(84 + k),
                      static_cast<std::uint8_t>(94 + k), static_cast<std::uint8_t>(104 + k)};
}

// A key that is already shifted whatever modifier comes with it.
constexpr PcKeyCodes shifted_function_key(int n) {
    const std::uint8_t s = function_key(n).shift;
    return PcKeyCodes{s, s, s, s};
}

// "ESC [ n ~" (and rxvt's "$" and "^" endings): n to the key.
struct NumberKey {
    int number;
    PcKeyCodes key;
};

constexpr NumberKey tilde_keys[] = {
    {1, key_home},         {2, key_insert},      {3, key_delete},      {4, key_end},
    {5, key_page_up},      {6, key_page_down},   {7, key_home},        {8, key_end},
    {11, function_key(1)}, {12, function_key(2)}, {13, function_key(3)}, {14, function_key(4)},
    {15, function_key(5)}, {17, function_key(6)}, {18, function_key(7)}, {19, function_key(8)},
    {20, function_key(9)}, {21, function_key(10)}, {23, function_key(11)}, {24, function_key(12)},
    {25, shifted_function_key(3)}, {26, shifted_function_key(4)}, {28, shifted_function_key(5)},
    {29, shifted_function_key(6)}, {31, shifted_function_key(7)}, {32, shifted_function_key(8)},
    {33, shifted_function_key(9)}, {34, shifted_function_key(10)},
};

// On a terminal that sends shifted F-keys as F11 to F20, the first two.
constexpr NumberKey shifted_tilde_keys[] = {
    {23, shifted_function_key(1)}, {24, shifted_function_key(2)},
};

// TERM names (or their beginnings before "-") of terminals that send
// Shift-F1 to Shift-F10 as F11 to F20.
constexpr std::string_view shifted_as_f11_f20_terms[] = {"linux", "putty", "rxvt"};

// Modifier bits as in xterm's parameter (value - 1).
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;

// A final letter of "ESC [ ... x" or "ESC O x" to the key; modifier is
// added to what the parameters say (rxvt's lower-case arrows).
struct LetterKey {
    char final;
    PcKeyCodes key;
    int modifier;
};

constexpr LetterKey letter_keys[] = {  // both CSI and SS3
    {'A', key_up, 0},   {'B', key_down, 0},         {'C', key_right, 0},        {'D', key_left, 0},
    {'H', key_home, 0}, {'F', key_end, 0},          {'P', function_key(1), 0},  {'Q', function_key(2), 0},
    {'R', function_key(3), 0}, {'S', function_key(4), 0}, {'Z', key_shift_tab, 0},
};

constexpr LetterKey csi_letter_keys[] = {  // rxvt shifted arrows
    {'a', key_up, MOD_SHIFT}, {'b', key_down, MOD_SHIFT}, {'c', key_right, MOD_SHIFT}, {'d', key_left, MOD_SHIFT},
};

constexpr LetterKey ss3_letter_keys[] = {  // rxvt ctrl arrows
    {'a', key_up, MOD_CTRL}, {'b', key_down, MOD_CTRL}, {'c', key_right, MOD_CTRL}, {'d', key_left, MOD_CTRL},
};

constexpr LetterKey linux_console_keys[] = {  // "ESC [ [ x"
    {'A', function_key(1), 0}, {'B', function_key(2), 0}, {'C', function_key(3), 0},
    {'D', function_key(4), 0}, {'E', function_key(5), 0},
};

// The application keypad ("ESC O x") gives plain characters.
struct KeypadKey {
    char final;
    char byte;
};

constexpr KeypadKey keypad_keys[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'},
    {'x', '8'}, {'y', '9'},
};

// Alt with a letter: the PC scan codes of the letter keys a to z.
constexpr std::uint8_t letter_scans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// Bytes that are keys of their own when they come bare.
struct BareKey {
    std::uint8_t byte;
    std::uint8_t key;       // the character, or 0 for an extended key
    std::uint8_t scan;
};

constexpr BareKey bare_keys[] = {
    {0x7F, 8, 0},               // Backspace
    {0x00, 0, pc_scan::ctrl_2},
};

void emit(PcKeys& out, std::uint8_t byte) {
    if (out.count < KEY_DECODE_MAX_OUTPUT) out.bytes[out.count++] = byte;
}

void emit_extended(PcKeys& out, std::uint8_t scan) {
    emit(out, 0);
    emit(out, scan);
}

std::uint8_t scan_with_modifier(const PcKeyCodes& key, int modifier) {
    std::uint8_t scan = key.plain;
    if (modifier & (MOD_ALT | MOD_META)) scan = key.alt;
    else if (modifier & MOD_CTRL) scan = key.ctrl;
    else if (modifier & MOD_SHIFT) scan = key.shift;
    return scan != 0 ? scan : key.plain;
}

// A byte with bit 7 set over a letter is Alt with the letter, as a
// terminal that sends Meta by setting the eighth bit gives it.
std::uint8_t meta_scan(std::uint8_t byte) {
    return byte >= 0x80 ? alt_letter_scan(static_cast<std::uint8_t>(byte & 0x7F)) : 0;
}

void emit_bare(PcKeys& out, std::uint8_t byte) {
    if (std::uint8_t s = meta_scan(byte)) {
        emit_extended(out, s);
        return;
    }
    for (const BareKey& k : bare_keys) {
        if (k.byte == byte) {
            if (k.key == 0) emit_extended(out, k.scan);
            else emit(out, k.key);
            return;
        }
    }
    emit(out, byte);
}

// The scan code of Alt with a byte after ESC, 0 when it makes no Alt key.
std::uint8_t alt_scan(std::uint8_t byte) {
    if (std::uint8_t s = alt_letter_scan(byte)) return s;
    if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(pc_scan::alt_1 + (byte - '1'));
    if (byte == '0') return pc_scan::alt_1 + 9;
    if (byte == '-') return pc_scan::alt_minus;
    if (byte == '=') return pc_scan::alt_equals;
    return 0;
}

int utf8_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void clear(KeyDecoder& d) {
    d.length = 0;
}

// Pending bytes taken as typed: ESC as the ESC key (or "ESC O" as Alt-O),
// the rest as bare bytes.
void flush_as_typed(KeyDecoder& d, PcKeys& out) {
    const int n = d.length;
    clear(d);
    if (n == 0) return;
    if (d.pending[0] != ESC) {
        // A UTF-8 lead that no continuation followed: the byte as typed.
        for (int i = 0; i < n; ++i) emit_bare(out, d.pending[i]);
        return;
    }
    if (n == 2 && d.pending[1] == 'O') {
        emit_extended(out, alt_letter_scan('O'));
        return;
    }
    emit(out, 27);
    for (int i = 1; i < n; ++i) emit_bare(out, d.pending[i]);
}

// Reads the numeric parameters of a CSI body ("1;5"); absent ones stay 1.
void csi_parameters(const std::uint8_t* body, int length, int& p1, int& p2) {
    int values[2] = {1, 1};
    int index = 0, value = 0;
    bool digits = false;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t c = body[i];
        if (c >= '0' && c <= '9') {
            if (value < 1000) value = value * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            if (index < 2 && digits) values[index] = value;
            ++index;
            value = 0;
            digits = false;
        }
    }
    if (index < 2 && digits) values[index] = value;
    p1 = values[0];
    p2 = values[1];
}

template <std::size_t N>
const LetterKey* find_letter(const LetterKey (&table)[N], std::uint8_t final) {
    for (const LetterKey& k : table)
        if (static_cast<std::uint8_t>(k.final) == final) return &k;
    return nullptr;
}

template <std::size_t N>
const NumberKey* find_number(const NumberKey (&table)[N], int number) {
    for (const NumberKey& k : table)
        if (k.number == number) return &k;
    return nullptr;
}

// A complete "ESC [ body final"; unknown ones give nothing.
void finish_csi(const KeyDecoder& d, const std::uint8_t* body, int length, std::uint8_t final, PcKeys& out) {
    int p1 = 1, p2 = 1;
    csi_parameters(body, length, p1, p2);
    int modifier = p2 > 1 ? p2 - 1 : 0;
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (final == '$') modifier |= MOD_SHIFT;
        if (final == '^') modifier |= MOD_CTRL;
        if (final == '@') modifier |= MOD_CTRL | MOD_SHIFT;
        const NumberKey* k = d.shifted_as_f11_f20 ? find_number(shifted_tilde_keys, p1) : nullptr;
        if (k == nullptr) k = find_number(tilde_keys, p1);
        if (k != nullptr) emit_extended(out, scan_with_modifier(k->key, modifier));
        return;
    }
    if (p1 != 1) return;  // "ESC [ row ; column R" is a cursor report, not Shift-F3
    const LetterKey* k = find_letter(letter_keys, final);
    if (k == nullptr) k = find_letter(csi_letter_keys, final);
    if (k != nullptr) emit_extended(out, scan_with_modifier(k->key, modifier | k->modifier));
}

// A complete "ESC O [modifier] final".
void finish_ss3(const std::uint8_t* body, int length, std::uint8_t final, PcKeys& out) {
    int modifier = 0;
    for (int i = 0; i < length; ++i)
        if (body[i] >= '2' && body[i] <= '9') modifier = body[i] - '1';
    const LetterKey* k = find_letter(letter_keys, final);
    if (k == nullptr) k = find_letter(ss3_letter_keys, final);
    if (k != nullptr) {
        emit_extended(out, scan_with_modifier(k->key, modifier | k->modifier));
        return;
    }
    for (const KeypadKey& p : keypad_keys) {
        if (static_cast<std::uint8_t>(p.final) == final) {
            emit(out, static_cast<std::uint8_t>(p.byte));
            return;
        }
    }
}

bool is_final(std::uint8_t c) {
    return (c >= 0x40 && c <= 0x7E) || c == '$';
}

bool is_parameter(std::uint8_t c) {
    return c >= 0x20 && c <= 0x3F && c != '$';
}

enum class Step { wait, done, abort };

// Looks at the pending ESC sequence after its latest byte.
Step escape_step(KeyDecoder& d, PcKeys& out) {
    const std::uint8_t* p = d.pending;
    const int n = d.length;
    const std::uint8_t last = p[n - 1];
    if (n == 2) {
        if (last == '[' || last == 'O') return Step::wait;
        if (last == ESC) return Step::abort;
        if (std::uint8_t s = alt_scan(last)) {
            emit_extended(out, s);
            return Step::done;
        }
        return Step::abort;
    }
    if (p[1] == '[') {
        if (n == 3 && last == '[') return Step::wait;  // Linux console function key
        if (p[2] == '[') {
            if (const LetterKey* k = find_letter(linux_console_keys, last)) emit_extended(out, k->key.plain);
            return last >= 0x20 && last <= 0x7E ? Step::done : Step::abort;
        }
        if (is_parameter(last)) return Step::wait;
        if (is_final(last)) {
            finish_csi(d, p + 2, n - 3, last, out);
            return Step::done;
        }
        return Step::abort;
    }
    // "ESC O": an optional modifier digit, then the final.
    if (last >= '0' && last <= '9') return Step::wait;
    if (last == ';') return Step::wait;
    if (is_final(last)) {
        finish_ss3(p + 2, n - 3, last, out);
        return Step::done;
    }
    return Step::abort;
}

// Looks at a pending UTF-8 character after its latest byte.
Step utf8_step(KeyDecoder& d, PcKeys& out) {
    const int n = d.length;
    if ((d.pending[n - 1] & 0xC0) != 0x80) return Step::abort;
    const int want = utf8_length(d.pending[0]);
    if (n < want) return Step::wait;
    char32_t cp = d.pending[0] & (0x7F >> want);
    for (int i = 1; i < n; ++i) cp = (cp << 6) | (d.pending[i] & 0x3F);
    const int byte = cp437_from_unicode(cp);
    if (byte >= 0x80) emit(out, static_cast<std::uint8_t>(byte));
    return Step::done;
}

}  // namespace

bool key_decode_shifted_as_f11_f20(const char* term) {
    if (term == nullptr) return false;
    const std::string_view name(term);
    for (std::string_view t : shifted_as_f11_f20_terms)
        if (name.substr(0, t.size()) == t && (name.size() == t.size() || name[t.size()] == '-')) return true;
    return false;
}

std::uint8_t alt_letter_scan(std::uint8_t letter) {
    if (letter >= 'a' && letter <= 'z') return letter_scans[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return letter_scans[letter - 'A'];
    return 0;
}

void key_decode_byte(KeyDecoder& d, std::uint8_t byte, PcKeys& out) {
    if (d.discarding) {
        if (is_parameter(byte)) return;
        d.discarding = false;
        if (is_final(byte)) return;
    }
    if (d.length == 0) {
        if (byte == ESC || utf8_length(byte) != 0) {
            d.pending[d.length++] = byte;
            return;
        }
        emit_bare(out, byte);
        return;
    }
    d.pending[d.length++] = byte;
    const Step step = d.pending[0] == ESC ? escape_step(d, out) : utf8_step(d, out);
    if (step == Step::done) {
        clear(d);
    } else if (step == Step::abort) {
        // The byte that broke the sequence starts afresh.
        --d.length;
        flush_as_typed(d, out);
        key_decode_byte(d, byte, out);
    } else if (d.length == KEY_DECODE_MAX_PENDING) {
        clear(d);  // an over-long report, not a key
        d.discarding = true;
    }
}

void key_decode_pause(KeyDecoder& d, PcKeys& out) {
    d.discarding = false;
    flush_as_typed(d, out);
}

bool key_decode_pending(const KeyDecoder& d) {
    return d.length > 0;
}
