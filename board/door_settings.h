// The door configuration file's settings for a call that came with a
// DOOR32.SYS or DOOR.SYS: line 6's log kind (`KIND:PATH`) and the lines
// after line 6 written as NAME=value, which stand in for what PCBOARD.DAT
// gives a PCBoard call (the caller log, the BBS's and the sysop's names,
// the node, network on or off, the colours, the keyboard time-out) and
// name the host and its sysop level. A file of six lines, or a line
// without "=", gives the defaults, so older configuration files keep
// working. Read once at start-up into one plain record; nothing is written.
// Calls the DOS file layer's text files and the string edits.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/path_text.h"
#include "support/short_string.h"

// The BBS software that wrote the drop file, for its known quirks and its
// sysop level.
enum class DropHost : std::uint8_t { UNKNOWN, SYNCHRONET, WWIV, MAXIMUS, ENIGMA, ICY_BOARD, MYSTIC };

struct DoorSettings {
    DropHost host = DropHost::UNKNOWN;     // HOST=, else line 6's log kind
    bool host_set = false;                 // HOST= named it
    std::int16_t sysop_level = -1;         // SYSOP_LEVEL=; -1: the host's own
    ShortString<30> bbs_name;              // BBS_NAME=, else line 3
    ShortString<30> sysop_name;            // SYSOP_NAME=
    PathText caller_log;                   // CALLER_LOG=; empty: none written
    PathText node_file;                    // NODE_FILE=
    std::int8_t network = -1;              // NETWORK=Y/N; -1: on
    ShortString<8> node_text;              // NODE=, else the drop file's node
    ShortString<10> colour_text = "37";    // COLOUR=
    ShortString<4> intensity_text = "0";   // INTENSITY=
    std::int16_t keyboard_timeout = 10;    // KEYBOARD_TIMEOUT= minutes
    std::int16_t unknown_minutes = 60;     // MINUTES=: where the host's file gives no real time left
    std::int16_t com_port = 1;             // PORT=COMn or NONE
    std::int8_t log_by_alias = -1;         // LOG_NAME=ALIAS (1) or REAL (0); -1: the host's way (below)
};

// The settings as read by read_door_settings (the defaults before).
const DoorSettings& door_settings();
// Reads the configuration file's line 3, line 6's log kind and the
// NAME=value lines after line 6 into the settings; a file that will not
// open (or "NONE") leaves the defaults. Unknown names are ignored.
void read_door_settings();
// Takes one NAME=value line into settings; false when it is not one this
// door knows (the line is then ignored).
bool take_door_setting(DoorSettings& settings, std::string_view line);
// The host a log kind names ("synchronet", "wwiv", "maximus", "enigma",
// "icyboard" ..., any case), UNKNOWN for any other text.
DropHost host_from_name(std::string_view name);
// True when the host names its callers by their alias in its logs
// (Synchronet, ENiGMA), so that the door names him so too.
bool host_logs_alias(DropHost host);
// The host's name as HOST= takes it.
std::string_view host_name(DropHost host);
// The security level at or above which a caller of that host is its
// sysop (Synchronet 90, WWIV and Mystic 255, the others 100).
std::int16_t host_sysop_level(DropHost host);
