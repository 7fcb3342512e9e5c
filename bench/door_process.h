// The door run as a BBS runs it, for the benchmarks that time the whole
// program: a copy of the sample board in a fresh temporary directory made
// drive C, build/kestrix started on it in LOCAL mode with a pty as its
// local console by the harness's launcher, and helpers to wait for a text
// on that console, type on it and read the child's processor time. The
// board copy and the processor time are free functions too, for
// benchmarks that start the door their own way.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/harness/board.h"
#include "tests/harness/door_launch.h"
#include "tests/harness/wait.h"

namespace door_process {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The build directory's kestrix and the source tree's sample board, found
// from the benchmark's own path unless given.
inline fs::path program_path(int argc, char** argv) {
    if (argc > 1) return argv[1];
    return fs::canonical("/proc/self/exe").parent_path() / "kestrix";
}
// Makes the harness start that kestrix (made absolute, as the door runs in its board's directory).
inline void find_program(int argc, char** argv) {
    harness::set_door_program(fs::absolute(program_path(argc, argv)).string());
}
inline fs::path sample_path(int argc, char** argv) {
    if (argc > 2) return argv[2];
    fs::path build = fs::canonical("/proc/self/exe").parent_path();
    for (fs::path p = build; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "sample" / "PCBOARD.DAT")) return p / "sample";
    return build / ".." / "sample";
}

// A fresh directory <prefix>-XXXXXX in TMPDIR (else /tmp); the benchmark
// ends with the reason when it cannot be made.
inline fs::path scratch_dir(const std::string& prefix) {
    try {
        return make_scratch_dir(prefix + "-");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    }
}

// A copy of the sample board in a fresh scratch directory; its path.
inline fs::path copy_board(const fs::path& sample, const std::string& prefix) {
    return board_fixture::copy_sample_board(sample, scratch_dir(prefix));
}

// User plus system processor time of the running process, in seconds (the clock's ticks).
inline double cpu_seconds(pid_t pid) { return harness::process_cpu_tick_seconds(pid); }

struct Door {
    fs::path board;
    int master = -1;
    int slave = -1;   // kept open while the door runs, so that the master never reads as hung up
    pid_t pid = -1;
    Clock::time_point started;
    std::string console;

    // Copies the sample board and starts the door on it; started is taken
    // just before the process is made.
    Door(const fs::path& program, const fs::path& sample) {
        board = copy_board(sample, "kestrix-bench");
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
            std::perror("openpty");
            std::exit(2);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        harness::DoorChild child;
        child.program = program.string();
        child.env = {{"LOCALCON", ::ttyname(slave)},
                     {"DOSDRIVE_C", board.string()},
                     {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                     {"TERM", "xterm"}};
        child.args = {"C:\\KESTRIX.CFG", "C:\\", "LOCAL"};
        child.close_fds = {master, slave};
        started = Clock::now();
        pid = harness::start_door(board, "/dev/null", child);
    }
    ~Door() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        std::error_code ec;
        fs::remove_all(board, ec);
    }

    // Reads the console until text has appeared in what came after the
    // call (or the time is up), looking at each read's new bytes only (and
    // the text's length before them); the moment it was first read.
    bool wait_for(const std::string& text, int timeout_ms, Clock::time_point* seen = nullptr) {
        std::size_t from = console.size() > text.size() ? console.size() - text.size() : 0;
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (console.find(text, from) != std::string::npos) {
                if (seen) *seen = Clock::now();
                return true;
            }
            if (console.size() >= text.size()) from = std::max(from, console.size() - text.size() + 1);
            if (Clock::now() > end) return false;
            harness::read_available(master, 5, console);
        }
    }
    void type(const std::string& keys) const { (void)!::write(master, keys.data(), keys.size()); }

    // Waits for the door to end by itself; its exit code, or -1.
    int wait_exit(int timeout_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            int status = 0;
            char buf[4096];
            while (::read(master, buf, sizeof buf) > 0) {}
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(2000);
        }
        return -1;
    }

    // User plus system processor time of the running door, in seconds.
    double cpu_seconds() const { return door_process::cpu_seconds(pid); }
};

}  // namespace door_process
