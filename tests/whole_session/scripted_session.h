// One scripted whole session, run many times over (the file-fault sweep,
// the signal storm): a remote caller on COM1 over a socket pair, the keys
// typed on the local console's pty, contrib/ first on PATH so that the C
// command packs with the real contrib/pkzip and Info-ZIP zip and sends with
// contrib/dsz and lrzsz sz, and a real rz on the caller's side that starts
// when the door asks him to begin his download. The script:
//
//   Enter at the title, A (both directions, shown), Enter at its pause,
//   C with B;Z (the listing of both, Zmodem), Enter at the scan's pause,
//   the transfer, Enter after it, Q.
//
// A light script leaves out the C command. Each run gets a board of its
// own, so runs go on side by side in a small pool of threads; every
// descriptor is made close-on-exec and forks are taken one at a time, so
// that no door holds another run's line. A fatal exit's 15-second pause is
// ended by a key on the console, as the sysop would. What a run leaves is read after
// it: the exit, the console's terminal modes before and after, what the
// caller received, and the board's files.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "tests/fixtures/host_command.h"
#include "tests/harness/board.h"

namespace scripted_session {

using namespace board_fixture;

inline const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";

inline bool have_program(const char* program) { return !run_host_command(std::string("command -v ") + program).empty(); }
inline bool have_peers() { return have_program("zip") && have_program("rz") && have_program("sz"); }

// The whole script's keys, and the light one's (A only).
inline const char* const FULL_KEYS = "\rA\r\rC\rB;Z\r\r\rQ\r";
inline const char* const LIGHT_KEYS = "\rA\r\rQ\r";

// A remote call: COM1 with the BIOS driver, a 19200 connect, a long time
// allowance (the clock runs fast) and a keyboard time-out of two minutes,
// so that a run whose keys went astray still ends by itself.
inline void make_scripted_board(Board& board) {
    board.dat_lines[52] = "COM1";
    board.dat_lines[89] = "2";
    PcbSysSpec spec;
    spec.connect_speed = "19200";
    spec.port_speed = "19200";
    spec.time_allowed = 600;
    spec.length = 200;
    board.pcboard_sys = make_pcboard_sys(spec);
    for (int i = 0; i < 8; ++i)
        board.download_txt.push_back("(D) JOHN DOE,05-" + std::to_string(10 + i % 18) + "-1992,21:15,FILE" +
                                     std::to_string(i) + ".ZIP,Z,0,1650");
    board.write_all();
}

struct ScriptOptions {
    bool download = true;                     // the full script (C with the transfer), else the light one
    std::map<std::string, std::string> env;   // added to the run's environment
    long signal_after_us = -1;                // >= 0: send signal_number this long after the start
    std::string signal_on_text;               // or when this text first reaches the caller
    bool signal_on_raw = false;               // or the moment the door puts the local console in raw mode
    int signal_number = 0;
    std::string keys;                         // typed instead of the script's keys
    int timeout_ms = 60000;
};

struct ScriptResult {
    int exit_code = -1;          // -1 when the door did not exit by itself
    int term_signal = 0;         // the signal that ended it, if one did
    bool timed_out = false;
    bool signal_sent = false;
    bool reached_download = false;
    int rz_code = -2;            // -2 never started
    bool termios_kept = true;    // the console's modes after the run are those before it
    std::string console;         // what the local console drew
    std::string line;            // what the caller received (outside rz's part)
    std::string errors;          // the door's standard error
    long micros = 0;             // the run's wall time
};

inline std::mutex& fork_lock() {
    static std::mutex m;
    return m;
}

// Starts rz in dir on the caller's end of the line; its pid (under the fork lock).
inline pid_t start_rz(const fs::path& dir, int line) {
    std::lock_guard<std::mutex> hold(fork_lock());
    return board_fixture::start_rz(dir, line, {"-q"});
}

// Runs the door on board with the script; waits for it (and rz) to end.
inline ScriptResult run_script(const Board& board, const ScriptOptions& o) {
    ScriptResult r;
    const std::string keys = !o.keys.empty() ? o.keys : o.download ? FULL_KEYS : LIGHT_KEYS;
    const fs::path stderr_file = board.stderr_path();
    const fs::path rz_dir = board.root.string() + ".rz";
    fs::create_directories(rz_dir);

    int master = -1, slave = -1, line[2] = {-1, -1};
    pid_t pid = -1;
    termios before{};
    {
        std::lock_guard<std::mutex> hold(fork_lock());
        if (!open_console_pty(master, slave)) return r;
        ::tcgetattr(slave, &before);
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line);
        set_nonblocking(line[0]);

        DoorChild child;
        child.env = door_env(board.root, "1992-06-05 21:30:00 x200", ::ttyname(slave), CONTRIB);
        child.env["COMDEV"] = "fd:" + std::to_string(line[1]);
        for (const auto& [k, v] : o.env) child.env[k] = v;
        child.args = Board::door_args();
        child.inherit_fd = line[1];
        pid = start_door(board.root, stderr_file, child);
        ::close(line[1]);
    }

    auto start = std::chrono::steady_clock::now();
    auto elapsed_us = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    };
    if (o.signal_on_raw) {
        // Watched without a pause, so that the signal comes within moments.
        for (termios now{}; elapsed_us() < 5000000; ) {
            if (::tcgetattr(slave, &now) == 0 && !same_modes(before, now)) {
                ::kill(pid, o.signal_number);
                r.signal_sent = true;
                break;
            }
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
        }
    }
    bool typed = false, paused = false, door_done = false;
    pid_t rz = -1;
    long door_done_at = 0;
    int status = 0;
    char buf[8192];
    while (!door_done || rz > 0) {
        pollfd p[2] = {{master, POLLIN, 0}, {rz > 0 ? -1 : line[0], POLLIN, 0}};
        long wait_ms = 5;
        if (o.signal_after_us >= 0 && !r.signal_sent) {
            long left = o.signal_after_us - elapsed_us();
            wait_ms = std::max(0L, std::min(wait_ms, left / 1000));
        }
        ::poll(p, 2, static_cast<int>(wait_ms));
        if (o.signal_after_us >= 0 && !r.signal_sent && !door_done && elapsed_us() >= o.signal_after_us) {
            ::kill(pid, o.signal_number);
            r.signal_sent = true;
        }
        for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) r.console.append(buf, static_cast<std::size_t>(n));
        if (!typed && !r.console.empty()) typed = ::write(master, keys.data(), keys.size()) >= 0;
        if (!paused && r.console.find("(15 second delay)") != std::string::npos)
            paused = ::write(master, "\r", 1) >= 0;   // the sysop ends the fatal exit's pause
        if (rz < 0)
            for (long n; (n = ::read(line[0], buf, sizeof buf)) > 0;) r.line.append(buf, static_cast<std::size_t>(n));
        if (!o.signal_on_text.empty() && !r.signal_sent && !door_done &&
            r.line.find(o.signal_on_text) != std::string::npos) {
            ::kill(pid, o.signal_number);
            r.signal_sent = true;
        }
        if (o.download && rz < 0 && r.rz_code == -2 && r.line.find("Begin Your Download") != std::string::npos) {
            r.reached_download = true;
            ::fcntl(line[0], F_SETFL, ::fcntl(line[0], F_GETFL) & ~O_NONBLOCK);
            rz = start_rz(rz_dir, line[0]);
        }
        if (rz > 0) {
            int rz_status = 0;
            if (::waitpid(rz, &rz_status, WNOHANG) == rz) {
                r.rz_code = WIFEXITED(rz_status) ? WEXITSTATUS(rz_status) : -1;
                rz = -1;
                ::fcntl(line[0], F_SETFL, ::fcntl(line[0], F_GETFL) | O_NONBLOCK);
            } else if (door_done && elapsed_us() - door_done_at > 3000000) {
                ::kill(rz, SIGKILL);   // the door is gone and rz still waits for it
            }
        }
        if (!door_done && ::waitpid(pid, &status, WNOHANG) == pid) {
            door_done = true;
            door_done_at = elapsed_us();
        }
        if (!door_done && elapsed_us() > o.timeout_ms * 1000L) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timed_out = door_done = true;
            door_done_at = elapsed_us();
        }
    }
    r.micros = elapsed_us();
    for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) r.console.append(buf, static_cast<std::size_t>(n));
    termios after{};
    ::tcgetattr(slave, &after);
    r.termios_kept = same_modes(before, after);
    ::close(master);
    ::close(slave);
    ::close(line[0]);
    if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (!r.timed_out && WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
    r.errors = Board::read_file(stderr_file);
    std::error_code ec;
    fs::remove(stderr_file, ec);
    fs::remove_all(rz_dir, ec);
    return r;
}

// Runs job(0) .. job(count - 1) on workers threads; each job's result is its own.
inline void run_pool(int count, int workers, const std::function<void(int)>& job) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < std::min(workers, count); ++w)
        pool.emplace_back([&] {
            for (int i; (i = next++) < count;) job(i);
        });
    for (std::thread& t : pool) t.join();
}

// The board's files: every regular file under its root, by path below it.
inline std::vector<std::string> board_files(const Board& board) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(board.root, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) names.push_back(fs::relative(it->path(), board.root).string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace scripted_session
