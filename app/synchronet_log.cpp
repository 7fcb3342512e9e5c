// Synchronet's transfer records: the daily logs/MMDDYY.log files of its
// data directory, in date order, and then node.log in the drop file's
// directory, where the call in progress is logged until it ends. A
// session opens with its "@" line (start time and date) and its "++"
// logon line (user number and alias); "D-" lines are downloads, "U+"
// lines uploads, neither with a time of its own, so each takes its
// session's start. The entries carry the user number, which the caller is
// matched by. A scan passes over the sessions of other users unparsed, to
// their next "@" line. A line that does not parse is passed over. Calls
// the transfer records' shared pieces.
#include "app/transfer_log_source.h"

#include <algorithm>
#include <cstdio>

#include "support/string_edits.h"

namespace {

constexpr std::string_view HEADER_MARK = "Node";   // in every "@" line, looked for while passing over

// Whether a daily log's name is MMDDYY.log; its date as YYYYMMDD in key.
bool daily_log_name(std::string_view name, long* key) {
    name = base_name(name);
    if (name.size() != 10 || !(name.substr(6) == ".log" || name.substr(6) == ".LOG")) return false;
    for (int i = 0; i < 6; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    auto two = [&](int at) { return (name[at] - '0') * 10 + (name[at + 1] - '0'); };
    const int year = two(4) < 70 ? 2000 + two(4) : 1900 + two(4);
    *key = year * 10000L + two(0) * 100 + two(2);
    return true;
}

// The session's start from an "@" line's text: "02:15p  Tue Aug 04 2026 ... Node   1".
bool parse_header(std::string_view text, TransferLogWalk& walk) {
    text = trimmed(text);
    std::size_t used = 0;
    long long hour = leading_number(text, &used);
    if (hour < 0 || hour > 23 || used >= text.size() || text[used] != ':') return false;
    text.remove_prefix(used + 1);
    long long minute = leading_number(text, &used);
    if (minute < 0 || minute > 59) return false;
    text.remove_prefix(used);
    if (!text.empty() && (text[0] == 'p' || text[0] == 'P')) hour = hour % 12 + 12;
    else if (!text.empty() && (text[0] == 'a' || text[0] == 'A')) hour = hour % 12;
    // weekday, month, day, year
    std::string_view words[4];
    for (std::string_view& word : words) {
        text = trimmed(text.substr(text.find(' ') == std::string_view::npos ? text.size() : text.find(' ')));
        word = text.substr(0, text.find(' '));
    }
    const int month = month_number(words[1]);
    const long long day = leading_number(words[2]), year = leading_number(words[3]);
    if (month == 0 || day < 1 || day > 31 || year < 1980 || year > 9999) return false;
    walk.date = entry_date(month, static_cast<int>(day), static_cast<int>(year));
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", static_cast<int>(hour), static_cast<int>(minute));
    walk.time = std::string_view(hhmm);
    walk.user.clear();
    walk.user_number = 0;
    return true;
}

// The logon's user from a "++" line's text: "(0005)  JOHN DOE   ...  Logon 1234 - 1".
bool parse_logon(std::string_view text, TransferLogWalk& walk) {
    if (text.size() < 3 || text[0] != '(') return false;
    std::size_t used = 0;
    const long long number = leading_number(text.substr(1), &used);
    if (number <= 0 || number > 0xFFFFFFFFLL || text.substr(1 + used, 1) != ")") return false;
    std::string_view alias = text.size() > 8 ? text.substr(8, 25) : std::string_view();
    walk.user = trimmed(alias);
    upper_case(walk.user);
    walk.user_number = static_cast<std::uint32_t>(number);
    return true;
}

// Where " (N bytes)" stands in text (the first or the last one), or npos.
std::size_t bytes_note(std::string_view text, bool last) {
    std::size_t found = std::string_view::npos;
    for (std::size_t at = text.find(" ("); at != std::string_view::npos; at = text.find(" (", at + 1)) {
        std::size_t used = 0;
        if (leading_number(text.substr(at + 2), &used) < 0) continue;
        if (!text.substr(at + 2 + used).starts_with(" bytes)")) continue;
        found = at;
        if (!last) break;
    }
    return found;
}

// The file name of a "D-" or "U+" line's text after its verb, or empty.
std::string_view transferred_name(std::string_view text, bool download) {
    if (download && text.starts_with("from ")) {   // "from LIB DIR: /full/path/NAME (7,890 bytes)"
        const std::size_t colon = text.find(": ");
        const std::size_t note = bytes_note(text, true);
        if (colon != std::string_view::npos && note != std::string_view::npos && note > colon)
            return base_name(text.substr(colon + 2, note - colon - 2));
    }
    const std::size_t note = bytes_note(text, false);   // "NAME (123456 bytes) from LIB DIR"
    return note == std::string_view::npos ? std::string_view() : text.substr(0, note);
}

int synchronet_open(TransferLogWalk& walk, std::string_view data_dir) {
    std::string logs(data_dir);
    logs += logs.find('/') != std::string::npos ? "/logs" : "\\LOGS";
    std::vector<std::pair<long, std::string>> daily;
    for (std::string& name : records_in(logs, "*.log")) {
        long key = 0;
        if (daily_log_name(name, &key)) daily.emplace_back(key, std::move(name));
    }
    std::stable_sort(daily.begin(), daily.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, name] : daily) walk.files.push_back(std::move(name));
    if (!walk.wanted.drop_dir.empty())
        for (std::string& name : records_in(walk.wanted.drop_dir, "node.log")) walk.files.push_back(std::move(name));
    walk.passing_over = walk.wanted.caller_number != 0;   // until a session of the caller's begins
    return 0;
}

bool synchronet_next(TransferLogWalk& walk, TransferLogEntry& entry) {
    for (;;) {
        if (walk.reading) walk.reader.filter = walk.passing_over ? HEADER_MARK : std::string_view();
        if (!next_walk_line(walk)) return false;
        const std::string_view line = walk.line.view();
        if (line.size() < 3) continue;
        const std::string_view code = line.substr(0, 2), text = line.substr(3);
        if (code == "@ ") {
            if (!parse_header(text, walk)) continue;
            walk.passing_over = false;   // whose it is, its "++" line tells
            continue;
        }
        if (walk.passing_over) continue;
        if (code == "++") {
            if (parse_logon(text, walk) && walk.wanted.caller_number != 0)
                walk.passing_over = walk.user_number != walk.wanted.caller_number;
            continue;
        }
        if (code == "@-") {
            walk.user.clear();
            walk.user_number = 0;
            walk.passing_over = walk.wanted.caller_number != 0;
            continue;
        }
        const bool download = code == "D-" && text.starts_with("downloaded ");
        const bool upload = code == "U+" && text.starts_with("uploaded ");
        if ((!download && !upload) || walk.user_number == 0) continue;
        const std::string_view name = trimmed(transferred_name(text.substr(download ? 11 : 9), download));
        if (name.empty()) continue;
        entry = TransferLogEntry{};
        set_direction(entry, download ? 'D' : 'U', walk.wanted.form);
        entry.file_name = name;
        entry.user_name = walk.user;
        entry.user_number = walk.user_number;
        entry.date = walk.date;
        entry.time = walk.time;
        return true;
    }
}

void synchronet_close(TransferLogWalk&) {}

}  // namespace

const TransferLogSource synchronet_log_source = {"synchronet", synchronet_open, synchronet_next, synchronet_close};
