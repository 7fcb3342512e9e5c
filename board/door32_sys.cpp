// DOOR32.SYS, the eleven-line drop file every Linux host writes: comm
// type, handle, speed, the BBS id, user number, real name, alias,
// security, minutes left, emulation, node. Read only; nothing is written
// back, since no host reads it back. The hosts' known quirks are met: WWIV
// writes seconds on the minutes line; ENiGMA's minutes are a fixed 546
// (the file is told by its comm type 2 with handle -1 and those minutes);
// Maximus NG writes "ASCII" or "ANSI" for the emulation and a read pointer
// where the user number belongs; several hosts write comm type 0 for a
// socket call, which only a line COMDEV does not name makes local. Calls
// the drop file's shared reading.
#include "board/drop_file.h"
#include "board/drop_lines.h"

using namespace drop_lines;

namespace {

constexpr long ENIGMA_FIXED_MINUTES = 546;

enum Door32Line : std::size_t {
    COMM_TYPE = 1, HANDLE = 2, BAUD = 3, BBS_ID = 4, USER_NUMBER = 5, REAL_NAME = 6, ALIAS = 7,
    SECURITY = 8, MINUTES = 9, EMULATION = 10, NODE = 11,
};

// The emulation line: a number (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the
// fullest graphics: all but 0 speak ANSI), or Maximus NG's word for it.
// answers false when the line is neither.
bool emulation_is_ansi(const DropLines& lines, bool& ansi, bool& as_word) {
    long number = 0;
    as_word = false;
    if (line_number(lines, EMULATION, number)) {
        ansi = number != 0;
        return true;
    }
    const std::string word = upper_text(line_text(lines, EMULATION));
    if (word == "ASCII" || word == "TTY" || word == "NONE") ansi = false;
    else if (word == "ANSI" || word == "AVATAR" || word == "RIP") ansi = true;
    else return false;
    as_word = true;
    return true;
}

void load_door32_call() { load_drop_call(DOOR32_SYS_LINES, parse_door32_sys); }
void load_door32_user() { make_drop_user_record(); }
void nothing_to_save() {}
void nothing_to_save_call(bool) {}

}  // namespace

bool parse_door32_sys(const DropLines& lines, DropHost named, DropHost log_kind, DropCaller& c, std::string& why) {
    c = DropCaller{};
    if (lines.size() < DOOR32_SYS_LINES) {
        why = "Drop File Too Short";
        return false;
    }
    long comm = -1, handle = -1, number = 0, security = 0, minutes = 0, node = 1;
    line_number(lines, COMM_TYPE, comm);
    line_number(lines, HANDLE, handle);
    c.comm_type = static_cast<int>(comm);
    c.handle = static_cast<int>(handle);
    c.baud = std::string(line_text(lines, BAUD).substr(0, 8));
    c.bbs_id = name_text(line_text(lines, BBS_ID));
    c.real_name = name_text(line_text(lines, REAL_NAME));
    c.alias = name_text(line_text(lines, ALIAS));
    if (c.alias.empty()) c.alias = c.real_name;
    if (c.real_name.empty()) c.real_name = c.alias;
    if (c.real_name.empty()) {
        why = "Not Logged In (No Name On Line 6 Or 7)";
        return false;
    }
    if (!line_number(lines, SECURITY, security)) {
        why = "Bad Security Level On Line 8";
        return false;
    }
    if (!line_number(lines, MINUTES, minutes)) {
        why = "Bad Minutes Left On Line 9";
        return false;
    }
    bool ansi = false, as_word = false;
    if (!emulation_is_ansi(lines, ansi, as_word)) {
        why = "Bad Emulation On Line 10";
        return false;
    }
    if (!line_number(lines, NODE, node) || node < 0) node = 1;
    const bool number_read = line_number(lines, USER_NUMBER, number) && number >= 0;

    // The host: as HOST= names it, else as the id line says, else as line
    // 6's log kind names it, else as the quirks show.
    c.host = named;
    if (c.host == DropHost::UNKNOWN) c.host = host_from_bbs_id(c.bbs_id.view());
    if (c.host == DropHost::UNKNOWN) c.host = log_kind;
    if (c.host == DropHost::UNKNOWN && comm == 2 && handle == -1 && minutes == ENIGMA_FIXED_MINUTES) c.host = DropHost::ENIGMA;
    if (c.host == DropHost::UNKNOWN && as_word) c.host = DropHost::MAXIMUS;

    c.user_number = number_read ? static_cast<std::uint32_t>(number) : 0;
    c.number_known = number_read && c.host != DropHost::MAXIMUS;   // its read pointer is no user number
    c.security = small(security);
    c.ansi = ansi;
    c.node = small(node);
    if (c.host == DropHost::WWIV) minutes /= 60;   // WWIV's line 9 is in seconds
    c.minutes_left = small(minutes);
    c.minutes_known = !(c.host == DropHost::ENIGMA && minutes == ENIGMA_FIXED_MINUTES);
    return true;
}

const DropFileBackend door32_sys_backend = {
    "DOOR32.SYS", load_door32_call, load_door32_user, nothing_to_save, nothing_to_save_call,
};
