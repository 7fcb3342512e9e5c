// Host terminal key sequences to PC keys, as tables. A key of the PC
// keyboard is one byte (its character) or, for an extended key, the byte 0
// followed by its scan code. The decoder takes the bytes a terminal sends
// one by one and gives PC key bytes as soon as a key is complete; a prefix
// that may still grow (a lone ESC, "ESC [", half a UTF-8 character) waits
// until the next byte or until the caller reports that no more bytes came
// within the short pause (key_decode_pause), so ESC alone is the ESC key.
//
// What the tables say:
// - Ordinary bytes pass as they are. A bare 0x7F (what the Backspace key
//   sends on most terminals) is Backspace, 8; a bare 0 byte (Ctrl-Space) is
//   the PC's Ctrl-2, extended 3, so it never looks like a lone prefix.
// - ESC with a letter is Alt with that letter (either case), with a digit
//   Alt-digit (120-129), with "-" or "=" Alt-minus (130) and Alt-equals (131).
//   ESC with anything else is the ESC key followed by that key.
// - CSI ("ESC [") and SS3 ("ESC O") sequences of xterm, tmux/screen, the
//   Linux console ("ESC [ [ A" to "ESC [ [ E" for F1-F5), VT220 and rxvt:
//   arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F12, with the xterm
//   modifier parameter ("ESC [ 1 ; 2 P" is Shift-F1, ";5" Ctrl, ";3" Alt)
//   and rxvt's "$" (shift) and "^" (ctrl) endings. 25, 26, 28, 29 and
//   31-34 are Shift-F3 to Shift-F10 (the VT220 F13-F20 that the Linux
//   console, PuTTY and rxvt send for shifted keys). "ESC [ 23 ~" and
//   "ESC [ 24 ~" are F11 and F12 as xterm and tmux send them, but
//   Shift-F1 and Shift-F2 on those terminals that send Shift-F1 to
//   Shift-F10 as F11 to F20 (their own F11 and F12 send the same bytes):
//   the decoder is told which kind of terminal it reads
//   (key_decode_shifted_as_f11_f20). Shift-Tab is extended 15.
//   Complete sequences that name no key (reports, focus, mouse) are dropped.
// - UTF-8 characters become their code page 437 byte, or nothing when the
//   code page lacks them. A byte that is not UTF-8 and has bit 7 set over a
//   letter (C1-DA, E1-FA) is Alt with that letter, as terminals that send
//   Meta in the eighth bit give it; other bytes that are not UTF-8 pass as
//   they are.
// Calls only the CP437 table.
#pragma once

#include <cstdint>

constexpr int KEY_DECODE_MAX_PENDING = 16;
constexpr int KEY_DECODE_MAX_OUTPUT = 2 * KEY_DECODE_MAX_PENDING + 2;

// PC scan codes of the extended keys the tables produce.
namespace pc_scan {
constexpr std::uint8_t ctrl_2 = 3, shift_tab = 15;
constexpr std::uint8_t f1 = 59, f10 = 68, shift_f1 = 84, shift_f10 = 93;
constexpr std::uint8_t ctrl_f1 = 94, alt_f1 = 104, f11 = 133, f12 = 134;
constexpr std::uint8_t home = 71, up = 72, page_up = 73, left = 75, right = 77;
constexpr std::uint8_t end = 79, down = 80, page_down = 81, insert = 82, del = 83;
constexpr std::uint8_t alt_1 = 120, alt_minus = 130, alt_equals = 131;
}  // namespace pc_scan

struct KeyDecoder {
    std::uint8_t pending[KEY_DECODE_MAX_PENDING] = {};
    int length = 0;
    bool discarding = false;  // inside an over-long sequence, dropped up to its final byte
    bool shifted_as_f11_f20 = false;  // "ESC [ 23 ~" and "ESC [ 24 ~" are Shift-F1 and Shift-F2
};

// PC key bytes given by one decoder step.
struct PcKeys {
    std::uint8_t bytes[KEY_DECODE_MAX_OUTPUT] = {};
    int count = 0;
};

// Feeds one host byte; the keys it completes are appended to out.
void key_decode_byte(KeyDecoder& decoder, std::uint8_t byte, PcKeys& out);
// No more bytes came within the pause: what is pending is taken as typed
// (a lone ESC is the ESC key, "ESC O" Alt-O) and appended to out.
void key_decode_pause(KeyDecoder& decoder, PcKeys& out);
// True when bytes wait for the rest of a sequence.
bool key_decode_pending(const KeyDecoder& decoder);
// True when a terminal of this type (the TERM name) sends Shift-F1 to
// Shift-F10 as F11 to F20: the Linux console, PuTTY and rxvt.
bool key_decode_shifted_as_f11_f20(const char* term);
// The PC scan code of Alt with a letter (either case), 0 for other bytes.
std::uint8_t alt_letter_scan(std::uint8_t letter);
