// The informational options of the door's command line, the ones a Linux
// user tries first: "--help" (or "-h") and "--version". Each prints to
// standard output and ends the program at once, before any part of the
// door starts, so nothing is drawn, cleared or written on the board. Calls
// the C library's standard output only.
#pragma once

#include <string_view>

// The program's name and version as "kestrix --version" prints them.
std::string_view command_line_version_text();
// The usage that "kestrix --help" prints.
std::string_view command_line_help_text();
// When the first argument is --help, -h or --version: prints its text to
// standard output and returns true (the caller then exits 0); else false.
bool command_line_info(int argc, char** argv);
