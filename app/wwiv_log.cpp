// WWIV's transfer records: the daily sysop logs YYMMDD.log of its gfiles
// directory, in date order, and then the running instances' inst-NNN.log,
// where a call in progress is logged until it ends. A session opens with
// its header line "1234: John Doe #5 14:15:02 08/04/2026   TELNET - 1 (1)"
// (name, user number, logon time and date); its indented lines
// "Downloaded 'FOO.ZIP' (1640 cps)." and "+ 'NEW.ZIP' uploaded on Dir
// (1200 cps)" (either quote) are the transfers, with no time of their own,
// so each takes the logon's. The entries carry the user number, which the
// caller is matched by, since the log re-cases names. A line that does not
// parse is passed over. Calls the transfer records' shared pieces.
#include "app/transfer_log_source.h"

#include <algorithm>

#include "support/string_edits.h"

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether a daily log's name is YYMMDD.log; its date as YYYYMMDD in key.
bool daily_log_name(std::string_view name, long* key) {
    name = base_name(name);
    if (name.size() != 10 || !(name.substr(6) == ".log" || name.substr(6) == ".LOG") || !all_digits(name.substr(0, 6)))
        return false;
    auto two = [&](int at) { return (name[at] - '0') * 10 + (name[at + 1] - '0'); };
    const int year = two(0) < 70 ? 2000 + two(0) : 1900 + two(0);
    *key = year * 10000L + two(2) * 100 + two(4);
    return true;
}

// Whether text is "HH:MM:SS MM/DD/YYYY" at its start; the session's start into the walk.
bool logon_stamp(std::string_view text, TransferLogWalk& walk) {
    if (text.size() < 19 || text[2] != ':' || text[5] != ':' || text[8] != ' ' || text[11] != '/' || text[14] != '/')
        return false;
    if (!all_digits(text.substr(0, 2)) || !all_digits(text.substr(3, 2)) || !all_digits(text.substr(9, 2)) ||
        !all_digits(text.substr(12, 2)) || !all_digits(text.substr(15, 4)))
        return false;
    ShortString<10> date(text.substr(9, 10));
    date.data[2] = '-';
    date.data[5] = '-';
    walk.date = date;
    walk.time = text.substr(0, 5);
    return true;
}

// The session from a header line; false when the line is none.
bool parse_header(std::string_view line, TransferLogWalk& walk) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || !all_digits(line.substr(0, colon))) return false;
    const std::string_view rest = line.substr(colon + 2);
    for (std::size_t at = rest.find(" #"); at != std::string_view::npos; at = rest.find(" #", at + 1)) {
        std::size_t used = 0;
        const long long number = leading_number(rest.substr(at + 2), &used);
        if (number <= 0 || number > 0xFFFFFFFFLL || rest.substr(at + 2 + used, 1) != " ") continue;
        if (!logon_stamp(rest.substr(at + 3 + used), walk)) continue;
        walk.user = trimmed(rest.substr(0, at));
        upper_case(walk.user);
        walk.user_number = static_cast<std::uint32_t>(number);
        return true;
    }
    return false;
}

// The quoted name at the start of text ('NAME' or "NAME", closed by the
// last such quote before stop), and in rest what follows it.
std::string_view quoted_name(std::string_view text, std::string_view stop, std::string_view& rest) {
    if (text.empty() || (text[0] != '\'' && text[0] != '"')) return {};
    const std::size_t end = stop.empty() ? text.rfind(text[0]) : text.rfind(std::string(1, text[0]) + std::string(stop));
    if (end == std::string_view::npos || end == 0) return {};
    rest = text.substr(end + 1);
    return text.substr(1, end - 1);
}

// The speed of a trailing "(N cps)", or empty.
ShortString<12> speed_of(std::string_view rest) {
    const std::size_t open = rest.rfind('(');
    if (open == std::string_view::npos) return {};
    std::size_t used = 0;
    const std::string_view inner = rest.substr(open + 1);
    if (leading_number(inner, &used) < 0 || !inner.substr(used).starts_with(" cps)")) return {};
    return inner.substr(0, used);
}

int wwiv_open(TransferLogWalk& walk, std::string_view gfiles) {
    std::vector<std::pair<long, std::string>> daily;
    for (std::string& name : records_in(gfiles, "*.log")) {
        long key = 0;
        if (daily_log_name(name, &key)) daily.emplace_back(key, std::move(name));
    }
    std::stable_sort(daily.begin(), daily.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, name] : daily) walk.files.push_back(std::move(name));
    for (std::string& name : records_in(gfiles, "inst-*.log")) walk.files.push_back(std::move(name));
    return 0;
}

bool wwiv_next(TransferLogWalk& walk, TransferLogEntry& entry) {
    while (next_walk_line(walk)) {
        const std::string_view line = walk.line.view();
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            if (!parse_header(line, walk)) continue;
            continue;
        }
        const std::string_view text = trimmed(line);
        if (text.starts_with("Logged Off At")) {
            walk.user_number = 0;
            continue;
        }
        if (walk.user_number == 0) continue;
        std::string_view name, rest;
        char letter = 0;
        if (text.starts_with("Downloaded ")) {
            name = quoted_name(text.substr(11), "", rest);
            letter = 'D';
        } else if (text.starts_with("+ ")) {
            name = quoted_name(text.substr(2), " uploaded on", rest);
            letter = 'U';
        }
        name = trimmed(name);
        if (letter == 0 || name.empty()) continue;
        entry = TransferLogEntry{};
        set_direction(entry, std::string_view(&letter, 1), walk.wanted.form);
        entry.file_name = base_name(name);
        entry.user_name = walk.user;
        entry.user_number = walk.user_number;
        entry.date = walk.date;
        entry.time = walk.time;
        entry.cps = speed_of(rest);
        return true;
    }
    return false;
}

void wwiv_close(TransferLogWalk&) {}

}  // namespace

const TransferLogSource wwiv_log_source = {"wwiv", wwiv_open, wwiv_next, wwiv_close};
