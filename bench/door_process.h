// The door run as a BBS runs it, for the benchmarks that time the whole
// program: a copy of the sample board in a fresh temporary directory made
// drive C, build/kestrix started on it in LOCAL mode with a pty as its
// local console, and helpers to wait for a text on that console, type on
// it and read the child's processor time. The board copy, the child's
// start and the processor time are free functions too, for benchmarks
// that start the door their own way.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace door_process {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The build directory's kestrix and the source tree's sample board, found
// from the benchmark's own path unless given.
inline fs::path program_path(int argc, char** argv) {
    if (argc > 1) return argv[1];
    return fs::canonical("/proc/self/exe").parent_path() / "kestrix";
}
inline fs::path sample_path(int argc, char** argv) {
    if (argc > 2) return argv[2];
    fs::path build = fs::canonical("/proc/self/exe").parent_path();
    for (fs::path p = build; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::exists(p / "sample" / "PCBOARD.DAT")) return p / "sample";
    return build / ".." / "sample";
}

// A fresh directory <prefix>-XXXXXX in TMPDIR (else /tmp), made by mkdtemp;
// the benchmark ends with the reason when it cannot be made.
inline fs::path scratch_dir(const std::string& prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::fprintf(stderr, "can't make a scratch directory %s: %s\n", tmpl.c_str(), std::strerror(errno));
        std::exit(2);
    }
    return tmpl;
}

// A copy of the sample board in a fresh scratch directory; its path.
inline fs::path copy_board(const fs::path& sample, const std::string& prefix) {
    fs::path board = scratch_dir(prefix);
    for (const auto& e : fs::directory_iterator(sample)) fs::copy(e.path(), board / e.path().filename());
    return board;
}

// In the child after fork: runs argv in board with /dev/null as its
// standard streams, the parent's ends closed, in a session of its own.
[[noreturn]] inline void exec_door(const fs::path& board, char** argv, char** envp, std::initializer_list<int> parent_ends) {
    if (::chdir(board.c_str()) != 0) ::_exit(126);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    for (int fd : parent_ends) ::close(fd);
    ::setsid();
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// User plus system processor time of the running process, in seconds.
inline double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Door {
    fs::path board;
    int master = -1;
    pid_t pid = -1;
    Clock::time_point started;
    std::string console;

    // Copies the sample board and starts the door on it; started is taken
    // just before the process is made.
    Door(const fs::path& program, const fs::path& sample) {
        board = copy_board(sample, "kestrix-bench");
        int slave = -1;
        struct winsize ws = {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
            std::perror("openpty");
            std::exit(2);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        std::string localcon = std::string("LOCALCON=") + ::ttyname(slave);
        std::string drive = "DOSDRIVE_C=" + board.string();
        std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::string prog = program.string();
        char* argv[] = {prog.data(), const_cast<char*>("C:\\KESTRIX.CFG"), const_cast<char*>("C:\\"),
                        const_cast<char*>("LOCAL"), nullptr};
        char* envp[] = {localcon.data(), drive.data(), path.data(), const_cast<char*>("TERM=xterm"), nullptr};
        started = Clock::now();
        pid = ::fork();
        if (pid == 0) exec_door(board, argv, envp, {master, slave});
        ::close(slave);
    }
    ~Door() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        std::error_code ec;
        fs::remove_all(board, ec);
    }

    // Reads the console until text has appeared (or the time is up); the
    // moment it was first read, or nothing.
    bool wait_for(const std::string& text, int timeout_ms, Clock::time_point* seen = nullptr) {
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        std::size_t from = console.size() > text.size() ? console.size() - text.size() : 0;
        while (Clock::now() < end) {
            struct pollfd p = {master, POLLIN, 0};
            ::poll(&p, 1, 1);
            char buf[4096];
            for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) console.append(buf, static_cast<std::size_t>(n));
            if (console.find(text, from) != std::string::npos) {
                if (seen) *seen = Clock::now();
                return true;
            }
        }
        return false;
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
