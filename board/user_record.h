// The caller's record in the BBS's users file: 400 bytes at record number
// pcb_sys.user_number - 1 of the file that PCBOARD.DAT names (or at the
// number itself, for hosts that count from 0). Kept in
// session.user while the door runs; at its end the door's changes go onto
// the record as it is then, in one 400-byte write at its own offset, so
// the other records and what others changed meanwhile are never touched.
// The fields and their accessors are in support/user_record_fields.h
// (user::name, user_word ...). Calls the checked record access of the fatal-error layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/exchange_records.h"
#include "support/user_record_fields.h"
#include "support/short_string.h"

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
