// DOS path names taken apart and put together: the file name, the
// directory, a directory joined with a name, and upper-cased joins.
// Bounded to 50 characters except path_join, which keeps a host path
// whole. Pure; calls the standard library only. (path_names.cpp)
#pragma once

#include <string_view>

#include "support/path_text.h"
#include "support/short_string.h"

Str50 strip_path(std::string_view path);   // the name after a drive or rooted path's directory
Str50 dir_part(std::string_view path);     // the directory, without its trailing "\"
PathText path_join(std::string_view dir, std::string_view name);  // dir "\" name, upper-cased, never cut
Str50 upper_concat(std::string_view a, std::string_view b, std::string_view c);  // joined, upper-cased
