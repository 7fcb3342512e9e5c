// The caller's user record: read at start through the checked record
// access, which ends in the fatal exit for a missing file or a record past
// the end, and checked to be the caller's (the name PCBOARD.SYS gives), so
// that nothing is read for or written into someone else's record. Hosts
// that count records from 0 are met: when the record at PCBOARD.SYS's
// number is not the caller's and the next one is, the next one is his, and
// the number 0 is the first record, on the same check. On a board that
// keeps the sysop's real name out of PCBOARD.SYS (PCBOARD.DAT line 4 off,
// its default), "SYSOP" at number 1 (or 0) is the first record, whatever
// name that record holds. The write-back at exit writes changes, not an
// old copy: under an exclusive lock on the record, the record is read
// again, checked to carry still the name it had at start (a record given
// to a new user in the meantime is left alone, and reported as the check
// at start reports), and only the fields the door changed go onto it, so
// that what the BBS or the sysop changed meanwhile stays; one 400-byte
// write at the record's own offset, flushed to the disk, leaving every
// other record of the users file as it was; a write the disk takes only
// part of is undone with the record as it was found before the fatal
// exit, so that no torn record is left. Calls the fatal-error layer's
// record access, the DOS file layer's locks, the clock's texts and the string edits.
#include "board/user_record.h"

#include <algorithm>
#include <cstring>

#include "board/pcboard_sys.h"
#include "platform/dos_files.h"
#include "platform/file_locks.h"
#include "support/checked_file_io.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"

namespace {

// A name field as compared and reported: trailing blanks and NULs dropped,
// other control characters shown as "?".
ShortString<25> name_field(const std::uint8_t* bytes, std::size_t width) {
    while (width > 0 && (bytes[width - 1] == ' ' || bytes[width - 1] == 0)) --width;
    ShortString<25> name;
    for (std::size_t i = 0; i < width; ++i) name += bytes[i] < ' ' ? '?' : static_cast<char>(bytes[i]);
    return name;
}

// True when the two names are one, letter case aside.
bool same_name(ShortString<25> a, ShortString<25> b) {
    upper_case(a);
    upper_case(b);
    return a.view() == b.view();
}

ShortString<25> sys_caller_name() { return name_field(session.pcb_sys.bytes + pcb_sys::full_name.offset, pcb_sys::full_name.width); }
ShortString<25> record_name(const std::uint8_t* record) { return name_field(record + user::name.offset, user::name.width); }

// The name the BBS gives its sysop in PCBOARD.SYS and the transfer log when
// his real name is not to be used.
constexpr std::string_view SYSOP_ALIAS = "SYSOP";

// True in door runs where PCBOARD.SYS names the caller by the sysop's
// alias at number 1 or 0 on a board that does not use his real name.
bool sysop_alias_called() {
    const std::uint32_t number = sys_user_number();
    return !session.start.local_mode && !session.board.use_real_name && number <= 1 &&
           same_name(sys_caller_name(), ShortString<25>(SYSOP_ALIAS));
}

// The caller's record as the users file held it at start (and after each
// write-back): what the door changed is told against it.
std::uint8_t record_as_read[USER_RECORD_SIZE];

// The fields of the record, each written back whole when any of its bytes
// changed; bytes outside them are written back one by one.
constexpr RecordField RECORD_FIELDS[] = {
    user::name, user::city, user::data_phone, user::home_phone, user::last_date_on, user::last_time_on,
    user::expert, user::scan_date, user::security, user::times_on, user::page_length, user::uploads,
    user::downloads, user::day_bytes, user::comment1, user::comment2, user::minutes_today, user::expiry_date,
    user::expired_security, user::conference, user::download_bytes, user::upload_bytes, user::conf_byte,
    user::archive_number, user::extra_download_k, user::conference_wide,
};

// The record as it goes back: found, with the door's changes put onto it.
void put_changes_onto(const std::uint8_t* found, std::uint8_t* out) {
    std::memcpy(out, found, USER_RECORD_SIZE);
    bool in_field[USER_RECORD_SIZE] = {};
    const std::uint8_t* now = session.user.bytes;
    for (RecordField f : RECORD_FIELDS) {
        std::fill(in_field + f.offset, in_field + f.offset + f.width, true);
        if (std::memcmp(now + f.offset, record_as_read + f.offset, f.width) != 0)
            std::memcpy(out + f.offset, now + f.offset, f.width);
    }
    for (std::size_t i = 0; i < USER_RECORD_SIZE; ++i)
        if (!in_field[i] && now[i] != record_as_read[i]) out[i] = now[i];
}

// Ends the run through the fatal exit, naming the caller, the name the
// record holds and PCBOARD.SYS's number for him.
[[noreturn]] void report_not_callers(const ShortString<25>& caller, const ShortString<25>& owner) {
    session.macro.param_text2 = caller;
    session.macro.param_text3 = owner;
    session.macro.param_long7 = static_cast<std::int32_t>(sys_user_number());   // the 32-bit one of a large board
    fatal_error("User Record $7L$ Is Not The Caller's: PCBOARD.SYS Names \"$2$\", USERS \"$3$\"");
}

// Reads record number record (from 0) of the named file into buffer, with
// no report: false when the file holds no whole record there.
bool read_record_if_there(std::string_view name, std::uint32_t record, std::uint8_t* buffer) {
    int handle = dos_open(name, DOS_OPEN_READ);
    if (handle < 0) return false;
    dos_rseek(handle, record, USER_RECORD_SIZE, DOS_SEEK_SET);
    bool whole = !(dos_regs.flags & CARRY_FLAG) && dos_read(handle, buffer, USER_RECORD_SIZE) == USER_RECORD_SIZE;
    dos_close(handle);
    return whole;
}

// Takes the exclusive lock on the caller's record for the write-back; a
// file system without locks is used without. A lock another holds past the
// wait ends the run as a refused write, with nothing written.
void lock_record_or_fail(int handle, std::uint32_t record) {
    const std::uint32_t at = record * std::uint32_t{USER_RECORD_SIZE};
    const int answer = dos_file_lock(handle, at, USER_RECORD_SIZE, DOS_LOCK_EXCLUSIVE);
    if (answer == -DOS_EINVAL_FUNCTION) note_lock_refusal(saved_text(session.board.users_file).view());
    if (answer >= 0 || answer == -DOS_EINVAL_FUNCTION) return;
    name_file_param(handle);
    dos_close(handle);
    session.macro.param_word5 = static_cast<std::uint16_t>(-answer);
    session.macro.param_word6 = USER_RECORD_SIZE;
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

// Reads the record as the users file holds it now, for the write-back;
// a seek or read that fails, or a record no longer whole, is fatal as a
// failed read, with nothing written.
void read_found_record(int handle, std::uint32_t record, std::uint8_t* found) {
    dos_rseek(handle, record, USER_RECORD_SIZE, DOS_SEEK_SET);
    if (dos_regs.flags & CARRY_FLAG) {
        session.macro.param_long7 = static_cast<std::int32_t>(std::uint64_t{record} * USER_RECORD_SIZE);
        name_file_param(handle);
        session.macro.param_word5 = USER_RECORD_SIZE;
        session.macro.param_word6 = 65535;
        dos_close(handle);
        fatal_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
    }
    read_or_fail(handle, found, USER_RECORD_SIZE);
}

}  // namespace

bool record_is_callers(const std::uint8_t* sys_head, const std::uint8_t* record) {
    return same_name(name_field(sys_head + pcb_sys::full_name.offset, pcb_sys::full_name.width), record_name(record));
}

void load_user_record() {
    const std::uint32_t number = sys_user_number();
    const Str255 users = saved_text(session.board.users_file);
    session.caller.user_record_number = number == 0 ? 0 : number - 1;
    if (sysop_alias_called()) session.caller.user_record_number = 0;
    read_record(users.view(), session.caller.user_record_number, session.user.bytes, USER_RECORD_SIZE);
    if (!session.start.local_mode && number != 0 && !sysop_alias_called() &&
        !record_is_callers(session.pcb_sys.bytes, session.user.bytes)) {
        // A host that counts from 0 names the record before the caller's.
        std::uint8_t next[USER_RECORD_SIZE];
        if (read_record_if_there(users.view(), number, next) && record_is_callers(session.pcb_sys.bytes, next)) {
            std::memcpy(session.user.bytes, next, USER_RECORD_SIZE);
            session.caller.user_record_number = number;
        }
    }
    std::memcpy(record_as_read, session.user.bytes, USER_RECORD_SIZE);
    check_callers_record();

    std::string_view expiry(reinterpret_cast<const char*>(user_bytes(user::expiry_date)), user::expiry_date.width);
    bool expired = session.board.subscription_mode && expiry[0] != '0' && expiry < yymmdd_str().view();
    session.caller.security_level = expired ? user_byte(user::expired_security) : user_byte(user::security);

    std::int16_t conference = user_byte(user::conference) == 255
        ? static_cast<std::int16_t>(user_word(user::conference_wide))
        : static_cast<std::int16_t>(user_byte(user::conference));
    if (conference < 0 || conference > session.board.max_conference) conference = 0;
    session.caller.current_conference = conference;
    if (session.caller.current_conference != 0) session.caller.security_level += session.board.conference_security_bonus;

    if (!session.start.local_mode) session.caller.user_name = sys_text(pcb_sys::full_name);
}

void check_callers_record() {
    if (session.start.local_mode || record_is_callers(session.pcb_sys.bytes, session.user.bytes)) return;
    if (sysop_alias_called() && session.caller.user_record_number == 0) return;
    report_not_callers(sys_caller_name(), record_name(session.user.bytes));
}

bool caller_is_first_record() { return session.caller.user_record_number == 0; }

std::string_view caller_log_alias() {
    return caller_is_first_record() && !session.board.use_real_name ? SYSOP_ALIAS : std::string_view();
}

bool sysops_log_name(std::string_view name) {
    return !session.board.use_real_name && same_name(ShortString<25>(name), ShortString<25>(SYSOP_ALIAS));
}

void save_user_record() {
    if (session.caller.current_conference != 0) session.caller.security_level -= session.board.conference_security_bonus;
    session.caller.current_conference = 0;
    const std::uint32_t record = session.caller.user_record_number;
    int handle = open_or_fail(saved_text(session.board.users_file), DOS_OPEN_READ_WRITE, CANT_OPEN_WRITE_RECORD);
    lock_record_or_fail(handle, record);

    // The record as it is now: still the caller's, or somebody else's since.
    std::uint8_t found[USER_RECORD_SIZE] = {};
    read_found_record(handle, record, found);
    if (!same_name(record_name(found), record_name(record_as_read))) {
        dos_close(handle);
        report_not_callers(session.start.local_mode ? ShortString<25>(session.caller.user_name.view()) : sys_caller_name(),
                           record_name(found));
    }

    std::uint8_t out[USER_RECORD_SIZE];
    put_changes_onto(found, out);
    replace_record_at(handle, record, out, found, USER_RECORD_SIZE);
    if (!dos_commit(handle)) {
        name_file_param(handle);
        session.macro.param_word5 = dos_regs.ax;
        session.macro.param_word6 = 0;
        dos_close(handle);
        fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
    dos_close(handle);   // the lock goes with the handle
    std::memcpy(session.user.bytes, out, USER_RECORD_SIZE);
    std::memcpy(record_as_read, out, USER_RECORD_SIZE);
}
