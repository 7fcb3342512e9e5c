// DOOR.SYS, the drop file of 31 lines (Maximus NG, Synchronet's GAP form)
// or 52 (the others): line 1 the port (COMn, with or without the colon;
// COM0 local), 2 the speed, 4 the node, 10 the caller's name, 15 his
// security, 18 seconds and 19 minutes left, 20 graphics (GR, NG or 7E), 21
// his page length, 26 his user number and, in the long form, 36 his alias
// (Synchronet's handle, which is not taken: its line 10 is the alias). Read only; nothing is written back. The hosts'
// quirks are met: ENiGMA's minutes are fixed figures (the file is told by
// its "NOPE" password and its 256 minutes); Maximus NG writes "N" for the
// speed and a read pointer for the user number. Calls the drop file's
// shared reading.
#include "board/drop_file.h"
#include "board/drop_lines.h"

using namespace drop_lines;

namespace {

constexpr long ENIGMA_FIXED_MINUTES = 256;

enum DoorSysLine : std::size_t {
    PORT = 1, BAUD = 2, NODE = 4, DTE_RATE = 5, NAME = 10, PASSWORD = 14, SECURITY = 15, SECONDS = 18, MINUTES = 19,
    GRAPHICS = 20, PAGE_LENGTH = 21, USER_NUMBER = 26, ALIAS = 36,
};

// Line 1's "COMn:" (or "COMn"): n, or -1 when the line names no port.
int port_of(const DropLines& lines) {
    std::string text = upper_text(line_text(lines, PORT));
    if (!text.empty() && text.back() == ':') text.pop_back();
    if (!text.starts_with("COM") || text.size() < 4) return -1;
    int port = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        port = port * 10 + (text[i] - '0');
        if (port > 255) return -1;
    }
    return port;
}

void load_door_sys_call() { load_drop_call(DOOR_SYS_LINES, parse_door_sys); }
void load_door_sys_user() { make_drop_user_record(); }
void nothing_to_save() {}
void nothing_to_save_call(bool) {}

}  // namespace

bool parse_door_sys(const DropLines& lines, DropHost named, DropHost log_kind, DropCaller& c, std::string& why) {
    c = DropCaller{};
    if (lines.size() < DOOR_SYS_LINES) {
        why = "Drop File Too Short";
        return false;
    }
    c.real_name = name_text(line_text(lines, NAME));
    c.alias = name_text(line_text(lines, ALIAS));
    if (c.alias.empty()) c.alias = c.real_name;
    if (c.real_name.empty()) {
        why = "Not Logged In (No Name On Line 10)";
        return false;
    }
    long security = 0, minutes = 0, seconds = 0, node = 1, number = 0, page = 0;
    if (!line_number(lines, SECURITY, security)) {
        why = "Bad Security Level On Line 15";
        return false;
    }
    if (!line_number(lines, MINUTES, minutes)) {
        if (!line_number(lines, SECONDS, seconds)) {
            why = "Bad Minutes Left On Line 19";
            return false;
        }
        minutes = seconds / 60;
    }
    if (!line_number(lines, NODE, node) || node < 0) node = 1;
    const bool number_read = line_number(lines, USER_NUMBER, number) && number >= 0;
    if (!line_number(lines, PAGE_LENGTH, page) || page < 1 || page > 255) page = 0;
    const std::string graphics = upper_text(line_text(lines, GRAPHICS));

    c.host = named;
    if (c.host == DropHost::UNKNOWN) c.host = log_kind;
    if (c.host == DropHost::UNKNOWN && upper_text(line_text(lines, PASSWORD)) == "NOPE" && minutes == ENIGMA_FIXED_MINUTES)
        c.host = DropHost::ENIGMA;
    if (c.host == DropHost::UNKNOWN && lines.size() < 52 && upper_text(line_text(lines, DTE_RATE)) == "N") c.host = DropHost::MAXIMUS;

    // Synchronet's line 10 is the name it logs the caller by (his alias),
    // its line 36 his handle, which names him nowhere else.
    if (c.host == DropHost::SYNCHRONET) c.alias = c.real_name;
    c.com_port = port_of(lines);
    c.baud = std::string(line_text(lines, BAUD).substr(0, 8));
    c.security = small(security);
    c.minutes_left = small(minutes);
    c.minutes_known = !(c.host == DropHost::ENIGMA && minutes == ENIGMA_FIXED_MINUTES);
    c.ansi = graphics == "GR" || graphics == "RIP";
    c.seven_bit = graphics == "7E";
    c.node = small(node);
    c.page_length = static_cast<std::int16_t>(page);
    c.user_number = number_read ? static_cast<std::uint32_t>(number) : 0;
    c.number_known = number_read && c.host != DropHost::MAXIMUS;   // its read pointer is no user number
    return true;
}

const DropFileBackend door_sys_backend = {
    "DOOR.SYS", load_door_sys_call, load_door_sys_user, nothing_to_save, nothing_to_save_call,
};
