// Maximus NG's transfer records: the main log max.log, one file with no
// rotation, and the upload log uploads.log, both in the log directory. A
// max.log line is "= 04 Aug 14:20:10 MAX  DL-Z /files/FOO.ZIP": priority,
// day, month, time, the program's tag and the text, with no year, so the
// year is the file's own (its time stamp's) for the last lines and one
// less for each turn of the year met before them. A "+NAME calling" line
// begins a caller's lines; "DL-" lines are his downloads, with their own
// time. Uploads come from uploads.log ("NAME UL /path/NEW.ZIP (4567b),
// DATE HH:MM:SS", the real name) where it is kept, else from max.log's
// "UL-" lines. The log holds no user number, so the caller is matched by
// name. The entries are gathered when the walk opens (only the caller's
// for a scan) and given in time order. A line that does not parse is
// passed over. Calls the transfer records' shared pieces and find first.
#include "app/transfer_log_source.h"

#include <algorithm>

#include "platform/find_first.h"
#include "support/string_edits.h"

namespace {

struct Dated {
    long long key;   // YYYYMMDDHHMMSS
    TransferLogEntry entry;
};

// The year of a file's time stamp, or 0.
int stamp_year(std::string_view name) {
    DosFindRecord found{};
    if (dos_find_first(name, 0, &found) != 0) return 0;
    return 1980 + (found.date >> 9);
}

// A max.log line's day, month, time and text; false when it is none.
bool split_line(std::string_view line, int* day, int* month, std::string_view* time, std::string_view* text) {
    if (line.size() < 18 || line[1] != ' ' || line[4] != ' ' || line[8] != ' ' || line[11] != ':' || line[14] != ':')
        return false;
    const long long d = leading_number(line.substr(2, 2));
    *month = month_number(line.substr(5, 3));
    if (d < 1 || d > 31 || *month == 0) return false;
    *day = static_cast<int>(d);
    *time = line.substr(9, 8);
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if ((*time)[i] < '0' || (*time)[i] > '9') return false;
    std::string_view rest = line.substr(17);
    rest = trimmed(rest);
    const std::size_t tag_end = rest.find(' ');   // the program's tag, "MAX"
    *text = tag_end == std::string_view::npos ? std::string_view() : trimmed(rest.substr(tag_end));
    return true;
}

long long time_key(std::string_view hhmmss) {
    long long key = 0;
    for (char c : hhmmss)
        if (c >= '0' && c <= '9') key = key * 10 + (c - '0');
    return key;
}

// Whether the walk keeps an entry of this user: every user's for a search, the caller's for a scan.
bool wanted_user(const TransferLogWalk& walk, std::string_view user) {
    if (walk.wanted.every_user) return true;
    ShortString<25> upper(user);
    upper_case(upper);
    return upper == trimmed(walk.wanted.caller_name);
}

void add_entry(TransferLogWalk& walk, std::vector<Dated>& out, char letter, std::string_view user,
               std::string_view path, char protocol, int year, int month, int day, std::string_view time) {
    if (!wanted_user(walk, user)) return;
    Dated d{};
    set_direction(d.entry, std::string_view(&letter, 1), walk.wanted.form);
    d.entry.user_name = trimmed(user);
    upper_case(d.entry.user_name);
    d.entry.file_name = base_name(trimmed(path));
    if (protocol) d.entry.protocol = std::string_view(&protocol, 1);
    d.entry.date = entry_date(month, day, year);
    d.entry.time = time.substr(0, 5);
    d.key = ((year * 100LL + month) * 100 + day) * 1000000 + time_key(time);
    out.push_back(d);
}

// The main log's lines: its downloads (and its uploads when take_uploads).
void read_main_log(TransferLogWalk& walk, const std::string& name, bool take_uploads, std::vector<Dated>& out) {
    const int file_year = stamp_year(name);
    if (file_year == 0) return;
    int turns = 0, last = 0, day = 0, month = 0;
    std::string_view time, text;
    walk.files = {name};
    walk.next_file = 0;
    while (next_walk_line(walk))   // the year's turns, counted ahead
        if (split_line(walk.line.view(), &day, &month, &time, &text)) {
            if (month < last) ++turns;
            last = month;
        }
    int year = file_year - turns;
    last = 0;
    ShortString<25> user;
    walk.next_file = 0;
    while (next_walk_line(walk)) {
        const std::string_view line = walk.line.view();
        if (!split_line(line, &day, &month, &time, &text)) continue;
        if (month < last) ++year;
        last = month;
        if (line[0] == '+' && text.ends_with(" calling")) {
            user = trimmed(text.substr(0, text.size() - 8));
        } else if (line[0] == '+' && text.find(" off-line. ") != std::string_view::npos) {
            user.clear();
        } else if (line[0] == '=' && !user.empty() && text.size() > 5 && text[2] == '-' &&
                   (text.starts_with("DL") || (take_uploads && text.starts_with("UL")))) {
            const std::size_t space = text.find(' ');
            if (space == std::string_view::npos || space != 4) continue;
            add_entry(walk, out, text[0] == 'D' ? 'D' : 'U', user.view(), text.substr(5), text[3], year, month, day, time);
        }
    }
}

// A date of uploads.log: three numbers, the year first when it has four
// digits, else month, day and year (two digits: this century).
bool upload_date(std::string_view text, int* year, int* month, int* day) {
    long long n[3];
    for (long long& v : n) {
        std::size_t used = 0;
        v = leading_number(text, &used);
        if (v < 0) return false;
        text.remove_prefix(used < text.size() ? used + 1 : used);
    }
    if (n[0] >= 1000) {
        *year = static_cast<int>(n[0]), *month = static_cast<int>(n[1]), *day = static_cast<int>(n[2]);
    } else {
        *month = static_cast<int>(n[0]), *day = static_cast<int>(n[1]);
        *year = static_cast<int>(n[2] < 100 ? 2000 + n[2] : n[2]);
    }
    return *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31 && *year >= 1980 && *year <= 9999;
}

void read_upload_log(TransferLogWalk& walk, const std::string& name, std::vector<Dated>& out) {
    walk.files = {name};
    walk.next_file = 0;
    while (next_walk_line(walk)) {
        const std::string_view line = walk.line.view();
        const std::size_t ul = line.find(" UL ");
        const std::size_t note = line.rfind("b), ");
        if (ul == std::string_view::npos || note == std::string_view::npos || note < ul) continue;
        const std::size_t open = line.rfind(" (", note);
        if (open == std::string_view::npos || open < ul + 4) continue;
        const std::string_view when = trimmed(line.substr(note + 4));
        const std::size_t blank = when.rfind(' ');
        if (blank == std::string_view::npos) continue;
        const std::string_view time = when.substr(blank + 1);
        int year = 0, month = 0, day = 0;
        if (time.size() < 5 || time[2] != ':' || !upload_date(when.substr(0, blank), &year, &month, &day)) continue;
        add_entry(walk, out, 'U', line.substr(0, ul), line.substr(ul + 4, open - ul - 4), 0, year, month, day, time);
    }
}

int maximus_open(TransferLogWalk& walk, std::string_view log_dir) {
    const std::vector<std::string> main_log = records_in(log_dir, "max.log");
    const std::vector<std::string> uploads = records_in(log_dir, "uploads.log");
    std::vector<Dated> found;
    if (!main_log.empty()) read_main_log(walk, main_log[0], uploads.empty(), found);
    if (!uploads.empty()) read_upload_log(walk, uploads[0], found);
    std::stable_sort(found.begin(), found.end(), [](const Dated& a, const Dated& b) { return a.key < b.key; });
    for (Dated& d : found) walk.held.push_back(d.entry);
    walk.files.clear();
    return 0;
}

}  // namespace

const TransferLogSource maximus_log_source = {"maximus", maximus_open, next_held_entry, close_held_entries};
