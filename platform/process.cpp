// The DOS process services over the host: getenv, getcwd/chdir with drive
// C as the current drive, version 5.0, and the program runner that stands
// in for COMMAND.COM /C (fork and exec, never a shell; see process.h).
// Calls the DOS name mapping, the local console and the host lines.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_line.h"
#include "platform/local_console.h"

extern char** environ;

namespace {

constexpr int CHILD_LINE_FD = 3;
constexpr int CHILD_SCRATCH_FD = 10;  // sources are moved above this before being put in place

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

// The environment for the child: the door's own, with COMDEV naming the
// line handed over (or removed when there is none).
std::vector<std::string> child_environment(bool has_line) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "COMDEV=", 7) != 0) env.push_back(*e);
    if (has_line) env.push_back("COMDEV=fd:" + std::to_string(CHILD_LINE_FD));
    return env;
}

// The first open COM port's line, handed over for the child; sets *com.
int hand_over_line(int* com) {
    for (int port = 1; port <= HOST_LINE_PORTS; ++port) {
        if (!host_line_is_open(port)) continue;
        int fd = host_line_hand_over(port);
        if (fd >= 0) {
            *com = port;
            return fd;
        }
    }
    *com = 0;
    return -1;
}

// In the child: puts in, out and line at 0, 1 (and 2) and 3, the exec
// report at the next descriptor, closes the rest, gives back the default
// signal handling and runs the program. Only async-signal-safe calls.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp, int in, int out, int line,
                             int report) {
    int sources[] = {in, out, out, line, report};
    int moved[5];
    for (int i = 0; i < 5; ++i) moved[i] = sources[i] >= 0 ? ::fcntl(sources[i], F_DUPFD, CHILD_SCRATCH_FD) : -1;
    int report_fd = line >= 0 ? CHILD_LINE_FD + 1 : CHILD_LINE_FD;
    for (int i = 0; i < 4; ++i) {
        if (moved[i] >= 0) {
            ::dup2(moved[i], i);
        } else {
            ::close(i);  // never the door's own standard descriptors
        }
    }
    ::dup3(moved[4], report_fd, O_CLOEXEC);
    ::close_range(static_cast<unsigned>(report_fd + 1), ~0U, 0);

    static const int signals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU};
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

// Runs the program at path with argv on the local console and, when
// with_line, the line; the child's status, or -1 when it could not be started.
int spawn(const std::string& path, const std::vector<std::string>& args, bool with_line) {
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) < 0) {
        if (null_fd >= 0) ::close(null_fd);
        return -1;
    }

    local_console_suspend();
    int com = 0;
    int line = with_line ? hand_over_line(&com) : -1;
    int in = local_console_fd_in() >= 0 ? local_console_fd_in() : null_fd;
    int out = local_console_fd_out() >= 0 ? local_console_fd_out() : null_fd;

    std::vector<std::string> env = child_environment(line >= 0);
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
    if (pid == 0) exec_child(path.c_str(), argv.data(), envp.data(), in, out, line, report[1]);
    ::close(report[1]);
    if (pid > 0) {
        int err = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &err, sizeof err);
        } while (got < 0 && errno == EINTR);
        int wstatus = 0;
        pid_t done;
        do {
            done = ::waitpid(pid, &wstatus, 0);
        } while (done < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof err) || done < 0) {
            status = -1;  // the program could not be run
        } else if (WIFEXITED(wstatus)) {
            status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            status = 128 + WTERMSIG(wstatus);
        }
    }
    ::close(report[0]);
    if (null_fd >= 0) ::close(null_fd);

    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    if (com) host_line_take_back(com);
    local_console_resume();
    return status;
}

}  // namespace

const char* host_getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

std::string dos_current_directory() {
    std::string cwd = dos_host_current_dir();
    if (cwd.empty()) return "C:\\";
    std::string root = dos_drive_root('C');
    std::string below;
    if (root == "/") {
        below = cwd.substr(1);
    } else if (cwd == root) {
        below = "";
    } else if (cwd.compare(0, root.size(), root) == 0 && cwd[root.size()] == '/') {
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
