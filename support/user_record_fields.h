// The fields of the caller's user record, the 400 bytes that session.user
// holds: their offsets and widths as RecordField constants (user::name ...),
// and the accessors that read and write the record through them, which
// every layer may use. The users file's reading and writing is the board
// layer's (board/user_record.h).
#pragma once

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
