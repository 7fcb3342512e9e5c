// The sysop's function keys: extended keys at the local keyboard (0, then
// the scan code) that act on the session while the door runs. Both readers
// of the local keyboard, the keyboard poll of send_text and the key wait,
// hand every extended key here while session.sysop_keys_enabled is set;
// the key is not passed on as input. Until the key actions are built every
// key is taken and does nothing. Calls the local screen layer.
#pragma once

#include <cstdint>

// Performs the action of the extended key with this scan code.
void sysop_key(std::uint8_t scan_code);
// Reads the scan code that follows a 0 at the local keyboard and calls sysop_key.
void read_sysop_key();
// F5: the sysop's shell on the local terminal; the session goes on afterwards.
void sysop_dos_shell();
// Alt-I: asks for a file whose text is then taken as typed input.
void choose_input_file();
// F2: a remote caller's security goes to 0 and the session ends.
void lock_out_caller();
