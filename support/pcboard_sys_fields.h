// The fields of PCBOARD.SYS's head, the BBS's record of the call in
// progress that session.pcb_sys holds: their offsets and widths as
// RecordField constants (pcb_sys::user_number ...) and the accessors that
// read and write the head through them, which every layer may use. The
// file's reading and writing is the board layer's (board/pcboard_sys.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include <string_view>

#include "support/exchange_records.h"
#include "support/short_string.h"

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
// A byte that pads a field: a blank or a NUL.
bool pad_byte(std::uint8_t b);
// A flag's two bytes read leniently: on for "-1" (PCBoard looks at the
// "-" alone), "1", " 1" and the byte 1; off for anything else.
bool flag_bytes_on(const std::uint8_t* p);

// The head's start-up form: 144 blanks, "-1" display, port speed "19200",
// connect speed "Local", head length 144 and no tail.
void reset_pcboard_sys_head();
