// BoardConfig: the values of the BBS's PCBOARD.DAT that the system uses,
// read by line number at every start. A plain record; the reader fills it.
#pragma once

#include <cstdint>

#include "support/short_string.h"
#include "support/text_helpers.h"

struct BoardConfig {
    // The full table of lines is filled in by the PCBOARD.DAT reader.
    bool network = false;
    ShortString<8> node_text;
    SavedString caller_log = nullptr;
    std::int16_t printer_port = 0;
    std::int16_t max_conference = 0;
    bool ignore_cts = false;
};
