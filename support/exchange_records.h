// The BBS's exchange records as the system keeps them: byte arrays of the
// files' own layouts, read and written through named offsets with explicit
// little-endian access, never a struct laid over file bytes. The offsets
// of each record's fields are named beside the code that owns the record
// (board/pcboard_sys.h, board/user_record.h), which wrap the accessors
// here for session.pcb_sys and session.user. Calls nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/short_string.h"

// One field of an exchange record: where it starts and how wide it is.
struct RecordField {
    std::uint16_t offset;
    std::uint16_t width;
};

enum : std::size_t { PCB_SYS_HEAD = 144, PCB_SYS_TAIL = 1000, USER_RECORD_SIZE = 400 };

// PCBOARD.SYS: a head of up to 144 bytes and a tail of up to 1000 that is
// carried through unchanged; a file of another length keeps its own length.
struct PcbSysRecord {
    std::uint8_t bytes[PCB_SYS_HEAD];
    std::uint8_t tail[PCB_SYS_TAIL];
};
static_assert(sizeof(PcbSysRecord::bytes) == 144, "PCBOARD.SYS head is 144 bytes");

// One record of the BBS's users file.
struct UserRecord {
    std::uint8_t bytes[USER_RECORD_SIZE];
};
static_assert(sizeof(UserRecord) == 400, "a user record is 400 bytes");

// Little-endian numbers at a byte position.
inline std::uint16_t get_u16le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void put_u16le(std::uint8_t* p, std::uint16_t v) { p[0] = static_cast<std::uint8_t>(v); p[1] = static_cast<std::uint8_t>(v >> 8); }
inline std::uint32_t get_u32le(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
inline void put_u32le(std::uint8_t* p, std::uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i)); }

// The text of a blank-padded field, trailing blanks removed.
template <std::size_t N>
inline ShortString<255> field_text(const std::uint8_t (&rec)[N], RecordField f) {
    std::size_t w = f.width;
    const char* p = reinterpret_cast<const char*>(rec + f.offset);
    while (w > 0 && p[w - 1] == ' ') --w;
    return ShortString<255>(std::string_view(p, w));
}
// Writes text blank-padded (or cut) to the field's width.
template <std::size_t N>
inline void set_field_text(std::uint8_t (&rec)[N], RecordField f, std::string_view text) {
    std::size_t n = text.size() < f.width ? text.size() : f.width;
    if (n > 0) std::memcpy(rec + f.offset, text.data(), n);   // an empty view may have no data
    std::memset(rec + f.offset + n, ' ', f.width - n);
}
// The field's 16-bit little-endian number.
template <std::size_t N>
inline std::uint16_t field_word(const std::uint8_t (&rec)[N], RecordField f) {
    return get_u16le(rec + f.offset);
}
template <std::size_t N>
inline void set_field_word(std::uint8_t (&rec)[N], RecordField f, std::uint16_t value) {
    put_u16le(rec + f.offset, value);
}
// The field's first byte as a number.
template <std::size_t N>
inline std::uint8_t field_byte(const std::uint8_t (&rec)[N], RecordField f) { return rec[f.offset]; }
template <std::size_t N>
inline void set_field_byte(std::uint8_t (&rec)[N], RecordField f, std::uint8_t value) { rec[f.offset] = value; }
// A two-byte flag: "-1" on, " 0" off; only the first character is tested.
template <std::size_t N>
inline bool field_flag(const std::uint8_t (&rec)[N], RecordField f) { return rec[f.offset] == '-'; }
template <std::size_t N>
inline void set_field_flag(std::uint8_t (&rec)[N], RecordField f, bool on) {
    rec[f.offset] = on ? '-' : ' ';
    rec[f.offset + 1] = on ? '1' : '0';
}
