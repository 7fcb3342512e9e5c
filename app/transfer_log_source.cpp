// The transfer records' sources and what their readers share: the choice
// of source by line 6 of the door configuration, DOWNLOAD.TXT's own source
// (the filtered line reader and the line parse), the walk over a list of
// files in order, and the small field helpers. Calls the transfer-log
// reader and line format, the DOS file layer, find first, the text helpers
// and the run-time error path.
#include "app/transfer_log_source.h"

#include <cstdio>

#include "platform/find_first.h"
#include "support/fatal_error.h"
#include "support/string_edits.h"

namespace {

// Matching runs down this list and stops at the first kind that fits, so a host's source can be
// chosen only once it stands here. DOWNLOAD.TXT's own source is left out because it is the
// fallback.
constexpr const TransferLogSource* host_sources[] = {
    &synchronet_log_source, &wwiv_log_source, &maximus_log_source, &enigma_records_source,
};

// Folds only the ASCII letters, so an accented CP437 letter matches only the same byte. The length
// test comes first because the loop indexes b by a's size.
bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// --------------------------------------------------------------- DOWNLOAD.TXT

int download_txt_open(TransferLogWalk& walk, std::string_view location) {
    int result = open_transfer_log(walk.reader, location, walk.wanted.filter);
    // Kept so that the close gives back only a log that did open.
    walk.reading = result == 0;
    // The reader holds views of the names, so the text behind them must last until the walk is
    // closed.
    walk.reader.user_names[0] = walk.wanted.user_names[0];
    walk.reader.user_names[1] = walk.wanted.user_names[1];
    return result;
}

// The next line the reader gives, parsed; the reader passes over the
// lines of users other than the wanted names.
bool download_txt_next(TransferLogWalk& walk, TransferLogEntry& entry) {
    // At the end of the log the entry is left as it was.
    if (!next_transfer_line(walk.reader, walk.line)) return false;
    parse_held_line(walk.line, entry, walk.wanted.form);
    return true;
}

void download_txt_close(TransferLogWalk& walk) {
    if (walk.reading) close_transfer_log(walk.reader);
    walk.reading = false;
}

}  // namespace

// entry_is_callers tells this source by its address, so it must stay one object and not be copied.
const TransferLogSource download_txt_source = {"", download_txt_open, download_txt_next, download_txt_close};

const TransferLogSource& transfer_log_source(std::string_view line6, std::string_view& location) {
    location = line6;
    const std::size_t colon = line6.find(':');
    // A colon in second place is a drive letter, as in "C:\BBS\DOWNLOAD.TXT", so the whole line is
    // taken as a path. A longer prefix that no host source claims ends the same way.
    if (colon == std::string_view::npos || colon < 2) return download_txt_source;
    for (const TransferLogSource* source : host_sources)
        if (same_nocase(line6.substr(0, colon), source->kind)) {
            // The location is a view into line6 and lasts no longer than that text.
            location = trimmed(line6.substr(colon + 1));
            return *source;
        }
    return download_txt_source;
}

int open_transfer_records(TransferLogWalk& walk, std::string_view line6, const TransferLogWanted& wanted) {
    // The reset drops whatever the walk held, so an earlier walk must be closed first. The wishes
    // go in before the open, which reads its filter and names from them.
    walk = TransferLogWalk{};
    walk.wanted = wanted;
    std::string_view location;
    walk.source = &transfer_log_source(line6, location);
    return walk.source->open(walk, location);
}

bool next_transfer_entry(TransferLogWalk& walk, TransferLogEntry& entry) { return walk.source->next(walk, entry); }

void close_transfer_records(TransferLogWalk& walk) {
    if (walk.source) walk.source->close(walk);
    // Closes a log that the source's own close left open. DOWNLOAD.TXT's close has already cleared
    // the flag, so its log is not closed twice.
    if (walk.reading) close_transfer_log(walk.reader);
    walk.reading = false;
    walk.source = nullptr;
}

bool entry_is_callers(const TransferLogWalk& walk, const TransferLogEntry& entry, std::string_view caller,
                      std::string_view alias, std::uint32_t caller_number) {
    // DOWNLOAD.TXT names are compared exactly, case included, unless the walk asks otherwise. An
    // empty alias is skipped, or it would match an entry without a name.
    if (walk.source == &download_txt_source && !walk.wanted.names_any_case)
        return entry.user_name == caller || (!alias.empty() && entry.user_name == alias);
    // A user number settles the matter alone: when it differs, an equal name does not count.
    if (entry.user_number != 0) return entry.user_number == caller_number;
    return same_nocase(entry.user_name.view(), trimmed(caller)) ||
           (!alias.empty() && same_nocase(entry.user_name.view(), alias));
}

// --------------------------------------------------------------- for the readers

bool next_walk_line(TransferLogWalk& walk) {
    for (;;) {
        if (walk.reading) {
            if (next_transfer_line(walk.reader, walk.line)) return true;
            close_transfer_log(walk.reader);
            walk.reading = false;
        }
        if (walk.next_file >= walk.files.size()) return false;
        // The index moves on before the open, so a file that is missing is passed over and not
        // tried again.
        const std::string& name = walk.files[walk.next_file++];
        int result = open_transfer_log(walk.reader, name, std::string_view());
        if (result == 0) {
            walk.reading = true;
        } else if (result != 2 && result != 3) {
            runtime_error(result);   // a file there that cannot be read is no quiet gap in the records
        }
    }
}

bool next_held_entry(TransferLogWalk& walk, TransferLogEntry& entry) {
    if (walk.next_held >= walk.held.size()) return false;
    entry = walk.held[walk.next_held++];
    return true;
}

void close_held_entries(TransferLogWalk& walk) {
    walk.held.clear();
    // Without this, a list filled again would be read from the old position.
    walk.next_held = 0;
}

std::vector<std::string> records_in(std::string_view dir, std::string_view pattern) {
    std::string base(dir);
    // The separator follows the style of the directory: "/" if it holds one, else "\". An empty
    // directory gets none, which leaves the pattern relative.
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += base.find('/') != std::string::npos ? '/' : '\\';
    std::vector<std::string> names;
    dos_find_names(base + std::string(pattern), names);
    for (std::string& name : names) name = base + name;
    return names;
}

std::string_view base_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Takes exactly three letters in either case: "Sep" gives 9, while "Sept" gives 0, the answer for
// no month.
int month_number(std::string_view abbreviation) {
    static constexpr const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < 12; ++i)
        if (same_nocase(abbreviation, months[i])) return i + 1;
    return 0;
}

ShortString<10> entry_date(int month, int day, int year) {
    char text[16];
    // The remainders keep the parts of a non-negative date to 2, 2 and 4 digits, ten characters in
    // all, as in "05-22-1992".
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", month % 100, day % 100, year % 10000);
    return ShortString<10>(std::string_view(text));
}

// Control bytes count as blanks too. The unsigned cast keeps CP437 bytes from 0x80 up from
// comparing as negative and being cut off.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

long long leading_number(std::string_view text, std::size_t* used) {
    long long value = 0;
    std::size_t i = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            // Once the value has 15 digits, further ones are read past but not added, so it cannot
            // overflow.
            if (value < 100000000000000LL) value = value * 10 + (text[i] - '0');
            any = true;
        } else if (!(text[i] == ',' && any)) {
            break;
        }
    }
    // Commas after the first digit are counted too: "1,650 bytes" gives 1650 with 5 characters
    // used. Text that starts with anything but a digit gives -1 with 0 used.
    if (used) *used = i;
    return any ? value : -1;
}
