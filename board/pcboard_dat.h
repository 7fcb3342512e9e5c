// PCBOARD.DAT, the BBS's main configuration, and the small line reader
// (the READBAS reader) that reads it and other configuration files: one
// value a line, known only by its line number, or comma-separated fields.
// The reader keeps one file open at a time with an 8704-byte DOS memory
// block as its buffer. read_pcboard_dat fills session.board, the port
// number and the derived values. Calls the DOS file layer, DOS memory,
// the number texts, string edits and the fatal exit; the warning of a file opened while
// another is open is shown and logged through the board layer's hooks
// record.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/saved_strings.h"
#include "support/short_string.h"

enum : std::uint16_t {
    READBAS_BUFFER_SIZE = 8704,
    PCBOARD_DAT_LINES = 150,        // lines read from a 14.x file
    PCBOARD_DAT_LINES_14_5 = 180,   // lines read from a 14.5 or later file
};
inline constexpr char CTRL_Z = 26;   // the text every read gives at end of file

extern bool readbas_opened;          // the last openfile succeeded

// Opens name for reading with the reader's buffer; readbas_opened tells
// whether it worked. An empty name opens nothing. A file still open is
// reported ("?READBAS: openfile ...") and closed first.
void openfile(std::string_view name);
// True at the end of the reader's file (or at a Ctrl-Z in it).
bool readbas_eof();
// Closes the reader's file and gives its buffer back.
void closefile();

// The next line, cut to n characters; the Ctrl-Z text at end of file.
void read_raw_line(Str255& dest, int n);
// Removes leading blanks, and a "#" comment with the blanks before it.
void strip_comment(Str255& text);
// read_raw_line, then strip_comment unless at end of file.
void read_clean_line(Str255& dest, int n);
// One comma-separated field of at most n characters; "#" fields skip
// the rest of their line; the Ctrl-Z text at end of file.
void read_field(Str255& dest, int n);
// A field of at most 65 characters, upper-cased, one trailing "\" removed.
void read_path_field(Str255& dest);
// A field of at most 10 characters as the number of its digits.
std::int16_t read_int_field();
// A line's first nine characters as a signed number; 0 when not a number.
std::int16_t read_int_line();
// True when the line begins with "-" or "Y".
bool read_bool_line();
// The line (at most 254 characters) stored in dest, replacing what it held.
void read_str_line(SavedString& dest);
// Reads a line (or n lines) and drops it.
void skip_line();
void skip_lines(int n);

// The signed number a line's text gives: leading blanks skipped, an
// optional sign and decimal digits; anything else, or a value out of
// range, gives 0.
std::int16_t line_number_value(std::string_view text);

// Reads the system directory's PCBOARD.DAT into session.board, sets
// session.start.comm_port, and derives the 14.5 test, the caller log's node
// text, the default colour (written to standard output) and seven_bit.
// Fatal 108 when the file won't open.
void read_pcboard_dat();
// Derives the default colour from the board's intensity and colour texts
// ("0;1;37" from "1" and "37") and writes its select to standard output.
void set_default_colour();
