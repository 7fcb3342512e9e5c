// The status area on the local screen. Drawing saves and restores the
// window, the cursor and the colour, so that it may run in the middle of
// the caller's output; it never ends its second row with a line end and
// never writes column 80, so the screen does not scroll. A redraw writes
// its pieces straight to the screen and takes nothing from the heap. The conference
// map's ruler is kept between drawings, so that paging through it only
// rewrites what changed. Calls the local screen layer, the carrier watch,
// the exchange records and the macro values' date and kilobyte formats.
#include "sysop/status_line.h"

#include <array>
#include <charconv>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "text/macro_values.h"
#include "text/macros.h"

namespace {

enum : int { STATUS_LAST_COLUMN = 79, CALLER_ROW_END = 67, FLAG_COLUMN = 66 };
enum : char { ARROW_UP = 24, ARROW_DOWN = 25 };

constexpr std::string_view SHORT_VERSION = "3.4";
constexpr std::string_view KEY_HELP_ROW1 = "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ";
constexpr std::string_view KEY_HELP_ROW2 =
    "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ";

constexpr std::size_t RULER_LENGTH = 76;
constexpr std::size_t RULER_FIRST = 7;  // position (1-based) of the first conference shown

std::array<char, RULER_LENGTH> initial_ruler() {
    constexpr std::string_view text =
        "      M.........1.........2.........3.........4.........5.........6.........";
    std::array<char, RULER_LENGTH> r{};
    for (std::size_t i = 0; i < RULER_LENGTH; ++i) r[i] = text[i];
    return r;
}

std::array<char, RULER_LENGTH> ruler = initial_ruler();

// Sets the ruler's character at a 1-based position.
void set_ruler(std::size_t position, char c) { ruler[position - 1] = c; }

// True when the flag field of PCBOARD.SYS begins with "-".
bool sys_flag_on(RecordField f) { return session.pcb_sys.bytes[f.offset] == '-'; }

// A field of the user record, as stored (trailing blanks kept).
std::string_view user_raw(RecordField f) {
    return std::string_view(reinterpret_cast<const char*>(session.user.bytes + f.offset), f.width);
}

// A field of PCBOARD.SYS, as stored.
std::string_view sys_raw(RecordField f) {
    return std::string_view(reinterpret_cast<const char*>(session.pcb_sys.bytes + f.offset), f.width);
}

// A number in plain decimal, written where the cursor is.
void status_number(long n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    status_text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Row 1's start on pages 0, 2 and 3: the node text on a network board.
void row_prefix() {
    if (session.board.network) {
        normal_video();
        status_text(session.board.node_text.view());
        status_char(' ');
        reverse_video();
    } else {
        status_char(' ');
    }
}

void line_end() { local_screen_interpret("\r\n"); }

void draw_key_help() {
    status_text(KEY_HELP_ROW1);
    status_char(ARROW_UP);
    status_char(ARROW_DOWN);
    status_text("=+/-5min  v");
    status_text(SHORT_VERSION);
    status_column(STATUS_LAST_COLUMN);
    line_end();
    status_text(KEY_HELP_ROW2);
}

void draw_caller_details() {
    row_prefix();
    status_char(' ');
    status_text(user_raw(user::data_phone));
    status_text(" /  ");
    status_text(user_raw(user::home_phone));
    status_text("  E/D: ");
    status_text(user_raw(user::expiry_date));
    status_column(STATUS_LAST_COLUMN);
    line_end();
    status_text("  C1: ");
    status_text(user_raw(user::comment1));
    status_text("   C2: ");
    status_text(user_raw(user::comment2));
    status_column(STATUS_LAST_COLUMN);
}

// Whether the caller is registered in the conference. No conference flags
// record is loaded in this system: every caller is in the main board only.
bool member_of(int conference) { return conference == 0; }

// Rewrites the ruler for the conferences from first_conference_shown on.
void fill_ruler() {
    const int first = session.status.first_conference_shown;
    const int last = session.board.max_conference;
    set_ruler(RULER_FIRST - 1, ' ');
    for (int i = 0; i < STATUS_CONFERENCES_SHOWN; ++i) {
        const int n = first + i;
        const std::size_t at = RULER_FIRST + static_cast<std::size_t>(i);
        const char h = n >= 100 ? static_cast<char>('0' + (n / 100) % 10) : ' ';
        const char t = n >= 10 ? static_cast<char>('0' + (n / 10) % 10) : ' ';
        const char u = static_cast<char>('0' + n % 10);
        if (n == 0) {
            set_ruler(at, 'M');
        } else if (n > last) {
            set_ruler(at, ' ');
        } else if (u == '0') {
            set_ruler(at, t);
            if (h > '0') set_ruler(at - 1, h);
        } else {
            set_ruler(at, '.');
        }
    }
}

void draw_conference_map() {
    if (session.status.last_status_page == STATUS_PAGE_CONFERENCES &&
        session.status.first_conference_shown + STATUS_CONFERENCES_SHOWN < session.board.max_conference)
        session.status.first_conference_shown = static_cast<std::int16_t>(session.status.first_conference_shown + STATUS_CONFERENCES_SHOWN);
    else
        session.status.first_conference_shown = 0;
    fill_ruler();
    row_prefix();
    status_text(std::string_view(ruler.data(), ruler.size()));
    status_column(STATUS_LAST_COLUMN);
    line_end();
    status_text(" Areas: ");
    for (int i = 0; i < STATUS_CONFERENCES_SHOWN; ++i) {
        const int n = session.status.first_conference_shown + i;
        status_char(n <= session.board.max_conference && member_of(n) ? static_cast<char>('0' + i % 10) : ' ');
    }
    status_column(STATUS_LAST_COLUMN);
}

void draw_normal_page() {
    row_prefix();
    draw_caller_row();
    if (session.caller.security_level > 0) {
        status_text(" (");
        status_text(yymmdd_to_date(user_raw(user::last_date_on)).view());
        status_text(")  #On=");
        status_number(user_word(user::times_on));
        status_text("  Sec");
        status_number(session.caller.current_conference);
        status_char('=');
        status_number(session.caller.security_level);
        status_text("  Up=");
        status_number(user_word(user::uploads));
        status_char('/');
        status_text(kbytes_text(user_bytes(user::upload_bytes)).view());
        status_text("  Dn=");
        status_number(user_word(user::downloads));
        status_char('/');
        status_text(kbytes_text(user_bytes(user::download_bytes)).view());
    }
    status_text("  (");
    if (sys_flag_on(pcb_sys::printer_on)) status_char('P');
    if (sys_flag_on(pcb_sys::page_bell)) status_char('B');
    if (sys_flag_on(pcb_sys::caller_alarm)) status_char('A');
    status_char(')');
    if (session.output.printer_on) status_char('P');
    if (session.output.capture_on) status_char('F');
    status_column(FLAG_COLUMN);
    status_char(session.status.activity_code);
    status_text(" (Home)=Help ");
}

// The local display is switched off: the whole screen blank, no cursor.
void blank_screen() {
    normal_video();
    local_clear();
}

}  // namespace

void status_text(std::string_view text) {
    const int x = where_x();
    if (x > STATUS_LAST_COLUMN) return;
    std::size_t room = static_cast<std::size_t>(STATUS_LAST_COLUMN - x + 1);
    if (text.size() > room) text = text.substr(0, room);
    char shown[STATUS_LAST_COLUMN];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        shown[i] = (c == '\r' || c == '\n' || c == '\b' || c == '\a' || c == '\x1b') ? ' ' : c;
    }
    local_screen_interpret(std::string_view(shown, text.size()));
}

void status_char(char c) { status_text(std::string_view(&c, 1)); }

void status_column(int column) {
    const int x = where_x();
    if (x > column) {
        go_to(column, where_y());
        return;
    }
    static constexpr char blanks[] =
        "                                                                               ";
    static_assert(sizeof blanks == STATUS_LAST_COLUMN + 1);
    status_text(std::string_view(blanks, STATUS_LAST_COLUMN).substr(0, static_cast<std::size_t>(column - x)));
}

std::string_view status_ruler() { return std::string_view(ruler.data(), ruler.size()); }

void draw_caller_row() {
    status_char('(');
    status_text(session.caller.baud_text.view());
    if (sys_flag_on(pcb_sys::error_corrected)) status_char('E');
    status_text(") ");
    status_text(session.caller.user_name.view());
    status_text(" - ");
    status_text(user_raw(user::city));
    status_column(CALLER_ROW_END - static_cast<int>(session.start.program_name.size()));
    status_text(session.start.program_name.view());
    status_char(' ');
    status_text(sys_raw(pcb_sys::logon_time_text));
    blink_reverse_video();
    status_text(sys_raw(pcb_sys::sysop_next));
    reverse_video();
    status_text(time_str().view());
    status_char(' ');
    line_end();
}

void draw_status_line(std::uint8_t page) {
    save_attribute();
    check_carrier();
    int x = where_x();
    int y = where_y();
    const int rows = session.screen.text_rows;
    if (y > rows) y = rows;
    full_window();
    go_to(1, rows + 1);
    reverse_video();
    const bool display_off = !sys_flag_on(pcb_sys::display_on);
    if (display_off) {
        blank_screen();
        x = 1;
        y = 1;
    } else if (page == STATUS_PAGE_KEY_HELP) {
        draw_key_help();
    } else if (page == STATUS_PAGE_CALLER) {
        draw_caller_details();
    } else if (page == STATUS_PAGE_CONFERENCES) {
        draw_conference_map();
    } else {
        draw_normal_page();
    }
    set_text_window(session.screen.text_rows);
    go_to(x, y);
    // The cursor stays off the screen until the display is switched on again.
    if (display_off) hide_cursor();
    session.status.last_status_page = page;
    restore_attribute();
    local_screen_flush();
}

void show_status_line() {
    if (where_y() > session.screen.text_rows) local_screen_write("\r\n\r\n");
    set_text_window(session.screen.text_rows);
    go_to(1, session.screen.text_rows);
    draw_status_line(STATUS_PAGE_NORMAL);
}

void hide_status_line() {
    full_window();
    for (int row : {session.screen.text_rows + 2, session.screen.text_rows + 1}) {
        go_to(1, row);
        local_clear_eol();
    }
    go_to(1, session.screen.text_rows);
    local_screen_flush();
}

void set_activity_code(char code) {
    if (code == session.status.activity_code) return;
    session.status.activity_code = code;
    draw_status_line(STATUS_PAGE_NORMAL);
}
