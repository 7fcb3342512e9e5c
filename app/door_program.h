// The door program proper: its entry in order, its own small configuration
// file, the boxed main menu with its command dispatch, the information
// screen and the return to the BBS. The reports the menu offers are built
// beside it. Calls the toolkit's start-up and exit, the console output
// path, command input, paging, the local screen layer and the DOS file
// layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/short_string.h"

// The door's identity.
inline constexpr std::string_view DOOR_TITLE = "Kestrix";
inline constexpr std::string_view DOOR_VERSION = "2.0a";
inline constexpr std::string_view DOOR_COMPILE_DATE = "06/09/92";

// From the door configuration file, read once per start.
extern ShortString<30> bbs_name;       // line 3, shown when returning to the BBS
extern Str255 transfer_log_path;       // line 6, the BBS's DOWNLOAD.TXT

// The program entry: the toolkit's start-up, the door's own steps, the
// menu and the return to the BBS. Never returns.
[[noreturn]] void door_main(int argc, char** argv);
// Title and version as the toolkit shows them: "Kestrix v2.0a".
ShortString<20> door_program_name();
// The node tag of the work files: the PCBOARD.SYS node byte, at least two digits.
Str255 node_tag();
// "KSX-" + node tag + ext (".LST" or ".ZIP"), in the current directory.
Str255 work_file_name(std::string_view ext);
// Deletes the archive an earlier run on this node left behind.
void remove_stale_archive();
// Reads lines 3 and 6 of the door configuration file.
void read_door_config();
// The title line on red and the Enter pause, once before the first menu.
void show_title();
// The lines of the menu box, colour codes included; the sysop block only for the sysop.
std::vector<std::string> menu_box_lines(bool sysop);

// What a command at the main menu does.
enum MenuAction : std::uint8_t {
    MENU_NEXT_PASS,         // G, ? and every unlisted letter: the menu is shown again
    MENU_QUIT,              // Q
    MENU_INFORMATION,       // I
    MENU_SCAN_DOWNLOADS,    // D
    MENU_SCAN_UPLOADS,      // U
    MENU_SCAN_BOTH,         // A
    MENU_LISTING_DOWNLOAD,  // C
    MENU_SEARCH_BY_USER,    // N, the sysop only
    MENU_SEARCH_BY_FILE,    // F, the sysop only
};
// The action of an upper-cased command word: only its first letter counts,
// and F and N from a caller who is not the sysop are unlisted letters.
MenuAction menu_action(std::string_view word, bool sysop);
// The menu and command loop; returns on Q or when the session ended.
void main_menu();
// The I command.
void show_information();
// The farewell line, then the toolkit's exit. Never returns.
[[noreturn]] void return_to_bbs();
// Clears the caller's screen when he has ANSI, and always the local one.
void clear_door_screen();
// True when the caller is the sysop: the record the door chose for him is
// the users file's first.
bool caller_is_sysop();
// text with fill in front while it is shorter than width; a longer text unchanged.
Str255 pad_left(std::string_view text, std::uint8_t width, char fill);
// text with a-z made A-Z; every other byte unchanged.
Str255 upper_case_text(std::string_view text);
