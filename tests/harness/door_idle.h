// "The door is idle at its key wait", as a state read from the host, not a
// time guessed: the check before a test asserts that something did not
// happen (a key ignored, a screen left blank), which a fixed pause would
// pass whenever the door is merely slow.
//
// The door waits for a key by sleeping in the kernel's poll() until input
// comes or its clock's next second begins; every other wait it makes (a
// delay, a wait for the UART or the host, the ESC key's pause) gives up the
// time slice for 5 ms at a time, and an attached console's held-back frame
// is drawn within 20 ms. So the door is idle at its key wait when, over a
// window longer than both (IDLE_SETTLE_MS):
//   - it sleeps (state S in /proc/PID/stat) in poll or ppoll (its wchan,
//     else the call in /proc/PID/syscall) at every look,
//   - it has not woken once (its context-switch counts in /proc/PID/status
//     are unchanged from the first look to the last),
//   - and the test's own check (quiet) holds at both ends: everything the
//     door wrote has been read, and nothing typed waits unread.
// What it cannot tell apart: the door waiting for a child program it runs
// (a shell, pkzip) sleeps in a long poll too. A clock run so fast that the
// door's second is shorter than the window never lets it be seen idle.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace harness {

constexpr int IDLE_SETTLE_MS = 25;

// One look at a process in /proc.
struct ProcessLook {
    bool alive = false;
    char state = '?';           // R, S, D, T, Z ...
    bool in_poll = false;       // its sleep is poll or ppoll (true too when the host says neither way)
    long long switches = -1;    // voluntary and involuntary context switches so far
};
ProcessLook look_at_process(pid_t pid);

// Waits up to timeout_ms for pid to be idle at its key wait (above); quiet
// drains the door's outputs and answers whether nothing new came and
// nothing typed is unread. With at_least_ms, the idle state counts only
// once that long has passed since the call (a span the test must cover,
// such as the door's clock passing a second).
bool wait_door_idle(pid_t pid, const std::function<bool()>& quiet, int timeout_ms = 10000, int at_least_ms = 0);

// Whether pid sleeps (state S) and stays asleep, not woken once, for ms:
// a program waiting for input, such as the shell the door runs.
bool process_stays_asleep(pid_t pid, int ms = IDLE_SETTLE_MS);

// Bytes the test wrote on fd, its end of the door's input, that the door
// has not read yet: on a socket, what the peer has not taken; on a pty's
// master, what waits in the slave's input; on a pipe or a tty's slave,
// what waits in it. 0 on an error.
std::size_t bytes_not_taken(int fd);

// Bytes that wait on fd for the test to read (what the door sent); 0 on an error.
std::size_t bytes_waiting(int fd);

// Waits up to timeout_ms for the door's output on fd to be held: bytes wait
// there, and their count stays the same over IDLE_SETTLE_MS (a caller who
// reads nothing has filled the line, and the door sends no more).
bool wait_output_held(int fd, int timeout_ms = 10000);

// The newest child process of parent (the door a tmux pane's shell runs); -1 when none.
pid_t newest_child_of(pid_t parent);

}  // namespace harness
