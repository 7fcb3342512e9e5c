// Benchmark: the A scan (uploads and downloads) of a large DOWNLOAD.TXT,
// run non-stop ("A NS"). Makes a log of 1,000,000 lines (about 70 MB;
// another count as the first argument) of which every 1000th is the
// caller's, SYSOP of the sample board, the others by users with names of
// three parts (one in 20 a SYSOPOULOS, whose lines hold the caller's name
// too), CR LF ends. The door runs twice over: for a caller on a socket
// with the local console headless, and LOCAL on a copy of the sample
// board with a pty as its console, whose output is read. Each scan is
// timed from typing the command to its total's text; the references on
// the same file in the same rounds from their start to their end: `grep
// -c -F` and `rg -c -F` of the caller's name, `wc -l` and `cat` to
// /dev/null (each where installed). Best of five each, the file in the
// page cache; the machine's load is printed beside. Also reads the door's
// peak memory (VmHWM) after the scan. Exits 0 when every scan counted
// every line of the caller's, the socket caller's scan took at most twice
// wc's time and 1.5 times rg's, the pty's at most twice grep's, and every
// door peaked under 16 MB.
// With --synchronet: the same scan over Synchronet's own records, a data
// directory with a year of daily logs/MMDDYY.log files (sessions of
// random users, about as many bytes as the DOWNLOAD.TXT of that many
// lines, the caller user 1 with as many rows a byte as there), named on line
// 6 of a copy of the sample board's configuration as "synchronet:DIR",
// against the DOWNLOAD.TXT scan of the same size, both LOCAL on a pty;
// best of five each. Exits 0 when both counted every line of the caller's
// and the Synchronet scan took at most 1.2 times the DOWNLOAD.TXT scan's
// time per byte of log.
// Usage: bench_transfer_scan [--synchronet] [lines [build/kestrix [sample]]]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/door_process.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace door_process;

constexpr const char* CALLER = "SYSOP";

// The log: lines of about 70 bytes, the caller's every 1000th.
void make_log(const fs::path& path, long lines) {
    static const char* const firsts[] = {"JOHN", "MARY", "ROBERT", "PATRICIA", "MICHAEL", "LINDA", "WILLIAM",
                                         "BARBARA", "DAVID", "ELIZABETH", "RICHARD", "SUSAN", "JOSEPH", "JESSICA",
                                         "THOMAS", "SARAH", "CHARLES", "KAREN", "CHRISTOPHER", "NANCY"};
    static const char* const middles[] = {"ANNE", "LEE", "MARIE", "JAMES", "RAY", "LYNN", "EDWARD", "JEAN"};
    static const char* const lasts[] = {"SMITH", "JOHNSON-HARDING", "WILLIAMS", "BROWN", "JONES-MACKENZIE",
                                        "GARCIA LOPEZ", "MILLER", "DAVIS", "RODRIGUEZ", "MARTINEZ", "HERNANDEZ",
                                        "WILSON", "ANDERSON", "THOMPSON", "WHITEHEAD", "HARRISON", "CLARKSON",
                                        "ROBINSON", "YOUNGBLOOD", "SYSOPOULOS"};
    static const char* const files[] = {"PKZ204G.EXE", "DSZ0920.ZIP", "QMODEM45.ZIP", "TELIX322.ZIP",
                                        "DOOM1_9.ZIP", "WOLF3D14.ZIP", "ARJ241.EXE", "LHA213.EXE",
                                        "MAPS0692.ZIP", "NEWSLTR6.TXT", "SCHEDULE.ARC", "GIFS0592.ZIP"};
    static const char protocols[] = "ZZZXYGCOFA";
    std::mt19937 random(1992);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string text;
    text.reserve(1 << 20);
    char line[160];
    for (long i = 0; i < lines; ++i) {
        std::string name = CALLER;
        if (i % 1000 != 500) {
            name = std::string(firsts[random() % std::size(firsts)]) + " " + middles[random() % std::size(middles)] +
                   " " + lasts[random() % std::size(lasts)];
            name.resize(std::min<std::size_t>(name.size(), 25));
        }
        int n = std::snprintf(line, sizeof line, "(%c) %s,%02u-%02u-1992,%02u:%02u,%s,%c,%u,%u\r\n",
                              random() % 3 ? 'D' : 'U', name.c_str(), 1 + static_cast<unsigned>(random() % 12),
                              1 + static_cast<unsigned>(random() % 28), static_cast<unsigned>(random() % 24),
                              static_cast<unsigned>(random() % 60), files[random() % std::size(files)],
                              protocols[random() % 10], static_cast<unsigned>(random() % 4),
                              300 + static_cast<unsigned>(random() % 19000));
        text.append(line, static_cast<std::size_t>(n));
        if (text.size() > (1 << 20) - 200) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Reads the whole file once, so that every contender finds it in the page cache.
void warm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {}
}

// Whether a program is on PATH.
bool installed(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A reference command run on the same file: its words, whether its output
// is read (a count) or thrown away, and its best time and last count.
struct Reference {
    const char* label;
    std::vector<std::string> words;
    bool counts;
    double best = 1e9;
    long count = -1;
};

// One run of a reference on the file: its wall time in seconds; the number it printed into ref.count.
double reference_once(Reference& ref, const fs::path& log) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    std::vector<std::string> words = ref.words;
    words.push_back(log.string());
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    Clock::time_point start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ref.counts ? fds[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[64];
    for (long n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (ref.counts) ref.count = std::atol(out.c_str());
    return seconds;
}

struct ScanRun {
    double seconds = -1;
    double cpu = -1;
    long peak = -1;
    bool total_seen = false;
    std::string total;
};

constexpr const char* TOTAL_TEXT = "Total Files Scanned:";

// The count drawn after the total's text at, in what a terminal was sent:
// its digits, with colour changes and blanks before them passed over. Any
// other sequence, or anything else, ends it, so that no digit drawn
// elsewhere on the screen is ever taken for part of it.
std::string total_after(const std::string& text, std::size_t at) {
    std::string digits;
    for (std::size_t q = at + std::strlen(TOTAL_TEXT); q < text.size();) {
        const char c = text[q];
        if (c == '\033' && q + 1 < text.size() && text[q + 1] == '[') {
            std::size_t e = q + 2;
            while (e < text.size() && !(text[e] >= 0x40 && text[e] <= 0x7E)) ++e;
            if (e >= text.size() || text[e] != 'm') break;   // not a colour change
            q = e + 1;
        } else if (c >= '0' && c <= '9') {
            digits += c;
            ++q;
        } else if (c == ' ' && digits.empty()) {
            ++q;
        } else {
            break;
        }
    }
    return digits;
}

// Reads fd into text until wanted stands in it at or after from, looking
// only at what each read added (and the text's length before it); where
// it begins, or npos after timeout_ms. seen is when it was first read.
std::size_t read_until(int fd, std::string& text, std::size_t from, const std::string& wanted, int timeout_ms,
                       Clock::time_point* seen = nullptr) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const std::size_t at = text.find(wanted, from);
        if (at != std::string::npos) {
            if (seen) *seen = Clock::now();
            return at;
        }
        if (text.size() >= wanted.size()) from = std::max(from, text.size() - wanted.size() + 1);
        if (Clock::now() > end) return std::string::npos;
        harness::read_available(fd, 5, text);
    }
}

// The log as the board's DOWNLOAD.TXT (a hard link, or a copy on another file system).
void put_log(const fs::path& log, const fs::path& as) {
    fs::remove(as);
    std::error_code ec;
    fs::create_hard_link(log, as, ec);
    if (ec) fs::copy_file(log, as);
}

// One LOCAL door run on a pty: past the title to the menu, then "A NS" timed to its total.
ScanRun scan_once(const fs::path& program, const fs::path& sample, const fs::path& log) {
    ScanRun run;
    Door door(program, sample);
    put_log(log, door.board / "DOWNLOAD.TXT");
    if (!door.wait_for("Press (Enter) to continue:", 5000)) {
        std::fprintf(stderr, "the title's pause did not appear\n");
        return run;
    }
    door.type("\r");
    if (!door.wait_for("Command?", 5000)) {
        std::fprintf(stderr, "the menu's prompt did not appear\n");
        return run;
    }
    door.console.clear();
    double cpu_before = door.cpu_seconds();
    Clock::time_point start = Clock::now(), seen;
    door.type("A NS\r");
    const std::size_t at = read_until(door.master, door.console, 0, TOTAL_TEXT, 60000, &seen);
    run.total_seen = at != std::string::npos;
    if (run.total_seen) run.total_seen = read_until(door.master, door.console, at, "Press (Enter)", 5000) != std::string::npos;
    run.seconds = std::chrono::duration<double>(seen - start).count();
    run.cpu = door.cpu_seconds() - cpu_before;
    run.peak = harness::process_hwm_kb(door.pid);
    if (run.total_seen) run.total = total_after(door.console, at);
    door.type("\rQ\r");
    door.wait_exit(5000);
    return run;
}

// One remote call, the caller (the sample board's sysop) on a socket and
// the local console headless: "A NS" at "Command?" timed to its total.
ScanRun scan_on_socket(const fs::path& log) {
    using namespace remote_fixture;
    ScanRun run;
    Board board;
    PcbSysSpec spec;
    spec.user_number = 1;
    spec.first_name = CALLER;
    spec.full_name = CALLER;
    spec.connect_speed = "9600";
    make_remote_call(board, spec);
    put_log(log, board.path("DOWNLOAD.TXT"));
    RemoteDoor door(board, LINE_SOCKET);
    if (!door.wait_for("continue:") || (door.type("\r"), !door.wait_for("Command?"))) {
        std::fprintf(stderr, "the socket caller did not reach the menu: %s\n", door.errors().c_str());
        return run;
    }
    std::size_t from = door.seen.size();
    double cpu_before = cpu_seconds(door.pid);
    Clock::time_point start = Clock::now(), seen;
    door.type("A NS\r");
    const std::size_t at = read_until(door.from_door, door.seen, from, TOTAL_TEXT, 60000, &seen);
    run.total_seen = at != std::string::npos;
    if (run.total_seen) run.total_seen = read_until(door.from_door, door.seen, at, "continue:", 5000) != std::string::npos;
    run.seconds = std::chrono::duration<double>(seen - start).count();
    run.cpu = cpu_seconds(door.pid) - cpu_before;
    run.peak = harness::process_hwm_kb(door.pid);
    if (run.total_seen) run.total = total_after(door.seen, at);
    door.mark = door.seen.size();
    door.type("\r");
    door.wait_for("Command?");
    door.type("Q\r");
    door.finish();
    return run;
}

// The best of the runs of one way of calling, and what went wrong.
struct Contender {
    const char* label;
    double best = 1e9, best_cpu = 1e9;
    long peak = 0;
    bool ok = true;
    void take(const ScanRun& run, long expected) {
        if (!run.total_seen) {
            std::fprintf(stderr, "%s: the scan's total did not appear\n", label);
            ok = false;
            return;
        }
        best = std::min(best, run.seconds);
        best_cpu = std::min(best_cpu, run.cpu);
        peak = std::max(peak, run.peak);
        if (run.total != std::to_string(expected)) {
            std::fprintf(stderr, "%s: the scan counted %s, not %ld\n", label, run.total.c_str(), expected);
            ok = false;
        }
    }
};

// Runs the door both ways and the references on a log of `lines` lines,
// in turns; true when the targets are met.
bool measure(long lines, const fs::path& program, const fs::path& sample, const fs::path& dir) {
    fs::path log = dir / ("DOWNLOAD-" + std::to_string(lines) + ".TXT");
    make_log(log, lines);
    warm(log);
    const long expected = lines / 1000 + (lines % 1000 > 500 ? 1 : 0);
    std::vector<Reference> refs = {{"grep -c -F", {"grep", "-c", "-F", CALLER}, true},
                                   {"rg -c -F", {"rg", "-c", "-F", CALLER}, true},
                                   {"wc -l", {"wc", "-l"}, true},
                                   {"cat >/dev/null", {"cat"}, false}};
    std::erase_if(refs, [](const Reference& r) { return !installed(r.words[0].c_str()); });
    Contender socket{"socket caller"}, pty{"LOCAL on a pty"};
    constexpr int RUNS = 5;
    for (int i = 0; i < RUNS; ++i) {
        for (Reference& r : refs) r.best = std::min(r.best, reference_once(r, log));
        socket.take(scan_on_socket(log), expected);
        pty.take(scan_once(program, sample, log), expected);
    }
    auto best_of = [&](const char* label) {
        for (const Reference& r : refs)
            if (std::strcmp(r.label, label) == 0) return r.best;
        return -1.0;
    };
    double load[3] = {0, 0, 0};
    (void)!::getloadavg(load, 3);
    std::printf("%ld lines (%.1f MB), %ld of the caller's, best of %d, load %.2f %.2f %.2f:\n", lines,
                static_cast<double>(fs::file_size(log)) / 1e6, expected, RUNS, load[0], load[1], load[2]);
    for (const Reference& r : refs) {
        std::printf("  %-16s %8.1f ms", r.label, r.best * 1e3);
        if (r.counts) std::printf("  (printed %ld)", r.count);
        std::printf("\n");
    }
    bool met = socket.ok && pty.ok;
    for (const Contender* c : {&socket, &pty}) {
        std::printf("  scan, %-15s %6.1f ms (door CPU %.1f ms, peak memory %.1f MB):", c->label, c->best * 1e3,
                    c->best_cpu * 1e3, static_cast<double>(c->peak) / 1024.0);
        for (const Reference& r : refs) std::printf(" %.2fx %s;", c->best / r.best, r.words[0].c_str());
        std::printf("\n");
        met = met && c->peak < 16 * 1024;
    }
    // The targets: the socket caller's scan within 2x wc -l and 1.5x rg;
    // the scan drawn on the sysop's pty within 2x grep.
    const double wc = best_of("wc -l"), rg = best_of("rg -c -F"), grep = best_of("grep -c -F");
    if (wc > 0) met = met && socket.best <= 2.0 * wc;
    if (rg > 0) met = met && socket.best <= 1.5 * rg;
    if (grep > 0) met = met && pty.best <= 2.0 * grep;
    std::printf("  targets: socket scan <= 2x wc -l%s, pty scan <= 2x grep, peak under 16 MB: %s\n",
                rg > 0 ? " and <= 1.5x rg" : " (rg not installed)", met ? "met" : "NOT met");
    fs::remove(log);
    return met;
}

// ------------------------------------------------------------ Synchronet's records

// A year of Synchronet daily logs under dir/logs, 1 January to 31
// December 2025, of sessions with 1 to 8 transfer lines, about bytes in
// all, CR LF ends as the host writes them. One session in every `spacing`
// bytes is of user 1, the caller (SYSOP on the sample board), with one
// transfer line, so that the caller has as many rows a byte as in the
// DOWNLOAD.TXT it is set against; the count of the caller's lines.
long make_synchronet_logs(const fs::path& dir, std::uintmax_t bytes, std::uintmax_t spacing) {
    static const char* const aliases[] = {"JOHN DOE", "MARY ANNE SMITH", "ROBERT LEE", "PATRICIA JONES-MACKENZIE",
                                          "MICHAEL RAY", "LINDA LYNN", "WILLIAM WILSON", "BARBARA JEAN",
                                          "DAVID ANDERSON", "SYSOPOULOS"};
    static const char* const files[] = {"PKZ204G.EXE", "DSZ0920.ZIP", "QMODEM45.ZIP", "TELIX322.ZIP",
                                        "DOOM1_9.ZIP", "WOLF3D14.ZIP", "ARJ241.EXE", "LHA213.EXE"};
    static const char* const wdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    fs::create_directories(dir / "logs");
    std::mt19937 random(2025);
    const std::uintmax_t per_day = bytes / 365 + 1;
    long transfers = 0, callers = 0;
    std::uintmax_t written = 0, next_his = spacing / 2;
    int wday = 3;   // 1 January 2025 was a Wednesday
    char line[200];
    for (int month = 0; month < 12; ++month)
        for (int day = 1; day <= month_days[month]; ++day, wday = (wday + 1) % 7) {
            char name[32];
            std::snprintf(name, sizeof name, "%02d%02d25.log", month + 1, day);
            std::string text;
            text.reserve(per_day + 1000);
            for (int hour = 0; text.size() < per_day; hour = (hour + 1) % 24) {
                const std::uintmax_t at = written + text.size();
                const bool his = at >= next_his;   // the first session past each spacing
                if (his) next_his += spacing;
                const int count = his ? 1 : 1 + static_cast<int>(random() % 8);
                const unsigned number = his ? 1 : 2 + static_cast<unsigned>(random() % 900);
                const char* alias = his ? "SYSOP" : aliases[random() % std::size(aliases)];
                std::snprintf(line, sizeof line, "@  %02d:%02d%c  %s %s %02d 2025            Node %3u\r\n",
                              hour % 12 == 0 ? 12 : hour % 12, static_cast<int>(random() % 60), hour < 12 ? 'a' : 'p',
                              wdays[wday], months[month], day, 1 + static_cast<unsigned>(random() % 8));
                text += line;
                text += "@+ Telnet  host.example.net [192.0.2.7]\r\n";
                std::snprintf(line, sizeof line, "++ (%04u)  %-25.25s  Logon %u - 1\r\n", number, alias,
                              1000 + static_cast<unsigned>(transfers));
                text += line;
                for (int i = 0; i < count; ++i) {
                    const char* file = files[random() % std::size(files)];
                    if (random() % 3)
                        std::snprintf(line, sizeof line, "D- downloaded %s (%u bytes) from Main Games\r\n", file,
                                      1000 + static_cast<unsigned>(random() % 900000));
                    else
                        std::snprintf(line, sizeof line, "U+ uploaded %s (%u bytes) to Main Uploads\r\n", file,
                                      1000 + static_cast<unsigned>(random() % 900000));
                    text += line;
                }
                transfers += count;
                if (his) callers += count;
                text += "@- 09:00p  T:  5   R:  0   P:  0   E:  0   F:  0   U:   4k 1   D: 128k 2\r\n\r\n";
            }
            written += text.size();
            std::ofstream(dir / "logs" / name, std::ios::binary | std::ios::trunc) << text;
        }
    return callers;
}

// The bytes of the daily logs under dir/logs.
std::uintmax_t bytes_of_logs(const fs::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir / "logs")) total += e.file_size();
    return total;
}

// A copy of the sample board whose configuration names Synchronet's records at data.
fs::path synchronet_sample(const fs::path& sample, const fs::path& dir, const fs::path& data) {
    const fs::path copy = dir / "sample-synchronet";
    fs::create_directories(copy);
    for (const auto& e : fs::directory_iterator(sample)) fs::copy(e.path(), copy / e.path().filename());
    std::ifstream in(sample / "KESTRIX.CFG", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    std::size_t at = 0;
    for (int line = 1; at <= text.size(); ++line) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out += line == 6 ? "synchronet:" + data.string() + "\r" : text.substr(at, end - at);
        if (end < text.size()) out += "\n";
        at = end + 1;
    }
    std::ofstream(copy / "KESTRIX.CFG", std::ios::binary | std::ios::trunc) << out;
    return copy;
}

// The Synchronet scan against the DOWNLOAD.TXT scan of a log of `lines`
// lines, per byte of log; true when both counted right and the ratio is met.
bool measure_synchronet(long lines, const fs::path& program, const fs::path& sample, const fs::path& dir) {
    fs::path log = dir / ("DOWNLOAD-" + std::to_string(lines) + ".TXT");
    make_log(log, lines);
    const long expected_txt = lines / 1000 + (lines % 1000 > 500 ? 1 : 0);
    const fs::path data = dir / "sbbs-data";
    const long expected_sbbs = make_synchronet_logs(data, fs::file_size(log), fs::file_size(log) / std::max(expected_txt, 1L));
    const fs::path sbbs_sample = synchronet_sample(sample, dir, data);
    warm(log);
    for (const auto& e : fs::directory_iterator(data / "logs")) warm(e.path());
    constexpr int RUNS = 5;
    double best_txt = 1e9, best_sbbs = 1e9, cpu_sbbs = 1e9;
    long peak = 0;
    bool counted = true;
    for (int i = 0; i < RUNS; ++i) {
        ScanRun txt = scan_once(program, sample, log);
        ScanRun sbbs = scan_once(program, sbbs_sample, log);
        if (!txt.total_seen || !sbbs.total_seen) {
            std::fprintf(stderr, "a scan's total did not appear\n");
            return false;
        }
        best_txt = std::min(best_txt, txt.seconds);
        best_sbbs = std::min(best_sbbs, sbbs.seconds);
        cpu_sbbs = std::min(cpu_sbbs, sbbs.cpu);
        peak = std::max(peak, sbbs.peak);
        if (txt.total != std::to_string(expected_txt) || sbbs.total != std::to_string(expected_sbbs)) {
            std::fprintf(stderr, "the scans counted %s and %s, not %ld and %ld\n", txt.total.c_str(),
                         sbbs.total.c_str(), expected_txt, expected_sbbs);
            counted = false;
        }
    }
    const double txt_bytes = static_cast<double>(fs::file_size(log));
    const double sbbs_bytes = static_cast<double>(bytes_of_logs(data));
    const double ratio = (best_sbbs / sbbs_bytes) / (best_txt / txt_bytes);
    std::printf("DOWNLOAD.TXT %.1f MB: scan %.1f ms (%.2f ns a byte); Synchronet, 365 daily logs %.1f MB, %ld of "
                "the caller's: scan %.1f ms (door CPU %.1f ms, %.2f ns a byte); ratio a byte %.2f (target 1.2); "
                "door's peak memory %.1f MB\n",
                txt_bytes / 1e6, best_txt * 1e3, best_txt * 1e9 / txt_bytes, sbbs_bytes / 1e6, expected_sbbs,
                best_sbbs * 1e3, cpu_sbbs * 1e3, best_sbbs * 1e9 / sbbs_bytes, ratio, static_cast<double>(peak) / 1024.0);
    fs::remove(log);
    fs::remove_all(data);
    return counted && ratio <= 1.2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool synchronet = argc > 1 && std::string(argv[1]) == "--synchronet";
    if (synchronet) {
        --argc;
        ++argv;
    }
    long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    char* door_argv[] = {argv[0], argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr, nullptr};
    int door_argc = argc > 3 ? 3 : argc > 2 ? 2 : 1;
    const fs::path program = fs::absolute(program_path(door_argc, door_argv));   // the door runs in its board
    const fs::path sample = sample_path(door_argc, door_argv);
    harness::set_door_program(fs::absolute(program).string());
    fs::path dir = fs::temp_directory_path() / ("kx-scan-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (synchronet) {
        bool ok = measure_synchronet(lines, program, sample, dir);
        fs::remove_all(dir);
        return ok ? 0 : 1;
    }
    bool ok = measure(lines, program, sample, dir);
    if (argc <= 1) ok = measure(4 * lines, program, sample, dir) && ok;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
