// The drop file's choice, its reading as lines, and a DOOR32.SYS or
// DOOR.SYS call put into the session: the PCBOARD.SYS head and the user
// record made in memory, the board's settings from the door settings and
// their defaults, and the sysop rule. The comm type and handle are hints:
// the line is COMDEV's as always, and only where COMDEV is unset and the
// file gives a socket's descriptor that is open in the door is that
// descriptor the line ("fd:N"). Calls the DOS file layer, the door
// settings, the PCBOARD.SYS head, the user record's fields, the fatal exit,
// the clock's texts and the platform's descriptor, line and environment
// looks.
#include "board/drop_file.h"

#include <algorithm>
#include <cstring>

#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "board/user_record.h"
#include "platform/dos_files.h"
#include "platform/find_first.h"
#include "platform/host_fd.h"
#include "platform/host_line.h"
#include "platform/process.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/exchange_records.h"
#include "support/fatal_error.h"
#include "support/path_names.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"

namespace {

const DropFileBackend* active = &pcboard_sys_backend;
DropCaller call;

constexpr char CTRL_Z_CHAR = 26;
constexpr std::size_t DROP_LINES_MAX = 200;     // more than any drop file has
constexpr std::uint8_t DEFAULT_PAGE_LENGTH = 23;
constexpr std::uint32_t NO_RECORD = 0xFFFFFFFF;   // a caller who is not the sysop has no record number

// The drop files a directory is searched for, in their order.
const DropFileBackend* const SEARCH_ORDER[] = {&pcboard_sys_backend, &door32_sys_backend, &door_sys_backend};

// The name's last component, upper-cased.
std::string last_component_upper(std::string_view name) {
    const std::size_t cut = name.find_last_of("\\/:");
    return upper_text(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// True when the DOS (or host) name is an existing directory.
bool is_directory(std::string_view name) {
    if (name.empty()) return false;
    std::string probe(name);
    while (probe.size() > 1 && (probe.back() == '\\' || probe.back() == '/')) probe.pop_back();
    if (probe.size() == 2 && probe[1] == ':') return true;   // a drive's root
    DosFindRecord found{};
    return dos_find_first(probe, DOS_ATTR_DIRECTORY, &found) == 0 && (found.attribute & DOS_ATTR_DIRECTORY);
}

// Ends the run naming the drop file and what is wrong with it.
[[noreturn]] void bad_drop_file(std::string_view what, std::string_view name) {
    session.macro.param_text2 = what;
    session.macro.param_text3 = name;
    fatal_error("$2$: $3$");
}

// The first word of the name, the macros' first name.
ShortString<20> first_word(std::string_view name) {
    const std::size_t blank = name.find(' ');
    return ShortString<20>(name.substr(0, blank));
}

// The caller's name as the door shows, logs and matches it.
ShortString<30> callers_name(const DropCaller& c, const DoorSettings& s) {
    const bool by_alias = s.log_by_alias < 0 ? host_logs_alias(c.host) : s.log_by_alias == 1;
    if (by_alias && !c.alias.empty()) return c.alias;
    return c.real_name.empty() ? c.alias : c.real_name;
}

// Makes a socket's descriptor the line where COMDEV names none: a comm
// type of 2 with a descriptor open in the door.
void take_handed_descriptor(const DropCaller& c) {
    const char* comdev = host_getenv("COMDEV");
    if ((comdev && *comdev) || c.comm_type != 2 || !host_fd_is_open(c.handle)) return;
    const std::string line = "fd:" + std::to_string(c.handle);
    host_setenv("COMDEV", line.c_str());
}

// The minutes the caller has: the file's, or MINUTES= where the host writes a fixed figure.
std::int16_t minutes_of(const DropCaller& c, const DoorSettings& s) {
    std::int16_t minutes = c.minutes_known ? c.minutes_left : s.unknown_minutes;
    return std::clamp<std::int16_t>(minutes, 0, 32767);
}

}  // namespace

const DropFileBackend& drop_file_backend() { return *active; }
void use_drop_file_backend(const DropFileBackend& backend) { active = &backend; }
bool drop_call() { return active != &pcboard_sys_backend; }
const DropCaller& drop_caller() { return call; }

void choose_drop_file() {
    StartState& s = session.start;
    active = &pcboard_sys_backend;
    call = DropCaller{};
    s.drop_file_name = s.pcboard_sys_name;
    const std::string param(s.system_dir.view());   // a copy: the system directory may change below
    if (!param.empty() && !is_directory(param)) {
        // The drop file itself: its directory is the system directory.
        const std::string last = last_component_upper(param);
        for (const DropFileBackend* b : SEARCH_ORDER) {
            if (last != b->file_name) continue;
            const std::size_t cut = param.find_last_of("\\/");
            s.system_dir = cut == std::string::npos ? std::string() : param.substr(0, cut == 0 ? 1 : cut);
            s.door_bat_name = path_join(s.system_dir.view(), "$DOOR.BAT");
            s.pcboard_sys_name = path_join(s.system_dir.view(), "PCBOARD.SYS");
            s.drop_file_name = param;
            active = b;
            return;
        }
        return;   // no drop file's name: read as today, as the directory of PCBOARD.SYS
    }
    for (const DropFileBackend* b : SEARCH_ORDER) {
        PathText name = path_join(param, b->file_name);
        if (!dos_exists(name.view())) continue;
        s.drop_file_name = name;
        active = b;
        return;
    }
}

DropLines read_drop_lines(std::string_view name, std::size_t min_lines) {
    TextFileRecord file;
    assign_text_file(file, name);
    if (text_reset(file) != 0) {
        current_file = name;
        cant_open(CANT_OPEN_PCBOARD_SYS);
    }
    DropLines lines;
    while (lines.size() < DROP_LINES_MAX) {
        Str255 text = read_text_line(file, 256);
        if (file.io_result != 0) {
            text_close_file(file);
            bad_drop_file("Can't Read The Drop File", name);
        }
        if (text.size() == 1 && text[0] == CTRL_Z_CHAR) break;
        lines.emplace_back(text.view());
    }
    text_close_file(file);
    // Blank lines at the end (the short form's padding) are lines all the same.
    if (lines.empty()) bad_drop_file("Drop File Is Empty", name);
    if (lines.size() < min_lines) {
        std::string what = "Drop File Too Short (" + std::to_string(lines.size()) + " Lines, " +
                           std::to_string(min_lines) + " Needed)";
        bad_drop_file(what, name);
    }
    return lines;
}

void load_drop_call(std::size_t min_lines, bool (*parse)(const DropLines&, DropHost, DropHost, DropCaller&, std::string&)) {
    read_door_settings();
    const DoorSettings& s = door_settings();
    const PathText name = session.start.drop_file_name;
    DropLines lines = read_drop_lines(name.view(), min_lines);
    DropCaller c;
    std::string why;
    // A host named by HOST= is taken as named; else the file's own id
    // line tells, then line 6's log kind.
    if (!parse(lines, s.host_set ? s.host : DropHost::UNKNOWN, s.host_set ? DropHost::UNKNOWN : s.host, c, why)) {
        if (why.empty()) why = "Not Logged In";
        bad_drop_file(why, name.view());
    }
    take_drop_call(c);
}

DropHost host_from_bbs_id(std::string_view id) {
    const std::string upper = upper_text(id);
    struct IdWord { std::string_view word; DropHost host; };
    constexpr IdWord IDS[] = {{"SYNCHRONET", DropHost::SYNCHRONET}, {"WWIV", DropHost::WWIV},
                              {"ICY BOARD", DropHost::ICY_BOARD},  {"MYSTIC", DropHost::MYSTIC},
                              {"MAXIMUS", DropHost::MAXIMUS},      {"ENIGMA", DropHost::ENIGMA}};
    for (const IdWord& i : IDS)
        if (upper.starts_with(i.word)) return i.host;
    return DropHost::UNKNOWN;
}

void take_drop_call(const DropCaller& c) {
    call = c;
    const DoorSettings& s = door_settings();
    take_handed_descriptor(c);

    // The head, as a BBS would have written it for this call.
    reset_pcboard_sys();
    const ShortString<30> name = callers_name(c, s);
    const bool local_port = c.com_port == 0 || (c.com_port < 0 && c.comm_type == 0);
    session.caller.local_login = local_port && !host_line_relayed(1);
    std::string speed = session.caller.local_login ? std::string("Local") : (c.baud.empty() ? std::string("38400") : c.baud);
    set_sys_text(pcb_sys::connect_speed, speed);
    set_sys_text(pcb_sys::port_speed, c.baud.empty() ? std::string_view("38400") : std::string_view(c.baud));
    set_sys_flag(pcb_sys::display_on, true);
    set_sys_flag(pcb_sys::printer_on, false);
    set_sys_flag(pcb_sys::page_bell, false);
    set_sys_flag(pcb_sys::caller_alarm, true);
    set_sys_flag(pcb_sys::error_corrected, true);
    set_sys_text(pcb_sys::sysop_next, " ");
    set_sys_byte(pcb_sys::graphics, c.seven_bit ? '7' : c.ansi ? 'Y' : 'N');
    set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(std::min<std::uint32_t>(c.user_number, 65534)));
    set_sys_text(pcb_sys::first_name, first_word(name.view()).view());
    set_sys_text(pcb_sys::full_name, name.view());
    const std::int16_t minutes = minutes_of(c, s);
    set_sys_word(pcb_sys::logon_minute, static_cast<std::uint16_t>(call_minute_of_day()));
    set_sys_text(pcb_sys::logon_time_text, time_str().view());
    set_sys_word(pcb_sys::time_allowed, static_cast<std::uint16_t>(minutes));
    set_sys_word(pcb_sys::time_credit, 0);
    set_sys_word(pcb_sys::download_k_allowed, 32767);
    set_sys_byte(pcb_sys::conference, 0);
    set_sys_word(pcb_sys::conference_add_time, 0);
    set_sys_word(pcb_sys::chat_credit_minutes, 0);
    set_sys_text(pcb_sys::language, "");
    set_sys_word(pcb_sys::minutes_left, static_cast<std::uint16_t>(minutes));
    set_sys_byte(pcb_sys::node_number, static_cast<std::uint8_t>(std::clamp<std::int16_t>(c.node, 0, 255)));

    session.caller.baud_text = sys_text(pcb_sys::connect_speed);
    session.caller.ansi_graphics = c.ansi && !c.seven_bit;
    session.caller.first_name = first_word(name.view());
    session.caller.language_ext = "";
    session.caller.user_name = name.view();
    session.caller.security_level = c.security;

    // What PCBOARD.DAT gives a PCBoard call, from the settings and their defaults.
    BoardConfig& b = session.board;
    savestr(b.sysop_name, s.sysop_name.empty() ? std::string_view("SYSOP") : s.sysop_name.view());
    b.use_real_name = true;   // the host's names stand as they are
    b.local_graphics = false;
    savestr(b.users_file, "");
    b.node_text = s.node_text.empty() ? std::string_view(std::to_string(c.node)) : s.node_text.view();
    b.node_text_read = true;
    b.network = s.network != 0;
    savestr(b.caller_log, s.caller_log.view());
    if (b.network && !s.caller_log.empty()) savestr_append(b.caller_log, b.node_text);
    savestr(b.disp_list_file, "");
    savestr(b.node_file, s.node_file.view());
    savestr(b.logoff_display_file, "");
    savestr(b.modem_offhook, "");
    b.keyboard_timeout = s.keyboard_timeout;
    b.node_check_seconds = 10;
    savestr(b.board_name, s.bbs_name.view());
    b.colour_text = s.colour_text;
    b.intensity_text = s.intensity_text;
    b.pcboard_14_5 = true;
    set_default_colour();
    session.start.comm_port = s.com_port;
    session.start.seven_bit = c.seven_bit;
}

bool drop_caller_is_sysop(const DropCaller& c, const DoorSettings& s) {
    if (c.number_known && c.user_number == 1) return true;
    const std::int16_t level = s.sysop_level >= 0 ? s.sysop_level : host_sysop_level(c.host);
    return c.security >= level;
}

void make_drop_user_record() {
    std::memset(session.user.bytes, 0, sizeof session.user.bytes);
    const ShortString<30> name = callers_name(call, door_settings());
    for (RecordField f : {user::name, user::city, user::data_phone, user::home_phone, user::comment1, user::comment2})
        set_user_text(f, "");
    set_user_text(user::name, name.view());
    set_user_text(user::last_date_on, yymmdd_str().view());
    set_user_text(user::last_time_on, time_str().view());
    set_user_text(user::scan_date, yymmdd_str().view());
    set_user_text(user::expiry_date, "000000");
    set_user_byte(user::expert, 'N');
    set_user_byte(user::security, static_cast<std::uint8_t>(std::clamp<std::int16_t>(call.security, 0, 255)));
    set_user_byte(user::expired_security, user_byte(user::security));
    set_user_byte(user::conference, 0);
    session.caller.page_from_terminal = true;   // the terminal's rows first, where the line knows them
    set_user_byte(user::page_length, call.page_length > 0 ? static_cast<std::uint8_t>(std::min<int>(call.page_length, 255))
                                                          : DEFAULT_PAGE_LENGTH);
    session.caller.current_conference = 0;
    session.caller.security_level = call.security;
    if (drop_caller_is_sysop(call, door_settings())) session.caller.user_record_number = 0;
    else session.caller.user_record_number = call.user_number >= 2 ? call.user_number - 1 : NO_RECORD;
}
