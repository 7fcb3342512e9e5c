// Every way out gives back what the process took from the host (the
// terminal's settings, the serial line's settings, descriptors made
// non-blocking): a fixed table of restore actions that run at the normal
// exit (atexit), at the fatal exit (which calls host_run_exit_actions) and
// on every signal that would end the process. The actions must be
// async-signal-safe for that: while host_exit_in_signal() they may only
// write, tcsetattr, fcntl, poll briefly and the like.
//
// The signals whose default action ends the process fall in three groups:
// - the hang-up group (SIGHUP, SIGTERM, SIGPIPE, SIGINT, SIGQUIT, SIGXFSZ):
//   the other side is gone or the host ends the door; the hangup function
//   is called, which should only set a volatile sig_atomic_t flag, and the
//   program goes on to end the session by its own way out;
// - the fault group (SIGSEGV, SIGBUS, SIGFPE, SIGABRT): the exit actions
//   run, then the fault function, on a stack of its own (so that a stack
//   overflow reaches it too) and with every other signal held off; it must
//   itself be async-signal-safe and end the process;
// - the rest (SIGILL, SIGTRAP, SIGUSR1, SIGALRM, SIGSYS, the real-time
//   signals ...): the exit actions run, then the signal's default action
//   ends the process. One of these that the process was started with
//   ignored stays ignored.
// Ctrl-C at the console is a key (raw mode), not a signal. SIGCHLD is set
// to its default (an ignored SIGCHLD survives exec and would make every
// wait for a child fail).
// Calls the host only.
#pragma once

struct pollfd;

#include <cstdint>

constexpr int HOST_EXIT_ACTIONS = 16;

// Registers a restore action (the same action twice is kept once); returns
// false when the table is full. The first call also arranges that the
// actions run at exit.
bool host_at_exit(void (*restore)());
// Runs each registered action once, the latest registered first; actions
// that have run are forgotten, so a second call does nothing.
void host_run_exit_actions();
// True while the exit actions run from a signal (actions then skip
// anything that is not async-signal-safe).
bool host_exit_in_signal();

// Installs the signal handlers described above and unblocks the signals
// they take. The fault function gets the signal and the address of the
// faulting instruction (0 when the signal was sent by a process rather
// than raised by a fault). A null hangup or fault means: run the exit
// actions and end by the signal's default action.
void host_install_signal_handlers(void (*hangup)(), void (*fault)(int signo, std::uintptr_t address));

// The stop signals among the hang-up group, SIGHUP and SIGTERM, end every
// wait of the platform's own that may last (a FIFO that gives nothing, a
// program that does not end): the handler notes the first one, and the
// waits below see it however it falls against their start.
// The stop signal received so far (SIGHUP or SIGTERM), 0 for none.
int host_stop_signal();
// poll, ended by a stop signal: -1 with errno EINTR at once when one has
// come already or when one comes during the wait; otherwise poll's answer
// (a timeout below 0 waits without end; EINTR for another signal too).
int host_poll_unless_stopped(struct pollfd* fds, unsigned long count, int timeout_ms);
