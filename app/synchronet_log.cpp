// Synchronet's transfer records: the daily logs/MMDDYY.log files of its
// data directory, in date order, and then node.log in the drop file's
// directory, where the call in progress is logged until it ends. A
// session opens with its "@" line (start time and date) and its "++"
// logon line (user number and alias); "D-" lines are downloads, "U+"
// lines uploads, neither with a time of its own, so each takes its
// session's start. The entries carry the user number, which the caller is
// matched by. A scan reads the files in blocks of its own and looks only
// for the caller's "++" lines, the way a text search would, taking each
// such session's start from the "@" line just before it and its lines up
// to the next session's; a search reads every line. A line that does not
// parse is passed over. Calls the transfer records' shared pieces and the
// DOS file layer.
#include "app/transfer_log_source.h"

#include <algorithm>
#include <cstdio>

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/string_edits.h"

namespace {

// Whether the walk is a scan that may pass over others' sessions by the caller's number.
bool scanning(const TransferLogWalk& walk) { return !walk.wanted.every_user && walk.wanted.caller_number != 0; }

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
    walk.passing_over = scanning(walk);   // until a session of the caller's begins
    return 0;
}

// ------------------------------------------------------------ a scan's own reading

constexpr std::size_t BLOCK = 262144;    // read at a time, under one shared lock
constexpr std::size_t BEHIND = 4096;     // kept before the next unread byte for the look back
constexpr int LOOK_BACK_LINES = 8;       // how far before a logon its session's "@" line is looked for

// Closes the file the scan reads, if any.
void close_block_file(TransferLogWalk& walk) {
    if (walk.handle >= 0) dos_close(walk.handle);
    walk.handle = -1;
}

// Opens the walk's next file for the scan's own reading; false when none is left.
bool open_next_block_file(TransferLogWalk& walk) {
    close_block_file(walk);
    while (walk.next_file < walk.files.size()) {
        const std::string& name = walk.files[walk.next_file++];
        walk.handle = dos_open(name, 0);
        if (walk.handle >= 0) {
            if (walk.block.size() != BEHIND + BLOCK + 1) walk.block.assign(BEHIND + BLOCK + 1, '\0');
            walk.block[0] = '\n';   // the file's first line starts after an LF, as every other
            walk.block_pos = walk.block_end = 1;
            walk.block_offset = 0;
            walk.block_ended = false;
            return true;
        }
        if (last_dos_error != 2 && last_dos_error != 3) runtime_error(last_dos_error);
    }
    return false;
}

// Reads more of the file behind the unread bytes, keeping BEHIND bytes
// before them; false at the file's end.
bool read_more(TransferLogWalk& walk) {
    if (walk.block_ended) return false;
    const std::size_t from = walk.block_pos > BEHIND ? walk.block_pos - BEHIND : 0;
    if (from > 0) {
        std::memmove(walk.block.data(), walk.block.data() + from, walk.block_end - from);
        walk.block_pos -= from;
        walk.block_end -= from;
    }
    std::size_t room = walk.block.size() - walk.block_end;
    if (room == 0) return false;   // a line longer than the block: taken as it stands
    const long got = dos_read_at(walk.handle, walk.block_offset, walk.block.data() + walk.block_end,
                                 static_cast<std::uint32_t>(room));
    if (got < 0) runtime_error(RUNTIME_DISK_READ);
    walk.block_offset += static_cast<std::uint64_t>(got);
    if (got == 0) {
        walk.block_ended = true;
        return false;
    }
    walk.block_end += static_cast<std::size_t>(got);
    // A read that fell short met the file's end as it stands: no second read to hear so.
    if (static_cast<std::size_t>(got) < room) walk.block_ended = true;
    return true;
}

// The next whole line of the file (its CR dropped), or the rest at its
// end; false when the file has ended.
bool next_block_line(TransferLogWalk& walk, std::string_view& line) {
    for (;;) {
        const char* at = walk.block.data() + walk.block_pos;
        const std::size_t n = walk.block_end - walk.block_pos;
        const void* lf = std::memchr(at, '\n', n);
        if (lf || (!read_more(walk) && walk.block_pos < walk.block_end)) {
            at = walk.block.data() + walk.block_pos;   // read_more may have moved the bytes
            const std::size_t len = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - at)
                                       : walk.block_end - walk.block_pos;
            line = std::string_view(at, len);
            walk.block_pos += lf ? len + 1 : len;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\x1A')) line.remove_suffix(1);
            return true;
        }
        if (walk.block_pos >= walk.block_end && walk.block_ended) return false;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// find_mark's look at thirty-two places at a time, for processors with
// AVX2: the first place of mark from i while whole blocks fit, or null
// with where the blocks stopped in *stopped.
__attribute__((target("avx2"))) const char* find_mark_avx2(const char* bytes, std::size_t n, std::string_view mark,
                                                            std::size_t* stopped) {
    const std::size_t m = mark.size();
    const __m256i first = _mm256_set1_epi8(mark[0]), last = _mm256_set1_epi8(mark[m - 1]);
    std::size_t i = 0;
    for (; i + m - 1 + 32 <= n; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + m - 1));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(tail, last))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (std::memcmp(bytes + at + 1, mark.data() + 1, m - 2) == 0) return bytes + at;
            mask &= mask - 1;
        }
    }
    *stopped = i;
    return nullptr;
}

// Whether the processor has AVX2, asked once.
bool have_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// The first place of mark (two bytes or more) in bytes[0, n), or null.
// Thirty-two or sixteen places at a time where the processor has the
// instructions: the mark's first and last bytes standing at the right
// distance mark the places to compare whole.
const char* find_mark(const char* bytes, std::size_t n, std::string_view mark) {
    const std::size_t m = mark.size();
    if (n < m) return nullptr;
    std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (have_avx2())
        if (const char* hit = find_mark_avx2(bytes, n, mark, &i)) return hit;
#endif
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(mark[0]), last = _mm_set1_epi8(mark[m - 1]);
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + m - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(tail, last))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (std::memcmp(bytes + at + 1, mark.data() + 1, m - 2) == 0) return bytes + at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (bytes[i] == mark[0] && std::memcmp(bytes + i, mark.data(), m) == 0) return bytes + i;
    return nullptr;
}

// Moves to the start of the next line that begins with mark; false at the file's end.
bool find_line_start(TransferLogWalk& walk, std::string_view mark) {
    for (;;) {
        // An LF and the mark, from the LF before the next unread byte.
        const char* from = walk.block.data() + walk.block_pos - 1;
        const std::size_t n = walk.block_end - walk.block_pos + 1;
        const char* hit = find_mark(from, n, mark);
        if (hit) {
            walk.block_pos = static_cast<std::size_t>(hit - walk.block.data()) + 1;
            return true;
        }
        // Keep what may be the start of a mark cut by the block's end.
        const std::size_t keep = std::min(n, mark.size());
        walk.block_pos = walk.block_end - keep + 1;
        if (!read_more(walk)) return false;
    }
}

// The session's start from the "@" line among the few lines before the next unread byte.
bool look_back_for_header(TransferLogWalk& walk) {
    std::size_t end = walk.block_pos - 1;   // the LF that ends the line before
    for (int lines = 0; lines < LOOK_BACK_LINES && end > 0; ++lines) {
        std::size_t start = end;
        while (start > 0 && walk.block[start - 1] != '\n') --start;
        std::string_view line(walk.block.data() + start, end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("@ ") && line.size() > 3) return parse_header(line.substr(3), walk);
        if (line.starts_with("@-") || start == 0) return false;
        end = start - 1;
    }
    return false;
}

bool take_line(TransferLogWalk& walk, std::string_view line, TransferLogEntry& entry);

// The scan's next entry: the caller's sessions found by their "++" lines.
bool scan_next(TransferLogWalk& walk, TransferLogEntry& entry) {
    char mark[24];
    const int n = std::snprintf(mark, sizeof mark, "\n++ (%04u)", walk.wanted.caller_number);
    for (;;) {
        if (walk.handle < 0 && !open_next_block_file(walk)) return false;
        std::string_view line;
        if (walk.passing_over) {
            if (!find_line_start(walk, std::string_view(mark, static_cast<std::size_t>(n)))) {
                close_block_file(walk);
                continue;
            }
            walk.user_number = 0;
            walk.date.clear();
            walk.time.clear();
            look_back_for_header(walk);
            walk.passing_over = false;
        }
        if (!next_block_line(walk, line)) {
            close_block_file(walk);
            walk.passing_over = true;
            continue;
        }
        if (take_line(walk, line, entry)) return true;
    }
}

// Takes one line into the walk's session; true when it gave an entry.
bool take_line(TransferLogWalk& walk, std::string_view line, TransferLogEntry& entry) {
    if (line.size() < 3) return false;
    const std::string_view code = line.substr(0, 2), text = line.substr(3);
    const bool scan = scanning(walk);
    if (code == "@ ") {
        // In a scan the caller's session has ended: his next is looked for.
        if (parse_header(text, walk) && scan) walk.passing_over = true;
        return false;
    }
    if (code == "++") {
        if (parse_logon(text, walk) && scan && walk.user_number != walk.wanted.caller_number) walk.passing_over = true;
        return false;
    }
    if (code == "@-") {
        walk.user.clear();
        walk.user_number = 0;
        if (scan) walk.passing_over = true;
        return false;
    }
    const bool download = code == "D-" && text.starts_with("downloaded ");
    const bool upload = code == "U+" && text.starts_with("uploaded ");
    if ((!download && !upload) || walk.user_number == 0) return false;
    const std::string_view name = trimmed(transferred_name(text.substr(download ? 11 : 9), download));
    if (name.empty()) return false;
    entry = TransferLogEntry{};
    set_direction(entry, download ? "D" : "U", walk.wanted.form);
    entry.file_name = name;
    entry.user_name = walk.user;
    entry.user_number = walk.user_number;
    entry.date = walk.date;
    entry.time = walk.time;
    return true;
}

bool synchronet_next(TransferLogWalk& walk, TransferLogEntry& entry) {
    if (scanning(walk)) return scan_next(walk, entry);
    while (next_walk_line(walk))
        if (take_line(walk, walk.line.view(), entry)) return true;
    return false;
}

void synchronet_close(TransferLogWalk& walk) {
    close_block_file(walk);
    walk.block = {};
}

}  // namespace

const TransferLogSource synchronet_log_source = {"synchronet", synchronet_open, synchronet_next, synchronet_close};
