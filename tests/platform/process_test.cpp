// Tests of the process services: environment, current directory as DOS
// text, the DOS version, and running real small programs: "/C" without a
// shell, the lookup on PATH, the exit status, the caller's line handed over
// in COMDEV, no other descriptor inherited, the console (here headless:
// /dev/null) and the shell.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/bios_printer.h"
#include "platform/dos_files.h"
#include "platform/host_line.h"
#include "tests/fixtures/file_test_dir.h"

namespace fs = std::filesystem;

namespace {

// A scratch drive C with a bin directory of small scripts put first on PATH.
class ProcessTest : public ::testing::Test {
protected:
    FileTestDir dir;
    const fs::path& root = dir.root;
    fs::path old_cwd;
    std::string old_path;

    void SetUp() override {
        old_cwd = fs::current_path();
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "pcb" / "Work");
        setenv("DOSDRIVE_C", root.c_str(), 1);
        setenv("PATH", ((root / "bin").string() + ":" + old_path).c_str(), 1);
        unsetenv("COMDEV");
        unsetenv("COMSPEC");
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("DOSDRIVE_C");
        unsetenv("COMDEV");
        unsetenv("COMSPEC");
    }
    // Writes an executable script into bin.
    void script(const std::string& name, const std::string& body) {
        dir.put("bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(root / "bin" / name, fs::perms::owner_all);
    }
    std::string out(const char* name) const { return dir.get(name); }
};

TEST_F(ProcessTest, EnvironmentAndVersion) {
    setenv("KESTRIX_PROBE", "value", 1);
    ASSERT_NE(host_getenv("KESTRIX_PROBE"), nullptr);
    EXPECT_STREQ(host_getenv("KESTRIX_PROBE"), "value");
    unsetenv("KESTRIX_PROBE");
    EXPECT_EQ(host_getenv("KESTRIX_PROBE"), nullptr);
    EXPECT_EQ(dos_version().major, 5);
    EXPECT_EQ(dos_version().minor, 0);
}

TEST_F(ProcessTest, CurrentDirectoryIsDosTextInsideDriveC) {
    struct Case { const char* set; int result; std::string dos; };
    const Case cases[] = {
        {"C:\\PCB", 0, "C:\\pcb"},
        {"WORK", 0, "C:\\pcb\\Work"},
        {"..\\..\\..", 0, "C:\\"},
        {"C:\\NOWHERE", -DOS_PATH_NOT_FOUND, "C:\\"},
        {"C:\\BIN\\NOFILE\\X", -DOS_PATH_NOT_FOUND, "C:\\"},
        {"", -DOS_PATH_NOT_FOUND, "C:\\"},
        {"/tmp", 0, "/tmp"},  // outside the drive: the host path
    };
    fs::current_path(root);
    for (const Case& c : cases) {
        EXPECT_EQ(dos_set_current_directory(c.set), c.result) << c.set;
        EXPECT_EQ(dos_current_directory(), c.dos) << c.set;
    }
    unsetenv("DOSDRIVE_C");
    EXPECT_EQ(dos_current_directory(), "C:\\tmp");  // drive C is the host root
}

TEST_F(ProcessTest, SlashCRunsTheProgramWithItsWords) {
    script("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > \"$1\"; exit 3");
    fs::current_path(root);
    EXPECT_EQ(run_program("/C ARGS.SH out.txt C:\\PCB\\KSX-01.LST  $USER;rm  *"), 3);
    EXPECT_EQ(out("out.txt"), "[out.txt]\n[C:\\PCB\\KSX-01.LST]\n[$USER;rm]\n[*]\n");  // no shell saw them
}

TEST_F(ProcessTest, ProgramsAreFoundAsWrittenOrInLowerCase) {
    script("Mixed", "exit 4");
    script("lower", "exit 5");
    script("tool", "exit 6");
    struct Case { const char* params; int status; };
    const Case cases[] = {
        {"/C Mixed", 4},
        {"/c LOWER", 5},
        {"/C TOOL.EXE", 6},
        {"/C tool.com", 6},
        {"/C true", 0},
        {"/C false", 1},
        {"  /C   TRUE  ", 0},
        {"/C MIXED", -1},          // neither as written nor in lower case
        {"/C NO-SUCH-PROGRAM", -1},
        {"/C", -1},
        {"TRUE", -1},              // only /C commands and the empty text
        {"/K TRUE", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(run_program(c.params), c.status) << c.params;
    EXPECT_EQ(find_program("LOWER"), (root / "bin" / "lower").string());
    EXPECT_EQ(find_program("C:\\BIN\\TOOL.BAT"), (root / "bin" / "tool").string());
    EXPECT_EQ(find_program((root / "bin" / "tool").string()), (root / "bin" / "tool").string());
    EXPECT_EQ(find_program("C:\\PCB"), "");  // a directory is no program
}

TEST_F(ProcessTest, SignalEndsGiveTheirNumberAbove128) {
    script("crash", "kill -9 $$");
    EXPECT_EQ(run_program("/C crash"), 128 + 9);
}

TEST_F(ProcessTest, HeadlessChildGetsNullConsoleAndNoLine) {
    setenv("COMDEV", "/dev/ttyS0", 1);  // the door's own setting is not passed on without a line
    script("probe", "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$fds\" > \"$1\";"
                    " echo \"comdev=${COMDEV-unset}\" >> \"$1\"; echo to-stdout");
    fs::current_path(root);
    EXPECT_EQ(run_program("/C probe probe.txt"), 0);
    EXPECT_EQ(out("probe.txt"), "/dev/null\n/dev/null\n/dev/null\ncomdev=unset\n");
}

TEST_F(ProcessTest, CallersLineIsHandedOverInComdev) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    setenv("COMDEV", ("fd:" + std::to_string(pair[0])).c_str(), 1);
    ASSERT_TRUE(host_line_open(1));
    script("send", "echo \"$COMDEV\" > \"$1\"; printf 'hello caller' >&3; read answer <&3; echo \"$answer\" >> \"$1\"");
    ASSERT_EQ(write(pair[1], "yes\n", 4), 4);
    fs::current_path(root);
    EXPECT_EQ(run_program("/C send sent.txt"), 0);
    EXPECT_EQ(out("sent.txt"), "fd:3\nyes\n");
    char buf[64] = {};
    ssize_t got = recv(pair[1], buf, sizeof buf - 1, MSG_DONTWAIT);
    EXPECT_EQ(std::string(buf, got > 0 ? static_cast<std::size_t>(got) : 0), "hello caller");
    EXPECT_TRUE(host_line_is_open(1));  // the door has its line back
    host_line_close(1);
    close(pair[1]);
}

// The descriptor numbers an `ls -l /proc/self/fd` listing names, without
// ls's own handle on the directory it lists.
std::string listed_descriptors(const std::string& listing) {
    std::string fds;
    std::size_t at = 0;
    while ((at = listing.find(" -> ", at)) != std::string::npos) {
        std::size_t start = listing.rfind(' ', at - 1) + 1;
        std::size_t end = listing.find('\n', at);
        std::string target = listing.substr(at + 4, end - at - 4);
        if (target.find("/proc/") != 0) fds += (fds.empty() ? "" : " ") + listing.substr(start, at - start);
        at += 4;
    }
    return fds;
}

// With the printer file, a DOS file and descriptors that are not close-on-
// exec open in the door, the child finds its console and its line only.
TEST_F(ProcessTest, TheChildInheritsOnlyItsConsoleAndLine) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    setenv("COMDEV", ("fd:" + std::to_string(pair[0])).c_str(), 1);
    ASSERT_TRUE(host_line_open(1));
    setenv("PRINTER", (root / "printer.out").c_str(), 1);
    bios_printer_close();
    ASSERT_EQ(bios_printer_print(0, 'x'), BIOS_PRINTER_NOT_BUSY | BIOS_PRINTER_SELECTED);
    dir.put("DATA.TXT", "data");
    fs::current_path(root);
    int dos_handle = dos_file_open("C:\\DATA.TXT", DOS_OPEN_READ);
    ASSERT_GE(dos_handle, 0);
    int leaked = ::open("/dev/null", O_RDONLY);           // no close-on-exec
    int leaked_high = ::fcntl(leaked, F_DUPFD, 200);      // nor here, far up

    script("fds", "exec ls -l /proc/self/fd > \"$1\"");
    EXPECT_EQ(run_program("/C fds fds.txt"), 0);
    EXPECT_EQ(listed_descriptors(out("fds.txt")), "0 1 2 3") << out("fds.txt");

    // The door's own files are close-on-exec, whatever a child is given.
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        fs::path target = fs::read_symlink(e.path(), ec);
        if (ec || (target != root / "printer.out" && target != root / "DATA.TXT")) continue;
        int fd = std::atoi(e.path().filename().c_str());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    }
    ::close(leaked);
    ::close(leaked_high);
    dos_file_close(dos_handle);
    bios_printer_close();
    unsetenv("PRINTER");
    host_line_close(1);
    close(pair[1]);
}

// Makes the calling process's syscall nr answer ENOSYS from now on, as an
// older kernel or a seccomp profile does; false where filters cannot be set.
bool refuse_syscall(long nr) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the kernel or a filter refuses close_range, the child's other
// descriptors are closed one by one up to the descriptor limit. The door
// runs in a forked process under a seccomp filter that answers close_range
// with ENOSYS, as a kernel before 5.9 does.
TEST_F(ProcessTest, WithoutCloseRangeTheChildStillInheritsOnlyItsLine) {
    script("fds", "exec ls -l /proc/self/fd > \"$1\"");
    fs::current_path(root);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit rl = {1024, 1024};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(70);
        if (!refuse_syscall(__NR_close_range)) _exit(71);
        if (syscall(__NR_close_range, 1000u, 1000u, 0u) == 0 || errno != ENOSYS) _exit(72);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(73);
        setenv("COMDEV", ("fd:" + std::to_string(pair[0])).c_str(), 1);
        if (!host_line_open(1)) _exit(74);
        int leaked = ::open("/dev/null", O_RDONLY);   // no close-on-exec
        if (::fcntl(leaked, F_DUPFD, 1020) < 0) _exit(75);  // nor here, just under the limit
        _exit(run_program("/C fds fds.txt") == 0 ? 0 : 76);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 71) GTEST_SKIP() << "no seccomp filters here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(listed_descriptors(out("fds.txt")), "0 1 2 3") << out("fds.txt");
}

// The caller's line through a relay of the door's (a telnet line): while
// the program runs, the door moves its "ready" to the caller, the caller's
// answer to it and its echo back. With the kernel's pidfd, and under a
// filter that refuses pidfd_open, with the short looks at the child's end.
TEST_F(ProcessTest, ARelayedLineCarriesTheChildsEchoWhileItRuns) {
    script("echo-line", "printf 'ready\\n' >&3; read line <&3; printf 'echo:%s\\n' \"$line\" >&3");
    fs::current_path(root);
    for (bool refuse_pidfd : {false, true}) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(sv[1]);
            if (refuse_pidfd && !refuse_syscall(__NR_pidfd_open)) _exit(71);
            setenv("COMDEV", ("telnet:fd:" + std::to_string(sv[0])).c_str(), 1);
            if (!host_line_open(1)) _exit(74);
            _exit(run_program("/C echo-line") == 0 ? 0 : 76);
        }
        close(sv[0]);
        fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
        std::string seen;
        bool answered = false;
        int status = 0;
        bool ended = false;
        // Bounded by time, not rounds: once the door's side closes, each poll
        // returns at once while the door's process is still being torn down.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < give_up) {
            pollfd p = {sv[1], POLLIN, 0};
            poll(&p, 1, 5);
            char buf[256];
            for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
            if (!answered && seen.find("ready\n") != std::string::npos) answered = write(sv[1], "ping\n", 5) == 5;
            ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        char buf[256];
        for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
        close(sv[1]);
        ASSERT_TRUE(ended) << "the door waited on after its child: " << seen;
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 71) GTEST_SKIP() << "no seccomp filters here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << refuse_pidfd;
        EXPECT_NE(seen.find("ready\n"), std::string::npos) << refuse_pidfd;
        EXPECT_NE(seen.find("echo:ping\n"), std::string::npos) << refuse_pidfd << ": " << seen;
    }
}

TEST_F(ProcessTest, EmptyParametersRunTheShell) {
    script("myshell", "echo \"shell $#\" > \"$KESTRIX_OUT\"; exit 7");
    setenv("KESTRIX_OUT", (root / "shell.txt").c_str(), 1);
    const char* old_shell = std::getenv("SHELL");
    std::string saved_shell = old_shell ? old_shell : "";

    setenv("COMSPEC", (root / "bin" / "myshell").c_str(), 1);
    setenv("SHELL", "/bin/false", 1);
    EXPECT_EQ(run_program(""), 7);
    EXPECT_EQ(out("shell.txt"), "shell 0\n");

    unsetenv("COMSPEC");
    setenv("SHELL", "myshell", 1);
    EXPECT_EQ(run_program("   "), 7);

    setenv("COMSPEC", "C:\\COMMAND.COM", 1);  // nothing like it here
    EXPECT_EQ(run_program(""), -1);

    unsetenv("COMSPEC");
    unsetenv("SHELL");
    EXPECT_EQ(run_program(""), 0);  // /bin/sh, reading the end of /dev/null

    if (old_shell) setenv("SHELL", saved_shell.c_str(), 1);
    unsetenv("KESTRIX_OUT");
}

}  // namespace
