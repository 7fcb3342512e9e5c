// Toolkit start-up: the unit start-ups in their fixed order, the reset of
// the session, the command line, the door run (from the drop file the
// second parameter names or holds: PCBOARD.SYS, DOOR32.SYS or DOOR.SYS,
// through its backend) or LOCAL run, the serial driver choice, the
// derived names and the capture file. Calls the drop file's backends, the
// exchange records, PCBOARD.DAT, the time limits, the console, the status
// line, the fatal-error layer, the DOS file layer and the platform's
// start-up, environment and current directory.
#include "session/toolkit_start.h"

#include <string>

#include "board/drop_file.h"
#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/time_count.h"
#include "board/user_record.h"
#include "text/display_and_log.h"
#include "text/fatal_hooks.h"
#include "text/hook_entries.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/serial_driver.h"
#include "display/hook_entries.h"
#include "limits/hook_entries.h"
#include "limits/time_limits.h"
#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/local_console.h"
#include "platform/process.h"
#include "platform/standard_error.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "support/path_names.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"
#include "sysop/hook_entries.h"
#include "sysop/status_line.h"

namespace {

constexpr std::string_view TOOLKIT_VERSION = "3.40 of 04-01-91";
constexpr std::string_view TOOLKIT_NAME = "DarUzo";
constexpr std::string_view CONSOLE_IS_THE_LINE = "Local console is the caller's line: running headless";

// Command-line parameter n (1-based), empty when there is none.
std::string_view param(int argc, char** argv, int n) {
    return n < argc && argv[n] ? std::string_view(argv[n]) : std::string_view();
}

// The environment variable's value, empty when unset.
std::string_view env_text(const char* name) {
    const char* value = host_getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// Ends the run with a fatal report naming what (a setting or parameter)
// when the DOS or host name given, or the host path it maps to, is longer
// than the host takes: such a name is never cut to one that may exist.
void check_host_path(std::string_view what, std::string_view name) {
    const std::size_t limit = host_path_max();
    if (name.size() <= limit && (name.empty() || dos_host_path(name).size() <= limit)) return;
    std::string message = "Host path too long (over " + std::to_string(limit) + " characters): ";
    message += what;
    install_fatal_hooks();   // the start-up may not have come so far: the report is the whole one
    fatal_error(message);
}

// The hang-up signals: the caller is gone. The handler only notes it; the
// carrier check, which the output path and the key wait run, ends the
// session as a lost carrier ends it, so that nothing is cut off mid-write.
void hang_up_signalled() { note_hangup_signal(); }

}  // namespace

void install_layer_hooks() {
    install_text_hook_entries();
    install_display_hook_entries();
    install_limits_hook_entries();
    install_sysop_hook_entries();
}

void run_unit_startups(int argc, char** argv) {
    install_layer_hooks();
    // The hang-up signals are taken before the local console is put in raw
    // mode: one that came between the two would end the door by its default
    // action and leave the sysop's terminal raw.
    install_break_handlers();
    clock_init_from_env();
    local_console_hold_listener();
    local_console_open();
    // With no terminal, standard output is copied to standard error, unless that is the caller's line.
    standard_error_check_line(host_getenv("COMDEV"), 0);
    init_local_screen();
    set_debug_output(nullptr);
    init_dos_file_layer();
    init_toolkit_globals(argc, argv);
    install_fatal_hooks();
    prepare_fault_report();
    clear_serial_rings();
}

void init_toolkit_globals(int argc, char** argv) {
    reset_door_session();
    StartState& s = session.start;
    BoardConfig& b = session.board;
    for (SavedString* p : {&b.sysop_name, &b.users_file, &b.caller_log, &b.disp_list_file, &b.node_file,
                           &b.logoff_display_file, &b.modem_offhook, &b.board_name})
        free_saved(*p);
    for (SavedString& p : b.function_key_macros) free_saved(p);
    b = BoardConfig{};
    session.user = UserRecord{};
    reset_pcboard_sys();
    use_drop_file_backend(pcboard_sys_backend);

    s.program_name = TOOLKIT_NAME;
    s.toolkit_version = TOOLKIT_VERSION;
    s.session_start = seconds_now();

    s.config_file_name = param(argc, argv, 1);
    s.system_dir = param(argc, argv, 2);
    check_host_path("CONFIG_FILE", s.config_file_name);
    check_host_path("SYSTEM_DIR", s.system_dir);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        char name[] = "DOSDRIVE_X";
        name[9] = letter;
        check_host_path(name, env_text(name));
    }
    check_host_path("COMSPEC", env_text("COMSPEC"));
    if (s.system_dir.size() == 3) s.system_dir.truncate(2);
    std::string_view mode = param(argc, argv, 3);
    if (!mode.empty()) s.start_mode = mode[0];
    s.nonstop_start = mode.size() == 2 && mode[1] == 'G';

    savestr(b.caller_log, "");
    s.door_bat_name = path_join(s.system_dir, "$DOOR.BAT");
    s.pcboard_sys_name = path_join(s.system_dir, "PCBOARD.SYS");
    s.drop_file_name = s.pcboard_sys_name;
    check_host_path("SYSTEM_DIR", s.pcboard_sys_name);
    s.comspec_name = env_text("COMSPEC");
}

void install_break_handlers() {
    // Ctrl-C and Ctrl-Break are keys of the raw local console here, so
    // there is no break checking to turn off and no handler to point at;
    // the DOS critical-error vector has no counterpart. What remains is the
    // run-time fault path and the hang-up signals.
    install_runtime_error_hook(hang_up_signalled);
}

void toolkit_start(int argc, char** argv) {
    start_time_count();   // the call's minutes count on from here, whatever the wall clock does
    install_break_handlers();

    if (argc - 1 < 2) {
        Str255 usage = "\r\n";
        usage += USAGE_LINE;
        usage += "\r\n";
        usage += USAGE_EXAMPLE;
        usage += "\r\n";
        standard_output(usage);
        fatal_error(" Invalid command parameters");
    }
    session.start.local_mode = param(argc, argv, argc - 1) == "LOCAL";

    if (!session.start.local_mode) {
        choose_drop_file();
        const DropFileBackend& drop = drop_file_backend();
        drop.load_call();
        select_comm_driver();
        drop.load_user();
    } else {
        start_local();
    }
    // The BBS's files have named the caller log and the port.
    standard_error_check_line(host_getenv("COMDEV"), session.start.comm_port);
    prepare_fault_report();
    local_console_board_known(session.start.comm_port);
    if (local_console_line_refused()) display_and_log(CONSOLE_IS_THE_LINE, false);

    set_text_window(session.screen.text_rows);
    open_port();
    check_carrier();
    show_status_line();

    build_resource_names();

    if (debug_trace) open_capture();
    if (session.output.capture_on) {
        Str255 line = date_str();
        line += " ";
        line += time_str();
        line += " (";
        line += session.caller.baud_text;
        line += ") ";
        line += session.caller.user_name;
        if (text_write_line(capture_file, line) != 0) capture_write_failed();
    }

    check_event(1);
}

void start_local() {
    session.start.start_mode = 'K';
    session.start.home_dir = dos_current_directory();
    session.caller.baud_text = "Local";
    session.caller.user_name = "SYSOP";
    session.caller.first_name = "SYSOP";
    session.caller.ansi_graphics = false;

    set_sys_text(pcb_sys::logon_time_text, time_str());
    set_sys_flag(pcb_sys::caller_alarm, true);
    set_sys_word(pcb_sys::user_number, 1);
    set_sys_word(pcb_sys::chat_credit_minutes, 0);
    set_sys_word(pcb_sys::logon_minute, static_cast<std::uint16_t>(minutes_now()));
    set_sys_word(pcb_sys::time_allowed, 120);
    set_sys_word(pcb_sys::conference_add_time, 0);
    set_sys_word(pcb_sys::time_credit, 0);
    set_sys_byte(pcb_sys::conference, 0);
    set_sys_byte(pcb_sys::graphics, 'N');

    read_pcboard_dat();
    load_user_record();

    if (session.board.local_graphics) {
        session.caller.ansi_graphics = true;
        set_sys_byte(pcb_sys::graphics, 'Y');
    }
}

void select_comm_driver() {
    session.start.home_dir = dos_current_directory();
    session.start.use_bios_comm = true;
    if (session.start.config_file_name == "NONE") return;

    TextFileRecord config;
    assign_text_file(config, session.start.config_file_name);
    if (text_reset(config) != 0) cant_open(CANT_OPEN_DOOR_CONFIG);
    Str255 line = read_text_line(config, 255);
    text_close_file(config);
    upper_case(line);
    if (!session.caller.local_login && (line[0] == 'I' || line[0] == 'H')) session.start.use_bios_comm = false;
}

void build_resource_names() {
    session.start.door_res_name = path_join("", "$DOOR.RES");
    Str8 number = int_str(user_byte(user::archive_number));
    session.start.scratch_archive_name = upper_concat("", number, session.board.archive_ext);
    session.start.mail_archive_name = session.start.scratch_archive_name;

    std::string_view capfile = env_text("CAPFILE");
    check_host_path("CAPFILE", capfile);
    if (!capfile.empty()) {
        session.start.capture_name = capfile;
    } else {
        session.start.capture_name = "DEBUG";
        if (session.board.network) session.start.capture_name += session.board.node_text;
        session.start.capture_name += ".OUT";
    }
}
