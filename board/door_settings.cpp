// The door configuration file's settings for a call from a DOOR32.SYS or
// DOOR.SYS: line 3 (the BBS's name), line 6's log kind and the NAME=value
// lines after line 6. Names are taken in any letter case, blanks around
// the name and the value are dropped, and a value that does not read (a
// level that is no number) leaves that setting at its default. Calls the
// DOS file layer's text files and the string edits.
#include "board/door_settings.h"

#include <charconv>
#include <string>

#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/string_edits.h"

namespace {

DoorSettings settings;

constexpr char CTRL_Z_CHAR = 26;   // the text reader's end of the file

// The decimal number the whole text gives, within 0 to 32767; false otherwise.
bool small_number(std::string_view text, std::int16_t& out) {
    int value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || stop != text.data() + text.size() || value < 0 || value > 32767) return false;
    out = static_cast<std::int16_t>(value);
    return true;
}

struct HostNameEntry {
    std::string_view name;
    DropHost host;
};
constexpr HostNameEntry HOST_NAMES[] = {
    {"SYNCHRONET", DropHost::SYNCHRONET}, {"SBBS", DropHost::SYNCHRONET},   {"WWIV", DropHost::WWIV},
    {"MAXIMUS", DropHost::MAXIMUS},       {"ENIGMA", DropHost::ENIGMA},     {"ICYBOARD", DropHost::ICY_BOARD},
    {"ICY", DropHost::ICY_BOARD},         {"MYSTIC", DropHost::MYSTIC},
};

// The host named by line 6's log kind, the text before its first colon;
// UNKNOWN for a plain path (a drive letter's colon is no kind).
DropHost host_of_log_line(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon < 2) return DropHost::UNKNOWN;
    return host_from_name(trimmed_view(line.substr(0, colon)));
}

}  // namespace

const DoorSettings& door_settings() { return settings; }

DropHost host_from_name(std::string_view name) {
    std::string key = upper_text(trimmed_view(name));
    std::erase(key, ' ');
    std::erase(key, '_');
    std::erase(key, '-');
    for (const HostNameEntry& e : HOST_NAMES)
        if (key == e.name) return e.host;
    return DropHost::UNKNOWN;
}

std::string_view host_name(DropHost host) {
    switch (host) {
    case DropHost::SYNCHRONET: return "synchronet";
    case DropHost::WWIV: return "wwiv";
    case DropHost::MAXIMUS: return "maximus";
    case DropHost::ENIGMA: return "enigma";
    case DropHost::ICY_BOARD: return "icyboard";
    case DropHost::MYSTIC: return "mystic";
    case DropHost::UNKNOWN: break;
    }
    return "unknown";
}

std::int16_t host_sysop_level(DropHost host) {
    switch (host) {
    case DropHost::SYNCHRONET: return 90;    // the level of Synchronet's sysop functions
    case DropHost::WWIV: return 255;         // WWIV's sysop security level
    case DropHost::MYSTIC: return 255;       // Mystic's sysop access level
    default: return 100;
    }
}

bool host_logs_alias(DropHost host) { return host == DropHost::SYNCHRONET || host == DropHost::ENIGMA; }

bool take_door_setting(DoorSettings& s, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string name = upper_text(trimmed_view(line.substr(0, equals)));
    const std::string_view value = trimmed_view(line.substr(equals + 1));
    const std::string word = upper_text(value);
    std::int16_t number = 0;
    if (name == "HOST") {
        const DropHost host = host_from_name(value);
        if (host != DropHost::UNKNOWN) {
            s.host = host;
            s.host_set = true;
        }
    } else if (name == "SYSOP_LEVEL") {
        if (small_number(value, number)) s.sysop_level = number;
    } else if (name == "BBS_NAME") {
        s.bbs_name = value;
    } else if (name == "SYSOP_NAME") {
        s.sysop_name = value;
    } else if (name == "CALLER_LOG") {
        s.caller_log = value;
    } else if (name == "NODE_FILE") {
        s.node_file = value;
    } else if (name == "NETWORK") {
        s.network = static_cast<std::int8_t>(word.starts_with('Y') || word == "ON" || word == "1" ? 1 : 0);
    } else if (name == "NODE") {
        s.node_text = value;
    } else if (name == "COLOUR" || name == "COLOR") {
        s.colour_text = value;
    } else if (name == "INTENSITY") {
        s.intensity_text = value;
    } else if (name == "KEYBOARD_TIMEOUT") {
        if (small_number(value, number)) s.keyboard_timeout = number;
    } else if (name == "MINUTES") {
        if (small_number(value, number) && number > 0) s.unknown_minutes = number;
    } else if (name == "PORT") {
        if (word == "NONE") s.com_port = 0;
        else if (word.size() == 4 && word.starts_with("COM") && word[3] >= '1' && word[3] <= '8') s.com_port = static_cast<std::int16_t>(word[3] - '0');
    } else if (name == "LOG_NAME") {
        if (word == "ALIAS" || word == "REAL") s.log_by_alias = static_cast<std::int8_t>(word == "ALIAS");
    } else {
        return false;
    }
    return true;
}

void read_door_settings() {
    settings = DoorSettings{};
    const std::string_view name = session.start.config_file_name.view();
    if (name.empty() || name == "NONE") return;
    TextFileRecord config;
    assign_text_file(config, name);
    if (text_reset(config) != 0) return;   // the door's own reading reports it
    for (int line = 1;; ++line) {
        Str255 text = read_text_line(config, 256);
        if (config.io_result != 0 || (text.size() == 1 && text[0] == CTRL_Z_CHAR)) break;
        if (line == 3) settings.bbs_name = trimmed_view(text.view());
        if (line == 6 && !settings.host_set) settings.host = host_of_log_line(text.view());
        if (line > 6) take_door_setting(settings, text.view());
    }
    text_close_file(config);
}
