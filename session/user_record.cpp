// The caller's user record: read at start through the checked record
// access, which ends in the fatal exit for a missing file or a record past
// the end, and written back at exit as one 400-byte write at the record's
// own offset, leaving every other record of the users file as it was.
// Calls the fatal-error layer's record access and the text helpers.
#include "session/user_record.h"

#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/text_helpers.h"

std::uint16_t user_word(RecordField f) { return field_word(session.user.bytes, f); }
void set_user_word(RecordField f, std::uint16_t value) { set_field_word(session.user.bytes, f, value); }
std::uint8_t user_byte(RecordField f) { return field_byte(session.user.bytes, f); }
void set_user_byte(RecordField f, std::uint8_t value) { set_field_byte(session.user.bytes, f, value); }
Str255 user_text(RecordField f) { return field_text(session.user.bytes, f); }
void set_user_text(RecordField f, std::string_view text) { set_field_text(session.user.bytes, f, text); }
const std::uint8_t* user_bytes(RecordField f) { return session.user.bytes + f.offset; }
bool expert_mode_on() { return user_byte(user::expert) == 'Y'; }

void load_user_record() {
    session.user_record_number = static_cast<std::uint16_t>(sys_word(pcb_sys::user_number) - 1);
    read_record(saved_text(session.board.users_file), static_cast<std::uint16_t>(session.user_record_number),
                session.user.bytes, USER_RECORD_SIZE);

    std::string_view expiry(reinterpret_cast<const char*>(user_bytes(user::expiry_date)), user::expiry_date.width);
    bool expired = session.board.subscription_mode && expiry[0] != '0' && expiry < yymmdd_str().view();
    session.security_level = expired ? user_byte(user::expired_security) : user_byte(user::security);

    std::int16_t conference = user_byte(user::conference) == 255
        ? static_cast<std::int16_t>(user_word(user::conference_wide))
        : static_cast<std::int16_t>(user_byte(user::conference));
    if (conference < 0 || conference > session.board.max_conference) conference = 0;
    session.current_conference = conference;
    if (session.current_conference != 0) session.security_level += session.board.conference_security_bonus;

    if (!session.local_mode) session.user_name = sys_text(pcb_sys::full_name);
}

void save_user_record() {
    if (session.current_conference != 0) session.security_level -= session.board.conference_security_bonus;
    session.current_conference = 0;
    write_record(saved_text(session.board.users_file), static_cast<std::uint16_t>(session.user_record_number),
                 session.user.bytes, USER_RECORD_SIZE);
}
