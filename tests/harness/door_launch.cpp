// The door launcher and its host helpers (see door_launch.h).
#include "tests/harness/door_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace harness {

namespace {

std::string& program_setting() {
    // Built on first use and handed out by reference, so a later set_door_program also shows
    // through a reference that door_program returned earlier.
    static std::string program = KESTRIX_BINARY;
    return program;
}

}  // namespace

const std::string& door_program() { return program_setting(); }
void set_door_program(const std::string& path) { program_setting() = path; }

std::map<std::string, std::string> door_env(const std::filesystem::path& root, const std::string& clock,
                                            const std::string& localcon, const std::string& path_first) {
    const char* path = std::getenv("PATH");
    return {
        {"PATH", (path_first.empty() ? "" : path_first + ":") + (path ? path : "/usr/bin:/bin")},
        {"HOME", root.string()},
        {"TERM", "xterm"},
        {"DOSDRIVE_C", root.string()},
        {"DOSCLOCK", clock},
        {"LOCALCON", localcon},
    };
}

pid_t start_door(const std::filesystem::path& dir, const std::filesystem::path& stderr_file, const DoorChild& c) {
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : c.env)
        if (v != UNSET) env_strings.push_back(k + "=" + v);
    // The pointers lead into env_strings, so that vector must be complete first: growing it later
    // could move the strings. The argument list below follows the same order.
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings = {c.program.empty() ? door_program() : c.program};
    argv_strings.insert(argv_strings.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string dir_path = dir.string(), err_path = stderr_file.string();

    pid_t pid = ::fork();
    // The parent leaves here, and so does a failed fork with its -1; everything below runs in the
    // child alone.
    if (pid != 0) return pid;
    if (::chdir(dir_path.c_str()) != 0) ::_exit(126);
    ::setsid();
    int null_fd = ::open("/dev/null", O_RDWR);
    // Opened even when the caller gives its own stderr_fd, so that no text of an earlier run stays
    // in the file.
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(c.stdin_fd >= 0 ? c.stdin_fd : null_fd, 0);
    ::dup2(c.stdout_fd >= 0 ? c.stdout_fd : null_fd, 1);
    ::dup2(c.stderr_fd >= 0 ? c.stderr_fd : err_fd >= 0 ? err_fd : null_fd, 2);
    if (c.line_as_fd3) {
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so a
        // line already at 3 has the flag cleared instead. A copy made by dup2 starts without the
        // flag.
        if (c.inherit_fd == 3) ::fcntl(3, F_SETFD, 0);
        else ::dup2(c.inherit_fd, 3);
        ::close_range(4, ~0U, 0);
    } else {
        // The copies at 0 to 2 are in place, so the originals can go, except one that is also the
        // inherited line.
        for (int fd : {c.stdin_fd, c.stdout_fd, c.stderr_fd})
            if (fd > 2 && fd != c.inherit_fd) ::close(fd);
        for (int fd : c.close_fds)
            if (fd >= 0 && fd != c.inherit_fd) ::close(fd);
        if (c.inherit_fd >= 0) ::fcntl(c.inherit_fd, F_SETFD, 0);
    }
    // Runs after all descriptors are arranged, so it sees them as the door will.
    if (c.before_exec) c.before_exec();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// fd must be non-blocking: the loop reads until nothing is left, and a blocking read would then
// hang whatever ms says.
bool read_available(int fd, int ms, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, ms);
    char buf[65536];
    for (;;) {
        long n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // Bytes read before the end of file or an error are already in into, so a caller should
        // still look there after false.
        return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
    }
}

bool child_ended(pid_t pid, int& status, bool& ended) {
    // Once the child is reaped its pid may be given to another process, so ended stops further
    // waitpid calls and status keeps its value.
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
}

bool wait_child_reading(pid_t pid, int& status, bool& ended, int timeout_ms, const std::function<bool()>& read_some) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!child_ended(pid, status, ended)) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Marks the killed child as reaped, so that later calls neither wait for it nor signal
            // its pid again.
            ended = true;
            return false;
        }
        // The pause comes only when nothing was read, so a child writing a lot is drained quickly
        // and does not stall on a full line.
        if (!read_some()) ::usleep(2000);
    }
    return true;
}

bool open_console_pty(int& master, int& slave, int rows) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Only the master, the test's end, is changed; the slave keeps blocking reads for the door.
    set_nonblocking(master);
    return true;
}

bool same_modes(const termios& a, const termios& b) {
    // Compares the flags, then the control characters; line speeds are left out.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string proc_text(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    // Files in /proc report no useful size, so the text is read in pieces until read returns 0 or
    // fails.
    for (long n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

double process_cpu_tick_seconds(pid_t pid) {
    const std::string stat = proc_text(pid, "stat");
    if (stat.rfind(')') == std::string::npos || stat.rfind(')') + 2 > stat.size()) return 0;
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Counting starts at field 3, just after the name; fields 14 and 15 are user and system ticks.
    // At 100 ticks a second, 150 and 50 give 2.0 seconds.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double process_cpu_seconds(pid_t pid) {
    const std::string sched = proc_text(pid, "schedstat");
    // The first number is the time spent on the processor in nanoseconds, and strtoull stops at
    // the space after it: 2500000000 gives 2.5.
    if (!sched.empty()) return static_cast<double>(std::strtoull(sched.c_str(), nullptr, 10)) / 1e9;
    return process_cpu_tick_seconds(pid);
}

long process_hwm_kb(pid_t pid) {
    std::istringstream status(proc_text(pid, "status"));
    // The label is 6 characters long; atol skips the blanks after it and stops before the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace harness
