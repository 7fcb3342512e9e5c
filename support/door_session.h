// DoorSession: the toolkit's single global session state, alive for the
// whole run: one record per subsystem, named after it (session.output,
// session.chat ...), beside the three exchange records pcb_sys, user and
// board. The subsystem named above a record sets its fields and the others
// read them. A record's default member values are its state at start-up,
// which gives each record its default, so a new field is declared once. It
// sits at the bottom of the system's own layers so that every layer may
// read it; it is data and that reset only.
#pragma once

#include <cstdint>

#include "support/board_config.h"
#include "support/exchange_records.h"
#include "support/path_text.h"
#include "support/short_string.h"

// Start-up (session/toolkit_start). The names that may be host paths are
// PathText: kept whole, their length checked at start-up.
struct StartState {
    ShortString<20> program_name;
    ShortString<37> toolkit_version;
    PathText config_file_name;
    PathText system_dir;
    char start_mode = '-';
    bool nonstop_start = false;
    bool local_mode = false;
    PathText home_dir;
    PathText door_bat_name;
    PathText pcboard_sys_name;
    PathText drop_file_name;            // the drop file the call came with (PCBOARD.SYS, DOOR32.SYS, DOOR.SYS)
    PathText comspec_name;
    PathText door_res_name;
    PathText capture_name;
    ShortString<50> scratch_archive_name;
    ShortString<50> mail_archive_name;
    bool use_bios_comm = true;
    std::int32_t session_start = 0;     // seconds since midnight
    std::int16_t session_phase = -99;   // -77 once the logoff work is done
    bool seven_bit = false;             // received bytes lose bit 7
    std::int16_t comm_port = 0;         // 1..8 = COM1..COM8, 0 none
};

// The caller (board/pcboard_sys, board/user_record).
struct CallerState {
    bool local_login = true;
    ShortString<8> baud_text;
    bool ansi_graphics = false;
    ShortString<20> first_name;
    ShortString<4> language_ext;
    ShortString<30> user_name;
    std::int16_t security_level = 0;
    std::int16_t current_conference = 0;
    std::uint16_t sys_head_len = 0;     // bytes of PCBOARD.SYS's head as read
    std::uint16_t sys_tail_len = 0;     // bytes of its tail as read
    std::uint32_t user_record_number = 0;   // from 0: 0 is the first record, the sysop's
    bool page_from_terminal = false;    // no record gave the page length: the caller's terminal gives it
};

// Time limits (board/time_count, limits/time_limits).
struct TimeState {
    bool event_notice_pending = true;
    std::int16_t last_warned_left = 99;
    bool in_time_check = false;         // re-entry guard of check_time_limit
    bool in_adjust_time = false;        // re-entry guard of adjust_time
};

// Output path (console/output).
struct OutputState {
    std::int16_t line_count = 0;
    Str255 current_line;
    Str255 typeahead;
    bool capture_on = false;
    bool printer_on = false;
    bool sysop_keys_enabled = true;
};

// Local screen (console/local_screen). Its own start-up sets it, before the
// session's reset, which leaves it as it is.
struct ScreenState {
    std::uint8_t text_rows = 23;        // rows of the caller's text area: screen rows - 2
    bool direct_video = true;           // false: written through the video BIOS
};

// Paging and input (console/paging, console/command_input, console/key_wait).
struct InputState {
    std::int16_t input_error_count = 0;
    Str255 command_line;
    Str255 command_word;
    std::int16_t command_number = 0;
    bool input_from_file = false;
    bool remote_input = false;
    bool local_keys_only = false;       // the key wait takes nothing from the caller's line (a sysop's prompt)
    bool cursor_moved = false;
    bool line_waiting = false;          // set by the line editor for its next key wait, which takes it
    ShortString<30> current_colour;     // the last non-empty colour sequence sent
};

// Macro parameter slots and text expansion (text/macros).
struct MacroState {
    ShortString<128> param_text2;
    ShortString<128> param_text3;
    ShortString<128> param_text4;
    std::uint16_t param_word5 = 0;
    std::uint16_t param_word6 = 0;
    std::int32_t param_long7 = 0;
    std::uint8_t param_single8[4] = {};
    std::uint16_t saved_attribute = 0;
    Str255 message_base_name;
    std::uint8_t message_header[128] = {};
    std::int32_t last_message_number = 0;
};

// Status line (sysop/status_line).
struct StatusState {
    char activity_code = '0';
    std::uint8_t last_status_page = 0;
    std::int16_t first_conference_shown = 0;
};

// Chat and node status (sysop/chat).
struct ChatState {
    bool chat_active = false;
    bool chat_requests_enabled = true;
    std::int32_t last_request_check = 0;
};

// The session's end.
struct EndState {
    bool logged_off = false;
    bool in_logoff_work = false;        // logoff_work runs: paging does not stop for logged_off
};

struct DoorSession {
    StartState start;
    CallerState caller;
    TimeState time;
    OutputState output;
    ScreenState screen;
    InputState input;
    MacroState macro;
    StatusState status;
    ChatState chat;
    EndState end;

    // The exchange records.
    PcbSysRecord pcb_sys;
    UserRecord user;
    BoardConfig board;
};

extern DoorSession session;

// Gives every subsystem record its default at start-up: all but the local
// screen's, which its own start-up has set by then, and the exchange
// records, which start-up resets through their owners.
void reset_door_session();
