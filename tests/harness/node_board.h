// A multi-node board on one machine, and its callers, for the whole-session
// test of many nodes at once and for bench/nodes64.cpp. The board lives in
// a fresh temporary directory that is drive C:
//
//   C:\PCB\USERS         one users file for every node: the sysop, one
//                        record per node's caller (at a record number that
//                        is not the node's) and readers who never call
//   C:\PCB\DOWNLOAD.TXT  one transfer log: each caller's lines mixed at
//                        seeded places among other users' lines, some of
//                        them by names that hold a caller's name
//   C:\PCB\KESTRIX.CFG   the door configuration, the interrupt driver;
//   C:\PCB\KESTRIXB.CFG  the same with the BIOS driver, for every third node
//   C:\PCB\NODES.DAT     the node status file, one idle record per node
//   C:\PCB\NODEnn\       node nn's PCBOARD.DAT (a network board, node nn)
//                        and PCBOARD.SYS; the door runs here
//   C:\PCB\CALLERn       node n's caller log (the network board's log name
//                        with the node number added), begun by the BBS
//
// Each node's caller is on a socket handed over as COMDEV=fd:3 and is
// played by one thread: past the title, "A NS" (the scan of both kinds,
// non-stop), then "C D;Z NS" (the downloads into KSX-nn.LST, packed by
// contrib/pkzip and sent by contrib/dsz) received by a real lrzsz rz, and
// at "Command?" again either Q or a hang-up. A gate may hold every caller
// at that last "Command?" until all are there (the idle measure). The
// checks compare every result with an independent reading of the log and
// with the board's files as they were.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

#include "tests/fixtures/host_command.h"
#include "tests/harness/board.h"

namespace node_board {

using namespace board_fixture;
using Clock = std::chrono::steady_clock;

constexpr int READERS = 16;          // users in the users file who are no node's caller
constexpr int BBS_LOG_LINES = 2;     // lines the BBS wrote in each caller log before the door
constexpr std::size_t LOG_LINE_BYTES = 64;  // 62 characters and CR LF
constexpr std::size_t USER_RECORD = 400;

inline std::string caller_name(int node) { return "CALLER " + std::to_string(node); }
inline std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// How a caller leaves once he is back at "Command?" after the download.
enum Ending { END_QUIT, END_HANG_UP };

struct NodeCaller {
    int node = 0;
    int record = 0;               // 1-based number in the users file
    int logon_minute = 0;         // minute of the day
    std::string logon_time;       // "HH:MM"
    Ending ending = END_QUIT;
    std::vector<std::string> both;       // his file names in the log's order, uploads and downloads
    std::vector<std::string> downloads;  // the downloads alone
};

// One caller's line in the log: "(D) CALLER 7,06-03-1992,18:38,N07-0001.ZIP,Z,0,1650".
inline std::string log_line(char direction, const std::string& user, const std::string& file, int serial) {
    char line[128];
    std::snprintf(line, sizeof line, "(%c) %s,%02d-%02d-1992,%02d:%02d,%s,%c,%d,%d", direction, user.c_str(),
                  1 + serial % 12, 1 + serial % 28, serial % 24, serial % 60, file.c_str(), "ZXYG"[serial % 4],
                  serial % 3, 900 + serial % 2000);
    return line;
}

struct NodeBoard {
    fs::path root;   // drive C
    int nodes = 0;
    std::vector<NodeCaller> callers;   // [node - 1]
    Bytes users_before;
    std::vector<Bytes> sys_before;     // [node - 1]
    std::vector<std::string> log_before;
    std::string dosclock;

    // Builds the board: nodes callers, a log of log_lines lines holding
    // about caller_share of them for the callers together, seeded.
    NodeBoard(int node_count, long log_lines, double caller_share, unsigned seed,
              std::string clock = "1992-06-05 21:30:00")
        : root(make_scratch_dir("kestrix-nodes-")), nodes(node_count), dosclock(std::move(clock)) {
        fs::create_directories(pcb());
        std::mt19937 rng(seed);

        // Callers' record numbers: a stride through the records after the
        // sysop's, so that no caller's number is his node's.
        const int records = 1 + nodes + READERS;
        int stride = 7;
        while (std::gcd(stride, records - 1) != 1) stride += 2;
        std::vector<std::string> names(static_cast<std::size_t>(records));
        names[0] = "SYSOP";
        callers.resize(static_cast<std::size_t>(nodes));
        for (int k = 1; k <= nodes; ++k) {
            NodeCaller& c = callers[static_cast<std::size_t>(k - 1)];
            c.node = k;
            c.record = 2 + ((k - 1) * stride + 3) % (records - 1);
            // Logged on a minute apart from 20:01, ninety nodes an hour and a
            // half, so that no caller logged on after the clock's 21:30.
            c.logon_minute = 20 * 60 + 1 + (k - 1) % 90;
            c.logon_time = two_digits(c.logon_minute / 60) + ":" + two_digits(c.logon_minute % 60);
            names[static_cast<std::size_t>(c.record - 1)] = caller_name(k);
        }
        int reader = 0;
        for (std::string& n : names)
            if (n.empty()) n = "READER " + std::to_string(++reader);
        for (std::size_t i = 0; i < names.size(); ++i) {
            Bytes rec = make_user_record({.name = names[i], .security = i == 0 ? 110 : 20,
                                          .times_on = static_cast<int>(10 + i)});
            users_before.insert(users_before.end(), rec.begin(), rec.end());
        }
        Board::write_file(pcb() / "USERS", users_before);

        write_log(log_lines, caller_share, rng);

        for (const char* driver : {"INTERRUPT", "BIOS"})
            Board::write_file(pcb() / (driver[0] == 'B' ? "KESTRIXB.CFG" : "KESTRIX.CFG"),
                              Board::crlf_lines({driver, "", "Test Board", "", "", "C:\\PCB\\DOWNLOAD.TXT"}));
        std::string node_file;
        for (int k = 1; k <= nodes; ++k) {
            std::string rec = "A " + std::to_string(k);
            rec.resize(4, ' ');
            rec += caller_name(k);
            rec.resize(29, ' ');
            rec += "SPRINGFIELD, IL";
            rec.resize(NODE_RECORD, ' ');
            node_file += rec;
        }
        Board::write_file(pcb() / "NODES.DAT", node_file);

        for (int k = 1; k <= nodes; ++k) {
            fs::create_directories(node_dir(k));
            std::vector<std::string> dat = default_dat_lines();
            dat[30] = "C:\\PCB\\CALLER";
            dat[41] = "C:\\PCB\\NODES.DAT";
            dat[52] = "COM1";
            dat[90] = "-1";
            dat[91] = std::to_string(k);
            dat[93] = "10";
            Board::write_file(node_dir(k) / "PCBOARD.DAT", Board::crlf_lines(dat, 1));
            sys_before.push_back(make_pcboard_sys(sys_spec(k)));
            std::string log;
            for (int i = 1; i <= BBS_LOG_LINES; ++i) {
                std::string line = "      " + caller_name(k) + " (9600) on node " + std::to_string(k) + ", line " +
                                   std::to_string(i);
                line.resize(LOG_LINE_BYTES - 2, ' ');
                log += line + "\r\n";
            }
            log_before.push_back(log);
            reset_node(k);
        }
    }
    ~NodeBoard() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    NodeBoard(const NodeBoard&) = delete;
    NodeBoard& operator=(const NodeBoard&) = delete;

    static constexpr std::size_t NODE_RECORD = 53;

    fs::path pcb() const { return root / "PCB"; }
    fs::path node_dir(int k) const { return pcb() / ("NODE" + two_digits(k)); }
    fs::path caller_log(int k) const { return pcb() / ("CALLER" + std::to_string(k)); }
    fs::path caller_dir(int k) const { return root / "callers" / two_digits(k); }   // where his rz puts what it gets
    fs::path stderr_path(int k) const { return root / "stderr" / (two_digits(k) + ".txt"); }
    const NodeCaller& caller(int k) const { return callers[static_cast<std::size_t>(k - 1)]; }

    PcbSysSpec sys_spec(int k) const {
        const NodeCaller& c = caller(k);
        PcbSysSpec s;
        s.user_number = c.record;
        s.first_name = "CALLER";
        s.full_name = caller_name(k);
        s.connect_speed = "9600";
        s.port_speed = "19200";
        s.logon_minute = c.logon_minute;
        s.logon_time = c.logon_time;
        s.time_allowed = 240;
        s.node_number = k;
        return s;
    }

    // Puts node k's own files back as they were before any run: its
    // PCBOARD.SYS, its caller log, no work files, an empty caller's directory.
    void reset_node(int k) const {
        Board::write_file(node_dir(k) / "PCBOARD.SYS", sys_before[static_cast<std::size_t>(k - 1)]);
        Board::write_file(caller_log(k), log_before[static_cast<std::size_t>(k - 1)]);
        std::error_code ec;
        for (const char* ext : {".LST", ".ZIP"}) fs::remove(node_dir(k) / ("KSX-" + two_digits(k) + ext), ec);
        fs::remove_all(caller_dir(k), ec);
        fs::create_directories(caller_dir(k));
        fs::create_directories(stderr_path(k).parent_path());
    }

    // Writes DOWNLOAD.TXT and notes each caller's own lines from what was written.
    void write_log(long lines, double caller_share, std::mt19937& rng) {
        // Whose each line is: 1..nodes a caller, 0 somebody else.
        std::vector<int> owner(static_cast<std::size_t>(lines), 0);
        long callers_lines = static_cast<long>(static_cast<double>(lines) * caller_share);
        std::size_t at = 0;
        for (int k = 1; k <= nodes && at < owner.size(); ++k) {
            // Callers differ in how much they did: from half to one and a half of an even share.
            long even = callers_lines / nodes;
            long mine = std::max<long>(1, even / 2 + (even * ((k * 37) % nodes)) / std::max(1, nodes));
            for (long i = 0; i < mine && at < owner.size(); ++i) owner[at++] = k;
        }
        std::shuffle(owner.begin(), owner.end(), rng);

        std::string text;
        text.reserve(static_cast<std::size_t>(lines) * 60);
        std::vector<int> serial(static_cast<std::size_t>(nodes) + 1, 0);
        for (long i = 0; i < lines; ++i) {
            int k = owner[static_cast<std::size_t>(i)];
            std::string line;
            if (k > 0) {
                int n = ++serial[static_cast<std::size_t>(k)];
                char file[32];
                if (k < 100) std::snprintf(file, sizeof file, "N%02d-%04d.ZIP", k, n % 10000);
                else std::snprintf(file, sizeof file, "N%03d%04d.ZIP", k, n % 10000);
                line = log_line(rng() % 3 == 0 ? 'U' : 'D', caller_name(k), file, n);
            } else {
                // Other users: readers, and names that hold a caller's
                // ("CALLER 1" is in "CALLER 104", "CALLER 3 JR", "XCALLER 3";
                // numbered past every node's caller: from 100 on a board of
                // fewer nodes, from 1000 on a larger one).
                int j = 1 + static_cast<int>(rng() % static_cast<unsigned>(nodes));
                std::string who;
                switch (rng() % 5) {
                    case 0: who = caller_name(j) + " JR"; break;
                    case 1: who = "X" + caller_name(j); break;
                    case 2: who = caller_name((nodes < 100 ? 100 : 1000) + j); break;
                    default: who = "READER " + std::to_string(1 + rng() % READERS); break;
                }
                char file[32];
                std::snprintf(file, sizeof file, "Z%07ld.ZIP", i % 10000000);
                line = log_line(rng() % 2 ? 'U' : 'D', who, file, static_cast<int>(i));
            }
            text += line;
            text += "\r\n";
        }
        Board::write_file(pcb() / "DOWNLOAD.TXT", text);
        read_expected(text);
    }

    // Each caller's lines as this reading of the log finds them: the name
    // field equal to his name, the direction U or D.
    void read_expected(const std::string& text) {
        for (NodeCaller& c : callers) c.both.clear(), c.downloads.clear();
        std::map<std::string, int> by_name;
        for (const NodeCaller& c : callers) by_name[caller_name(c.node)] = c.node;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + at, end - at);
            at = end + 2;
            if (line.size() < 5 || line[0] != '(' || line[2] != ')') continue;
            std::vector<std::string_view> fields;
            for (std::size_t from = 4;;) {
                std::size_t comma = line.find(',', from);
                fields.push_back(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
            if (fields.size() < 4) continue;
            auto who = by_name.find(std::string(fields[0]));
            if (who == by_name.end()) continue;
            NodeCaller& c = callers[static_cast<std::size_t>(who->second - 1)];
            if (line[1] == 'U' || line[1] == 'D') c.both.emplace_back(fields[3]);
            if (line[1] == 'D') c.downloads.emplace_back(fields[3]);
        }
    }
};

// Holds callers at their last "Command?" until every one has come (or
// given up) and the measure is done.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int waiting = 0;
    bool open = false;
    void arrive() {
        std::lock_guard<std::mutex> l(m);
        ++waiting;
        cv.notify_all();
    }
    bool wait_all(int count, int timeout_ms) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return waiting >= count; });
    }
    void wait_open() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return open; });
    }
    void let_go() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

// What one node's run left.
struct NodeResult {
    int node = 0;
    pid_t pid = -1;
    std::string fault;              // the first step that went wrong, empty when all went as planned
    int exit_code = -1;
    long max_rss_kb = 0;            // wait4's peak resident set (the door, or its largest waited child)
    long hwm_kb = 0;                // the door's own VmHWM, read at the last "Command?"
    int rz_code = -2;
    bool rz_took_pause = false;     // rz read the pause after the transfer, so it was answered blind
    std::string scan;               // what the caller got from "A NS" to the total
    std::string seen;               // everything the caller got
    double to_idle_s = 0;           // from the start to the last "Command?"
    double scan_s = 0;              // from "A NS" to the pause after its total
    double listing_s = 0;           // from "C D;Z NS" to "Begin Your Download"
    double transfer_s = 0;          // rz's run
    double ending_s = 0;            // from Q or the hang-up to the exit
    std::string errors;             // the door's standard error
};

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A door to start: its program and words, environment, directory, the file
// for its standard error, and the caller's line that becomes descriptor 3.
struct SpawnRequest {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string cwd;
    std::string err;
    int line = -1;
};

// How doors are started and their ends collected: by this process itself,
// or through a small launcher process whose memory does not count in the
// doors' peak (a child's peak includes what it was before its exec).
struct DoorLauncher {
    pid_t (*spawn)(const SpawnRequest& q);   // the door's pid, or -1
    // When the door has ended (waiting for it if block): true, with its
    // wait status and its peak resident set in KB.
    bool (*reap)(pid_t pid, bool block, int& status, long& max_rss_kb);
};

// Starts the request by the harness's launcher, from this process.
inline pid_t fork_spawn(const SpawnRequest& q) {
    if (q.argv.empty()) return -1;
    DoorChild child;
    child.program = q.argv[0];
    child.args.assign(q.argv.begin() + 1, q.argv.end());
    for (const std::string& e : q.env) {
        const std::size_t eq = e.find('=');
        if (eq != std::string::npos) child.env[e.substr(0, eq)] = e.substr(eq + 1);
    }
    child.inherit_fd = q.line;
    child.line_as_fd3 = true;
    return start_door(q.cwd, q.err, child);
}

inline bool fork_reap(pid_t pid, bool block, int& status, long& max_rss_kb) {
    rusage ru{};
    if (::wait4(pid, &status, block ? 0 : WNOHANG, &ru) != pid) return false;
    max_rss_kb = ru.ru_maxrss;
    return true;
}

inline constexpr DoorLauncher FORK_LAUNCHER = {fork_spawn, fork_reap};

// One node's caller, played from start to exit.
struct NodeCallerRun {
    const NodeBoard& board;
    int k;
    NodeResult& r;
    int line = -1;          // the caller's end
    std::size_t mark = 0;   // wait_for looks after here
    int step_ms;
    DoorLauncher launcher = FORK_LAUNCHER;
    Clock::time_point started;

    NodeCallerRun(const NodeBoard& b, int node, NodeResult& result, int timeout_ms)
        : board(b), k(node), r(result), step_ms(timeout_ms) {}

    // Starts the door on node k with the caller's line as descriptor 3.
    bool start(const DoorLauncher& launcher, const std::string& program, const std::string& contrib,
               const std::vector<std::string>& extra_env) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return fail("socketpair");
        line = sv[0];
        SpawnRequest q;
        q.env = {
            "PATH=" + contrib + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + board.root.string(),
            "TERM=xterm",
            "DOSDRIVE_C=" + board.root.string(),
            "DOSCLOCK=" + board.dosclock,
            "LOCALCON=none",
            "COMDEV=fd:3",
        };
        q.env.insert(q.env.end(), extra_env.begin(), extra_env.end());
        q.argv = {program, k % 3 == 0 ? "C:\\PCB\\KESTRIXB.CFG" : "C:\\PCB\\KESTRIX.CFG",
                  "C:\\PCB\\NODE" + two_digits(k)};
        q.cwd = board.node_dir(k).string();
        q.err = board.stderr_path(k).string();
        q.line = sv[1];
        started = Clock::now();
        pid_t pid = launcher.spawn(q);
        ::close(sv[1]);
        if (pid < 0) return fail("the door could not be started");
        r.pid = pid;
        return true;
    }

    bool fail(const std::string& what) {
        if (r.fault.empty()) r.fault = what;
        return false;
    }

    // Reads what the door sent, waiting up to ms; false at end of file.
    bool pump(int ms) {
        pollfd p{line, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buf[65536];
        long n = ::recv(line, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) r.seen.append(buf, static_cast<std::size_t>(n));
        return n != 0 && !(n < 0 && errno != EAGAIN && errno != EINTR);
    }
    bool wait_for(const std::string& text, int timeout_ms) {
        return wait_for_text(r.seen, mark, text, timeout_ms, [&](int) { return pump(20); }) ||
               fail("no \"" + text + "\"");
    }
    void type(const std::string& keys) { (void)!::send(line, keys.data(), keys.size(), MSG_NOSIGNAL); }

    // lrzsz rz in the caller's directory on the caller's end of the line; its exit code.
    int receive() {
        std::string dir = board.caller_dir(k).string();
        pid_t pid = start_rz(dir, line);
        if (pid < 0) return -1;
        auto until = Clock::now() + std::chrono::milliseconds(4 * step_ms);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Title, A, C with rz; true when the caller is back at "Command?".
    bool to_idle() {
        if (!wait_for("continue:", step_ms)) return false;
        type("\r");
        if (!wait_for("Command?", step_ms)) return false;
        std::size_t from = r.seen.size();
        auto t = Clock::now();
        type("A NS\r");
        if (!wait_for("Total Files Scanned", 2 * step_ms)) return false;
        if (!wait_for("continue:", step_ms)) return false;
        r.scan_s = seconds_since(t);
        r.scan = r.seen.substr(from, mark - from);
        type("\r");
        if (!wait_for("Command?", step_ms)) return false;
        t = Clock::now();
        type("C D;Z NS\r");
        if (!wait_for("continue:", 2 * step_ms)) return false;
        type("\r");
        if (!wait_for("Begin Your Download", 2 * step_ms)) return false;
        r.listing_s = seconds_since(t);
        // From here the Zmodem stream is rz's.
        t = Clock::now();
        r.rz_code = receive();
        r.transfer_s = seconds_since(t);
        if (r.rz_code != 0) return fail("rz ended " + std::to_string(r.rz_code));
        // rz may have read the pause's text with the transfer's last bytes:
        // the Enter then goes ahead of it, as a caller's typed-ahead key.
        if (!wait_for("continue:", 200)) {
            r.fault.clear();
            r.rz_took_pause = true;
        }
        type("\r");
        if (!wait_for("Command?", step_ms)) return false;
        r.to_idle_s = std::chrono::duration<double>(Clock::now() - started).count();
        r.hwm_kb = process_hwm_kb(r.pid);
        return true;
    }

    // Q or the hang-up, then the door's end, reading its output meanwhile.
    void end(Ending how) {
        auto t0 = Clock::now();
        if (how == END_QUIT) {
            type("Q\r");
        } else {
            ::close(line);
            line = -1;
        }
        auto until = t0 + std::chrono::milliseconds(2 * step_ms);
        int status = 0;
        while (!launcher.reap(r.pid, false, status, r.max_rss_kb)) {
            if (Clock::now() > until) {
                fail("the door did not end");
                ::kill(r.pid, SIGKILL);
                launcher.reap(r.pid, true, status, r.max_rss_kb);
                break;
            }
            if (line >= 0) pump(5);
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        r.ending_s = std::chrono::duration<double>(Clock::now() - t0).count();
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (line >= 0) {
            while (pump(0) && r.seen.size() < (64u << 20)) {
                pollfd p{line, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) break;
            }
            ::close(line);
            line = -1;
        }
        r.pid = -1;
        r.errors = Board::read_file(board.stderr_path(k));
    }
};

// The source tree's contrib/ (pkzip and dsz), found from the running program's own path.
inline fs::path contrib_path() {
    fs::path build = fs::canonical("/proc/self/exe").parent_path();
    for (fs::path p = build; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "contrib" / "dsz")) return p / "contrib";
    return build / ".." / "contrib";
}

// Runs node k's caller through; at the last "Command?" he arrives at the
// gate (when there is one) and waits for it to open before he ends.
inline void run_node(const NodeBoard& board, int k, const std::string& program, const std::string& contrib,
                     int step_ms, Gate* gate, NodeResult& r, const DoorLauncher& launcher = FORK_LAUNCHER) {
    r = NodeResult{};
    r.node = k;
    NodeCallerRun run(board, k, r, step_ms);
    run.launcher = launcher;
    bool ok = run.start(launcher, program, contrib, {}) && run.to_idle();
    if (gate) {
        gate->arrive();
        gate->wait_open();
    }
    if (r.pid > 0) run.end(ok ? board.caller(k).ending : END_HANG_UP);
}

// ----------------------------------------------------------------- checks

// The callers' file names that text holds, in order: N00-0000.ZIP of the
// nodes below 100, N0000000.ZIP of the others.
inline std::vector<std::string> caller_files_in(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = text.find(".ZIP"); at != std::string::npos; at = text.find(".ZIP", at + 4)) {
        if (at < 8) continue;
        std::string name = text.substr(at - 8, 12);
        auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(name[i])) != 0; };
        bool shape = name[0] == 'N' && digit(1) && digit(2) && (name[3] == '-' || (name[1] != '0' && digit(3)));
        for (std::size_t i = 4; i < 8; ++i) shape = shape && digit(i);
        if (shape) names.push_back(name);
    }
    return names;
}

// The number after "Total Files Scanned:", colour sequences and commas passed over; -1 when none.
inline long total_after(const std::string& text) {
    std::size_t at = text.rfind("Total Files Scanned:");
    if (at == std::string::npos) return -1;
    at += 20;
    std::string digits;
    while (at < text.size() && digits.size() < 12) {
        char c = text[at];
        if (c == '\033') {
            while (at < text.size() && !std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
            ++at;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        else if (c != ',' && c != ' ') break;
        ++at;
    }
    return digits.empty() ? -1 : std::atol(digits.c_str());
}

// Whole lines of the caller log: 62 characters and CR LF each, no CR or LF
// inside; the offset of the first torn line, or npos.
inline std::size_t first_torn_line(const std::string& log) {
    for (std::size_t at = 0; at < log.size(); at += LOG_LINE_BYTES) {
        if (log.size() - at < LOG_LINE_BYTES) return at;
        std::string_view line(log.data() + at, LOG_LINE_BYTES);
        if (line.substr(62) != "\r\n" || line.substr(0, 62).find_first_of("\r\n") != std::string_view::npos) return at;
    }
    return std::string::npos;
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Caller names ("CALLER n" followed by no digit) that a text mentions.
inline std::vector<int> callers_named_in(const std::string& text) {
    std::vector<int> found;
    for (std::size_t at = text.find("CALLER "); at != std::string::npos; at = text.find("CALLER ", at + 1)) {
        std::size_t d = at + 7, e = d;
        while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
        if (e > d) found.push_back(std::atoi(text.substr(d, e - d).c_str()));
    }
    return found;
}

// Everything that is wrong with node k's run and files, as one text a fault.
inline std::vector<std::string> node_faults(const NodeBoard& board, const NodeResult& r, bool check_archive = true) {
    std::vector<std::string> faults;
    const int k = r.node;
    const NodeCaller& c = board.caller(k);
    auto fault = [&](const std::string& what) { faults.push_back("node " + std::to_string(k) + ": " + what); };
    if (!r.fault.empty()) fault("the caller's run: " + r.fault);
    if (r.exit_code != 0) fault("exit code " + std::to_string(r.exit_code) + "; " + r.errors.substr(0, 2000));
    else if (!r.errors.empty()) fault("standard error: " + r.errors.substr(0, 2000));
    if (fs::exists(board.node_dir(k) / "$door.err")) fault("$door.err: " + Board::read_file(board.node_dir(k) / "$door.err"));
    if (fs::exists(board.node_dir(k) / "PCBOARD.NEW")) fault("PCBOARD.NEW left behind");

    // The A scan on the caller's screen: his lines, all, in order, and their count.
    std::vector<std::string> shown = caller_files_in(r.scan);
    if (shown != c.both)
        fault("the A scan showed " + std::to_string(shown.size()) + " of his rows, the log holds " +
              std::to_string(c.both.size()) + (shown.size() == c.both.size() ? " (others or out of order)" : ""));
    for (int other : callers_named_in(r.scan))
        if (other != k) fault("the A scan names CALLER " + std::to_string(other));
    if (total_after(r.scan) != static_cast<long>(c.both.size()))
        fault("the A scan's total is " + std::to_string(total_after(r.scan)) + ", not " + std::to_string(c.both.size()));

    // The listing behind C and the archive rz received.
    const std::string tag = two_digits(k);
    std::string listing = Board::read_file(board.node_dir(k) / ("KSX-" + tag + ".LST"));
    if (caller_files_in(listing) != c.downloads)
        fault("KSX-" + tag + ".LST holds " + std::to_string(caller_files_in(listing).size()) + " rows, his downloads are " +
              std::to_string(c.downloads.size()));
    if (total_after(listing) != static_cast<long>(c.downloads.size())) fault("KSX-" + tag + ".LST's total is wrong");
    std::string sent = Board::read_file(board.node_dir(k) / ("KSX-" + tag + ".ZIP"));
    fs::path got = board.caller_dir(k) / ("KSX-" + tag + ".ZIP");
    if (sent.empty()) fault("no KSX-" + tag + ".ZIP was made");
    else if (Board::read_file(got) != sent) fault("rz received another archive than was sent");
    else if (check_archive &&
             run_host_command("unzip -p '" + got.string() + "' 'KSX-" + tag + ".LST' 2>/dev/null") != listing)
        fault("the received archive does not hold the listing");

    // PCBOARD.SYS: only what this session writes back.
    Bytes before = board.sys_before[static_cast<std::size_t>(k - 1)];
    Bytes after = Board::read_bytes(board.node_dir(k) / "PCBOARD.SYS");
    if (after.size() != before.size()) {
        fault("PCBOARD.SYS is " + std::to_string(after.size()) + " bytes, was " + std::to_string(before.size()));
    } else {
        for (std::size_t i = 0; i < after.size(); ++i) {
            bool conference = i == 142 || i == 143;
            std::uint8_t want = before[i];
            if (conference) want = 0;
            else if (c.ending == END_HANG_UP && i >= 9 && i < 128) want = ' ';
            else if (c.ending == END_QUIT && (i == 109 || i == 110)) continue;   // the minutes left
            if (after[i] != want) {
                fault("PCBOARD.SYS byte " + std::to_string(i) + " is " + std::to_string(after[i]) + ", expected " +
                      std::to_string(want));
                break;
            }
        }
    }

    // The caller log: the BBS's lines as they were, then whole lines of this node's caller alone.
    std::string log = Board::read_file(board.caller_log(k));
    const std::string& begun = board.log_before[static_cast<std::size_t>(k - 1)];
    if (log.compare(0, begun.size(), begun) != 0) fault("the BBS's lines of the caller log changed");
    if (std::size_t torn = first_torn_line(log); torn != std::string::npos)
        fault("caller log line torn at byte " + std::to_string(torn));
    std::string added = log.size() > begun.size() ? log.substr(begun.size()) : "";
    for (int other : callers_named_in(added))
        if (other != k) fault("the caller log names CALLER " + std::to_string(other));
    if (c.ending == END_QUIT && !added.empty()) fault("a quit added caller-log lines: " + added);
    if (c.ending == END_HANG_UP) {
        if (count_of(added, "Carrier Lost ...") != 1) fault("\"Carrier Lost ...\" not logged once");
        if (count_of(added, caller_name(k) + " Off Abnormally") != 1) fault("the logoff line is not there once");
        if (count_of(added, "Minutes Used: ") != 1) fault("\"Minutes Used\" not logged once");
    }
    return faults;
}

// The users file: every caller's record carries his own node's changes and
// nobody else's, every other record is as it was.
inline std::vector<std::string> users_faults(const NodeBoard& board, const std::vector<NodeResult>& results) {
    std::vector<std::string> faults;
    Bytes after = Board::read_bytes(board.pcb() / "USERS");
    if (after.size() != board.users_before.size()) {
        faults.push_back("the users file is " + std::to_string(after.size()) + " bytes, was " +
                         std::to_string(board.users_before.size()));
        return faults;
    }
    std::map<int, const NodeCaller*> by_record;
    for (const NodeCaller& c : board.callers) by_record[c.record] = &c;
    std::map<int, const NodeResult*> by_node;
    for (const NodeResult& r : results) by_node[r.node] = &r;
    const std::size_t records = after.size() / USER_RECORD;
    for (std::size_t n = 1; n <= records; ++n) {
        Bytes was(board.users_before.begin() + static_cast<long>((n - 1) * USER_RECORD),
                  board.users_before.begin() + static_cast<long>(n * USER_RECORD));
        Bytes now(after.begin() + static_cast<long>((n - 1) * USER_RECORD), after.begin() + static_cast<long>(n * USER_RECORD));
        auto who = by_record.find(static_cast<int>(n));
        const bool ran = who != by_record.end() && by_node.count(who->second->node);
        std::string label = "user record " + std::to_string(n) + " (" + get_text(was, 0, 25) + ")";
        if (!ran || who->second->ending == END_QUIT) {
            if (now != was) faults.push_back(label + " changed, and no session of its owner changes it");
            continue;
        }
        // A hang-up: the logoff work sets the date, the logon time and the minutes of today.
        const NodeCaller& c = *who->second;
        for (std::size_t i = 0; i < USER_RECORD; ++i) {
            bool logoff_field = (i >= 87 && i < 98) || i == 183 || i == 184;
            if (!logoff_field && now[i] != was[i]) {
                faults.push_back(label + ": byte " + std::to_string(i) + " changed");
                break;
            }
        }
        if (get_text(now, 87, 6) != "920605") faults.push_back(label + ": last date on " + get_text(now, 87, 6));
        if (get_text(now, 93, 5) != c.logon_time)
            faults.push_back(label + ": last time on " + get_text(now, 93, 5) + ", his node's logon was " + c.logon_time);
        std::string log = Board::read_file(board.caller_log(c.node));
        std::size_t used = log.find("Minutes Used: ");
        int logged = used == std::string::npos ? -1 : std::atoi(log.c_str() + used + 14);
        if (get_u16(now, 183) != logged)
            faults.push_back(label + ": " + std::to_string(get_u16(now, 183)) + " minutes today, his node logged " +
                             std::to_string(logged));
    }
    return faults;
}

}  // namespace node_board
