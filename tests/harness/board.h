// A BBS directory for whole-session tests, and build/kestrix run against it
// as the BBS runs a door. The board lives in a fresh scratch directory
// under the host's temporary directory (TMPDIR, else /tmp) that is drive C
// (DOSDRIVE_C); the BBS's files are in C:\PCB:
//
//   C:\PCB\PCBOARD.DAT   written from dat_lines (1-based, 180 lines)
//   C:\PCB\PCBOARD.SYS   make_pcboard_sys(PcbSysSpec)
//   C:\PCB\USERS         make_user_record(UserSpec) per record
//   C:\PCB\KESTRIX.CFG   the door configuration (line 1 driver, 3 name, 6 log)
//   C:\PCB\DOWNLOAD.TXT  the transfer log
//   C:\PCB\CALLER        the caller log PCBOARD.DAT names
//
// The door runs with the board's root as its current directory, so
// "$door.err", DEBUG.OUT and the door's work files appear there. The run
// uses a test clock (DOSCLOCK, fast enough that the 15-second fatal pause
// passes at once), a headless local console unless a pty is asked for, and
// an optional caller's line (a socket pair handed over as COMDEV=fd:N).
// The door is started by the harness's launcher (door_launch.h), which
// the other door fixtures share. A test that runs the door as another
// user starts a copy of it that the user can reach (DoorCopyForUser),
// since the build may lie in a private directory. Also the copy of the
// sample board that the benchmarks run on (copy_sample_board).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/host_users.h"
#include "tests/harness/door_idle.h"
#include "tests/harness/door_launch.h"
#include "tests/harness/wait.h"

namespace board_fixture {

using namespace harness;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline void put_text(Bytes& rec, std::size_t offset, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) rec[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}
inline void put_u16(Bytes& rec, std::size_t offset, int value) {
    rec[offset] = static_cast<std::uint8_t>(value & 0xFF);
    rec[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
inline int get_u16(const Bytes& rec, std::size_t offset) { return rec[offset] | (rec[offset + 1] << 8); }
inline std::string get_text(const Bytes& rec, std::size_t offset, std::size_t width) {
    std::string s(rec.begin() + static_cast<long>(offset), rec.begin() + static_cast<long>(offset + width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// An 8-byte Microsoft Binary Format double.
inline void put_mbf_double(Bytes& rec, std::size_t offset, double value) {
    for (int i = 0; i < 8; ++i) rec[offset + i] = 0;
    if (value <= 0) return;
    int exponent = 0;
    double m = std::frexp(value, &exponent);
    std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(m, 56)) & ~(std::uint64_t{1} << 55);
    for (int i = 0; i < 7; ++i) rec[offset + i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
    rec[offset + 7] = static_cast<std::uint8_t>(exponent + 128);
}

// The caller's record in PCBOARD.SYS.
struct PcbSysSpec {
    std::string user_number_bytes = "";  // when set, the two raw bytes at 23 (e.g. "-1", "  ")
    int user_number = 2;
    std::string first_name = "JOHN";
    std::string full_name = "JOHN DOE";
    std::string connect_speed = "Local";   // "Local": a caller at the BBS's console
    std::string port_speed = "19200";
    char graphics = 'Y';
    int logon_minute = 21 * 60 + 20;
    std::string logon_time = "21:20";
    int time_allowed = 60;
    int time_credit = 0;
    int node_number = 1;
    std::size_t length = 128;              // 128 as many BBSes write, 144, or more (the tail)
};

inline Bytes make_pcboard_sys(const PcbSysSpec& s) {
    Bytes rec(std::max<std::size_t>(s.length, 144), ' ');
    put_text(rec, 0, 2, "-1");
    put_text(rec, 2, 2, " 0");
    put_text(rec, 4, 2, " 0");
    put_text(rec, 6, 2, "-1");
    put_text(rec, 9, 2, " 0");
    rec[11] = static_cast<std::uint8_t>(s.graphics);
    put_text(rec, 13, 5, s.port_speed);
    put_text(rec, 18, 5, s.connect_speed);
    if (!s.user_number_bytes.empty()) put_text(rec, 23, 2, s.user_number_bytes);
    else put_u16(rec, 23, s.user_number);
    put_text(rec, 25, 15, s.first_name);
    put_u16(rec, 52, s.logon_minute);
    put_u16(rec, 54, s.time_credit);
    put_text(rec, 56, 5, s.logon_time);
    put_u16(rec, 61, s.time_allowed);
    put_u16(rec, 63, 1024);
    rec[65] = 0;
    put_u16(rec, 76, 0);
    put_u16(rec, 78, 0);
    put_text(rec, 80, 4, "");
    put_text(rec, 84, 25, s.full_name);
    put_u16(rec, 109, s.time_allowed);
    rec[111] = static_cast<std::uint8_t>(s.node_number);
    for (std::size_t i = 144; i < rec.size(); ++i) rec[i] = static_cast<std::uint8_t>('A' + i % 26);
    rec.resize(s.length);
    return rec;
}

// One record of the users file.
struct UserSpec {
    std::string name = "";
    std::string city = "Springfield, IL";
    int security = 20;
    int expired_security = 5;
    std::string expiry_date = "000000";
    int conference = 0;
    int archive_number = 0;
    int times_on = 10;
    double download_bytes = 0;
};

inline Bytes make_user_record(const UserSpec& u) {
    Bytes rec(400, 0);
    put_text(rec, 0, 25, u.name);
    put_text(rec, 25, 24, u.city);
    put_text(rec, 49, 12, "");
    put_text(rec, 61, 13, "555-555-0100");
    put_text(rec, 74, 13, "555-555-0101");
    put_text(rec, 87, 6, "920601");
    put_text(rec, 93, 5, "20:00");
    put_text(rec, 98, 1, "N");
    put_text(rec, 101, 6, "920601");
    rec[107] = static_cast<std::uint8_t>(u.security);
    put_u16(rec, 108, u.times_on);
    rec[110] = 23;
    put_text(rec, 123, 30, "comment one");
    put_text(rec, 153, 30, "comment two");
    put_text(rec, 185, 6, u.expiry_date);
    rec[191] = static_cast<std::uint8_t>(u.expired_security);
    rec[192] = static_cast<std::uint8_t>(u.conference);
    put_mbf_double(rec, 208, u.download_bytes);
    rec[394] = static_cast<std::uint8_t>(u.archive_number);
    // Bytes the system carries without using: a pattern, so that a test
    // sees any byte that the write-back changed.
    for (std::size_t i = 224; i < 393; ++i) rec[i] = static_cast<std::uint8_t>(i * 7 + u.name.size());
    return rec;
}

// PCBOARD.DAT's lines, 1-based; every line not set here is empty.
inline std::vector<std::string> default_dat_lines() {
    std::vector<std::string> l(181);
    l[1] = "*** PCBoard Version 14.5 data file ***";
    l[2] = "THE SYSOP";
    l[5] = "-1";
    l[29] = "C:\\PCB\\USERS";
    l[30] = "C:\\PCB\\CALLER";
    l[52] = "NONE";
    l[57] = "0";
    l[61] = "0";
    l[71] = "0";
    l[78] = "0";
    l[81] = "0";
    l[82] = "0";
    l[89] = "10";
    l[90] = "0";
    l[91] = "1";
    l[93] = "10";
    l[94] = "Test Board";
    l[96] = ".ZIP";
    l[110] = "37";
    l[111] = "0";
    l[112] = "0";
    l[113] = "00:00";
    l[114] = "0";
    l[116] = "0";
    l[119] = "0";
    return l;
}

// What a run left behind.
struct RunResult {
    int exit_code = -1;        // -1 when killed or stopped by a signal
    bool timed_out = false;
    std::string console;       // everything drawn on the local console's pty
    std::string errors;        // the door's standard error (sanitizer reports land here)
};

struct RunOptions {
    std::vector<std::string> args;            // after the program name
    std::map<std::string, std::string> env;   // added to (or replacing) the defaults
    bool pty_console = false;                 // LOCALCON a pty the test reads, else "none"
    std::string keys;                         // typed on the console pty once the door runs
    int line_fd = -1;                         // the door's end of the caller's line (COMDEV=fd:N)
    int timeout_ms = 20000;
};

struct Board {
    fs::path root;   // drive C
    std::vector<std::string> dat_lines = default_dat_lines();
    std::vector<std::string> door_config = {"BIOS", "", "Test Board", "", "", "C:\\PCB\\DOWNLOAD.TXT"};
    std::vector<Bytes> users;
    Bytes pcboard_sys = make_pcboard_sys(PcbSysSpec{});
    std::vector<std::string> download_txt = {
        "(D) SYSOP,06-02-1992,22:40,DSZ0920.ZIP,Y,0,1650",
        "(U) JOHN DOE,06-03-1992,18:30,MYPROG.ZIP,G,0,2280",
        "(D) JOHN DOE,06-03-1992,18:38,PKZ204G.EXE,X,2,960",
    };

    Board() : root(make_scratch_dir("kestrix-board-")) {
        fs::create_directories(root / "PCB");
        users = {make_user_record({.name = "SYSOP", .security = 110}), make_user_record({.name = "JOHN DOE"}),
                 make_user_record({.name = "MARY SMITH"})};
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::remove(stderr_path(), ec);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    fs::path pcb() const { return root / "PCB"; }
    fs::path path(const std::string& name) const { return pcb() / name; }

    static void write_file(const fs::path& p, const std::string& bytes) {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static void write_file(const fs::path& p, const Bytes& bytes) {
        write_file(p, std::string(bytes.begin(), bytes.end()));
    }
    static std::string read_file(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static Bytes read_bytes(const fs::path& p) {
        std::string s = read_file(p);
        return Bytes(s.begin(), s.end());
    }
    static std::string crlf_lines(const std::vector<std::string>& lines, std::size_t first = 0) {
        std::string text;
        for (std::size_t i = first; i < lines.size(); ++i) text += lines[i] + "\r\n";
        return text;
    }

    // Writes every file of the board from the fields above.
    void write_all() {
        write_file(path("PCBOARD.DAT"), crlf_lines(dat_lines, 1));
        write_file(path("KESTRIX.CFG"), crlf_lines(door_config));
        write_file(path("PCBOARD.SYS"), pcboard_sys);
        Bytes all;
        for (const Bytes& u : users) all.insert(all.end(), u.begin(), u.end());
        write_file(path("USERS"), all);
        write_file(path("DOWNLOAD.TXT"), crlf_lines(download_txt));
    }

    // The usual command line: the door configuration, C:\PCB, then extra.
    static std::vector<std::string> door_args(std::vector<std::string> extra = {}) {
        std::vector<std::string> a = {"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // Where a run's standard error is kept until the run ends (outside the board).
    fs::path stderr_path() const { return root.string() + ".stderr"; }

    std::string door_err() const { return read_file(root / "$door.err"); }
    // The first line of a file in the board's root (the capture file's start line).
    std::string first_line(const std::string& name) const {
        std::string text = read_file(root / name);
        std::size_t end = text.find("\r\n");
        return end == std::string::npos ? text : text.substr(0, end + 2);
    }
    std::string caller_log() const { return read_file(path("CALLER")); }

    // Runs build/kestrix against the board and waits for it to end.
    RunResult run(const RunOptions& o) const {
        RunResult r;
        int master = -1, slave = -1;
        std::string slave_name = "none";
        if (o.pty_console && open_console_pty(master, slave)) slave_name = ::ttyname(slave);
        DoorChild child;
        child.env = door_env(root, "1992-06-05 21:30:00 x1000", slave_name);
        if (o.line_fd >= 0) child.env["COMDEV"] = "fd:" + std::to_string(o.line_fd);
        for (const auto& [k, v] : o.env) child.env[k] = v;
        child.args = o.args;
        child.inherit_fd = o.line_fd;
        const pid_t pid = start_door(root, stderr_path(), child);
        auto start = std::chrono::steady_clock::now();
        bool typed = o.keys.empty();
        int status = 0;
        for (;;) {
            if (master >= 0) {
                struct pollfd p = {master, POLLIN, 0};
                ::poll(&p, 1, 5);
                char buf[4096];
                for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) r.console.append(buf, static_cast<std::size_t>(n));
                if (!typed && !r.console.empty()) {
                    typed = ::write(master, o.keys.data(), o.keys.size()) >= 0;
                }
            } else {
                ::usleep(2000);
            }
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(o.timeout_ms)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                r.timed_out = true;
                break;
            }
        }
        if (master >= 0) {
            char buf[4096];
            for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) r.console.append(buf, static_cast<std::size_t>(n));
            ::close(master);
            ::close(slave);
        }
        if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        r.errors = read_file(stderr_path());
        fs::remove(stderr_path());
        return r;
    }
};

// A copy of the sample board (sample/: PCBOARD.DAT, PCBOARD.SYS, USERS,
// DOWNLOAD.TXT and KESTRIX.CFG side by side) into the directory dir,
// which is drive C for the door that runs on it; dir.
inline fs::path copy_sample_board(const fs::path& sample, const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(sample)) fs::copy(e.path(), dir / e.path().filename());
    return dir;
}

// A run of the usual command line whose console, a pty, types Enter once
// the door draws, with env and the clock at 100 times real time.
inline RunOptions enter_on_console_run(std::map<std::string, std::string> env) {
    RunOptions o;
    o.args = Board::door_args();
    o.pty_console = true;
    o.keys = "\r";
    o.env = std::move(env);
    o.env["DOSCLOCK"] = "1992-06-05 21:30:00 x100";
    return o;
}

// The users file as the board writes it: its records one after another.
inline Bytes users_file(const Board& board) {
    Bytes all;
    for (const Bytes& u : board.users) all.insert(all.end(), u.begin(), u.end());
    return all;
}

// The offsets at which two files' bytes differ (and the longer one's tail).
inline std::vector<std::size_t> differing_offsets(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> d;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) d.push_back(i);
    return d;
}

// What a session may change in PCBOARD.SYS: the minutes left (2 bytes at
// 109) and the conference number (2 bytes at 142) that every write-back sets.
inline bool session_field(std::size_t at) { return at == 109 || at == 110 || at == 142 || at == 143; }

// Makes the board's transfer log rows downloads of the caller's, F000001.ZIP onwards.
inline void fill_transfer_log(Board& board, int rows) {
    board.download_txt.clear();
    for (int i = 1; i <= rows; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "(D) JOHN DOE,06-03-1992,18:38,F%06d.ZIP,Z,0,1650", i);
        board.download_txt.push_back(line);
    }
}

// The text a terminal shows after the console's output: a small
// interpreter of the sequences the local console draws with (cursor
// placement, clearing, the scroll region, line feeds and reverse line feeds
// at its edges, colours ignored), 25 rows of 80 columns. UTF-8 sequences
// are kept whole in their cell.
struct TerminalScreen {
    std::vector<std::vector<std::string>> cells = std::vector<std::vector<std::string>>(25, std::vector<std::string>(80, " "));
    int row = 0, col = 0;
    int top = 0, bottom = 24;  // the scroll region

    explicit TerminalScreen(const std::string& out) {
        for (std::size_t i = 0; i < out.size();) {
            unsigned char c = static_cast<unsigned char>(out[i]);
            if (c == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
                std::size_t j = i + 2;
                while (j < out.size() && (out[j] < 0x40 || out[j] > 0x7E)) ++j;
                if (j >= out.size()) break;
                csi(out.substr(i + 2, j - i - 2), out[j]);
                i = j + 1;
            } else if (c == 0x1B) {
                if (i + 1 < out.size() && out[i + 1] == 'M') {  // reverse line feed
                    if (row == top) scroll_down();
                    else if (row > 0) --row;
                }
                i += 2;
            } else if (c == '\r') {
                col = 0, ++i;
            } else if (c == '\n' || c == '\v' || c == '\f') {   // a VT100 takes VT and FF as LF
                ++i;
                if (row == bottom) scroll();
                else if (row < 24) ++row;
            } else if (c == '\b') {
                if (col > 0) --col;
                ++i;
            } else if (c < 0x20) {
                ++i;
            } else {
                std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                if (col < 80) cells[row][col] = out.substr(i, n);
                if (col < 80) ++col;
                i += n;
            }
        }
    }
    void scroll() {
        cells.erase(cells.begin() + top);
        cells.insert(cells.begin() + bottom, std::vector<std::string>(80, " "));
    }
    void scroll_down() {
        cells.erase(cells.begin() + bottom);
        cells.insert(cells.begin() + top, std::vector<std::string>(80, " "));
    }
    static int num(const std::vector<int>& p, std::size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; }
    void csi(const std::string& params, char f) {
        std::vector<int> p;
        std::stringstream ss(params[0] == '?' ? params.substr(1) : params);
        for (std::string item; std::getline(ss, item, ';');) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
        switch (f) {
        case 'r':
            top = std::min(24, num(p, 0, 1) - 1);
            bottom = std::min(24, num(p, 1, 25) - 1);
            if (top >= bottom) top = 0, bottom = 24;
            row = col = 0;
            break;
        case 'H': case 'f': row = std::min(24, num(p, 0, 1) - 1); col = std::min(79, num(p, 1, 1) - 1); break;
        case 'A': row = std::max(0, row - num(p, 0, 1)); break;
        case 'B': row = std::min(24, row + num(p, 0, 1)); break;
        case 'C': col = std::min(79, col + num(p, 0, 1)); break;
        case 'D': col = std::max(0, col - num(p, 0, 1)); break;
        case 'G': col = std::min(79, num(p, 0, 1) - 1); break;
        case 'K':
            for (int x = (p.empty() || p[0] == 0) ? col : 0; x < ((p.empty() || p[0] == 0 || p[0] == 2) ? 80 : col + 1); ++x) cells[row][x] = " ";
            break;
        case 'J':
            if (!p.empty() && p[0] == 2) for (auto& r : cells) for (auto& c : r) c = " ";
            else {
                for (int x = col; x < 80; ++x) cells[row][x] = " ";
                for (int y = row + 1; y < 25; ++y) for (auto& c : cells[y]) c = " ";
            }
            break;
        default: break;
        }
    }
    // Row y (0-based), trailing blanks removed.
    std::string line(int y) const {
        std::string s;
        for (const std::string& c : cells[y]) s += c;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string text() const {
        std::string s;
        for (int y = 0; y < 25; ++y) s += line(y) + "\n";
        return s;
    }
};

// A connected pair of sockets: [0] the caller's side (the test's), [1] the door's.
struct CallerLine {
    int fds[2] = {-1, -1};
    CallerLine() {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    }
    ~CallerLine() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;
    int door_fd() const { return fds[1]; }
    // What the door sent so far.
    std::string received() const {
        std::string s;
        char buf[4096];
        for (long n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }
};

// build/kestrix copied where user may run it: into a scratch directory of
// its own, opened to others (mode 0755) and removed with the copy. The
// build itself may lie where only its owner reaches (a clone in root's
// home). program is empty and why_not says why when the user cannot reach
// even the copy (the temporary directory lies inside a private one); the
// test then skips with that reason.
struct DoorCopyForUser {
    fs::path dir;
    fs::path program;
    std::string why_not;

    explicit DoorCopyForUser(const HostUser& user) : dir(make_scratch_dir("kestrix-door-")) {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
        const fs::path copy = dir / "kestrix";
        if (!ec) fs::copy_file(door_program(), copy, ec);
        if (!ec) fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec, ec);
        if (ec) {
            why_not = "cannot copy the door to " + copy.string() + ": " + ec.message();
            return;
        }
        why_not = why_user_cannot_reach(user, copy, X_OK);
        if (why_not.empty()) program = copy;
    }
    ~DoorCopyForUser() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    DoorCopyForUser(const DoorCopyForUser&) = delete;
    DoorCopyForUser& operator=(const DoorCopyForUser&) = delete;
};

// Starts lrzsz rz in dir with the caller's end of the line as its standard
// input and output, with options (such as -q, --ymodem) after its name; its
// pid (-1 when it could not be forked).
inline pid_t start_rz(const fs::path& dir, int line, std::vector<std::string> options = {}) {
    std::vector<std::string> argv_strings = {"rz"};
    argv_strings.insert(argv_strings.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(line, 0);
    ::dup2(line, 1);
    ::dup2(null_fd, 2);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace board_fixture
