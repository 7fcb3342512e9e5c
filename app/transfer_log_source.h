// The transfer records the reports read, as interchangeable sources: a
// record of function pointers per kind of record (DOWNLOAD.TXT's lines,
// or a Linux host's own logs and databases), each yielding the entries
// that DOWNLOAD.TXT's line parse gives, a field the host does not record
// left blank. Line 6 of the door configuration names the records: a plain
// path is DOWNLOAD.TXT's form; "KIND:PATH" names a host's. Also the pieces
// the host readers share: the line reader over a list of files read one
// after another, the session in progress, and the entry's fields. Calls
// the transfer-log reader and line format, the DOS file layer and find
// first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/transfer_log.h"

struct TransferLogWalk;

// One kind of transfer records. open answers the I/O result (0 when the
// records opened; a host's records that hold nothing yet open empty);
// next gives the next entry in date order, false at the end; close gives
// back what open took.
struct TransferLogSource {
    const char* kind;   // the KIND of "KIND:PATH"; "" for DOWNLOAD.TXT's form
    int (*open)(TransferLogWalk& walk, std::string_view location);
    bool (*next)(TransferLogWalk& walk, TransferLogEntry& entry);
    void (*close)(TransferLogWalk& walk);
};

// Whose entries a walk is for, as the reader may use to pass over the
// sessions of others; a reader gives every entry it cannot pass over safely.
struct TransferLogWanted {
    std::string_view filter;          // DOWNLOAD.TXT's filter text (the caller's or the searched name)
    DirectionForm form = DIRECTION_BRACKETED;
    bool every_user = false;          // a search: every user's entries; else the caller's may be picked out
    std::uint32_t caller_number = 0;  // the caller's user number; 0: not known (matched by name)
    std::string_view caller_name;     // upper case
    bool names_any_case = false;      // DOWNLOAD.TXT's names matched in any letter case (a Linux host's log)
    std::string_view drop_dir;        // where the drop file lies: a host's log of the call in progress
    // DOWNLOAD.TXT: a line whose user field can be neither of these is
    // passed over unparsed (user_name_may_be); none: every line is parsed.
    std::string_view user_names[2];
};

// The state of one walk through a source's records.
struct TransferLogWalk {
    const TransferLogSource* source = nullptr;
    TransferLogWanted wanted;
    TransferLogReader reader;         // the file being read
    bool reading = false;             // reader holds an open file
    std::vector<std::string> files;   // DOS names, read in this order
    std::size_t next_file = 0;
    Str255 line;
    // The session the lines being read belong to.
    ShortString<25> user;
    std::uint32_t user_number = 0;
    ShortString<10> date;             // MM-DD-YYYY
    ShortString<5> time;              // HH:MM
    bool passing_over = false;        // a session of another's, passed over unread
    int year = 0;                     // a log without years: the year of the lines being read
    int last_month = 0;
    // A source that reads its files in blocks of its own: the block, the
    // open handle (-1: none), the next unread byte and the end of the bytes
    // read; the bytes before the next unread one stay in front of it, up to
    // a few kilobytes, for a look back.
    std::vector<char> block;
    int handle = -1;
    std::size_t block_pos = 0, block_end = 0;
    std::uint64_t block_offset = 0;   // the file's next byte to read
    bool block_ended = false;
    // A source that gathers its entries at open gives them from here.
    std::vector<TransferLogEntry> held;
    std::size_t next_held = 0;
};

// The sources: DOWNLOAD.TXT's lines, and the hosts' records.
extern const TransferLogSource download_txt_source;
extern const TransferLogSource synchronet_log_source;
extern const TransferLogSource wwiv_log_source;
extern const TransferLogSource maximus_log_source;
extern const TransferLogSource enigma_records_source;

// The source line 6 names, and in location the records' place: a known
// KIND before a colon, in any letter case, names that host's; any other
// text (a drive letter's colon included) is DOWNLOAD.TXT's path.
const TransferLogSource& transfer_log_source(std::string_view line6, std::string_view& location);
// Opens the records line 6 names for a walk; the I/O result.
int open_transfer_records(TransferLogWalk& walk, std::string_view line6, const TransferLogWanted& wanted);
// The next entry of the walk; false at its end.
bool next_transfer_entry(TransferLogWalk& walk, TransferLogEntry& entry);
// Ends the walk.
void close_transfer_records(TransferLogWalk& walk);
// Whether an entry is the caller's: by number where the records carry
// one, else by name (any letter case for a host's records, which re-case
// names, and for DOWNLOAD.TXT's form when the walk asks for it; else
// DOWNLOAD.TXT's name as it stands), or by the sysop's alias.
bool entry_is_callers(const TransferLogWalk& walk, const TransferLogEntry& entry, std::string_view caller,
                      std::string_view alias, std::uint32_t caller_number);

// ------------------------------------------------------------ for the readers

// Reads the next line of the walk's files, one after another, into
// walk.line; false when the last has ended. A file that is gone is passed
// over; a read that fails ends the run through the run-time error path.
bool next_walk_line(TransferLogWalk& walk);
// The next and the end of a source that gathered its entries at open in walk.held.
bool next_held_entry(TransferLogWalk& walk, TransferLogEntry& entry);
void close_held_entries(TransferLogWalk& walk);
// The names in a directory that match a DOS pattern, as DOS names joined to it, sorted.
std::vector<std::string> records_in(std::string_view dir, std::string_view pattern);
// The last component of a path (after "/" or "\"), cut to the entry's width.
std::string_view base_name(std::string_view path);
// The month's number (1-12) of an English three-letter abbreviation, any case; 0 for none.
int month_number(std::string_view abbreviation);
// "MM-DD-YYYY".
ShortString<10> entry_date(int month, int day, int year);
// text with every blank at either end removed.
std::string_view trimmed(std::string_view text);
// The run of decimal digits at the start of text (commas inside passed over) as a number; -1 for none.
long long leading_number(std::string_view text, std::size_t* used = nullptr);
