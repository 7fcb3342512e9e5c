// The values behind the macro tokens, and the formatters that the status
// line shares: dates from YYMMDD, byte totals in kilobytes, the download
// allowance left, and the caller count of a message base. Numbers carry
// thousands commas. Reads the session, PCBOARD.SYS, the user record and the
// board configuration; the time used comes from the time accounting.
#include <cstdint>
#include <string_view>

#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "board/user_record.h"
#include "support/checked_file_io.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "support/exchange_records.h"
#include "support/fatal_error.h"
#include "text/macro_values.h"
#include "support/mbf.h"
#include "support/number_text.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"
#include "text/macros.h"

namespace {

// The largest signed 16-bit number doubles as the mark for "no limit". Only the limit field of
// PCBOARD.SYS is compared with it, not a computed allowance.
enum : std::int16_t { DOWNLOAD_UNLIMITED = 32767 };

// The user record's field as it stands, trailing blanks kept.
std::string_view raw_user_field(RecordField f) {
    // The view points straight at the record's bytes and owns nothing, so it must be used before
    // the user record changes. Its length is the field's full width, with no search for an end
    // mark.
    return std::string_view(reinterpret_cast<const char*>(user_bytes(f)), f.width);
}

// A decimal text cut to 20 characters, with thousands commas.
Str128 with_commas(std::string_view decimal) { return insert_commas(decimal.substr(0, 20)); }

// "Unlimited" for the unlimited allowance, else the kilobytes with "k" and commas.
Str128 kilobytes_or_unlimited(std::int32_t k) {
    // The board's limit decides, not k: download_k_left works out an ordinary number even from the
    // unlimited mark, so testing k here would miss it.
    if (sys_int(pcb_sys::download_k_allowed) == DOWNLOAD_UNLIMITED) return Str128("Unlimited");
    ShortString<20> text(long_str(k));
    text += 'k';
    return with_commas(text);
}

// A stored board text, trimmed; false while nothing has been stored.
bool stored_text(SavedString p, ShortString<128>& value) {
    // The false result travels through macro_value to expand_token, which then returns without
    // replacing anything, so the token itself remains in the text. A stored text that is blank
    // still counts as stored and replaces the token by nothing.
    if (p == nullptr) return false;
    Str255 text = saved_text(p);
    rtrim(text);
    value = text;
    return true;
}

}  // namespace

// Reorders the six digits to month, day, year: "940315" becomes "03-15-94". Input shorter than six
// characters is filled up with blanks, so an empty text gives two dashes among blanks; characters
// after the sixth are ignored.
ShortString<8> yymmdd_to_date(std::string_view yymmdd) {
    char d[6];
    for (std::size_t i = 0; i < 6; ++i) d[i] = i < yymmdd.size() ? yymmdd[i] : ' ';
    const char out[8] = {d[2], d[3], '-', d[4], d[5], '-', d[0], d[1]};
    return ShortString<8>(std::string_view(out, 8));
}

// Division drops the fraction, so 1023 bytes give "0k" and 1048576 give "1024k". A seven-digit
// count and its "k" fill the eight characters exactly.
ShortString<8> kbytes_text(const std::uint8_t mbf_double[8]) {
    ShortString<8> text(long_str(mbf_double_long(mbf_double) / 1024));
    text += 'k';
    return text;
}

// The subtraction is done in bytes and only the result is divided, so a partly used kilobyte is
// not offered as free. With a limit of 500, 100 extra and 10000 bytes used, 614400 - 10000 =
// 604400 bytes, which gives 590; dividing the used bytes first would give 591.
std::uint16_t download_k_left() {
    std::int64_t limit = sys_int(pcb_sys::download_k_allowed);
    std::int64_t extra = user_word(user::extra_download_k);
    std::int64_t used = mbf_double_long(user_bytes(user::day_bytes));
    std::int64_t left = ((limit + extra) * 1024 - used) / 1024;
    // A caller over the allowance gets 0; without this test the cast to an unsigned 16-bit result
    // would turn a small negative number into a very large one.
    if (left < 0) return 0;
    if (left >= 65535) return 65535;
    return static_cast<std::uint16_t>(left);
}

// Reads record 0 of the message base into the session's shared message_header, replacing what was
// there, and takes the count from the four bytes at offset 12. With no base named it reads nothing
// and returns -1, which the caller-count token shows as a number.
std::int32_t system_callers() {
    if (session.macro.message_base_name.empty()) return -1;
    read_record(session.macro.message_base_name, 0, session.macro.message_header, sizeof session.macro.message_header);
    return mbf_single_long(session.macro.message_header + 12);
}

// The case numbers are positions in macro_table, so inserting or moving a token there means
// renumbering here; @CITY@, for example, is entry 25. On false, value must not be used.
bool macro_value(int index, ShortString<128>& value) {
    switch (index) {
    case 1: value = session.macro.param_text2; return true;
    case 2: value = session.macro.param_text3; return true;
    case 3: value = session.macro.param_text4; return true;
    case 4: value = with_commas(word_str(session.macro.param_word5)); return true;
    case 5: value = with_commas(word_str(session.macro.param_word6)); return true;
    case 6: value = with_commas(long_str(session.macro.param_long7)); return true;
    case 7: value = with_commas(mbf_single_str(session.macro.param_single8)); return true;
    case 8: value = sys_text(pcb_sys::connect_speed); return true;
    case 9: value = sys_text(pcb_sys::port_speed); return true;
    case 10: value = with_commas(int_str(session.start.comm_port)); return true;
    case 11: value = session.start.door_res_name; return true;
    case 12:
        // This value contains both "@" and "$". expand_macros marks it as inserted data, so the
        // scan does not take either for the start of a token.
        value = "@";
        value += session.start.system_dir;
        value += "\\$DOOR.NAM";
        return true;
    case 13: value = session.caller.first_name; return true;
    case 14: value = session.start.scratch_archive_name; return true;
    case 15: value = session.start.mail_archive_name; return true;
    case 16: return stored_text(session.board.sysop_name, value);
    case 17: value = session.caller.user_name; return true;
    case 18: value = with_commas(int_str(user_byte(user::conf_byte))); return true;
    case 19: value = with_commas(int_str(sys_int(pcb_sys::minutes_left))); return true;
    case 20: {
        // The token stays until PCBOARD.DAT's line 91 has been read.
        if (session.board.node_text.empty() && !session.board.node_text_read) return false;
        // An empty text gets this far only once the line has been read, and then the token is
        // replaced by nothing.
        ShortString<8> node(session.board.node_text);
        rtrim(node);
        value = node;
        return true;
    }
    case 21: value = with_commas(int_str(session.caller.current_conference)); return true;
    case 22: return stored_text(session.board.board_name, value);
    case 23: value = kilobytes_or_unlimited(sys_int(pcb_sys::download_k_allowed)); return true;
    case 24: value = kilobytes_or_unlimited(download_k_left()); return true;
    case 25: value = user_text(user::city); return true;
    case 26: value = user_text(user::data_phone); return true;
    case 27: value = with_commas(kbytes_text(user_bytes(user::day_bytes))); return true;
    case 28: value = with_commas(kbytes_text(user_bytes(user::download_bytes))); return true;
    case 29: value = with_commas(int_str(static_cast<std::int16_t>(user_word(user::downloads)))); return true;
    case 30: value = yymmdd_to_date(raw_user_field(user::expiry_date)); return true;
    case 31: value = session.caller.first_name; return true;
    case 32: value = user_text(user::home_phone); return true;
    case 33: value.clear(); return true;   // no current-conference record is loaded
    case 34: value = yymmdd_to_date(raw_user_field(user::last_date_on)); return true;
    case 35: value = raw_user_field(user::last_time_on); return true;
    case 36: value = with_commas(long_str(system_callers())); return true;
    case 37: value = with_commas(int_str(static_cast<std::int16_t>(user_word(user::times_on)))); return true;
    case 38: value = with_commas(int_str(session.caller.security_level)); return true;
    case 39: value = date_str(); return true;
    case 40: value = time_str(); return true;
    case 41: value = with_commas(int_str(sys_int(pcb_sys::minutes_left))); return true;
    case 42: value = with_commas(int_str(sys_int(pcb_sys::time_allowed))); return true;
    case 43: value = with_commas(int_str(minutes_used())); return true;
    case 44: value = with_commas(kbytes_text(user_bytes(user::upload_bytes))); return true;
    case 45: value = with_commas(int_str(static_cast<std::int16_t>(user_word(user::uploads)))); return true;
    case 46: value = session.caller.user_name; return true;
    case 47: value = with_commas(long_str(session.macro.last_message_number)); return true;
    case 48: value = with_commas(mbf_single_str(session.macro.message_header + 8)); return true;
    // No record is read here: the number comes from offset 8 of whatever message_header holds at
    // this moment, which system_callers also overwrites.
    case 49: value = "YES"; return true;
    case 50: value = "NO"; return true;
    case 51: value = session.board.event_time; return true;
    case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59:
        // Entries 52 to 59 map to colours 1 to 8: $RED$ gives colour 1 and $GRAY$ colour 8.
        // Without ANSI graphics the value is empty, and the word simply disappears from the text.
        value = colour_text(index - 51);
        return true;
    case 60: value = colour_text(0); return true;
    case 61: value = "\033[2J\f"; return true;
    case 62: value = "\033[K"; return true;
    case 67: value = session.start.home_dir; return true;
    case 70: value = sys_text(pcb_sys::connect_speed); return true;
    // The action tokens, the conference test and "@X" are dealt with in expand_token before it
    // asks for a value, so they have no case here.
    default: return false;
    }
}
