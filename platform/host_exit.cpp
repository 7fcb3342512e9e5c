// The table of restore actions and the signal handlers that run them.
// Calls the host's signal and exit services only.
#include "platform/host_exit.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

namespace {

using RestoreAction = void (*)();

std::atomic<RestoreAction> actions[HOST_EXIT_ACTIONS];
std::atomic<int> action_count{0};
bool atexit_registered = false;
volatile sig_atomic_t in_signal = 0;

void (*hangup_function)() = nullptr;
void (*fault_function)(int) = nullptr;

constexpr int hangup_signals[] = {SIGHUP, SIGTERM, SIGPIPE};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE};

// The fault handler's own stack, so that a stack overflow still reaches it.
constexpr std::size_t FAULT_STACK_SIZE = 256 * 1024;
alignas(16) char fault_stack[FAULT_STACK_SIZE];

// Makes the normal exit run the actions too (once, whoever asks first).
void run_actions_at_exit() {
    if (atexit_registered) return;
    atexit_registered = true;
    std::atexit(host_run_exit_actions);
}

// Ends the process by the signal's default action once the handler returns.
void die_by(int signo) {
    signal(signo, SIG_DFL);
    raise(signo);
}

void on_hangup(int signo) {
    if (hangup_function != nullptr) {
        hangup_function();
        return;
    }
    in_signal = 1;
    host_run_exit_actions();
    die_by(signo);
}

void on_fault(int signo) {
    in_signal = 1;
    host_run_exit_actions();
    in_signal = 0;
    if (fault_function != nullptr) fault_function(signo);
    die_by(signo);  // the fault path came back: end as the fault would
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

void host_install_signal_handlers(void (*hangup)(), void (*fault)(int signo)) {
    hangup_function = hangup;
    fault_function = fault;
    run_actions_at_exit();

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_hangup;
    sa.sa_flags = SA_RESTART;
    for (int s : hangup_signals) sigaddset(&sa.sa_mask, s);
    for (int s : hangup_signals) sigaction(s, &sa, nullptr);

    stack_t stack{};
    stack.ss_sp = fault_stack;
    stack.ss_size = FAULT_STACK_SIZE;
    sigaltstack(&stack, nullptr);

    struct sigaction fa {};
    sigemptyset(&fa.sa_mask);
    fa.sa_handler = on_fault;
    fa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : fault_signals) sigaction(s, &fa, nullptr);
}
