// Every way out gives back what the process took from the host (the
// terminal's settings, the serial line's settings): a fixed table of restore
// actions that run at the normal exit (atexit), at the fatal exit (which
// calls host_run_exit_actions) and on fatal signals. The actions must be
// async-signal-safe enough for that: they may only write, tcsetattr and the
// like. Signals: SIGHUP, SIGTERM and SIGPIPE mean the other side is gone and
// call the hangup function, which should only set a flag; SIGSEGV, SIGBUS
// and SIGFPE run the exit actions and then the fault function (the run-time
// fault path) on a stack of their own, so that a stack overflow reaches it
// too. Ctrl-C at the console is a key (raw mode), not a signal.
// Calls the host only.
#pragma once

constexpr int HOST_EXIT_ACTIONS = 16;

// Registers a restore action (the same action twice is kept once); returns
// false when the table is full. The first call also arranges that the
// actions run at exit.
bool host_at_exit(void (*restore)());
// Runs each registered action once, the latest registered first; actions
// that have run are forgotten, so a second call does nothing.
void host_run_exit_actions();
// True while the exit actions run from a fatal signal (actions then skip
// anything that is not async-signal-safe).
bool host_exit_in_signal();
// Installs the signal handlers; a null hangup or fault means: run the exit
// actions and end by the signal's default action.
void host_install_signal_handlers(void (*hangup)(), void (*fault)(int signo));
