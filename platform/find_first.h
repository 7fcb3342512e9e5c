// Find first (function 4Eh): the first entry that a DOS name, with the
// wildcards "*" and "?" in its last component, matches. Stands in for DOS's
// directory search and its DTA. Calls the backend in force and the names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

// What find first leaves in the DTA, the fields the system reads.
struct DosFindRecord {
    std::uint8_t attribute;
    std::uint16_t time;     // DOS packed time
    std::uint16_t date;     // DOS packed date
    std::uint32_t size;
    char name[13];          // 8.3 name as found, NUL-terminated (cut to 12)
};

// 4Eh: 0 or -code (2 no such file, 3 no such directory, 18 nothing matches
// the wildcards "*" and "?" of the last component). Directories are found
// only when the attribute asks for 10h; an attribute of 08h alone asks for
// the volume label, which the host has none of.
int dos_find_first(std::string_view dos_name, std::uint8_t attribute, DosFindRecord* found);
// Every entry of a directory that a DOS name's wildcards match, without
// regard to case, as DOS's find first and find next give them: their
// names as the host holds them, sorted. 0 or -code as dos_find_first.
int dos_find_names(std::string_view dos_name, std::vector<std::string>& names);
