// The accessors of the caller's user record in session.user. Calls the
// exchange records' field access and the session record.
#include "support/user_record_fields.h"

#include "support/door_session.h"

// Every accessor works directly on the one shared session.user record, so a value set here is what
// the next getter reads.
std::uint16_t user_word(RecordField f) { return field_word(session.user.bytes, f); }
void set_user_word(RecordField f, std::uint16_t value) { set_field_word(session.user.bytes, f, value); }
std::uint8_t user_byte(RecordField f) { return field_byte(session.user.bytes, f); }
void set_user_byte(RecordField f, std::uint8_t value) { set_field_byte(session.user.bytes, f, value); }
Str255 user_text(RecordField f) {
    const std::uint8_t* p = session.user.bytes + f.offset;
    // Trimmed from the right only: "BOSTON" in the 24-byte city field shrinks width from 24 to 6,
    // and an all-blank field gives an empty text.
    std::size_t width = f.width;
    while (width > 0 && (p[width - 1] == ' ' || p[width - 1] == 0)) --width;
    return Str255(std::string_view(reinterpret_cast<const char*>(p), width));
}
void set_user_text(RecordField f, std::string_view text) { set_field_text(session.user.bytes, f, text); }
// Points into the live record, not a copy, so later changes show through it.
const std::uint8_t* user_bytes(RecordField f) { return session.user.bytes + f.offset; }
bool expert_mode_on() { return user_byte(user::expert) == 'Y'; }
