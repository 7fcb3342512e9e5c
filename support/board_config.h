// BoardConfig: the values of the BBS's PCBOARD.DAT that the system uses,
// read by line number at every start (board/pcboard_dat). A plain record;
// the reader fills it, every layer reads it. Texts marked "stored" are heap
// strings made by savestr (support/saved_strings.h); a null one reads as an
// empty text through saved_text. Calls nothing.
#pragma once

#include <cstdint>

#include "support/saved_strings.h"
#include "support/short_string.h"

enum : std::size_t { BOARD_FUNCTION_KEYS = 10 };

struct BoardConfig {
    SavedString sysop_name = nullptr;            // line 2, the $SYSOP$ macro
    bool use_real_name = false;                  // line 4: off, the sysop is "SYSOP" in PCBOARD.SYS and the log
    bool local_graphics = false;                 // line 5, ANSI in LOCAL runs
    SavedString users_file = nullptr;            // line 29
    SavedString caller_log = nullptr;            // line 30, plus node_text on a network board
    SavedString disp_list_file = nullptr;        // line 33, permitted display files
    SavedString node_file = nullptr;             // line 41, node status and chat requests
    SavedString logoff_display_file = nullptr;   // line 47
    // line 52, the port, is StartState::comm_port.
    SavedString modem_offhook = nullptr;         // line 56, the modem's off-hook command
    bool ignore_cts = false;                     // line 57, transmit without waiting for CTS
    bool offhook_at_exit = false;                // line 61
    bool unfiltered_input = false;               // line 71, typed input is not filtered
    bool exit_after_call = false;                // line 78
    bool subscription_mode = false;              // line 81, user records expire
    bool esc_option = false;                     // line 82, read and kept; nothing uses it
    std::int16_t keyboard_timeout = 0;           // line 89, minutes
    bool network = false;                        // line 90
    ShortString<8> node_text;                    // line 91
    bool node_text_read = false;                 // line 91 was read: an empty node text then stands as read
    std::int16_t node_check_seconds = 0;         // line 93
    SavedString board_name = nullptr;            // line 94, the @BOARDNAME@ macro
    ShortString<4> archive_ext = ".ZIP";         // line 96
    // Lines 97 to 106: the sysop's Shift-F1 to Shift-F10 texts; index 0 is Shift-F1.
    SavedString function_key_macros[BOARD_FUNCTION_KEYS] = {};
    ShortString<10> colour_text;                 // line 110, colour part of the default colour
    ShortString<4> intensity_text;               // line 111, intensity part of the default colour
    bool event_active = false;                   // line 112
    ShortString<7> event_time;                   // line 113, HH:MM
    std::int16_t event_margin = 0;               // line 114, minutes
    bool event_slides = false;                   // line 116
    std::int16_t printer_port = 0;               // line 119, 1 the first printer, 0 none

    // Derived at the end of the reading.
    bool pcboard_14_5 = false;                   // the file is version 14.5 or later
    ShortString<30> default_colour;              // intensity (1 as 0;1), ";", colour: "0;1;37"
    std::int16_t max_conference = 0;             // always 0 here
    std::int16_t conference_security_bonus = 0;  // always 0 here
};
