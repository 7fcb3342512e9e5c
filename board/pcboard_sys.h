// PCBOARD.SYS: the BBS's record of the call in progress, read from the
// system directory at the start of a door run and written back at its end.
// The head (up to 144 bytes) lives in session.pcb_sys.bytes, the rest of the
// file (up to 1000 bytes) in session.pcb_sys.tail; a file of another length
// is read and written back at its own length, under the name it was found
// by and with its mode and owner. The fields and their
// accessors are in support/pcboard_sys_fields.h (pcb_sys::user_number,
// sys_word ...). Calls the DOS file layer and the fatal
// exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/exchange_records.h"
#include "support/pcboard_sys_fields.h"
#include "support/short_string.h"

// Offsets and widths of the PCBOARD.SYS head. Flags hold "-1" or " 0" while
// the door runs (other hosts' "1", " 1" and byte 1 read as on); numbers are
// 16-bit little-endian; texts are blank-padded (or NUL-padded by other hosts).

// Past the head, the form of boards with more than 65,534 users: the node
// (16-bit) at 144, and the user record number (32-bit) at 146 when
// user_number holds 65535.
enum : std::size_t { PCB_SYS_WIDE_NUMBER_AT = 146 };
enum : std::uint16_t { PCB_SYS_NUMBER_WIDENED = 65535 };

// Bytes 9 to 127 are blanked when the session ended by logoff.
enum : std::size_t { PCB_SYS_BLANK_FROM = 9, PCB_SYS_BLANK_COUNT = 119 };

// The caller's user record number: user_number, or, where that holds
// 65535 and the file runs on to the 32-bit number after the node, that
// number.
std::uint32_t sys_user_number();

// Resets pcb_sys to its start-up form (reset_pcboard_sys_head) and forgets
// the file it was read from.
void reset_pcboard_sys();
// Reads pcboard_sys_name: up to 144 bytes into the head, up to 1000 more
// into the tail, remembering both counts and the entry name it was found
// by (fatal 9990 when it won't open); the flags are held as "-1" and " 0".
void load_pcboard_sys();
// Reads PCBOARD.SYS, checks that somebody is logged in (fatal otherwise,
// removing $DOOR.BAT for modes "-", "N", "R") and copies the caller's
// particulars into the session. The call is local when the connect speed
// says "Local" and the caller's line is not one a host relays.
void load_caller();
// Writes PCBOARD.SYS back at the length it was read, the conference number
// updated (the wide one where the user record's byte says 255) and the
// flags in the file's own form, under the name it was found by, with its
// mode and (where the door may give it) its owner. Where the directory
// takes a new file, the file is written whole beside the old one, flushed,
// and renamed over it in one step, so a failed write or a killed door
// leaves either the old file or the new one; elsewhere, where the disk is
// full, and where PCBOARD.SYS is a symbolic link (to the BBS's own drop
// file, which must stay the file the link names), it is rewritten in place
// with one write and flushed. Failures name PCBOARD.SYS.
void save_pcboard_sys();
// Blanks bytes 9 to 127 of the head, then save_pcboard_sys.
void blank_pcboard_sys();
