// Heap strings: a saved string is null or a block of length + 1 bytes
// holding a length-prefixed text. Calls the standard library only.
// (saved_strings.cpp)
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_string.h"

using SavedString = std::uint8_t*;
void savestr(SavedString& p, std::string_view text);         // frees the old block first
void free_saved(SavedString& p);                              // null afterwards
void savestr_append(SavedString& p, std::string_view text);  // stored text + text (cut to 128)
Str255 saved_text(const SavedString p);  // the stored text; empty for null
