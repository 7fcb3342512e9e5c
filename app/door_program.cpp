// The door program: entry, configuration, title, menu loop and return to
// the BBS. The menu loop is the only loop of the program; every command
// runs to its end inside it, and it leaves on Q or when the toolkit has
// ended the session (session.end.logged_off). Calls the toolkit's start-up and
// exit, the console output path, command input, paging, the local screen
// layer, the DOS file layer and the fatal exit's run-time error path.
#include "app/door_program.h"

#include <string>

#include "app/listing_download.h"
#include "app/transfer_log.h"

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/command_input.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/paging.h"
#include "limits/time_limits.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "session/session_end.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "support/string_edits.h"

// Carries one caller's visit from start-up to farewell. door_main fixes the order of the steps,
// and main_menu turns each typed line into a command word, run_command turns the word into a
// MenuAction, and the action into a call to a report or screen. The two globals below are filled
// by read_door_config, which has to run before a report opens the log or the farewell names the
// BBS. session.command_line carries input not yet used from one pass to the next, so stacked
// commands run without a prompt. Both ways out of the menu lead to return_to_bbs. The report code
// also uses the screen clear and work-file names defined here.
ShortString<30> bbs_name;
Str255 transfer_log_path;

namespace {

// Code page 437 double-line frame characters.
constexpr char TOP_LEFT = '\xC9', TOP_RIGHT = '\xBB', BOTTOM_LEFT = '\xC8', BOTTOM_RIGHT = '\xBC';
constexpr char VERTICAL = '\xBA', HORIZONTAL = '\xCD', LEFT_TEE = '\xCC', RIGHT_TEE = '\xB9';
constexpr int BOX_INSIDE = 76;   // columns between the two vertical bars

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string bars(int n) { return std::string(static_cast<std::size_t>(n), HORIZONTAL); }

// A framed row: the frame colour, left bar, the inside, the frame colour, right bar.
std::string row(const std::string& inside) {
    // A row is 79 columns on screen: one blank, a bar, 76 columns inside and a bar. The inside
    // must come to exactly 76 visible columns, colour codes not counted, or the right bar falls
    // out of line.
    return std::string(" @X01") + VERTICAL + inside + "@X01" + VERTICAL;
}
std::string empty_row() { return row(blanks(BOX_INSIDE)); }
std::string rule(char left, char right) { return std::string(" @X01") + left + bars(BOX_INSIDE) + right; }

// A menu row of two commands: key, its text, and the blanks after each.
std::string command_row(char key1, const char* text1, int gap1, char key2, const char* text2, int gap2) {
    // The gaps are chosen by hand so that text and gap make 26 columns on the left and 31 on the
    // right. With the 5 blanks and two 7-column keys that gives 5 + 7 + 26 + 7 + 31 = 76; "Scan
    // Downloaded Files" is 21 long, so its gap is 5. A changed text needs a changed gap.
    std::string inside = blanks(5);
    inside += std::string("@X0E[ ") + key1 + " ]" + blanks(2) + "@X0F" + text1 + blanks(gap1);
    inside += std::string("@X0E[ ") + key2 + " ]" + blanks(2) + "@X0F" + text2 + blanks(gap2);
    return row(inside);
}

// A door configuration file that cannot be read ends the run through the
// run-time error path with the I/O result.
void check_config_io(int io_result) {
    if (io_result != 0) runtime_error(io_result);
}

// The menu's command letters.
struct MenuCommand {
    char letter;
    MenuAction action;
    bool sysop_only;
};
// Letters are capitals and appear once each, since menu_action compares them exactly and stops at
// the first match.
constexpr MenuCommand menu_commands[] = {
    {'A', MENU_SCAN_BOTH, false},       {'C', MENU_LISTING_DOWNLOAD, false}, {'D', MENU_SCAN_DOWNLOADS, false},
    {'F', MENU_SEARCH_BY_FILE, true},   {'I', MENU_INFORMATION, false},      {'N', MENU_SEARCH_BY_USER, true},
    {'Q', MENU_QUIT, false},            {'U', MENU_SCAN_UPLOADS, false},
};

// Acts on session.input.command_word; false when the loop ends.
bool run_command() {
    switch (menu_action(session.input.command_word.view(), caller_is_sysop())) {
    case MENU_QUIT:
        return false;
    case MENU_INFORMATION:
        show_information();
        break;
    case MENU_SCAN_DOWNLOADS:
        scan_transfer_log(TRANSFER_DOWNLOADS, false);
        break;
    case MENU_SCAN_UPLOADS:
        scan_transfer_log(TRANSFER_UPLOADS, false);
        break;
    case MENU_SCAN_BOTH:
        scan_transfer_log(TRANSFER_BOTH, false);
        break;
    case MENU_LISTING_DOWNLOAD:
        offer_listing_download();
        break;
    case MENU_SEARCH_BY_USER:
        search_transfer_log(SEARCH_BY_USER);
        break;
    case MENU_SEARCH_BY_FILE:
        search_transfer_log(SEARCH_BY_FILE);
        break;
    case MENU_NEXT_PASS:
        break;
    }
    return true;
}

}  // namespace

std::vector<std::string> menu_box_lines(bool sysop) {
    std::vector<std::string> lines;
    lines.push_back(rule(TOP_LEFT, TOP_RIGHT));
    lines.push_back(row(blanks(30) + "@X0EKESTRIX MAIN MENU" + blanks(29)));
    lines.push_back(rule(LEFT_TEE, RIGHT_TEE));
    lines.push_back(empty_row());
    lines.push_back(command_row('D', "Scan Downloaded Files", 5, 'U', "Scan Uploaded Files", 12));
    lines.push_back(command_row('A', "Scan Downloads/Uploads", 4, 'C', "Create UDFILES.ZIP", 13));
    lines.push_back(command_row('G', "Goodbye, Logoff", 11, 'I', "Information On KESTRIX", 9));
    lines.push_back(command_row('?', "Redisplay This Menu", 7, 'Q', "Quit Back To The BBS", 11));
    lines.push_back(empty_row());
    if (sysop) {
        // 30 bars, the 18-column caption and 28 bars again make 76.
        lines.push_back(std::string(" @X01") + LEFT_TEE + bars(30) + "@X30  SYSOP COMMANDS  " + "@X01" + bars(28) +
                        RIGHT_TEE);
        lines.push_back(empty_row());
        lines.push_back(command_row('N', "Scan By User Name", 9, 'F', "Scan By File Name", 14));
        lines.push_back(empty_row());
    }
    lines.push_back(rule(BOTTOM_LEFT, BOTTOM_RIGHT));
    return lines;
}

MenuAction menu_action(std::string_view word, bool sysop) {
    // An empty word has no first character to read, so it has to be sorted out before the loop.
    if (word.empty()) return MENU_NEXT_PASS;
    for (const MenuCommand& c : menu_commands)
        if (c.letter == word[0]) return c.sysop_only && !sysop ? MENU_NEXT_PASS : c.action;
    return MENU_NEXT_PASS;
}

void door_main(int argc, char** argv) {
    run_unit_startups(argc, argv);
    toolkit_start(argc, argv);
    session.start.program_name = door_program_name();
    remove_stale_archive();
    main_menu();
    return_to_bbs();
}

ShortString<20> door_program_name() {
    ShortString<20> name(DOOR_TITLE);
    name += " v";
    name += DOOR_VERSION;
    return name;
}

Str255 node_tag() {
    // Node 5 gives "05", 12 gives "12" and 123 stays "123". A byte has at most three digits, so
    // "KSX-" plus the tag is at most 7 characters and fits a DOS file name.
    return pad_left(int_str(sys_byte(pcb_sys::node_number)).view(), 2, '0');
}

Str255 work_file_name(std::string_view ext) {
    Str255 name("KSX-");
    name += node_tag().view();
    name += ext;
    return name;
}

void remove_stale_archive() {
    Str255 archive = work_file_name(".ZIP");
    if (!dos_clear_own(archive.view())) runtime_error(DOS_ACCESS_DENIED);   // not a file the door may remove
    if (!dos_exists(archive.view())) return;
    dos_delete(archive.view());
    if (dos_exists(archive.view())) runtime_error(DOS_ACCESS_DENIED);
}

void read_door_config() {
    TextFileRecord config;
    assign_text_file(config, session.start.config_file_name.view());
    check_config_io(text_reset(config));
    for (int line = 1; line <= 6; ++line) {
        Str255 text = read_text_line(config, 256);
        check_config_io(config.io_result);
        if (line == 3) bbs_name = text;
        if (line == 6) transfer_log_path = text;
    }
    text_close_file(config);
}

void show_title() {
    clear_door_screen();
    Str255 name(DOOR_TITLE);
    name += " Version ";
    name += DOOR_VERSION;
    Str255 compiled("Compiled ");
    compiled += DOOR_COMPILE_DATE;
    Str255 line(" @X40 ");
    // 38 and 39 columns after the coloured blank make a 78-column band, which with the leading
    // blank is as wide as the menu box.
    line += pad_right(name.view(), 38).view();
    line += pad_right(compiled.view(), 39).view();
    line += "@X0F";
    display_line(line.view());
    new_line();
    wait_for_enter();
}

void main_menu() {
    read_door_config();
    show_title();
    for (;;) {
        clear_door_screen();
        if (session.input.command_line.empty()) {
            new_line();
            for (const std::string& line : menu_box_lines(caller_is_sysop())) display_line(line);
            new_line();
            do {
                show_time_left(true);
                display_text("@X0ECommand? @X0F");
                get_command(0);
                new_line();
            } while (session.input.command_line.empty() && !session.end.logged_off);
        }
        if (session.end.logged_off) return;
        parse_command();
        if (!run_command()) return;
        if (session.end.logged_off) return;
    }
}

void show_information() {
    clear_door_screen();
    Str255 line(" @X0E");
    line += DOOR_TITLE;
    line += " Version ";
    line += DOOR_VERSION;
    display_line(line.view());
    wait_for_enter();
}

void return_to_bbs() {
    new_line();
    Str255 line(" @X0ENow Returning To @X0F");
    line += bbs_name.view();
    line += " @X05...";
    display_line(line.view());
    toolkit_exit();
}

void clear_door_screen() {
    // Only a capital "Y" counts; with any other value just the local screen is cleared.
    if (sys_text(pcb_sys::graphics) == "Y") {
        clear_screen();
    } else {
        local_clear();
    }
}

// The sysop's record is the users file's first, however the host numbers
// it in PCBOARD.SYS (1, or 0 where records count from 0).
bool caller_is_sysop() { return caller_is_first_record(); }

Str255 pad_left(std::string_view text, std::uint8_t width, char fill) {
    Str255 out;
    for (std::size_t n = text.size(); n < width; ++n) out += fill;
    out += text;
    return out;
}

Str255 upper_case_text(std::string_view text) {
    // Works on a copy, leaving the argument as it was. The log search passes the typed answer
    // through here because it then compares names exactly.
    Str255 out(text);
    upper_case(out);
    return out;
}
