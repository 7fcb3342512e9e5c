// Edits of ShortString texts: case, trimming, padding, blanking of control
// bytes, finding a character and replacing a text. Case and trimming work
// on bytes: only 'a'-'z' change case, and every byte of code 20h or less
// counts as blank. Pure; calls the standard library only.
// (string_edits.cpp)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/short_string.h"

template <std::size_t N> void upper_case(ShortString<N>& s) { for (std::size_t i = 0; i < s.len; ++i) if (s.data[i] >= 'a' && s.data[i] <= 'z') s.data[i] -= 32; }
template <std::size_t N> void rtrim(ShortString<N>& s) { while (s.len && static_cast<unsigned char>(s.data[s.len - 1]) <= 0x20) s.truncate(s.len - 1); }
template <std::size_t N> void ltrim(ShortString<N>& s) { std::size_t i = 0; while (i < s.len && static_cast<unsigned char>(s.data[i]) <= 0x20) ++i; s.assign(s.view().substr(i)); }
std::string_view trimmed_view(std::string_view text);      // without the blanks at either end
std::string upper_text(std::string_view text);             // an upper-cased copy
ShortString<80> pad_right(std::string_view text, int width);  // exactly width (at most 80) characters
// Puts a blank for every control byte (0-31 and 127) of text, so that text
// from a file can neither move the cursor nor give a terminal a command.
void blank_control_bytes(char* text, std::size_t length);
template <std::size_t N> void blank_control_bytes(ShortString<N>& s) { blank_control_bytes(s.data, s.len); }
int char_pos(char c, std::string_view text);                  // 1-based, 0 when absent
void replace_all(Str255& text, std::string_view old_text, std::string_view new_text);  // at most 10 times
