// PCBOARD.SYS: the BBS's record of the call in progress, read from the
// system directory at the start of a door run and written back at its end.
// The head (up to 144 bytes) lives in session.pcb_sys.bytes, the rest of the
// file (up to 1000 bytes) in session.pcb_sys.tail; a file of another length
// is read and written back at its own length, under the name it was found
// by and with its mode and owner. The fields are named here as
// RecordField constants (pcb_sys::user_number ...) with accessors that read
// and write the head through them. Calls the DOS file layer and the fatal
// exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/exchange_records.h"
#include "support/short_string.h"

// Offsets and widths of the PCBOARD.SYS head. Flags hold "-1" or " 0" while
// the door runs (other hosts' "1", " 1" and byte 1 read as on); numbers are
// 16-bit little-endian; texts are blank-padded (or NUL-padded by other hosts).
namespace pcb_sys {
inline constexpr RecordField display_on{0, 2};             // a "-" also copies output to standard output
inline constexpr RecordField printer_on{2, 2};
inline constexpr RecordField page_bell{4, 2};
inline constexpr RecordField caller_alarm{6, 2};           // off: a leading bell is dropped from texts
inline constexpr RecordField sysop_next{8, 1};             // blank, "N" or "X"
inline constexpr RecordField error_corrected{9, 2};
inline constexpr RecordField graphics{11, 1};              // "Y" ANSI, "N" none, "7" seven-bit
inline constexpr RecordField port_speed{13, 5};
inline constexpr RecordField connect_speed{18, 5};         // "Local" at the BBS's own console
inline constexpr RecordField user_number{23, 2};           // user record number, counted from 1 (or 0 by some hosts)
inline constexpr RecordField first_name{25, 15};
inline constexpr RecordField logon_minute{52, 2};          // minute of the day at logon
inline constexpr RecordField time_credit{54, 2};           // signed minutes added to the allowance
inline constexpr RecordField logon_time_text{56, 5};       // HH:MM
inline constexpr RecordField time_allowed{61, 2};          // minutes
inline constexpr RecordField download_k_allowed{63, 2};    // 32767 is unlimited
inline constexpr RecordField conference{65, 1};
inline constexpr RecordField conference_add_time{76, 2};   // minutes
inline constexpr RecordField chat_credit_minutes{78, 2};
inline constexpr RecordField language{80, 4};              // language extension
inline constexpr RecordField full_name{84, 25};
inline constexpr RecordField minutes_left{109, 2};
inline constexpr RecordField node_number{111, 1};          // binary byte
inline constexpr RecordField conference_number{142, 2};    // written at exit
}  // namespace pcb_sys

// Past the head, the form of boards with more than 65,534 users: the node
// (16-bit) at 144, and the user record number (32-bit) at 146 when
// user_number holds 65535.
enum : std::size_t { PCB_SYS_WIDE_NUMBER_AT = 146 };
enum : std::uint16_t { PCB_SYS_NUMBER_WIDENED = 65535 };

// Bytes 9 to 127 are blanked when the session ended by logoff.
enum : std::size_t { PCB_SYS_BLANK_FROM = 9, PCB_SYS_BLANK_COUNT = 119 };

// The head's 16-bit number at the field.
std::uint16_t sys_word(RecordField f);
// The head's signed 16-bit number at the field.
std::int16_t sys_int(RecordField f);
void set_sys_word(RecordField f, std::uint16_t value);
// The head's one-byte field as a number.
std::uint8_t sys_byte(RecordField f);
void set_sys_byte(RecordField f, std::uint8_t value);
// The head's text field, trailing blanks and NULs removed.
Str255 sys_text(RecordField f);
// Writes text into the head's field, blank-padded or cut.
void set_sys_text(RecordField f, std::string_view text);
// True when the head's flag field is on: "-1" (only the "-" counts), "1",
// " 1" or the byte 1.
bool sys_flag(RecordField f);
void set_sys_flag(RecordField f, bool on);

// The caller's user record number: user_number, or, where that holds
// 65535 and the file runs on to the 32-bit number after the node, that
// number.
std::uint32_t sys_user_number();

// Resets pcb_sys to its start-up form: 144 blanks, "-1" display, port speed
// "19200", connect speed "Local", head length 144 and no tail.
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
