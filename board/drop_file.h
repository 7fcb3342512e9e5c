// The drop file: the file a BBS leaves for a door with the call in
// progress. Its readers are interchangeable backends, one record of
// function pointers each, as the DOS file services' backend is: PCBOARD.SYS
// (with PCBOARD.DAT and the users file, written back at the end), DOOR32.SYS
// and DOOR.SYS (read only; no users file, no PCBOARD.DAT, nothing written
// back). The second command-line parameter names the directory the host
// put its drop file in, or the drop file itself; in a directory PCBOARD.SYS
// is taken first, then DOOR32.SYS, then DOOR.SYS, each in any letter case.
// A DOOR32.SYS or DOOR.SYS call is put into the session as a PCBoard call
// is: the PCBOARD.SYS head and the user record are made in memory from
// the file, so every layer above reads the call as it always has. Calls
// the DOS file layer, the door settings, the PCBOARD.SYS head, the user
// record's fields, the fatal exit and the platform's descriptor and
// environment looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/door_settings.h"
#include "support/short_string.h"

// What a DOOR32.SYS or DOOR.SYS tells of the call.
struct DropCaller {
    DropHost host = DropHost::UNKNOWN;  // the host that wrote it, as told
    ShortString<60> bbs_id;             // DOOR32.SYS line 4: the software (or the BBS's name)
    ShortString<30> real_name;
    ShortString<30> alias;              // the real name where the file has no alias
    std::uint32_t user_number = 0;
    bool number_known = true;           // false where the file's number is no user number (Maximus NG)
    std::int16_t security = 0;
    std::int16_t minutes_left = 0;
    bool minutes_known = true;          // false where the host writes a fixed figure (ENiGMA)
    bool ansi = false;
    bool seven_bit = false;             // DOOR.SYS "7E"
    std::int16_t node = 1;
    std::int16_t page_length = 0;       // DOOR.SYS line 21; 0: the file gives none
    int comm_type = -1;                 // DOOR32.SYS: 0 local, 1 serial, 2 socket (a hint only)
    int handle = -1;                    // DOOR32.SYS line 2 (a hint only)
    int com_port = -1;                  // DOOR.SYS line 1's COMn (COM0: local)
    std::string baud;                   // DOOR32.SYS line 3, DOOR.SYS line 2
};

// A drop file as lines, their ends (CR LF or LF) taken off.
using DropLines = std::vector<std::string>;

struct DropFileBackend {
    const char* file_name;       // as the BBS names it, upper case; found in any case
    // Reads the file (and what goes with it) into the session: the caller,
    // the PCBOARD.SYS head, the board settings. Fatal when the file will
    // not open, is empty or is too short.
    void (*load_call)();
    // The user record: read from the users file, or made from the file.
    void (*load_user)();
    // The session's end: the user record and the drop file written back,
    // or nothing.
    void (*save_user)();
    void (*save_call)(bool logged_off);
};

extern const DropFileBackend pcboard_sys_backend;
extern const DropFileBackend door32_sys_backend;
extern const DropFileBackend door_sys_backend;

// Chooses the drop file from the second parameter (session.start.system_dir):
// a drop file named there (the system directory then its directory), or
// in that directory PCBOARD.SYS, else DOOR32.SYS, else DOOR.SYS. With
// none there it is PCBOARD.SYS, whose reading reports it missing.
// Sets session.start.drop_file_name (and the system directory and
// PCBOARD.SYS's name) and the backend in force.
void choose_drop_file();
// The backend in force: PCBOARD.SYS's until choose_drop_file chose another.
const DropFileBackend& drop_file_backend();
// Puts a backend in force (tests).
void use_drop_file_backend(const DropFileBackend& backend);
// True when the call came with a DOOR32.SYS or DOOR.SYS.
bool drop_call();
// The call as the DOOR32.SYS or DOOR.SYS told it (empty for PCBOARD.SYS).
const DropCaller& drop_caller();

// The file's lines, read whole: fatal, naming the file, when it will not
// open, is empty, or has fewer than min_lines lines.
DropLines read_drop_lines(std::string_view name, std::size_t min_lines);
// The load_call of DOOR32.SYS and DOOR.SYS: the door settings, the file's
// lines through parse, the call into the session; fatal, naming the file,
// when the lines hold no call.
void load_drop_call(std::size_t min_lines, bool (*parse)(const DropLines&, DropHost, DropHost, DropCaller&, std::string&));
// Puts the call into the session: the PCBOARD.SYS head, the caller, the
// board's settings from the door settings and their defaults.
void take_drop_call(const DropCaller& caller);
// Makes the caller's user record in memory from the call (the page
// length from the file, else 23; the terminal's rows, where his line
// reports them, go before either), and decides whether he is the sysop:
// user number 1 (where the file carries a user number), or a security
// level at or above SYSOP_LEVEL, else the host's sysop level.
void make_drop_user_record();
// True when the call's caller is its host's sysop by that rule.
bool drop_caller_is_sysop(const DropCaller& caller, const DoorSettings& settings);
// The host the file's BBS id line names (DOOR32.SYS line 4), UNKNOWN when it names none.
DropHost host_from_bbs_id(std::string_view id);

// The readers, from the lines to the call; false with why set when the
// lines hold no call. The host is named's (HOST=) when known, else the
// one the file's id line names, else log_kind's (line 6), else the one
// the file's own quirks show.
bool parse_door32_sys(const DropLines& lines, DropHost named, DropHost log_kind, DropCaller& caller, std::string& why);
bool parse_door_sys(const DropLines& lines, DropHost named, DropHost log_kind, DropCaller& caller, std::string& why);

inline constexpr std::size_t DOOR32_SYS_LINES = 11;
inline constexpr std::size_t DOOR_SYS_LINES = 31;   // the short form; the long one has 52
