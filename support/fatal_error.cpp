// The fatal exit, the count of unusable answers, the capture-file switch
// and the run-time fault path. The exit writes "$door.err" (with the host's
// error beside the message when a failed file call led there), tells both
// screens and the caller log, gives
// the port and the capture file back, pauses 15 seconds (any local key ends
// the pause; the clock is the platform's, so tests run it on the test
// clock), runs the platform's exit actions and ends with code 99. The layers
// above reach in through FatalHooks. A fatal signal's report is prepared
// here ahead and written by the signal's own plain path. Calls the DOS file
// layer, the helpers, and the platform's keyboard, exit actions, fault
// report and standard-error copy.
#include "support/fatal_error.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/fault_report.h"
#include "platform/host_exit.h"
#include "platform/keyboard.h"
#include "platform/standard_error.h"
#include "support/date_time.h"
#include "support/delays.h"
#include "support/door_session.h"
#include "support/number_text.h"
#include "support/saved_strings.h"

namespace {

FatalHooks hooks;
bool reporting = false;   // the report of a fatal exit is being written
bool finishing = false;   // the port, capture and pause steps are under way
int fatal_host_errno = 0; // the host's error behind the failed file call that led here, 0 for none
std::terminate_handler previous_terminate = nullptr;

// The "$door.err" header of a fatal signal's report, in two buffers: the
// one in use is never written, so a signal always finds a whole header.
struct PreparedHeader {
    char text[2][256] = {};
    std::size_t length[2] = {};
    volatile std::sig_atomic_t current = -1;
};
PreparedHeader prepared;
// The caller log's line: its width and a logged message's indent, as text/caller_log.h has them.
constexpr std::size_t LOG_LINE_WIDTH = 62;
constexpr std::size_t LOG_INDENT = 6;
std::int16_t prepared_minute = -1;   // the clock's minute at the last preparation
std::int64_t prepared_minute_until = 0;  // the coarse real ms before which that minute holds (0: look each time)
unsigned prepared_clock = 0;         // the clock's setting count when the minute was read
ShortString<20> prepared_program;    // the program name the header was built with

void note_prepared_minute(std::int16_t minute) {
    prepared_minute = minute;
    prepared_clock = clock_setting_count();
}

// Writes n's decimal digits at out; returns their count (no library call,
// so that the signal path may use it).
std::size_t put_decimal(char* out, unsigned n) {
    char digits[10];
    std::size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (std::size_t i = 0; i < k; ++i) out[i] = digits[k - 1 - i];
    return k;
}

// Writes n as four upper-case hexadecimal digits at out.
void put_hex_word(char* out, std::uint16_t n) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i, n = static_cast<std::uint16_t>(n >> 4)) out[i] = hex[n & 0xF];
}

// "Runtime error: N PC=SSSS:OOOO" at out (room for 40); returns its length.
std::size_t put_runtime_error(char* out, int number, std::uintptr_t address) {
    static constexpr char start[] = "Runtime error: ";
    std::size_t n = sizeof start - 1;
    std::memcpy(out, start, n);
    if (number < 0) {
        out[n++] = '-';
        number = -number;
    }
    n += put_decimal(out + n, static_cast<unsigned>(number));
    std::memcpy(out + n, " PC=", 4);
    n += 4;
    put_hex_word(out + n, static_cast<std::uint16_t>(address >> 16));
    out[n + 4] = ':';
    put_hex_word(out + n + 5, static_cast<std::uint16_t>(address));
    return n + 9;
}

// Appends count bytes of text at out[*n], as far as size allows.
void put_text(char* out, std::size_t size, std::size_t* n, const char* text, std::size_t count) {
    if (count > size - *n) count = size - *n;
    std::memcpy(out + *n, text, count);
    *n += count;
}

void expand(Str255& text) {
    if (hooks.expand) hooks.expand(text);
}

void line_on_both_screens() {
    if (hooks.new_line) hooks.new_line();
    else standard_output("\r\n");
}

void show_line_locally(std::string_view text) {
    standard_output(text);
    standard_output("\r\n");
}

// A message shown and logged by the layers above, else put on standard output.
void show_and_log(std::string_view message) {
    if (hooks.display_and_log) hooks.display_and_log(message);
    else show_line_locally(message);
}

bool local_key_waiting() { return hooks.local_key_pressed ? hooks.local_key_pressed() : keyboard_key_pressed(); }

// Two lines in "$door.err": the header, then a blank and the message,
// gathered whole and appended as one piece, so that the entries of other
// nodes sharing the door's directory never land inside it. A log that will
// not open is skipped; an entry the disk took only part of is taken back
// by the append itself, so that the log keeps whole entries.
// The host's error note goes after the message, on its line.
void write_error_log(std::string_view header, std::string_view message) {
    const ShortString<96> note = host_error_note(fatal_host_errno);
    TextFileRecord log;
    assign_work_file(log, "$door.err");
    std::uint8_t entry[2 * (255 + 2) + 1 + 96];   // two lines of up to 255 characters, the blank, the note
    log.buffer = entry;
    log.buffer_size = sizeof entry;
    if (text_append(log) != 0) return;
    text_write_line(log, header);
    text_write(log, " ");
    text_write(log, message);
    text_write_line(log, note.view());
    text_close_file(log);
}

// The first line of a "$door.err" entry, expanded. The caller's name and
// the node go in as text, and the program's name and version after the
// expansion, so nothing in them acts (a "@WAIT@" in a name would stop the
// preparation at start and each minute at a prompt nobody sees).
Str255 error_log_header() {
    Str255 h("@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ");
    expand(h);
    h += session.start.program_name;
    h += ' ';
    h += session.start.toolkit_version;
    return h;
}

// The operator's 15 seconds: any waiting local key ends them (it stays unread).
void fatal_pause() {
    standard_output("(15 second delay) Press (Enter): \a\a");
    for (int round = 0; round < FATAL_PAUSE_ROUNDS; ++round)
        if (!local_key_waiting()) delay_ms(FATAL_PAUSE_ROUND_MS);
}

// Gives back the port and the capture file, pauses, and ends the program.
[[noreturn]] void finish_fatal_exit() {
    if (!finishing) {
        finishing = true;
        if (hooks.close_port) hooks.close_port();
        close_capture();
        fatal_pause();
        standard_error_copy("\r\n");   // a headless log's prompt line ends whole
    }
    host_run_exit_actions();
    if (hooks.end_program) {
        // The process goes on after this program's end: the next fatal exit is a whole one.
        reporting = false;
        finishing = false;
        hooks.end_program(FATAL_EXIT_CODE);
    }
    std::_Exit(FATAL_EXIT_CODE);
}

// Diagnostic lines while the capture file is open.
void capture_debug_line(std::string_view line) {
    if (text_write_line(capture_file, line) != 0) capture_write_failed();
}

// An escaping exception: run-time error 203 for bad_alloc, else 217.
void on_terminate() {
    std::set_terminate(previous_terminate);
    int number = RUNTIME_UNHANDLED;
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            number = RUNTIME_HEAP_OVERFLOW;
        } catch (...) {
        }
    }
    runtime_error(number);
}

}  // namespace

TextFileRecord capture_file;

void set_fatal_hooks(const FatalHooks& h) { hooks = h; }
const FatalHooks& fatal_hooks() { return hooks; }

void fatal_error(std::string_view message) {
    standard_output("\a\a\r\n");
    Str255 text("Error: ");
    text += message.substr(0, 128);
    fatal_exit(text);
}

void fatal_exit(std::string_view message) {
    if (reporting) finish_fatal_exit();   // a fault inside the report itself
    reporting = true;

    Str255 m(message);
    expand(m);
    const Str255 h = error_log_header();

    write_error_log(h, m);
    line_on_both_screens();
    show_line_locally(h);
    if (hooks.display_and_log) {
        // Shown through the screen layers, not standard output: a headless
        // door's standard error gets the line here.
        standard_error_copy(m.view());
        standard_error_copy("\r\n");
    }
    show_and_log(m);
    standard_output("\r\n");
    if (!session.caller.local_login) {
        if (hooks.display_raw_line) hooks.display_raw_line("Fatal Error!  Returning to system...");
        else show_line_locally("Fatal Error!  Returning to system...");
    }
    finish_fatal_exit();
}

void fatal_file_error(std::string_view message, int host_errno) {
    fatal_host_errno = host_errno;
    fatal_error(message);
}

void cant_open(std::uint16_t code) {
    fatal_host_errno = last_host_errno;
    session.macro.param_text3 = current_file;
    session.macro.param_word5 = code;
    // The code is an identifier, shown as it stands, without thousands commas.
    Str255 message("[");
    message += word_str(code);
    message += "] Can't open: $3$";
    fatal_error(message);
}

void input_error_check(std::int16_t limit) {
    if (limit < 1) {
        session.input.input_error_count = 0;
        return;
    }
    ++session.input.input_error_count;
    if (session.input.input_error_count < limit) return;
    line_on_both_screens();
    show_and_log("Excessive Input Errors!");
    session.end.logged_off = true;
}

void open_capture() {
    assign_work_file(capture_file, session.start.capture_name);
    session.output.capture_on = text_append(capture_file) == 0;
    debug_trace = session.output.capture_on;
    if (session.output.capture_on) set_debug_output(capture_debug_line);
}

void close_capture() {
    if (!session.output.capture_on) return;
    session.output.capture_on = false;
    debug_trace = false;
    set_debug_output(nullptr);
    if (text_close_file(capture_file) != 0 && !reporting) runtime_error(RUNTIME_DISK_WRITE);
}

void capture_write_failed() {
    session.output.capture_on = false;
    debug_trace = false;
    set_debug_output(nullptr);
    capture_file.buf_pos = 0;   // what waits would only fail again
    text_close_file(capture_file);
    runtime_error(RUNTIME_DISK_WRITE);
}

ShortString<40> runtime_error_text(int number, std::uintptr_t address) {
    char text[40];
    return ShortString<40>(std::string_view(text, put_runtime_error(text, number, address)));
}

void runtime_error(int number, std::uintptr_t address) { fatal_exit(runtime_error_text(number, address)); }

void prepare_fault_report() {
    // The minute first: a header built as the minute turns is built again at the next refresh.
    note_prepared_minute(static_cast<std::int16_t>(clock_minute_of_day(&prepared_minute_until)));
    const Str255 h = error_log_header();
    const int next = prepared.current == 0 ? 1 : 0;
    std::memcpy(prepared.text[next], h.data, h.size());
    prepared.length[next] = h.size();
    prepared.current = next;
    prepared_program = session.start.program_name;

    fault_report_set_file(FAULT_ERROR_LOG, dos_host_path("$door.err").c_str());
    const Str255 caller_log = saved_text(session.board.caller_log);
    fault_report_set_file(FAULT_CALLER_LOG, caller_log.empty() ? nullptr : dos_host_path(caller_log.view()).c_str());
}

void refresh_fault_report() {
    if (prepared.current < 0) return;
    if (session.start.program_name != prepared_program) {
        prepare_fault_report();
        return;
    }
    // Called at every line end: the minute is read again only once it can have moved on.
    if (prepared_minute_until > 0 && clock_real_coarse_ms() < prepared_minute_until &&
        clock_setting_count() == prepared_clock)
        return;
    std::int64_t until = 0;
    std::int16_t minute = static_cast<std::int16_t>(clock_minute_of_day(&until));
    if (minute != prepared_minute) prepare_fault_report();
    else prepared_minute_until = until;
}

void runtime_fault_signal(int signo, std::uintptr_t address) {
    const int number = signo == SIGFPE ? RUNTIME_DIVISION : signo == SIGABRT ? RUNTIME_ABORTED : RUNTIME_PROTECTION_FAULT;
    char text[40];
    const std::size_t text_length = put_runtime_error(text, number, address);
    const int current = prepared.current;
    const char* header = current >= 0 ? prepared.text[current] : "";
    const std::size_t header_length = current >= 0 ? prepared.length[current] : 0;

    char shown[2 + 256 + 2 + 40 + 2];
    std::size_t n = 0;
    put_text(shown, sizeof shown, &n, "\r\n", 2);
    put_text(shown, sizeof shown, &n, header, header_length);
    put_text(shown, sizeof shown, &n, "\r\n", 2);
    put_text(shown, sizeof shown, &n, text, text_length);
    put_text(shown, sizeof shown, &n, "\r\n", 2);
    fault_report_show(shown, n);

    // "$door.err": the header, then one blank and the report.
    char entry[256 + 2 + 1 + 40 + 2];
    n = 0;
    put_text(entry, sizeof entry, &n, header, header_length);
    put_text(entry, sizeof entry, &n, "\r\n ", 3);
    put_text(entry, sizeof entry, &n, text, text_length);
    put_text(entry, sizeof entry, &n, "\r\n", 2);
    fault_report_append(FAULT_ERROR_LOG, entry, n);

    // The caller log: one line of its width, indented as logged messages are.
    char line[LOG_LINE_WIDTH + 2];
    std::memset(line, ' ', LOG_LINE_WIDTH);
    std::memcpy(line + LOG_INDENT, text, text_length);
    line[LOG_LINE_WIDTH] = '\r';
    line[LOG_LINE_WIDTH + 1] = '\n';
    fault_report_append(FAULT_CALLER_LOG, line, sizeof line);

    std::_Exit(FATAL_EXIT_CODE);
}

void install_runtime_error_hook(void (*hangup)()) {
    const std::terminate_handler old = std::set_terminate(on_terminate);
    if (old != on_terminate) previous_terminate = old;   // installed again: keep the first one's predecessor
    host_install_signal_handlers(hangup, runtime_fault_signal);
    prepare_fault_report();
}
