// The sysop's function keys: the key table and the actions behind it. Keys
// act on shared state only (the flags of PCBOARD.SYS, the user record, the
// output switches, the typeahead) or call the pieces that own the work: the
// chat and node list, the time limits, the display files, the capture file.
// The DOS shell gives the local terminal to the sysop's shell and takes it
// back; the caller's line stays open meanwhile. Calls the status line, the
// chat, the time limits, the display files, the caller log, the console
// output, paging and line editor, the key wait's input file, the serial
// driver, the DOS file layer and memory, and the platform's program runner.
#include "sysop/function_keys.h"

#include <string>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "text/display_and_log.h"
#include "console/key_wait.h"
#include "console/line_editor.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/serial_driver.h"
#include "display/display_files.h"
#include "limits/time_limits.h"
#include "platform/process.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/record_files.h"
#include "sysop/chat.h"
#include "sysop/status_line.h"

namespace {

enum : std::size_t { MACRO_TYPEAHEAD_MAX = 128 };
enum : std::int16_t { FEW_MINUTES_LEFT = 5 };
enum : std::int32_t { TIME_STEP = 300, SMALL_TIME_STEP = 60 };
enum : int { RUNTIME_PATH_NOT_FOUND = 3 };  // the home directory can't be entered again

// A two-character flag of PCBOARD.SYS: "-1" becomes " 0", anything else "-1".
void toggle_sys_flag(RecordField f) {
    set_field_flag(session.pcb_sys.bytes, f, session.pcb_sys.bytes[f.offset] != '-');
}

// The sysop-next byte holds the letter, or becomes a blank when it did.
void toggle_sysop_next(char letter) {
    std::uint8_t& next = session.pcb_sys.bytes[pcb_sys::sysop_next.offset];
    next = next == static_cast<std::uint8_t>(letter) ? ' ' : static_cast<std::uint8_t>(letter);
}

void toggle_capture() {
    if (session.output.capture_on)
        close_capture();
    else
        open_capture();
}

void toggle_printer() {
    session.output.printer_on = !session.output.printer_on;
    if (!session.output.printer_on) return;
    // The printed copy carries no escape sequences.
    session.caller.ansi_graphics = false;
    set_sys_text(pcb_sys::graphics, "N");
}

// Down arrow: a minute when less than five are left, else five.
void take_time() {
    adjust_time(sys_int(pcb_sys::minutes_left) < FEW_MINUTES_LEFT ? -SMALL_TIME_STEP : -TIME_STEP);
}

// F8: the caller is told by PRODUMP, the log by one line, and the session ends.
void disconnect_caller() {
    display_and_log("Automatic Disconnect Completed!", false);
    show_file("PRODUMP");
    session.end.logged_off = true;
}

// Shift-F1 to Shift-F10: the macro and a CR become the typed-ahead keys.
void type_macro(std::uint8_t scan_code) {
    const int k = scan_code - sysop_scan::shift_f1;
    std::string keys(saved_text(session.board.function_key_macros[k]).view());
    keys += '\r';
    if (keys.size() > MACRO_TYPEAHEAD_MAX) keys.resize(MACRO_TYPEAHEAD_MAX);
    session.output.typeahead = keys;
}

// The status page a key chooses.
std::uint8_t page_for(std::uint8_t scan_code) {
    switch (scan_code) {
    case sysop_scan::home: return STATUS_PAGE_KEY_HELP;
    case sysop_scan::page_up: return STATUS_PAGE_CONFERENCES;
    case sysop_scan::page_down: return STATUS_PAGE_CALLER;
    default: return STATUS_PAGE_NORMAL;
    }
}

void toggle_printer_flag() { toggle_sys_flag(pcb_sys::printer_on); }
void toggle_page_bell() { toggle_sys_flag(pcb_sys::page_bell); }
void toggle_caller_alarm() { toggle_sys_flag(pcb_sys::caller_alarm); }
void toggle_display() { toggle_sys_flag(pcb_sys::display_on); }
void give_time() { adjust_time(TIME_STEP); }
void chat_with_caller() {
    sysop_chat();
    request_redraw();
}
void list_nodes() {
    show_node_status();
    request_redraw();
}
void toggle_sysop_next_n() { toggle_sysop_next('N'); }
void toggle_sysop_next_x() { toggle_sysop_next('X'); }

struct SysopKeyAction {
    std::uint8_t scan;
    void (*action)();
};

// The key table; Shift-F1 to Shift-F10 (the macros) are a range of their own.
constexpr SysopKeyAction key_actions[] = {
    {sysop_scan::f2, lock_out_caller},
    {sysop_scan::f3, toggle_printer_flag},
    {sysop_scan::f4, toggle_page_bell},
    {sysop_scan::f5, sysop_dos_shell},
    {sysop_scan::f7, toggle_caller_alarm},
    {sysop_scan::f8, disconnect_caller},
    {sysop_scan::f9, toggle_display},
    {sysop_scan::f10, chat_with_caller},
    {sysop_scan::up, give_time},
    {sysop_scan::down, take_time},
    {sysop_scan::alt_b, show_memory_line},
    {sysop_scan::alt_f, toggle_capture},
    {sysop_scan::alt_i, choose_input_file},
    {sysop_scan::alt_m, list_nodes},
    {sysop_scan::alt_n, toggle_sysop_next_n},
    {sysop_scan::alt_p, toggle_printer},
    {sysop_scan::alt_x, toggle_sysop_next_x},
};

bool is_macro_key(int scan_code) { return scan_code >= sysop_scan::shift_f1 && scan_code <= sysop_scan::shift_f10; }

const SysopKeyAction* find_action(int scan_code) {
    for (const SysopKeyAction& k : key_actions)
        if (k.scan == scan_code) return &k;
    return nullptr;
}

}  // namespace

bool sysop_key_has_action(int scan_code) { return is_macro_key(scan_code) || find_action(scan_code) != nullptr; }

void sysop_key(std::uint8_t scan_code) {
    input_error_check(0);
    if (is_macro_key(scan_code))
        type_macro(scan_code);
    else if (const SysopKeyAction* k = find_action(scan_code))
        k->action();
    draw_status_line(page_for(scan_code));
}

void read_sysop_key() {
    sysop_key(local_read_key());
}

void lock_out_caller() {
    if (session.caller.local_login) return;
    set_user_byte(user::security, 0);
    display_and_log("Automatic Lock-Out completed!", true);
    session.end.logged_off = true;
}

void sysop_dos_shell() {
    full_window();
    local_clear();
    new_line();
    new_line();
    display_and_log("Sysop exited to DOS at @SYSTIME@", true);
    drain_output();
    std::string note = "\r\nType EXIT to return to ";
    note += session.start.program_name.view();
    note += "\r\n";
    local_screen_write(note);

    // The caller's line stays open and is not handed to the shell; a shell
    // that can't be started returns at once.
    run_program("");

    if (dos_set_current_directory(session.start.home_dir.view()) != 0) runtime_error(RUNTIME_PATH_NOT_FOUND);
    full_window();
    local_clear();
    set_text_window(session.screen.text_rows);
    go_to(1, 1);
    session.output.line_count = 1;
    new_line();
    new_line();
    display_and_log("Sysop back from DOS at @SYSTIME@", true);
    new_line();
    request_redraw();
}

void choose_input_file() {
    if (session.input.input_from_file) {
        session.input.input_from_file = false;
        text_close_file(input_file);
        return;
    }
    // The key may come in the middle of the caller's own line: what he has
    // typed and the word being worked on are kept for him.
    const Str255 saved_line = session.input.command_line;
    const Str255 saved_word = session.input.command_word;
    new_line();
    // Only the sysop answers: a name typed on the caller's line would
    // hand the caller any file the door can read, as typed keys.
    session.input.local_keys_only = true;
    prompt_and_read("Input from what file:", "(Enter)=none? ");
    session.input.local_keys_only = false;
    const Str255 name = session.input.command_line;
    if (!name.empty() && dos_exists(name.view())) {
        assign_text_file(input_file, name.view());
        session.input.input_from_file = text_reset(input_file) == 0;
    }
    session.input.command_line = saved_line;
    session.input.command_word = saved_word;
    request_redraw();
}

void show_memory_line() {
    std::string line = "[A" + std::to_string(dos_memavail());
    // No code overlays here: buffer, retry buffer, traps and loads are 0.
    line += "/B0/R0/T0/L0]";
    // Neither a fixed stack nor a DOS heap exists to measure.
    line += "0/0\r\n";
    local_screen_write(line);
}
