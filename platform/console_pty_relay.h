// The pty relay of an attached console: while a child program (the
// sysop's shell) runs for a console that is a socket, the child gets the
// slave side of a fresh pty as its terminal, and the door copies bytes
// between the pty's master side and the console socket, both ways, without
// ever blocking: each direction has a small buffer, and a side that is full
// is simply not polled for more until the other side has taken some. The
// pty has the console's window size and the host's default (cooked)
// terminal settings, so the child sees an ordinary terminal.
//
// The console vanishing (end of file or an error on the socket) hangs the
// pty up: the master is closed, so the child's reads end and a shell on it
// exits; the door never waits on a console that is gone. Output the child
// writes while the console is not reading waits in the buffer, and the
// child waits with it; the caller's line is polled beside the relay and is
// not held up.
//
// A plain record and free functions; calls the host's pty and poll services.
#pragma once

#include <cstddef>

struct pollfd;

inline constexpr std::size_t CONSOLE_PTY_RELAY_BUFFER = 4096;  // bytes held each way
inline constexpr int CONSOLE_PTY_RELAY_MAX_FDS = 2;            // descriptors a wait set may get

struct ConsolePtyRelay {
    int master = -1;   // the pty's master side, non-blocking; -1 when closed
    int slave = -1;    // the child's terminal; -1 when closed
    int console = -1;  // the console socket (not owned, never closed here)
    bool console_socket = false;  // console is a socket: sent to without SIGPIPE
    bool console_gone = false;    // the console hung up or failed during the relay
    char to_console[CONSOLE_PTY_RELAY_BUFFER];
    std::size_t to_console_start = 0, to_console_end = 0;
    char to_child[CONSOLE_PTY_RELAY_BUFFER];
    std::size_t to_child_start = 0, to_child_end = 0;
};

// Opens a pty for a child of console_fd's console, with the window columns
// x rows (a size of 0 or less takes 80 x 25); true when relay is ready, false
// (relay left closed) when the host gives no pty.
bool console_pty_relay_open(ConsolePtyRelay& relay, int console_fd, int columns, int rows);
// The descriptor the child gets as standard input, output and error; -1 when closed.
int console_pty_relay_child_fd(const ConsolePtyRelay& relay);
// For the child after fork, before exec and before it changes its process
// group (a group leader cannot start a session): a new session with the pty
// fd as its controlling terminal, so that Ctrl-C and Ctrl-Z reach what the
// shell runs, the shell gets job control, and a console gone is a hang-up;
// false when the host refused (the child may run on without).
bool console_pty_relay_child_terminal(int fd);
// Adds the descriptors the relay waits on to fds (at most max) and answers
// how many; 0 when the relay is closed.
int console_pty_relay_wait_set(ConsolePtyRelay& relay, pollfd* fds, int max);
// After the wait: moves what the descriptors in fds say is ready (entries
// for other descriptors are ignored).
void console_pty_relay_result(ConsolePtyRelay& relay, const pollfd* fds, int count);
// Moves whatever can be moved now without waiting, in both directions.
void console_pty_relay_pump(ConsolePtyRelay& relay);
// After the child: hands the console what the child last wrote, as far as
// the console takes it without waiting, then closes the pty. Safe to call
// on a closed relay.
void console_pty_relay_close(ConsolePtyRelay& relay);
