// The sysop's function keys: extended keys at the local keyboard (0, then
// the scan code) that act on the session while the door runs: lock-out and
// disconnect, time given and taken, chat, the node list, the DOS shell, the
// BBS's printer, bell, alarm, display and sysop-next flags, the capture
// file, keys from a file or from PCBOARD.DAT's macros, the memory line and
// the status line's pages. Both readers of the local keyboard, the keyboard
// poll of send_text and the key wait, hand every extended key here while
// session.output.sysop_keys_enabled is set; the key is not passed on as input.
// Calls the status line, the chat, the time limits, the display files, the
// caller log, the console output and input, the serial driver and the
// platform's program runner.
#pragma once

#include <cstdint>

// Scan codes of the keys that have an action or choose a status page.
namespace sysop_scan {
constexpr std::uint8_t alt_i = 0x17, alt_p = 0x19, alt_f = 0x21, alt_x = 0x2D, alt_b = 0x30;
constexpr std::uint8_t alt_n = 0x31, alt_m = 0x32;
constexpr std::uint8_t f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr std::uint8_t home = 0x47, up = 0x48, page_up = 0x49, down = 0x50, page_down = 0x51;
constexpr std::uint8_t shift_f1 = 0x54, shift_f10 = 0x5D;
}  // namespace sysop_scan

// Performs the action of the extended key with this scan code, then
// redraws the status line with the page the key chooses.
void sysop_key(std::uint8_t scan_code);
// True when the key table gives the scan code an action (beyond choosing a status page).
bool sysop_key_has_action(int scan_code);
// Reads the scan code that follows a 0 at the local keyboard and calls sysop_key.
void read_sysop_key();
// F5: the sysop's shell on the local terminal; the session goes on afterwards.
void sysop_dos_shell();
// Alt-I: asks for a file whose text is then taken as typed input; with an
// input file running, switches it off.
void choose_input_file();
// F2: a remote caller's security goes to 0 and the session ends.
void lock_out_caller();
// Alt-B: the memory figures on the local screen's current line.
void show_memory_line();
