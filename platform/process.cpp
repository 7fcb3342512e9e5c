// The DOS process services over the host: getenv, getcwd/chdir with drive
// C as the current drive, version 5.0, and the program runner that stands
// in for COMMAND.COM /C (fork and exec, never a shell; see process.h).
// While a child runs, the door waits in poll on the child's end (and, when
// the line or the console is relayed through the door, on the relays'
// descriptors, moving what they have ready). The child runs in a process
// group of its own, in the foreground of the door's controlling terminal
// when the door held it, and dies with the door (PR_SET_PDEATHSIG); a
// hang-up or stop signal during the wait ends the child's group (SIGTERM,
// then SIGKILL after a short grace). Calls the DOS name mapping, the
// clock, the signal table's stop signals, the local console and the host
// lines.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/console_pty_relay.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/host_exit.h"
#include "platform/host_fd.h"
#include "platform/host_line.h"
#include "platform/local_console.h"

extern char** environ;

namespace {

constexpr int CHILD_LINE_FD = 3;        // the line, or its input when the line is two descriptors
constexpr int CHILD_LINE_OUT_FD = 4;    // the line's output when it is a descriptor of its own
constexpr int CHILD_SCRATCH_FD = 10;    // sources are moved above this before being put in place
constexpr int RELAY_WAIT_FDS = 16;      // descriptors the relays may ask the wait to watch
constexpr int EXIT_POLL_MS = 20;        // the look at the child's end without a pidfd
constexpr int RELAY_DRAIN_ROUNDS = 16;  // moves of what is ready after the child has ended
constexpr int STOP_GRACE_MS = 2000;     // from SIGTERM to the child's group until SIGKILL

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The name without a DOS program ending (.EXE, .COM, .BAT), or "".
std::string without_dos_ending(std::string_view name) {
    if (name.size() < 5 || name[name.size() - 4] != '.') return "";
    std::string ending = lower_case(name.substr(name.size() - 3));
    if (ending != "exe" && ending != "com" && ending != "bat") return "";
    return std::string(name.substr(0, name.size() - 4));
}

bool executable_file(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The line as the child gets it: one descriptor for both directions, or
// an input and an output apart; -1 for both when there is none.
struct ChildLine {
    int com = 0;   // the COM port handed over, 0 for none
    int in = -1, out = -1;
};

// The environment for the child: the door's own, with COMDEV naming the
// line handed over ("fd:3", or "fd:3,4" for input and output apart), or
// removed when there is none.
std::vector<std::string> child_environment(const ChildLine& line) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!std::string_view(*e).starts_with("COMDEV=")) env.push_back(*e);
    if (line.in >= 0) {
        std::string comdev = "COMDEV=fd:" + std::to_string(CHILD_LINE_FD);
        if (line.out != line.in) comdev += "," + std::to_string(CHILD_LINE_OUT_FD);
        env.push_back(comdev);
    }
    return env;
}

// The first open COM port's line, handed over for the child.
ChildLine hand_over_line() {
    ChildLine line;
    for (int port = 1; port <= HOST_LINE_PORTS; ++port) {
        if (!host_line_is_open(port)) continue;
        int in = -1, out = -1;
        if (host_line_hand_over_pair(port, in, out) && in >= 0) {
            line.com = port;
            line.in = in;
            line.out = out >= 0 ? out : in;
            return line;
        }
    }
    return line;
}

// The highest descriptor number the child could have inherited, plus one.
unsigned descriptor_limit() {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0)
        return static_cast<unsigned>(rl.rlim_cur < 1048576 ? rl.rlim_cur : 1048576);
    long max = ::sysconf(_SC_OPEN_MAX);
    return max > 0 ? static_cast<unsigned>(max) : 1024;
}

// In the child: closes every descriptor from first on; one by one up to
// limit where the kernel has no close_range or a filter refuses it.
void close_from(int first, unsigned limit) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    for (unsigned fd = static_cast<unsigned>(first); fd < limit; ++fd) ::close(static_cast<int>(fd));
}

// Puts group in the foreground of terminal, with SIGTTOU held off so that
// a caller outside the foreground is not stopped for it. Async-signal-safe.
void set_foreground(int terminal, pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(terminal, group);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// In the child: puts in and out at 0, 1 and 2, the line at 3 (its output
// at 4 when that is a descriptor of its own), the exec report at the next
// descriptor, closes the rest, makes a relayed console's pty its controlling
// terminal (own_terminal), gives back the default signal handling and runs
// the program. Only async-signal-safe calls.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, int in, int out,
                             const ChildLine& line, int report, unsigned fd_limit, bool own_terminal,
                             pid_t door, int door_terminal) {
    // Dies with the door, even by SIGKILL; a door already gone runs nothing.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != door) ::_exit(127);
    // A group of its own, so that a stop reaches the programs it starts;
    // the foreground of the door's terminal goes with it, as a shell's job
    // gets it, so that reading the terminal does not stop it.
    if (!own_terminal) {
        ::setpgid(0, 0);
        if (door_terminal >= 0) set_foreground(door_terminal, ::getpid());
    }
    bool two = line.in >= 0 && line.out != line.in;
    int sources[] = {in, out, out, line.in, two ? line.out : -1, report};
    constexpr int COUNT = 6;
    int moved[COUNT];
    for (int i = 0; i < COUNT; ++i) moved[i] = sources[i] >= 0 ? ::fcntl(sources[i], F_DUPFD, CHILD_SCRATCH_FD) : -1;
    int report_fd = line.in < 0 ? CHILD_LINE_FD : two ? CHILD_LINE_OUT_FD + 1 : CHILD_LINE_FD + 1;
    for (int i = 0; i < report_fd; ++i) {
        if (moved[i] >= 0) {
            ::dup2(moved[i], i);
        } else {
            ::close(i);  // never the door's own standard descriptors
        }
    }
    ::dup3(moved[COUNT - 1], report_fd, O_CLOEXEC);
    close_from(report_fd + 1, fd_limit);
    if (own_terminal) console_pty_relay_child_terminal(STDIN_FILENO);  // refused: runs on without job control

    // The door's fatal-signal handlers would otherwise run its exit actions
    // from the child, should it fault before the program starts.
    static const int signals[] = {SIGINT,  SIGQUIT, SIGPIPE, SIGTERM, SIGHUP,  SIGCHLD, SIGALRM, SIGTSTP, SIGTTIN,
                                  SIGTTOU, SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT, SIGXFSZ, SIGILL,  SIGTRAP};
    for (int sig : signals) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(path, argv, envp);
    int err = errno;
    ssize_t put = ::write(report_fd, &err, sizeof err);
    (void)put;
    ::_exit(127);
}

// The descriptor that becomes readable when the child ends, -1 where the
// kernel has none to give.
int child_end_fd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// The relays' descriptors for one wait, the line's first; sets the counts.
int relay_wait_set(pollfd* fds, int max, int* line_count, int* console_count) {
    *line_count = host_line_relay_wait_set(fds, max);
    if (*line_count < 0) *line_count = 0;
    *console_count = local_console_relay_wait_set(fds + *line_count, max - *line_count);
    if (*console_count < 0) *console_count = 0;
    return *line_count + *console_count;
}

// Sends sig to the child's group, and to the child itself should it not
// have made one.
void signal_child(pid_t pid, int sig) {
    ::kill(-pid, sig);
    ::kill(pid, sig);
}

// Waits for the child to end, moving what the relays have ready meanwhile
// when there are any; waitpid's answer, with the status in *wstatus. A
// stop signal, before the wait or during it, ends the child's group:
// SIGTERM, then SIGKILL for what is left after the grace.
pid_t wait_for_child(pid_t pid, int* wstatus) {
    pollfd fds[RELAY_WAIT_FDS + 1];
    int line_count = 0, console_count = 0;
    pid_t done = 0;
    HostFd end(child_end_fd(pid));
    const int end_fd = end.get();
    bool stopping = false;
    std::int64_t kill_at = 0;
    for (;;) {
        int count = relay_wait_set(fds, RELAY_WAIT_FDS, &line_count, &console_count);
        if (end_fd >= 0) fds[count++] = pollfd{end_fd, POLLIN, 0};
        int timeout = end_fd >= 0 ? -1 : EXIT_POLL_MS;
        if (stopping) {
            std::int64_t left = kill_at - clock_real_ms();
            if (left < 0) left = 0;
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
        }
        int ready = stopping ? ::poll(fds, static_cast<nfds_t>(count), timeout)
                             : host_poll_unless_stopped(fds, static_cast<unsigned long>(count), timeout);
        if (ready < 0 && errno == EINTR && host_stop_signal() != 0 && !stopping) {
            signal_child(pid, SIGTERM);
            stopping = true;
            kill_at = clock_real_ms() + STOP_GRACE_MS;
        } else if (ready < 0 && errno != EINTR) {
            ::poll(nullptr, 0, EXIT_POLL_MS);  // never a spin on a broken set
        }
        if (ready > 0) {
            if (line_count) host_line_relay_result(fds, line_count);
            if (console_count) local_console_relay_result(fds + line_count, console_count);
        }
        done = ::waitpid(pid, wstatus, WNOHANG);
        if (done != 0 && !(done < 0 && errno == EINTR)) break;
        if (stopping && clock_real_ms() >= kill_at) {
            signal_child(pid, SIGKILL);
            do {
                done = ::waitpid(pid, wstatus, 0);
            } while (done < 0 && errno == EINTR);
            break;
        }
    }
    end.reset();
    // What the child left running in its group goes with it after a stop.
    if (stopping) ::kill(-pid, SIGKILL);
    // What the child wrote just before it ended still passes the relays.
    for (int round = 0; round < RELAY_DRAIN_ROUNDS; ++round) {
        int count = relay_wait_set(fds, RELAY_WAIT_FDS, &line_count, &console_count);
        if (count == 0 || ::poll(fds, static_cast<nfds_t>(count), 0) <= 0) break;
        if (line_count) host_line_relay_result(fds, line_count);
        if (console_count) local_console_relay_result(fds + line_count, console_count);
    }
    return done;
}

// The door's controlling terminal, open, when the door's group is in its
// foreground (the child is to have the foreground while it runs); else -1.
int foreground_terminal() {
    HostFd fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() || ::tcgetpgrp(fd.get()) != ::getpgrp()) return -1;
    return fd.release();
}

// Whether the two descriptors are the same terminal device.
bool same_terminal(int a, int b) {
    struct stat sa, sb;
    return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
           S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Runs the program at path with argv on the local console and, when
// with_line, the line; the child's status, or -1 when it could not be started.
int spawn(const std::string& path, const std::vector<std::string>& args, bool with_line) {
    if (host_stop_signal() != 0) return -1;   // the door is ending: nothing more is started
    HostFd null_dev(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const int null_fd = null_dev.get();
    int report_ends[2];
    if (::pipe2(report_ends, O_CLOEXEC) < 0) return -1;
    HostFd report_in(report_ends[0]), report_out(report_ends[1]);

    local_console_suspend();
    ChildLine line = with_line ? hand_over_line() : ChildLine{};
    int in = local_console_fd_in() >= 0 ? local_console_fd_in() : null_fd;
    int out = local_console_fd_out() >= 0 ? local_console_fd_out() : null_fd;
    unsigned fd_limit = descriptor_limit();
    const bool own_terminal = local_console_child_on_pty();
    // The foreground goes with the child unless the door itself reads that
    // terminal meanwhile (a relayed caller's line that is the door's
    // terminal), which a background door could not.
    HostFd door_tty(own_terminal ? -1 : foreground_terminal());
    if (door_tty.valid() && !same_terminal(door_tty.get(), in)) {
        pollfd relays[RELAY_WAIT_FDS];
        int line_count = 0, console_count = 0;
        if (relay_wait_set(relays, RELAY_WAIT_FDS, &line_count, &console_count) > 0) door_tty.reset();
    }
    const int door_terminal = door_tty.get();
    const pid_t door = ::getpid();

    std::vector<std::string> env = child_environment(line);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // As system() does: keys that interrupt the child do not end the door.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);

    int status = -1;
    pid_t pid = ::fork();
    if (pid == 0)
        exec_child(path.c_str(), argv.data(), envp.data(), in, out, line, report_out.get(), fd_limit, own_terminal, door,
                   door_terminal);
    report_out.reset();
    if (pid > 0 && !own_terminal) {
        // As the child does itself, so that both stand before the wait.
        ::setpgid(pid, pid);
        if (door_terminal >= 0) set_foreground(door_terminal, pid);
    }
    if (pid > 0) {
        int err = 0;
        ssize_t got;
        do {
            got = ::read(report_in.get(), &err, sizeof err);
        } while (got < 0 && errno == EINTR);
        int wstatus = 0;
        pid_t done = wait_for_child(pid, &wstatus);
        if (got == static_cast<ssize_t>(sizeof err) || done < 0) {
            status = -1;  // the program could not be run
        } else if (WIFEXITED(wstatus)) {
            status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            status = 128 + WTERMSIG(wstatus);
        }
    }
    report_in.reset();
    null_dev.reset();
    if (door_terminal >= 0) {
        set_foreground(door_terminal, ::getpgrp());
        door_tty.reset();
    }

    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    if (line.com) host_line_take_back(line.com);
    local_console_resume();
    return status;
}

}  // namespace

std::size_t host_path_max() { return PATH_MAX - 1; }

const char* host_getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

void host_setenv(const char* name, const char* value) {
    if (name && value) ::setenv(name, value, 1);
}

std::string dos_current_directory() {
    std::string cwd = dos_host_current_dir();
    if (cwd.empty()) return "C:\\";
    std::string root = dos_drive_root('C');
    std::string below;
    if (root == "/") {
        below = cwd.substr(1);
    } else if (cwd == root) {
        below = "";
    } else if (cwd.starts_with(root) && cwd[root.size()] == '/') {
        below = cwd.substr(root.size() + 1);
    } else {
        return cwd;
    }
    for (char& c : below)
        if (c == '/') c = '\\';
    return "C:\\" + below;
}

int dos_set_current_directory(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    if (::chdir(path.c_str()) == 0) return 0;
    int code = dos_error_from_errno(errno);
    return -(code == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : code);
}

DosVersion dos_version() { return {5, 0}; }

std::string find_program(std::string_view word) {
    if (word.empty()) return "";
    std::vector<std::string> names = {std::string(word), lower_case(word)};
    std::string bare = without_dos_ending(word);
    if (!bare.empty()) {
        names.push_back(bare);
        names.push_back(lower_case(bare));
    }
    bool is_path = word.find_first_of("/\\") != std::string_view::npos ||
                   (word.size() >= 2 && word[1] == ':');
    if (is_path) {
        for (const std::string& name : names) {
            std::string path = dos_host_path(name);
            if (executable_file(path)) return path;
        }
        return "";
    }
    const char* path_var = std::getenv("PATH");
    std::string dirs = path_var ? path_var : "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& name : names) {
        std::size_t start = 0;
        while (start <= dirs.size()) {
            std::size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(start, end - start);
            if (dir.empty()) dir = ".";
            std::string candidate = dir + "/" + name;
            if (executable_file(candidate)) return candidate;
            start = end + 1;
        }
    }
    return "";
}

int run_program(std::string_view params) {
    std::vector<std::string> words = split_words(params);
    if (words.empty()) {
        const char* comspec = std::getenv("COMSPEC");
        const char* shell = std::getenv("SHELL");
        std::string program = comspec && *comspec ? find_program(comspec)
                              : shell && *shell   ? find_program(shell)
                                                  : std::string("/bin/sh");
        if (program.empty()) return -1;
        return spawn(program, {program}, false);  // the sysop's shell never gets the caller's line
    }
    if (words.size() < 2 || lower_case(words[0]) != "/c") return -1;
    std::string program = find_program(words[1]);
    if (program.empty()) return -1;
    words.erase(words.begin());  // the program's word becomes its argv[0]
    return spawn(program, words, true);
}
