// DOS wild-card matching of a file name against a pattern. Pure.
// (wild_match.cpp)
#pragma once

#include <string_view>

// DOS wild-card match; the pattern is compared as passed (upper case).
bool wild_match(std::string_view pattern, std::string_view name);
