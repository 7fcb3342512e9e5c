// The READBAS line reader and the reading of PCBOARD.DAT by line number.
// The reader holds one file and its DOS memory buffer; PCBOARD.DAT's lines
// are read in order through a table that names the lines the system uses,
// every other line being read and dropped. Calls the DOS file layer, DOS
// memory, the number texts and string edits, the board layer's hooks
// (to show and log a warning) and the fatal exit.
#include "board/pcboard_dat.h"

#include "board/board_hooks.h"
#include "board/pcboard_sys.h"
#include "platform/dos_files.h"
#include "support/checked_file_io.h"
#include <charconv>
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "support/path_names.h"
#include "support/record_files.h"
#include "support/string_edits.h"

bool readbas_opened = false;

namespace {

TextFileRecord reader_file;
DosBlock reader_buffer;
ShortString<50> reader_name;

const std::string_view ctrl_z_text(&CTRL_Z, 1);

bool is_ctrl_z_text(const Str255& s) { return s.size() == 1 && s[0] == CTRL_Z; }

// Refills the reader's buffer when it is used up; false at the true end.
// A failed read ends the data for good, so that no later line is taken
// for the one that failed.
bool reader_fill() {
    if (reader_file.buf_pos < reader_file.buf_end) return true;
    if (reader_file.io_result == TEXT_IO_READ_FAILED) return false;
    int n = dos_read(reader_file.handle, reader_file.buffer, reader_file.buffer_size);
    if (n < 0) reader_file.io_result = TEXT_IO_READ_FAILED;
    reader_file.buf_pos = 0;
    reader_file.buf_end = n > 0 ? static_cast<std::uint16_t>(n) : 0;
    return reader_file.buf_end > 0;
}

// The next byte without taking it; -1 at the end of the data.
int reader_peek() {
    if (!readbas_opened || !reader_fill()) return -1;
    return reader_file.buffer[reader_file.buf_pos];
}

void reader_take() { ++reader_file.buf_pos; }

// Drops the rest of the current line, its line end included.
void reader_skip_to_line_end() {
    for (int c = reader_peek(); c >= 0 && c != CTRL_Z; c = reader_peek()) {
        reader_take();
        if (c == '\n') return;
    }
}

}  // namespace

void openfile(std::string_view name) {
    readbas_opened = false;
    if (name.empty()) return;
    if (!reader_buffer.null()) {
        Str128 warning = "?READBAS: openfile ";
        warning += name;
        warning += " during ";
        warning += reader_name;
        warning += "!";
        if (board_hooks().show_and_log) board_hooks().show_and_log(warning);   // the file names are data
        closefile();
    }
    reader_name = name;
    assign_text_file(reader_file, name);
    if (text_reset(reader_file) != 0) return;
    dos_getmem(reader_buffer, READBAS_BUFFER_SIZE);
    reader_file.buffer = reader_buffer.bytes();
    reader_file.buffer_size = READBAS_BUFFER_SIZE;
    reader_file.buf_pos = reader_file.buf_end = 0;
    readbas_opened = true;
}

bool readbas_eof() {
    int c = reader_peek();
    return c < 0 || c == CTRL_Z;
}

void closefile() {
    if (reader_file.mode != TEXT_CLOSED) text_close_file(reader_file);
    reader_file.buffer = reader_file.own_buffer;
    reader_file.buffer_size = sizeof reader_file.own_buffer;
    dos_freemem(reader_buffer);
    readbas_opened = false;
}

void read_raw_line(Str255& dest, int n) {
    if (readbas_eof()) {
        dest = ctrl_z_text;
        return;
    }
    dest = read_text_line(reader_file, 256);
    if (n >= 0) dest.truncate(static_cast<std::size_t>(n));
}

void strip_comment(Str255& text) {
    ltrim(text);
    int hash = char_pos('#', text);
    if (hash > 0) {
        text.truncate(static_cast<std::size_t>(hash - 1));
        rtrim(text);
    }
}

void read_clean_line(Str255& dest, int n) {
    read_raw_line(dest, n);
    if (!is_ctrl_z_text(dest)) strip_comment(dest);
}

void read_field(Str255& dest, int n) {
    dest.clear();
    for (;;) {
        if (readbas_eof()) {
            dest = ctrl_z_text;
            return;
        }
        int c = reader_peek();
        while (c == ' ' || c == '\t') {
            reader_take();
            c = reader_peek();
        }
        if (c != '#') break;
        reader_skip_to_line_end();
    }
    for (int c = reader_peek(); c >= 0 && c != CTRL_Z; c = reader_peek()) {
        reader_take();
        if (c == ',' || c == '\n') return;
        if (c == '\r') {
            if (reader_peek() == '\n') reader_take();
            return;
        }
        if (static_cast<int>(dest.size()) < n) dest.push_back(static_cast<char>(c));
    }
}

void read_path_field(Str255& dest) {
    read_field(dest, 65);
    upper_case(dest);
    if (dest.back() == '\\') dest.truncate(dest.size() - 1);
}

std::int16_t read_int_field() {
    Str255 s;
    read_field(s, 10);
    return digits_int(s);
}

std::int16_t line_number_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Digits only, to the end: no second sign, no blank after them.
    std::uint32_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + i, end, magnitude);
    if (error != std::errc{} || stop != end || magnitude > 32768) return 0;
    const std::int32_t value = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    if (value > 32767) return 0;
    return static_cast<std::int16_t>(value);
}

std::int16_t read_int_line() {
    Str255 s;
    read_raw_line(s, 9);
    return line_number_value(s);
}

bool read_bool_line() {
    Str255 s;
    read_raw_line(s, 255);
    return s[0] == '-' || s[0] == 'Y';
}

void read_str_line(SavedString& dest) {
    Str255 s;
    read_raw_line(s, 254);
    savestr(dest, s);
}

void skip_line() {
    Str255 scratch;
    read_clean_line(scratch, 255);
}

void skip_lines(int n) {
    for (int i = 0; i < n; ++i) skip_line();
}

namespace {

BoardConfig& B = session.board;

// A short text read raw at the width its line allows.
template <std::size_t N>
void read_short_text(ShortString<N>& dest) {
    Str255 s;
    read_raw_line(s, static_cast<int>(N));
    dest = s;
}

// Line 52: the fourth character of "COMn" or "NONE"; anything but COM1 to
// COM8 means no port, so a damaged line can't name a port that isn't there.
void read_port_line() {
    Str255 s;
    read_clean_line(s, 255);
    char c = s[3];
    session.start.comm_port = (c >= '1' && c <= '8') ? static_cast<std::int16_t>(c - '0') : 0;
}

struct BoardLine {
    std::uint8_t line;
    void (*read)();
};

// The lines the system uses; every other line is read and dropped.
const BoardLine board_lines[] = {
    {2, [] { read_str_line(B.sysop_name); }},
    {4, [] { B.use_real_name = read_bool_line(); }},
    {5, [] { B.local_graphics = read_bool_line(); }},
    {29, [] { read_str_line(B.users_file); }},
    {30, [] { read_str_line(B.caller_log); }},
    {33, [] { read_str_line(B.disp_list_file); }},
    {41, [] { read_str_line(B.node_file); }},
    {47, [] { read_str_line(B.logoff_display_file); }},
    {52, read_port_line},
    {56, [] { read_str_line(B.modem_offhook); }},
    {57, [] { B.ignore_cts = read_bool_line(); }},
    {61, [] { B.offhook_at_exit = read_bool_line(); }},
    {71, [] { B.unfiltered_input = read_bool_line(); }},
    {78, [] { B.exit_after_call = read_bool_line(); }},
    {81, [] { B.subscription_mode = read_bool_line(); }},
    {82, [] { B.esc_option = read_bool_line(); }},
    {89, [] { B.keyboard_timeout = read_int_line(); }},
    {90, [] { B.network = read_bool_line(); }},
    {91, [] { Str255 s; read_raw_line(s, 254); B.node_text = s; B.node_text_read = true; }},
    {93, [] { B.node_check_seconds = read_int_line(); }},
    {94, [] { read_str_line(B.board_name); }},
    {96, [] { read_short_text(B.archive_ext); }},
    {97, [] { read_str_line(B.function_key_macros[0]); }},
    {98, [] { read_str_line(B.function_key_macros[1]); }},
    {99, [] { read_str_line(B.function_key_macros[2]); }},
    {100, [] { read_str_line(B.function_key_macros[3]); }},
    {101, [] { read_str_line(B.function_key_macros[4]); }},
    {102, [] { read_str_line(B.function_key_macros[5]); }},
    {103, [] { read_str_line(B.function_key_macros[6]); }},
    {104, [] { read_str_line(B.function_key_macros[7]); }},
    {105, [] { read_str_line(B.function_key_macros[8]); }},
    {106, [] { read_str_line(B.function_key_macros[9]); }},
    {108, [] { skip_line(); B.max_conference = 0; }},
    {110, [] { read_short_text(B.colour_text); }},
    {111, [] { read_short_text(B.intensity_text); }},
    {112, [] { B.event_active = read_bool_line(); }},
    {113, [] { Str255 s; read_clean_line(s, 7); B.event_time = s; }},
    {114, [] { B.event_margin = read_int_line(); }},
    {116, [] { B.event_slides = read_bool_line(); }},
    {119, [] { B.printer_port = read_int_line(); }},
};

// Reads lines first to last, each through its table entry or dropped.
void read_board_lines(int first, int last) {
    std::size_t next = 0;
    for (int line = first; line <= last; ++line) {
        while (next < std::size(board_lines) && board_lines[next].line < line) ++next;
        if (next < std::size(board_lines) && board_lines[next].line == line)
            board_lines[next].read();
        else
            skip_line();
    }
}

}  // namespace

void read_pcboard_dat() {
    PathText name = path_join(session.start.system_dir, "PCBOARD.DAT");
    openfile(name);
    if (!readbas_opened) cant_open(CANT_OPEN_PCBOARD_DAT);

    Str255 version;
    read_clean_line(version, 255);
    if (version[20] != '1' || version[21] != '4')
        standard_output("Warning: not tested with this version of PCBoard!\r\n");
    B.pcboard_14_5 = static_cast<unsigned char>(version[23]) >= '5';

    read_board_lines(2, PCBOARD_DAT_LINES);
    if (B.pcboard_14_5) read_board_lines(PCBOARD_DAT_LINES + 1, PCBOARD_DAT_LINES_14_5);
    if (reader_file.io_result == TEXT_IO_READ_FAILED) {
        // The lines after the failed read are missing: the board's files
        // would be taken from the wrong lines, or from none.
        int handle = reader_file.handle;
        dos_lseek(handle, 0, DOS_SEEK_CUR);
        session.macro.param_long7 = static_cast<std::int32_t>(dos_position());
        name_file_param(handle);
        session.macro.param_word5 = reader_file.buffer_size;
        session.macro.param_word6 = 65535;
        closefile();
        fatal_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
    }
    closefile();

    if (B.network) savestr_append(B.caller_log, B.node_text);

    set_default_colour();

    session.start.seven_bit = sys_text(pcb_sys::graphics) == "7";
}

void set_default_colour() {
    // The intensity's "1" becomes "0;1" once: the full replace would find
    // the "1" of its own replacement again.
    Str255 colour = B.intensity_text;
    int one = char_pos('1', colour);
    if (one > 0) {
        Str255 rest = colour.view().substr(static_cast<std::size_t>(one));
        colour.truncate(static_cast<std::size_t>(one - 1));
        colour += "0;1";
        colour += rest;
    }
    colour += ";";
    colour += B.colour_text;
    B.default_colour = colour;
    Str255 select = "\033[";
    select += B.default_colour;
    select += "m";
    standard_output(select);
}
