// The caller's record in the BBS's users file: 400 bytes at record number
// pcb_sys.user_number - 1 of the file that PCBOARD.DAT names (or at the
// number itself, for hosts that count from 0). Kept in
// session.user while the door runs; at its end the door's changes go onto
// the record as it is then, in one 400-byte write at its own offset, so
// the other records and what others changed meanwhile are never touched.
// The fields are named here as RecordField constants (user::name ...) with
// accessors. Calls the checked record access of the fatal-error layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/exchange_records.h"
#include "support/short_string.h"

// Offsets and widths of the user record. Dates are YYMMDD texts, numbers
// 16-bit little-endian, byte totals 8-byte Microsoft Binary Format reals.
namespace user {
inline constexpr RecordField name{0, 25};
inline constexpr RecordField city{25, 24};
inline constexpr RecordField data_phone{61, 13};
inline constexpr RecordField home_phone{74, 13};
inline constexpr RecordField last_date_on{87, 6};
inline constexpr RecordField last_time_on{93, 5};        // HH:MM
inline constexpr RecordField expert{98, 1};              // "Y" expert mode
inline constexpr RecordField scan_date{101, 6};
inline constexpr RecordField security{107, 1};
inline constexpr RecordField times_on{108, 2};
inline constexpr RecordField page_length{110, 1};        // lines a page for "More:"
inline constexpr RecordField uploads{111, 2};
inline constexpr RecordField downloads{113, 2};
inline constexpr RecordField day_bytes{115, 8};          // bytes downloaded today
inline constexpr RecordField comment1{123, 30};
inline constexpr RecordField comment2{153, 30};
inline constexpr RecordField minutes_today{183, 2};
inline constexpr RecordField expiry_date{185, 6};
inline constexpr RecordField expired_security{191, 1};   // security after expiry
inline constexpr RecordField conference{192, 1};         // 255: see conference_wide
inline constexpr RecordField download_bytes{208, 8};
inline constexpr RecordField upload_bytes{216, 8};
inline constexpr RecordField conf_byte{393, 1};          // the $CONF$ macro
inline constexpr RecordField archive_number{394, 1};     // number text of the archive names
inline constexpr RecordField extra_download_k{396, 2};
inline constexpr RecordField conference_wide{398, 2};    // conference when conference is 255
}  // namespace user

// The record's 16-bit number at the field.
std::uint16_t user_word(RecordField f);
void set_user_word(RecordField f, std::uint16_t value);
// The record's one-byte field as a number.
std::uint8_t user_byte(RecordField f);
void set_user_byte(RecordField f, std::uint8_t value);
// The record's text field, trailing blanks and NULs removed.
Str255 user_text(RecordField f);
// Writes text into the record's field, blank-padded or cut.
void set_user_text(RecordField f, std::string_view text);
// The start of the record's 8-byte byte total at the field.
const std::uint8_t* user_bytes(RecordField f);
// True when the caller's record has expert mode ("Y").
bool expert_mode_on();

// Reads the caller's record (sys_user_number() - 1 of board.users_file;
// in door runs the record at the number itself when that one is the
// caller's and the one before is not, record 0 for the number 0, and
// record 0 for "SYSOP" at 1 or 0 on a board that does not use the sysop's
// real name),
// checks in door runs that it is the caller's (check_callers_record), and
// derives security_level, current_conference and, in door runs, user_name.
void load_user_record();
// True when the user record carries the full name of the PCBOARD.SYS head
// (letter case, trailing blanks and NULs aside).
bool record_is_callers(const std::uint8_t* sys_head, const std::uint8_t* record);
// In door runs, ends the run through the fatal exit, naming both and
// PCBOARD.SYS's number, when the record read is not the caller's (a users
// file out of step) and is not the sysop's first record called "SYSOP" on
// a board that does not use his real name; nothing has been written back
// then.
void check_callers_record();
// True when the caller's record is the users file's first, the sysop's
// (LOCAL runs included), however the host counts its numbers.
bool caller_is_first_record();
// The second name the transfer log keeps the caller's transfers under:
// "SYSOP" for the sysop on a board that does not use his real name
// (PCBOARD.DAT line 4 off), else empty.
std::string_view caller_log_alias();
// True when the transfer log's lines under name are the sysop's alone: the
// name is "SYSOP" (any case) on a board that does not use his real name.
bool sysops_log_name(std::string_view name);
// Writes the caller's changes back to his record: under an exclusive lock
// on it, the record is read again and, while it still carries the name it
// had at start, the fields the door changed go onto it in one 400-byte
// write, flushed to the disk; a record that now carries another name is
// left alone and the run ends as the check at start ends it.
// current_conference becomes 0.
void save_user_record();
