// The table of restore actions and the signal handlers that run them.
// Calls the host's signal and exit services only.
#include "platform/host_exit.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using RestoreAction = void (*)();

std::atomic<RestoreAction> actions[HOST_EXIT_ACTIONS];
std::atomic<int> action_count{0};
bool atexit_registered = false;
volatile sig_atomic_t in_signal = 0;
volatile sig_atomic_t stop_signal = 0;   // the first SIGHUP or SIGTERM

void (*hangup_function)() = nullptr;
void (*fault_function)(int, std::uintptr_t) = nullptr;

constexpr int hangup_signals[] = {SIGHUP, SIGTERM, SIGPIPE, SIGINT, SIGQUIT, SIGXFSZ};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
// The other signals whose default action ends the process (the real-time
// signals besides, whose numbers are known only at run time).
constexpr int ending_signals[] = {SIGILL,  SIGTRAP, SIGUSR1,   SIGUSR2, SIGALRM, SIGSTKFLT,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The fault handler's own stack, so that a stack overflow still reaches it.
constexpr std::size_t FAULT_STACK_SIZE = 256 * 1024;
alignas(16) char fault_stack[FAULT_STACK_SIZE];

// Makes the normal exit run the actions too (once, whoever asks first).
void run_actions_at_exit() {
    if (atexit_registered) return;
    atexit_registered = true;
    std::atexit(host_run_exit_actions);
}

// Ends the process by the signal's default action, from inside its handler.
[[noreturn]] void die_by(int signo) {
    signal(signo, SIG_DFL);
    raise(signo);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);   // delivered here, by default
    _exit(128 + signo);
}

// The instruction that faulted, or 0 for a signal some process sent.
std::uintptr_t fault_address(const siginfo_t* info, const void* context) {
    if (info == nullptr || info->si_code <= 0 || context == nullptr) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

void on_hangup(int signo) {
    if ((signo == SIGHUP || signo == SIGTERM) && stop_signal == 0) stop_signal = signo;
    if (hangup_function != nullptr) {
        hangup_function();
        return;
    }
    in_signal = 1;
    host_run_exit_actions();
    die_by(signo);
}

void on_fault(int signo, siginfo_t* info, void* context) {
    in_signal = 1;
    host_run_exit_actions();
    if (fault_function != nullptr) fault_function(signo, fault_address(info, context));
    die_by(signo);  // the fault path came back: end as the fault would
}

void on_ending_signal(int signo) {
    in_signal = 1;
    host_run_exit_actions();
    die_by(signo);
}

// Installs handler for signo unless the process was started with it ignored.
void take_unless_ignored(int signo, const struct sigaction& sa) {
    struct sigaction old {};
    if (sigaction(signo, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    sigaction(signo, &sa, nullptr);
}

}  // namespace

bool host_at_exit(void (*restore)()) {
    if (restore == nullptr) return false;
    const int n = action_count.load();
    for (int i = 0; i < n; ++i)
        if (actions[i].load() == restore) return true;
    if (n >= HOST_EXIT_ACTIONS) return false;
    actions[n].store(restore);
    action_count.store(n + 1);
    run_actions_at_exit();
    return true;
}

void host_run_exit_actions() {
    for (int i = action_count.load() - 1; i >= 0; --i) {
        RestoreAction action = actions[i].exchange(nullptr);
        if (action != nullptr) action();
    }
}

bool host_exit_in_signal() {
    return in_signal != 0;
}

int host_stop_signal() { return stop_signal; }

int host_poll_unless_stopped(struct pollfd* fds, unsigned long count, int timeout_ms) {
    // The stop signals are held off from the look at the flag until ppoll
    // takes the old mask, so one that comes in between still ends the wait.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &old);
    int ready = -1, err = EINTR;
    if (stop_signal == 0) {
        struct timespec ts {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        ready = ppoll(fds, static_cast<nfds_t>(count), timeout_ms < 0 ? nullptr : &ts, &old);
        err = errno;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (stop_signal != 0) {
        ready = -1;
        err = EINTR;
    }
    errno = err;
    return ready;
}

void host_install_signal_handlers(void (*hangup)(), void (*fault)(int signo, std::uintptr_t address)) {
    hangup_function = hangup;
    fault_function = fault;
    run_actions_at_exit();

    sigset_t taken;
    sigemptyset(&taken);

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_hangup;
    sa.sa_flags = SA_RESTART;
    for (int s : hangup_signals) sigaddset(&sa.sa_mask, s);
    for (int s : hangup_signals) {
        sigaction(s, &sa, nullptr);
        sigaddset(&taken, s);
    }

    stack_t stack{};
    stack.ss_sp = fault_stack;
    stack.ss_size = FAULT_STACK_SIZE;
    sigaltstack(&stack, nullptr);

    // A fault's report is not interrupted by any other signal; a second
    // fault inside it ends the process by default (SA_RESETHAND).
    struct sigaction fa {};
    sigfillset(&fa.sa_mask);
    fa.sa_sigaction = on_fault;
    fa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int s : fault_signals) {
        sigaction(s, &fa, nullptr);
        sigaddset(&taken, s);
    }

    struct sigaction ea {};
    sigfillset(&ea.sa_mask);
    ea.sa_handler = on_ending_signal;
    ea.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : ending_signals) {
        take_unless_ignored(s, ea);
        sigaddset(&taken, s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        take_unless_ignored(s, ea);
        sigaddset(&taken, s);
    }

    struct sigaction child {};
    sigemptyset(&child.sa_mask);
    child.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &child, nullptr);
    sigaddset(&taken, SIGCHLD);

    sigprocmask(SIG_UNBLOCK, &taken, nullptr);
}
