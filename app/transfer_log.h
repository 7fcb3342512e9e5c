// The transfer-log reports: the caller's own uploads and downloads read
// from the BBS's DOWNLOAD.TXT (the U, D and A commands, and the listing
// file behind the C command), and the sysop's search of the whole log by
// user name or by file name (N and F). Also the pieces they share: the
// line format of the log, the reader that walks it, and the coloured rows.
// What the log holds is data: its fields are shown with every control byte
// a blank, and a field that a host wrote in UTF-8 is taken as CP437.
// Calls the console output path, paging, command input, the line editor,
// the colour codes, the text helpers, DOS memory blocks and the DOS file
// layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "support/short_string.h"

// Which of the caller's transfers a scan shows.
enum TransferKind : std::uint8_t {
    TRANSFER_UPLOADS,
    TRANSFER_DOWNLOADS,
    TRANSFER_BOTH,
};

// Which field of the log the sysop's search compares.
enum SearchKind : std::uint8_t {
    SEARCH_BY_USER,
    SEARCH_BY_FILE,
};

// Lists the caller's transfers of that kind, with their total, and, when
// make_listing is set, writes them to KSX-nn.LST as well.
void scan_transfer_log(TransferKind kind, bool make_listing);
// Asks for a user name or a file name and lists every transfer that matches it.
void search_transfer_log(SearchKind kind);

// ------------------------------------------------------------ the line format

// One parsed line of DOWNLOAD.TXT, e.g. "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650".
struct TransferLogEntry {
    ShortString<3> direction_tag;   // "(D)"; the search keeps the bare letter "D"
    ShortString<12> file_name;
    ShortString<25> user_name;
    ShortString<10> date;
    ShortString<5> time;
    ShortString<12> protocol;       // the protocol code, a letter ("Z") or a host's own ("ZM")
    ShortString<5> errors;
    ShortString<12> cps;            // whole, so that a wide speed is never shown as other digits
    std::uint32_t user_number = 0;  // the host's user number where its records carry one; 0: none
};

// How the direction is kept: "(D)" for the scan, the bare "D" for the search.
enum DirectionForm : std::uint8_t { DIRECTION_BRACKETED, DIRECTION_LETTER };

// Whether the line's user name may be one of names, without parsing the
// line: false only where the name field's first 25 characters (all the
// parsed name keeps) are plain ASCII, which the parse takes as they stand,
// and differ from each of names.
bool user_name_may_be(std::string_view line, std::initializer_list<std::string_view> names);

// Cuts a log line into a cleared entry, field by field from the left: a
// 4-character prefix whose second character is the direction, the user
// name up to a comma, 10 characters of date and 5 of time each with one
// separator, the file name up to a comma (of a path, as a Linux host logs
// it, the last part after "/" or "\"), the protocol up to a comma (the
// rest of the line when none follows), the errors up to a comma and the
// speed as the rest. A comma that is missing after the name, the file name
// or the errors gives an empty field and leaves the rest as it was; no line
// is refused. A field that is sound UTF-8 beyond ASCII (a Linux host's log)
// is taken as CP437 before it is cut to its width, "?" for a character the
// code page lacks; any other field is CP437 as it stands.
void parse_transfer_line(std::string_view line, TransferLogEntry& entry,
                         DirectionForm form = DIRECTION_BRACKETED);
// parse_transfer_line of a line held in a Str255, the same entry by a
// faster reading that may look at the whole text array.
void parse_held_line(const Str255& line, TransferLogEntry& entry, DirectionForm form = DIRECTION_BRACKETED);
// The direction tag into the entry in the form: "(D)" or "D" (from an empty letter "()" or "").
void set_direction(TransferLogEntry& entry, std::string_view letter, DirectionForm form);
// The direction letter of a parsed entry, or NUL when the line had none.
char direction_letter(const TransferLogEntry& entry);
// Whether the entry is of the scan's kind (the direction letter U or D; both: any).
bool transfer_of_kind(const TransferLogEntry& entry, TransferKind kind);
// The protocol code's name, 13 characters wide ("Zmodem       ",
// "External (Q) "); a code outside the table shows whole, "External (ZM)",
// wider when it must be; no code (a host that logs none) shows blank.
ShortString<24> protocol_name(std::string_view code);
// The speed in its 4 columns: as it stands when it fits; a number too wide
// in thousands, millions or milliards, cut down ("11k" for 11520, "250k",
// "1M"), never cut to other digits; other text too wide cut to 3
// characters and "+".
ShortString<4> speed_column(std::string_view cps);
// "Uploads", "Downloads" or "Uploads/Downloads".
std::string_view transfer_kind_text(TransferKind kind);

// ------------------------------------------------------------ the rows

// A stretch of a shown row: its colour code ("@X0C", empty for the colour
// in force) and the text shown in it as it stands. Texts from the log are
// shown as data: a "@" or "$" in a file or user name never acts as a macro,
// and every control byte in them is a blank (an escape sequence or a
// backspace in a name never reaches a terminal).
struct RowPiece {
    ShortString<4> colour;
    ShortString<80> text;
};
struct ColouredRow {
    RowPiece pieces[6];
    std::uint8_t count = 0;
};

// The scan's screen row: "  " + "@X0C" + tag + "  @X0F" + file name in 14 +
// "@X0E" + date + "  " + time + "  @X02" + protocol name + "  @X03" +
// errors in 8 + speed in 4.
ColouredRow scan_screen_row(const TransferLogEntry& entry);
// The listing file's row: tag + file name in 13 + date + " " + time + " " +
// protocol name + "  " + errors in 8 + speed in 4.
Str255 scan_listing_row(const TransferLogEntry& entry);
// The search's screen row: "  @X0C(" + letter + ")  @X0F" + file name in 14 +
// "@X0E" + user name in 27 + "@X0A" + date + "  " + time.
ColouredRow search_screen_row(const TransferLogEntry& entry);
// The row's colour codes and texts joined, as a display text would hold them.
Str255 coded_row_text(const ColouredRow& row);
// The row as it is sent: each colour code's sequence (colour_code_text) and its text.
Str255 shown_row_text(const ColouredRow& row);
// Shows the row to the caller and the local screen, then ends the line.
void show_coloured_row(const ColouredRow& row);
// The scan's and the search's screen rows as sent, built at once in one
// text: byte for byte shown_row_text(scan_screen_row(entry)) and
// shown_row_text(search_screen_row(entry)), leaving the same last colour.
Str255 scan_shown_row(const TransferLogEntry& entry);
Str255 search_shown_row(const TransferLogEntry& entry);
// Shows the scan's or the search's screen row of the entry, as
// show_coloured_row shows scan_screen_row's or search_screen_row's.
void show_scan_row(const TransferLogEntry& entry);
void show_search_row(const TransferLogEntry& entry);

// ------------------------------------------------------------ the reader

// Walks the log line by line. LF ends a line, a CR is dropped wherever it
// stands, a line keeps its first 255 characters and the rest of it up to
// its LF is passed over; the run of Ctrl-Z that ends the file is not part
// of the log (a Ctrl-Z anywhere else is a character of its line), and a
// last line without LF still counts when it holds a character. With a
// filter text, lines that cannot hold it are passed over unparsed, and
// with user names, the lines user_name_may_be refuses of them: only
// lines that hold the part of it looked for, or hold a CR inside the line,
// and lines longer than the buffer come back. The part looked for is the
// filter's longest run of ASCII other than "?", which a field in UTF-8
// holds as a CP437 one does. Every field a match is taken from is part of
// the line, so a filtered walk gives the matches of a full walk, in the
// same order.
struct TransferLogReader {
    TextFileRecord file;
    DosBlock block;
    std::uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t pos = 0;          // the next unread byte; always the start of a line
    std::size_t end = 0;          // the bytes read so far
    std::size_t lines_end = 0;    // just after the last LF in pos..end
    bool data_ended = false;      // the end of the file was met
    std::uint64_t offset = 0;     // where in the file the next read begins
    ShortString<25> filter;       // the part looked for; empty: every line comes back
    // A line whose user name can be neither of these (user_name_may_be)
    // is passed over too; none: no such test. Set after the open.
    std::string_view user_names[2];
};

// The buffer the walk asks for: each read fills what is free of it under
// one lock, so a larger one takes fewer calls; when DOS has no block that
// large, the largest it has, down to TRANSFER_LOG_BUFFER_LEAST.
enum : std::size_t { TRANSFER_LOG_BUFFER = 262144, TRANSFER_LOG_BUFFER_LEAST = 32768 };

// The widest step of the filtered walk's search: 64, 32 or 16 bytes, as
// far as the processor has the instructions for it, or 1; a smaller value
// makes it take the narrower ones (the tests try each).
extern std::size_t transfer_search_step;

// Opens the log for reading with a DOS memory block as its buffer; the
// open's I/O result (0 when it opened). A filter that could not be
// passed over safely (empty) makes every line come back.
int open_transfer_log(TransferLogReader& reader, std::string_view name, std::string_view filter,
                      std::size_t capacity = TRANSFER_LOG_BUFFER);
// The next line that may hold the filter text, into line; false at the end
// of the log. A read that fails ends the run through the run-time error path.
bool next_transfer_line(TransferLogReader& reader, Str255& line);
// Closes the log and gives the buffer back.
void close_transfer_log(TransferLogReader& reader);
