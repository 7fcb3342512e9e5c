// The fatal exit, the checked record access that leads into it, the count
// of unusable answers, the capture-file switch and the run-time fault path.
// The exit writes "$door.err", tells both screens and the caller log, gives
// the port and the capture file back, pauses 15 seconds (any local key ends
// the pause; the clock is the platform's, so tests run it on the test
// clock), runs the platform's exit actions and ends with code 99. The layers
// above reach in through FatalHooks. Calls the DOS file layer, the helpers,
// and the platform's keyboard and exit actions.
#include "support/fatal_error.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include "platform/dos_files.h"
#include "platform/host_exit.h"
#include "platform/keyboard.h"
#include "support/door_session.h"
#include "support/text_helpers.h"

namespace {

FatalHooks hooks;
bool reporting = false;   // the report of a fatal exit is being written
bool finishing = false;   // the port, capture and pause steps are under way
std::terminate_handler previous_terminate = nullptr;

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

// Two lines in "$door.err": the header, then a blank and the message.
// A log that will not open is skipped; an entry the disk took only part of
// is cut off again, so that the log keeps whole entries.
void write_error_log(std::string_view header, std::string_view message) {
    TextFileRecord log;
    assign_text_file(log, "$door.err");
    if (text_append(log) != 0) return;
    dos_lseek(log.handle, 0, DOS_SEEK_CUR);
    const bool started = !(dos_regs.flags & CARRY_FLAG);
    const std::uint32_t start = dos_position();
    int result = text_write_line(log, header);
    if (!result) result = text_write(log, " ");
    if (!result) result = text_write_line(log, message);
    if (!result) result = log.in_out(log);   // what waits in the buffer
    if (result && started) {
        log.buf_pos = 0;
        dos_lseek(log.handle, static_cast<std::int32_t>(start), DOS_SEEK_SET);
        if (!(dos_regs.flags & CARRY_FLAG)) dos_write(log.handle, log.buffer, 0);
    }
    text_close_file(log);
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
    }
    host_run_exit_actions();
    std::_Exit(FATAL_EXIT_CODE);
}

// Diagnostic lines while the capture file is open.
void capture_debug_line(std::string_view line) {
    if (text_write_line(capture_file, line) != 0) capture_write_failed();
}

// Closes the handle and reports the record that lies past the file's end.
[[noreturn]] void beyond_eof(int handle, std::string_view what, std::uint16_t record, std::uint32_t records) {
    name_file_param(handle);
    dos_close(handle);
    session.param_word5 = record;
    session.param_word6 = static_cast<std::uint16_t>(records);
    Str255 message("ATTEMPTED ");
    message += what;
    message += " BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$";
    fatal_error(message);
}

// Whole records of size in the open file (its position is left at the end).
std::uint32_t records_in(int handle, std::uint16_t record_size) {
    dos_lseek(handle, 0, DOS_SEEK_END);
    return record_size ? dos_position() / record_size : 0;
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
    Str255 h("@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ");
    h += session.program_name;
    h += ' ';
    h += session.toolkit_version;
    expand(h);

    write_error_log(h, m);
    line_on_both_screens();
    show_line_locally(h);
    show_and_log(m);
    standard_output("\r\n");
    if (!session.local_login) {
        if (hooks.display_raw_line) hooks.display_raw_line("Fatal Error!  Returning to system...");
        else show_line_locally("Fatal Error!  Returning to system...");
    }
    finish_fatal_exit();
}

void cant_open(std::uint16_t code) {
    session.param_text3 = current_file;
    session.param_word5 = code;
    // The code is an identifier, shown as it stands, without thousands commas.
    Str255 message("[");
    message += word_str(code);
    message += "] Can't open: $3$";
    fatal_error(message);
}

int open_or_fail(std::string_view name, int mode, std::uint16_t code) {
    int handle = dos_open(name, mode);
    if (handle == -1) cant_open(code);
    return handle;
}

void name_file_param(int handle) {
    if (handle >= 2 && handle <= 10) current_file = handle_names[handle];
    session.param_text4 = current_file;
}

void write_or_fail(int handle, const void* buffer, std::uint16_t count) {
    dos_write(handle, buffer, count);
    if (!write_short) return;
    name_file_param(handle);
    session.param_word5 = (dos_regs.flags & CARRY_FLAG) ? 65535 : dos_regs.ax;
    session.param_word6 = count;
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void read_or_fail(int handle, void* buffer, std::uint16_t count) {
    session.param_long7 = static_cast<std::int32_t>(dos_position());
    int n = dos_read(handle, buffer, count);
    if (n == count) return;
    name_file_param(handle);
    session.param_word5 = count;
    session.param_word6 = n < 0 ? 65535 : static_cast<std::uint16_t>(n);
    fatal_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

void read_record(std::string_view name, std::uint16_t record, void* buffer, std::uint16_t record_size) {
    int handle = open_or_fail(name, DOS_OPEN_READ, CANT_OPEN_READ_RECORD);
    std::uint32_t records = records_in(handle, record_size);
    if (record >= records) beyond_eof(handle, "READ", record, records);
    dos_rseek(handle, record, record_size, DOS_SEEK_SET);
    read_or_fail(handle, buffer, record_size);
    dos_close(handle);
}

void write_record(std::string_view name, std::uint16_t record, const void* buffer, std::uint16_t record_size) {
    int handle = open_or_fail(name, DOS_OPEN_READ_WRITE, CANT_OPEN_WRITE_RECORD);
    write_record_at(handle, record, buffer, record_size);
    dos_close(handle);
}

void write_record_at(int handle, std::uint16_t record, const void* buffer, std::uint16_t record_size) {
    replace_record_at(handle, record, buffer, nullptr, record_size);
}

bool restore_record_at(int handle, std::uint16_t record, const void* former, std::uint16_t record_size) {
    dos_rseek(handle, record, record_size, DOS_SEEK_SET);
    if (dos_regs.flags & CARRY_FLAG) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(former);
    std::uint16_t done = 0;
    while (done < record_size) {
        dos_write(handle, bytes + done, static_cast<std::uint16_t>(record_size - done));
        if ((dos_regs.flags & CARRY_FLAG) || dos_regs.ax == 0) return false;
        done = static_cast<std::uint16_t>(done + dos_regs.ax);
    }
    return true;
}

void replace_record_at(int handle, std::uint16_t record, const void* buffer, const void* former,
                       std::uint16_t record_size) {
    std::uint32_t records = records_in(handle, record_size);
    if (record > records) beyond_eof(handle, "WRITE", record, records);
    dos_rseek(handle, record, record_size, DOS_SEEK_SET);
    if (dos_regs.flags & CARRY_FLAG) {
        // Not at the record: a write now would land on another one.
        name_file_param(handle);
        session.param_word5 = 65535;
        session.param_word6 = record_size;
        fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
    dos_write(handle, buffer, record_size);
    if (!write_short) return;
    name_file_param(handle);
    session.param_word5 = (dos_regs.flags & CARRY_FLAG) ? 65535 : dos_regs.ax;
    session.param_word6 = record_size;
    if (former && record < records) restore_record_at(handle, record, former, record_size);
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void input_error_check(std::int16_t limit) {
    if (limit < 1) {
        session.input_error_count = 0;
        return;
    }
    ++session.input_error_count;
    if (session.input_error_count < limit) return;
    line_on_both_screens();
    show_and_log("Excessive Input Errors!");
    session.logged_off = true;
}

void open_capture() {
    assign_text_file(capture_file, session.capture_name);
    session.capture_on = text_append(capture_file) == 0;
    debug_trace = session.capture_on;
    if (session.capture_on) set_debug_output(capture_debug_line);
}

void close_capture() {
    if (!session.capture_on) return;
    session.capture_on = false;
    debug_trace = false;
    set_debug_output(nullptr);
    if (text_close_file(capture_file) != 0 && !reporting) runtime_error(RUNTIME_DISK_WRITE);
}

void capture_write_failed() {
    session.capture_on = false;
    debug_trace = false;
    set_debug_output(nullptr);
    capture_file.buf_pos = 0;   // what waits would only fail again
    text_close_file(capture_file);
    runtime_error(RUNTIME_DISK_WRITE);
}

ShortString<40> runtime_error_text(int number, std::uintptr_t address) {
    ShortString<40> text("Runtime error: ");
    text += int_str(static_cast<std::int16_t>(number));
    text += " PC=";
    text += hex_word(static_cast<std::uint16_t>(address >> 16));
    text += ':';
    text += hex_word(static_cast<std::uint16_t>(address));
    return text;
}

void runtime_error(int number, std::uintptr_t address) { fatal_exit(runtime_error_text(number, address)); }

void runtime_fault_signal(int signo) {
    runtime_error(signo == SIGFPE ? RUNTIME_DIVISION : RUNTIME_PROTECTION_FAULT);
}

void install_runtime_error_hook(void (*hangup)()) {
    previous_terminate = std::set_terminate(on_terminate);
    host_install_signal_handlers(hangup, runtime_fault_signal);
}
