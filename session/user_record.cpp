// The caller's user record: read at start through the checked record
// access, which ends in the fatal exit for a missing file or a record past
// the end, and checked to be the caller's (the name PCBOARD.SYS gives), so
// that nothing is read for or written into someone else's record. Hosts
// that count records from 0 are met: when the record at PCBOARD.SYS's
// number is not the caller's and the next one is, the next one is his, and
// the number 0 is the first record, on the same check. Written
// back at exit as one 400-byte write at the record's own offset, flushed to
// the disk, leaving every other record of the users file as it was; a
// write the disk takes only part of is undone with the record as it was
// read before the fatal exit, so that no torn record is left. Calls
// the fatal-error layer's record access and the text helpers.
#include "session/user_record.h"

#include <cstring>

#include "platform/dos_files.h"
#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/text_helpers.h"

std::uint16_t user_word(RecordField f) { return field_word(session.user.bytes, f); }
void set_user_word(RecordField f, std::uint16_t value) { set_field_word(session.user.bytes, f, value); }
std::uint8_t user_byte(RecordField f) { return field_byte(session.user.bytes, f); }
void set_user_byte(RecordField f, std::uint8_t value) { set_field_byte(session.user.bytes, f, value); }
Str255 user_text(RecordField f) {
    const std::uint8_t* p = session.user.bytes + f.offset;
    std::size_t width = f.width;
    while (width > 0 && (p[width - 1] == ' ' || p[width - 1] == 0)) --width;
    return Str255(std::string_view(reinterpret_cast<const char*>(p), width));
}
void set_user_text(RecordField f, std::string_view text) { set_field_text(session.user.bytes, f, text); }
const std::uint8_t* user_bytes(RecordField f) { return session.user.bytes + f.offset; }
bool expert_mode_on() { return user_byte(user::expert) == 'Y'; }

namespace {

// A name field as compared and reported: trailing blanks and NULs dropped,
// other control characters shown as "?".
ShortString<25> name_field(const std::uint8_t* bytes, std::size_t width) {
    while (width > 0 && (bytes[width - 1] == ' ' || bytes[width - 1] == 0)) --width;
    ShortString<25> name;
    for (std::size_t i = 0; i < width; ++i) name += bytes[i] < ' ' ? '?' : static_cast<char>(bytes[i]);
    return name;
}

// The caller's record as the users file held it, put back should the
// write-back come out short.
std::uint8_t record_as_read[USER_RECORD_SIZE];

// Reads record number record (from 0) of the named file into buffer, with
// no report: false when the file holds no whole record there.
bool read_record_if_there(std::string_view name, std::uint16_t record, std::uint8_t* buffer) {
    int handle = dos_open(name, DOS_OPEN_READ);
    if (handle < 0) return false;
    dos_rseek(handle, record, USER_RECORD_SIZE, DOS_SEEK_SET);
    bool whole = !(dos_regs.flags & CARRY_FLAG) && dos_read(handle, buffer, USER_RECORD_SIZE) == USER_RECORD_SIZE;
    dos_close(handle);
    return whole;
}

}  // namespace

bool record_is_callers(const std::uint8_t* sys_head, const std::uint8_t* record) {
    ShortString<25> caller = name_field(sys_head + pcb_sys::full_name.offset, pcb_sys::full_name.width);
    ShortString<25> owner = name_field(record + user::name.offset, user::name.width);
    if (caller.size() != owner.size()) return false;
    for (std::size_t i = 0; i < caller.size(); ++i) {
        char a = caller[i], b = owner[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

void load_user_record() {
    const std::uint16_t number = sys_word(pcb_sys::user_number);
    const Str255 users = saved_text(session.board.users_file);
    session.user_record_number = number == 0 ? 0 : number - 1;
    read_record(users.view(), static_cast<std::uint16_t>(session.user_record_number), session.user.bytes, USER_RECORD_SIZE);
    if (!session.local_mode && number != 0 && !record_is_callers(session.pcb_sys.bytes, session.user.bytes)) {
        // A host that counts from 0 names the record before the caller's.
        std::uint8_t next[USER_RECORD_SIZE];
        if (read_record_if_there(users.view(), number, next) && record_is_callers(session.pcb_sys.bytes, next)) {
            std::memcpy(session.user.bytes, next, USER_RECORD_SIZE);
            session.user_record_number = number;
        }
    }
    std::memcpy(record_as_read, session.user.bytes, USER_RECORD_SIZE);
    check_callers_record();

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

void check_callers_record() {
    if (session.local_mode || record_is_callers(session.pcb_sys.bytes, session.user.bytes)) return;
    session.param_text2 = name_field(session.pcb_sys.bytes + pcb_sys::full_name.offset, pcb_sys::full_name.width);
    session.param_text3 = name_field(session.user.bytes + user::name.offset, user::name.width);
    session.param_word5 = sys_word(pcb_sys::user_number);
    fatal_error("User Record $5W$ Is Not The Caller's: PCBOARD.SYS Names \"$2$\", USERS \"$3$\"");
}

void save_user_record() {
    if (session.current_conference != 0) session.security_level -= session.board.conference_security_bonus;
    session.current_conference = 0;
    int handle = open_or_fail(saved_text(session.board.users_file), DOS_OPEN_READ_WRITE, CANT_OPEN_WRITE_RECORD);
    replace_record_at(handle, static_cast<std::uint16_t>(session.user_record_number), session.user.bytes,
                      record_as_read, USER_RECORD_SIZE);
    if (!dos_commit(handle)) {
        name_file_param(handle);
        session.param_word5 = dos_regs.ax;
        session.param_word6 = 0;
        dos_close(handle);
        fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
    dos_close(handle);
}
