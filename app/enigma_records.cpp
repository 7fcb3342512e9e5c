// ENiGMA½'s transfer records, in its database directory and, where the
// sysop names it, its log directory: uploads from file.sqlite3 (each file
// with its uploader's user id and name and its upload time); downloads'
// names from the JSON application log enigma-bbs.log and its rotated
// copies, where a "sentFiles" record names each file and the downloader;
// and, for the time before the oldest record that log still holds, the
// per-batch download counts of system.sqlite3's user_event_log, one entry
// with no file name for each file counted. user.sqlite3 gives the names of
// the users the counts are of. The databases are opened read-only with a
// busy time-out; one that is locked, damaged or of another schema is
// reported once in the run and gives no entries. A JSON line that is not
// JSON, or not such a record, is passed over. The entries are gathered
// when the walk opens (only the caller's for a scan) and given in time
// order; the JSON log's UTC times are shown at the board's offset from UTC
// as its databases write it. Calls the transfer records' shared pieces,
// the SQLite wrapper, the clock's calendar, the DOS file layer and
// nlohmann-json.
#include "app/transfer_log_source.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/sqlite_file.h"
#include "support/dos_file_layer.h"
#include "support/string_edits.h"

namespace {

constexpr int BUSY_MS = 1000;   // how long a read waits for a writer's lock

struct Dated {
    long long seconds;   // since 1970, UTC
    TransferLogEntry entry;
};

// The databases already reported this run, so that each is reported once.
std::set<std::string>& reported() {
    static std::set<std::string> names;
    return names;
}

void report_database(std::string_view name, std::string_view error) {
    if (!reported().insert(std::string(name)).second) return;
    Str255 line(" Database error [");
    line += error;
    line += "] on file [";
    line += name;
    line += "]: its records are left out";
    debug_line(line.view());
}

// An ISO time "YYYY-MM-DDTHH:MM:SS[.sss](Z|+HH:MM|-HH:MM)": its fields, the
// offset from UTC in minutes, and the seconds since 1970 UTC; false when it is none.
struct IsoTime {
    int year, month, day, hour, minute, second, offset;
    long long seconds;
};
bool parse_iso(std::string_view t, IsoTime& out) {
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (i >= t.size() || t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':')
        return false;
    out = IsoTime{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2), 0, 0};
    if (out.year < 1970 || out.month < 1 || out.month > 12 || out.day < 1 || out.day > 31 || out.hour < 0 ||
        out.hour > 23 || out.minute < 0 || out.minute > 59 || out.second < 0 || out.second > 60)
        return false;
    std::size_t i = 19;
    if (i < t.size() && t[i] == '.') while (++i < t.size() && t[i] >= '0' && t[i] <= '9') {}
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        const int h = num(i + 1, 2), m = t.substr(i + 3, 1) == ":" ? num(i + 4, 2) : num(i + 3, 2);
        if (h < 0 || m < 0) return false;
        out.offset = (t[i] == '-' ? -1 : 1) * (h * 60 + m);
    }
    out.seconds = days_from_civil(out.year, static_cast<unsigned>(out.month), static_cast<unsigned>(out.day)) * 86400 +
                  out.hour * 3600 + out.minute * 60 + out.second - out.offset * 60LL;
    return true;
}

// The entry's date and time of a moment, shown at offset minutes from UTC.
void set_when(TransferLogEntry& entry, long long seconds, int offset) {
    long long local = seconds + offset * 60LL;
    long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const long long of_day = local - days * 86400;
    int y = 0, m = 0, d = 0;
    civil_from_days(days, &y, &m, &d);
    entry.date = entry_date(m, d, y);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60));
    entry.time = std::string_view(hhmm);
}

std::string in_dir(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += path.find('/') != std::string::npos ? '/' : '\\';
    return path + std::string(name);
}

// Runs a query on a database and hands each row to each; false, reported,
// when the database cannot be read (its rows already handed are for the caller to drop).
template <typename Each>
bool query_rows(std::string_view dir, std::string_view file_name, std::string_view sql, std::string_view bound,
                Each each) {
    const std::string name = in_dir(dir, file_name);
    SqliteFile db;
    if (!sqlite_open_read_only(db, name, BUSY_MS)) {
        report_database(name, db.error);
        return false;
    }
    SqliteQuery query;
    bool sound = sqlite_prepare(db, query, sql) && (bound.empty() || sqlite_bind_text(query, 1, bound));
    int step = 0;
    while (sound && (step = sqlite_step(query)) == 1) each(query);
    if (step < 0) sound = false;
    if (!sound) report_database(name, db.error);
    sqlite_finish(query);
    sqlite_close(db);
    return sound;
}

struct Gathered {
    std::vector<Dated> entries;
    int offset = 0;   // the board's offset from UTC, as its databases write it
    bool offset_known = false;
};

// Whether the walk picks the caller's rows out by his user number.
bool by_number(const TransferLogWalk& walk) { return !walk.wanted.every_user && walk.wanted.caller_number != 0; }

bool wanted_number(const TransferLogWalk& walk, long long number) {
    return !by_number(walk) || number == walk.wanted.caller_number;
}

void gather_uploads(TransferLogWalk& walk, std::string_view db_dir, Gathered& g) {
    std::string sql =
        "SELECT f.file_name, f.upload_timestamp, m.meta_value, IFNULL(n.meta_value, '') FROM file f "
        "JOIN file_meta m ON m.file_id = f.file_id AND m.meta_name = 'upload_by_user_id' "
        "LEFT JOIN file_meta n ON n.file_id = f.file_id AND n.meta_name = 'upload_by_username'";
    std::string bound;
    if (by_number(walk)) {
        sql += " WHERE m.meta_value = ?";
        bound = std::to_string(walk.wanted.caller_number);
    }
    std::vector<Dated> rows;
    const bool sound = query_rows(db_dir, "file.sqlite3", sql, bound, [&](SqliteQuery& q) {
        IsoTime when{};
        const long long number = leading_number(sqlite_column_text(q, 2));
        if (!parse_iso(sqlite_column_text(q, 1), when) || number <= 0 || number > 0xFFFFFFFFLL) return;
        Dated d{when.seconds, {}};
        set_direction(d.entry, "U", walk.wanted.form);
        d.entry.file_name = base_name(sqlite_column_text(q, 0));
        d.entry.user_name = sqlite_column_text(q, 3);
        upper_case(d.entry.user_name);
        d.entry.user_number = static_cast<std::uint32_t>(number);
        set_when(d.entry, when.seconds, when.offset);
        g.offset = when.offset;
        g.offset_known = true;
        rows.push_back(d);
    });
    if (sound) g.entries.insert(g.entries.end(), rows.begin(), rows.end());
}

// The whole of a file read through the DOS file layer; false when it cannot be opened.
bool read_whole(const std::string& name, std::string& bytes) {
    const int handle = dos_open(name, 0);
    if (handle < 0) return false;
    char buf[32768];
    for (int n; (n = dos_read(handle, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    dos_close(handle);
    return true;
}

// The downloads the JSON log names; in oldest, the time of its oldest record.
std::vector<Dated> gather_json_downloads(TransferLogWalk& walk, std::string_view log_dir, long long* oldest) {
    std::vector<Dated> rows;
    for (const std::string& name : records_in(log_dir, "enigma-bbs.log*")) {
        std::string bytes;
        if (!read_whole(name, bytes)) continue;
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            const std::string_view line(bytes.data() + at, end - at);
            at = end + 1;
            const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
            if (!record.is_object()) continue;
            const auto time = record.find("time");
            IsoTime when{};
            if (time == record.end() || !time->is_string() || !parse_iso(time->get_ref<const std::string&>(), when))
                continue;
            *oldest = std::min(*oldest, when.seconds);
            const auto sent = record.find("sentFiles");
            const auto msg = record.find("msg");
            if (sent == record.end() || !sent->is_array() || msg == record.end() || !msg->is_string()) continue;
            // "User \"NAME\" downloaded N file(s)"
            const std::string& text = msg->get_ref<const std::string&>();
            const std::size_t close = text.rfind("\" downloaded ");
            if (!text.starts_with("User \"") || close == std::string::npos || close < 6) continue;
            ShortString<25> user(std::string_view(text).substr(6, close - 6));
            upper_case(user);
            if (!walk.wanted.every_user && user != trimmed(walk.wanted.caller_name)) continue;
            for (const nlohmann::json& path : *sent) {
                if (!path.is_string()) continue;
                Dated d{when.seconds, {}};
                set_direction(d.entry, "D", walk.wanted.form);
                d.entry.file_name = base_name(path.get_ref<const std::string&>());
                d.entry.user_name = user;
                rows.push_back(d);
            }
        }
    }
    return rows;
}

// The users' names by id, from user.sqlite3; empty when it cannot be read.
std::map<long long, std::string> user_names(std::string_view db_dir) {
    std::map<long long, std::string> names;
    query_rows(db_dir, "user.sqlite3", "SELECT id, user_name FROM user", "", [&](SqliteQuery& q) {
        names[sqlite_column_int(q, 0)] = std::string(sqlite_column_text(q, 1));
    });
    return names;
}

// The per-batch download counts before the moment before, one entry a file.
void gather_download_counts(TransferLogWalk& walk, std::string_view db_dir, long long before, Gathered& g) {
    std::string sql = "SELECT timestamp, user_id, log_value FROM user_event_log WHERE log_name = 'dl_files'";
    std::string bound;
    if (by_number(walk)) {
        sql += " AND user_id = ?";
        bound = std::to_string(walk.wanted.caller_number);
    }
    std::map<long long, std::string> names;
    if (walk.wanted.every_user) names = user_names(db_dir);
    std::vector<Dated> rows;
    const bool sound = query_rows(db_dir, "system.sqlite3", sql, bound, [&](SqliteQuery& q) {
        IsoTime when{};
        const long long number = sqlite_column_int(q, 1);
        const long long files = leading_number(sqlite_column_text(q, 2));
        if (!parse_iso(sqlite_column_text(q, 0), when) || when.seconds >= before || number <= 0 ||
            number > 0xFFFFFFFFLL || files <= 0 || !wanted_number(walk, number))
            return;
        Dated d{when.seconds, {}};
        set_direction(d.entry, "D", walk.wanted.form);
        d.entry.user_number = static_cast<std::uint32_t>(number);
        const auto name = names.find(number);
        if (name != names.end()) d.entry.user_name = name->second;
        upper_case(d.entry.user_name);
        set_when(d.entry, when.seconds, when.offset);
        g.offset = when.offset;
        g.offset_known = true;
        for (long long i = 0; i < files && i < 1000; ++i) rows.push_back(d);
    });
    if (sound) g.entries.insert(g.entries.end(), rows.begin(), rows.end());
}

int enigma_open(TransferLogWalk& walk, std::string_view location) {
    const std::size_t comma = location.find(',');
    const std::string_view db_dir = trimmed(location.substr(0, comma));
    const std::string_view log_dir = comma == std::string_view::npos ? std::string_view() : trimmed(location.substr(comma + 1));
    Gathered g;
    gather_uploads(walk, db_dir, g);
    long long oldest = 0x7FFFFFFFFFFFFFFFLL;
    std::vector<Dated> downloads;
    if (!log_dir.empty()) downloads = gather_json_downloads(walk, log_dir, &oldest);
    gather_download_counts(walk, db_dir, oldest, g);
    for (Dated& d : downloads) {
        set_when(d.entry, d.seconds, g.offset_known ? g.offset : 0);
        g.entries.push_back(d);
    }
    std::stable_sort(g.entries.begin(), g.entries.end(),
                     [](const Dated& a, const Dated& b) { return a.seconds < b.seconds; });
    for (Dated& d : g.entries) walk.held.push_back(d.entry);
    return 0;
}

}  // namespace

const TransferLogSource enigma_records_source = {"enigma", enigma_open, next_held_entry, close_held_entries};
