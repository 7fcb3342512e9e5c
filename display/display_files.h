// Display files and help topics: texts the sysop keeps in files (the
// chat, disconnect, logoff and help screens, and files a caller asks for),
// shown with their variants, macros, colour codes and paging; the answer
// translation that rewrites a typed answer through a per-board table and
// may turn it into a request to show a file; and the file-security list
// that decides which files a caller may see, asking for a password where
// the list wants one. Calls the DOS file layer, the READBAS reader, macro
// expansion, the console output path, paging, command input, the line
// editor, the show-and-log and the capture file; the status line's redraw
// through the display layer's hooks record.
// (display_files.cpp, answer_translation.cpp, file_security.cpp)
#pragma once

#include <cstdint>
#include <string_view>

// How display_file shows a file.
enum DisplayMode : std::uint8_t {
    DISPLAY_PLAIN = 1,   // with variants, macros and "More:" paging
    DISPLAY_LINES = 2,   // each line straight to the caller (the logoff screen)
    DISPLAY_HELP = 4,    // help topics and subtopics
};

// Shows the named file, or its best variant for this caller, in the mode;
// nothing for a compiled script (a name ending in ".PPE", any case), which
// the BBS runs and which is no text to show (a logoff script may be one).
void display_file(std::string_view name, std::uint8_t mode);
// Whether a file name names a compiled script: its extension is "PPE", any case.
bool compiled_script_name(std::string_view name);
// display_file in DISPLAY_PLAIN.
void show_file(std::string_view name);
// display_file in DISPLAY_HELP.
void show_help(std::string_view name);
// Translates session.input.command_word through the named translation table.
void xlat(std::string_view table_name);
// Shows a file the caller asked for when it exists and the access check allows it.
void disp_request(std::string_view name);
// True when the file-security list lets this caller see the named file.
bool check_file_access(std::string_view name, std::string_view list_name);
// The level and password test of one matching file-security entry; true when passed.
bool access_check(std::string_view item, std::int16_t level, std::string_view password,
                  std::string_view denial);
