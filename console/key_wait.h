// The key wait: every key of the system comes from wait_for_key, which
// merges the keys typed ahead at the local keyboard, an input file, the
// local keyboard and the caller's line, and while nothing is typed runs the
// supervision of the session: the time limit, the carrier, the status-line
// refresh and the keyboard time-out. It idles by giving up the time slice.
// Calls the serial driver, the carrier watch, the local screen layer, the
// show-and-log and the DOS file layer; the time limits, the status line and
// the sysop function keys through the console's hooks record.
#pragma once

#include <cstdint>

#include "support/dos_file_layer.h"

// Key values with a meaning of their own.
enum : std::uint8_t {
    CTRL_K = 11,      // output was cancelled
    LOST_KEY = 227,   // the session is over; never accepted as a typed character
    NO_KEY = 255,     // nothing to act on
};

// Keys taken from a file while session.input.input_from_file is set (the sysop's
// input-file key opens it); closed by the key wait at its end.
extern TextFileRecord input_file;

// Waits for the next key from any source and returns it, or LOST_KEY when
// the session ends meanwhile, or NO_KEY when a key was handled here.
std::uint8_t wait_for_key();
// Ends the session for inactivity, telling both sides and the caller log.
void keyboard_timed_out();
