// Every way out gives back what was taken: the restore table (order, once
// only, full table), the signal handlers, and the local terminal and the
// caller's line (two ptys) restored after each way out of a process.
#include "platform/host_exit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host_line.h"
#include "platform/keyboard.h"
#include "platform/local_console.h"
#include "platform/screen.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/host_command.h"

namespace {

// Each action reports its letter.
void report(char c) { child_report(std::string_view(&c, 1)); }

void action_a() { report('a'); }
void action_b() { report('b'); }
void action_c() { report('c'); }
void on_hangup() { report('H'); }
void on_fault(int signo, std::uintptr_t address) {
    report(signo == SIGSEGV ? 'S' : signo == SIGFPE ? 'F' : signo == SIGABRT ? 'A' : 'B');
    report(address == 0 ? '0' : '@');
    _exit(99);
}

TEST(HostExit, ActionsRunLatestFirstAndOnlyOnce) {
    int status = 0;
    const std::string got = run_in_child(
        [] {
            host_at_exit(action_a);
            host_at_exit(action_b);
            host_at_exit(action_a);  // kept once
            host_run_exit_actions();
            report('|');
            host_run_exit_actions();  // nothing left
            host_at_exit(action_c);
            exit(0);  // the normal exit runs what was added since
        },
        status);
    EXPECT_EQ(got, "ba|c");
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(HostExit, FullTableRefusesMore) {
    int status = 0;
    const std::string got = run_in_child(
        [] {
            // Distinct functions: lambdas without captures, one per slot.
            static void (*const fill[])() = {
                [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
            };
            static_assert(sizeof fill / sizeof fill[0] == HOST_EXIT_ACTIONS);
            for (auto f : fill) report(host_at_exit(f) ? '+' : '-');
            report('|');
            report(host_at_exit(action_a) ? '+' : '-');
            report(host_at_exit(nullptr) ? '+' : '-');
            report(host_at_exit(fill[0]) ? '+' : '-');  // already there
        },
        status);
    // Actions registered before the fork (the console's) take their slots too.
    const std::size_t accepted = got.find_first_not_of('+');
    ASSERT_GE(accepted, 1u);
    EXPECT_EQ(got.substr(accepted), std::string(HOST_EXIT_ACTIONS - accepted, '-') + "|--+");
}

TEST(HostExit, HangupSignalsOnlyCallTheHangupFunction) {
    for (int signo : {SIGHUP, SIGTERM, SIGPIPE, SIGINT, SIGQUIT, SIGXFSZ}) {
        int status = 0;
        const std::string got = run_in_child(
            [signo] {
                host_at_exit(action_a);
                host_install_signal_handlers(on_hangup, on_fault);
                raise(signo);
                report('.');  // goes on after the flag was set
                exit(0);
            },
            status);
        EXPECT_EQ(got, "H.a") << signo;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signo;
    }
}

TEST(HostExit, FaultSignalsRestoreThenTakeTheFaultPath) {
    const struct {
        int signo;
        const char* report;
    } cases[] = {{SIGSEGV, "aS0"}, {SIGBUS, "aB0"}, {SIGFPE, "aF0"}, {SIGABRT, "aA0"}};
    for (const auto& c : cases) {
        int status = 0;
        const int signo = c.signo;
        const std::string got = run_in_child(
            [signo] {
                host_at_exit(action_a);
                host_install_signal_handlers(on_hangup, on_fault);
                raise(signo);
            },
            status);
        EXPECT_EQ(got, c.report) << signo;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << signo;
    }
}

// A read the processor refuses: a page mapped without access.
int read_through(volatile int* p) { return *p; }

TEST(HostExit, ARealFaultGivesTheFaultingInstructionsAddress) {
    int status = 0;
    const std::string got = run_in_child(
        [] {
            host_at_exit(action_a);
            host_install_signal_handlers(on_hangup, on_fault);
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page == MAP_FAILED) _exit(3);
            _exit(read_through(static_cast<volatile int*>(page)));
        },
        status);
    EXPECT_EQ(got, "aS@");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
}

// Raises signo in a child that has an exit action and the signal handlers
// (the test's, or none): the action runs, then signo ends the child by its default.
void expect_restored_then_ended_by_default(int signo, bool with_handlers) {
    int status = 0;
    const std::string got = run_in_child(
        [signo, with_handlers] {
            host_at_exit(action_a);
            if (with_handlers) host_install_signal_handlers(on_hangup, on_fault);
            else host_install_signal_handlers(nullptr, nullptr);
            raise(signo);
            report('!');  // never reached
        },
        status);
    EXPECT_EQ(got, "a") << strsignal(signo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << strsignal(signo) << " status " << status;
}

TEST(HostExit, OtherEndingSignalsRestoreThenEndByTheirDefault) {
    for (int signo : {SIGUSR1, SIGUSR2, SIGALRM, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN,
                      SIGRTMAX})
        expect_restored_then_ended_by_default(signo, true);
}

TEST(HostExit, AnIgnoredSignalStaysIgnoredButAnIgnoredChildSignalIsTakenBack) {
    int status = 0;
    const std::string got = run_in_child(
        [] {
            signal(SIGUSR1, SIG_IGN);
            signal(SIGCHLD, SIG_IGN);
            host_at_exit(action_a);
            host_install_signal_handlers(on_hangup, on_fault);
            raise(SIGUSR1);
            report('.');
            // With SIGCHLD ignored a child is reaped unseen and waitpid fails.
            const pid_t child = fork();
            if (child == 0) _exit(7);
            int child_status = 0;
            report(waitpid(child, &child_status, 0) == child && WEXITSTATUS(child_status) == 7 ? 'w' : 'x');
            _exit(0);
        },
        status);
    EXPECT_EQ(got, ".w");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HostExit, SignalsBlockedAtStartAreTaken) {
    int status = 0;
    const std::string got = run_in_child(
        [] {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, SIGTERM);
            sigprocmask(SIG_BLOCK, &held, nullptr);
            host_install_signal_handlers(on_hangup, on_fault);
            raise(SIGTERM);
            report('.');
            _exit(0);
        },
        status);
    EXPECT_EQ(got, "H.");
}

TEST(HostExit, WithoutHandlersSignalsStillRestoreAndEndTheProcess) {
    for (int signo : {SIGTERM, SIGSEGV}) expect_restored_then_ended_by_default(signo, false);
}

// A fault path that does what the fatal exit does: reports, then exits.
void fatal_fault(int, std::uintptr_t) {
    screen_tty_write("Runtime error\r\n");
    local_console_flush();
    _exit(99);
}

// How the process on the pty ends.
enum class WayOut { normal_exit, fatal_exit, fault, hangup_default, stack_overflow };

// Recurses until the stack runs out.
int overflow(int depth) {
    if (depth < 0) return 0;
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return overflow(depth + 1) + pad[0];
}

// The terminal's settings as stty prints them for saving.
std::string stty_of(const std::string& device) { return run_host_command("stty -g -F " + device + " 2>&1"); }

std::string drain(int fd, int wait_ms) {
    std::string got;
    char buffer[4096];
    for (int timeout = wait_ms;; timeout = 20) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// What the terminal and the caller's line looked like around one run.
struct PtyRun {
    std::string shown;                                 // what the terminal showed
    std::string before, while_raw, after;              // the terminal's settings
    std::string line_before, line_while_raw, line_after;  // the line's settings
    int status = -1;
};

// Runs a child on a fresh pty as its controlling terminal, with a second
// pty as the caller's line (COMDEV names it); it opens the local console
// (the terminal, since LOCALCON is unset) and the line, draws, waits for a
// key, then leaves by the way given.
PtyRun run_on_pty(WayOut way) {
    PtyRun run;
    int master = -1, slave = -1, line_master = -1, line_slave = -1;
    char name[128], line_name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0 ||
        openpty(&line_master, &line_slave, line_name, nullptr, nullptr) != 0) {
        run.shown = "openpty failed";
        return run;
    }
    run.before = stty_of(name);
    run.line_before = stty_of(line_name);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        close(line_master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        unsetenv("LOCALCON");
        setenv("COMDEV", line_name, 1);
        host_install_signal_handlers(nullptr, fatal_fault);
        screen_reset();
        if (!local_console_open()) _exit(3);
        if (!host_line_open(1)) _exit(5);
        screen_set_attribute(0x1E);
        screen_tty_write("\xC9\xCD\xBB ready\r\n");
        local_console_flush();
        while (keyboard_read_key() != 'x') {
        }
        switch (way) {
        case WayOut::normal_exit: exit(0);
        case WayOut::fatal_exit:
            host_run_exit_actions();
            _exit(99);
        case WayOut::fault: raise(SIGSEGV); break;
        case WayOut::hangup_default: raise(SIGTERM); break;
        case WayOut::stack_overflow: _exit(overflow(0));
        }
        _exit(4);
    }
    close(slave);
    run.shown = drain(master, 5000);
    run.while_raw = stty_of(name);
    run.line_while_raw = stty_of(line_name);
    if (write(master, "x", 1) != 1) {
        run.shown = "write failed";
        return run;
    }
    // Read until the child has gone and its output has all come.
    for (;;) {
        run.shown += drain(master, 200);
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            run.status = st;
            run.shown += drain(master, 50);
            break;
        }
    }
    // The child has gone; the slaves are still there for stty while the masters are open.
    run.after = stty_of(name);
    run.line_after = stty_of(line_name);
    close(master);
    close(line_slave);
    close(line_master);
    return run;
}

TEST(HostExit, TerminalAndLineRestoredOnEveryWayOut) {
    const struct {
        WayOut way;
        const char* name;
        bool exited;
        int code;  // exit code, or the signal
    } cases[] = {
        {WayOut::normal_exit, "normal exit", true, 0},
        {WayOut::fatal_exit, "fatal exit", true, 99},
        {WayOut::fault, "fault", true, 99},
        {WayOut::hangup_default, "termination signal", false, SIGTERM},
        {WayOut::stack_overflow, "stack overflow", true, 99},
    };
    for (const auto& c : cases) {
        const PtyRun run = run_on_pty(c.way);
        EXPECT_NE(run.shown.find("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 ready"), std::string::npos) << c.name << run.shown;
        EXPECT_NE(run.while_raw, run.before) << c.name;  // raw while the child ran
        EXPECT_EQ(run.after, run.before) << c.name;
        EXPECT_NE(run.line_while_raw, run.line_before) << c.name << ": the line is raw while the door has it";
        EXPECT_EQ(run.line_after, run.line_before) << c.name << ": the line's settings given back";
        EXPECT_NE(run.shown.find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos) << c.name;
        if (c.exited) {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.code) << c.name << " status " << run.status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.code) << c.name << " status " << run.status;
        }
        if (c.way == WayOut::fault || c.way == WayOut::stack_overflow) {
            EXPECT_NE(run.shown.find("Runtime error"), std::string::npos) << c.name;  // the fault path could still draw
        }
    }
}

}  // namespace

namespace {

// Sends signo to this process from a helper process, a little later.
void signal_me_soon(int signo) {
    const pid_t me = getpid();
    if (fork() == 0) {
        usleep(50000);
        kill(me, signo);
        _exit(0);
    }
}

// A stop signal (SIGHUP, SIGTERM) ends the platform's long waits, whether
// it came before the wait began or during it; the rest of the hang-up
// group does not, and a wait that is ready answers as poll does.
TEST(HostExit, StopSignalsEndThePlatformsWaits) {
    struct Case { int signo; bool before; char want; } cases[] = {
        {SIGHUP, true, 'S'}, {SIGTERM, true, 'S'}, {SIGHUP, false, 'S'}, {SIGTERM, false, 'S'},
        {SIGPIPE, true, 'T'}, {SIGXFSZ, true, 'T'},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string got = run_in_child(
            [c] {
                host_install_signal_handlers(on_hangup, on_fault);
                int p[2];
                if (pipe(p) != 0) _exit(2);
                pollfd fd{p[0], POLLIN, 0};
                if (c.before) raise(c.signo);
                else signal_me_soon(c.signo);
                // Without a stop, the wait ends at its time-out (only the
                // kinds that never stop it have one).
                int ready = host_poll_unless_stopped(&fd, 1, c.before ? 50 : -1);
                report(ready < 0 && errno == EINTR && host_stop_signal() == c.signo ? 'S' : ready == 0 ? 'T' : '?');
                if (write(p[1], "x", 1) != 1) _exit(2);
                report(host_stop_signal() == 0 && host_poll_unless_stopped(&fd, 1, -1) == 1 ? 'r' : '-');
                exit(0);
            },
            status);
        EXPECT_EQ(got, std::string("H") + c.want + (c.want == 'T' ? "r" : "-")) << c.signo << (c.before ? " before" : " during");
    }
}

}  // namespace
