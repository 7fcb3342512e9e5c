// The door launcher of the whole-session tests and the benchmarks: one way
// to start build/kestrix (or another program) as a BBS starts a door, in
// a session of its own, in the board's directory, with the environment,
// standard streams and inherited line the caller asks for; and the small
// host helpers every door fixture needs beside it: a console pty, reading
// what a descriptor holds, a child's end, its processor time and peak
// memory. Everything the child needs is built before the fork, so a
// threaded test (one thread a node) may start doors too.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harness {

// The door's program: build/kestrix unless a benchmark named another.
const std::string& door_program();
void set_door_program(const std::string& path);

// The environment a door on the board at root starts with: the host's
// PATH (behind path_first when given), the board as HOME and drive C, an
// xterm, and the clock and local console given.
std::map<std::string, std::string> door_env(const std::filesystem::path& root, const std::string& clock,
                                            const std::string& localcon, const std::string& path_first = "");

// The value of a door_env entry that leaves the name out of the child's environment.
inline const std::string UNSET = "\x01unset";

// How start_door starts the door.
struct DoorChild {
    std::string program;                      // the door's binary; empty: door_program()
    std::map<std::string, std::string> env;   // a value of UNSET leaves the name out
    std::vector<std::string> args;            // after the program name
    int stdin_fd = -1, stdout_fd = -1;        // -1: /dev/null
    int stderr_fd = -1;                       // -1: the standard error file (made afresh either way)
    int inherit_fd = -1;                      // kept open across the exec (the line in COMDEV=fd:N)
    bool line_as_fd3 = false;                 // inherit_fd becomes descriptor 3, every other above 2 closed
    std::vector<int> close_fds;               // closed in the child before the exec
    std::function<void()> before_exec;        // run in the child just before the exec (limits, user, signals)
};

// Forks the door in its own session with dir as its current directory
// (exit 126 when it cannot go there) and stderr_file as its standard
// error unless c names another; the child's pid, -1 when no fork.
pid_t start_door(const std::filesystem::path& dir, const std::filesystem::path& stderr_file, const DoorChild& c);

void set_nonblocking(int fd);

// Appends what fd holds to into, waiting up to ms for something; false at
// end of file or on an error other than "nothing yet".
bool read_available(int fd, int ms, std::string& into);

// Whether the child pid has ended (status then tells how); ended keeps the answer.
bool child_ended(pid_t pid, int& status, bool& ended);

// Waits up to timeout_ms for the child pid to end, calling read_some
// meanwhile (false when it found nothing, and a short pause follows);
// when the time is up the child is killed. True when it ended by itself.
bool wait_child_reading(pid_t pid, int& status, bool& ended, int timeout_ms, const std::function<bool()>& read_some);

// Opens a pty of rows (25, 43 or 50) by 80 columns for a local console,
// both ends close-on-exec and the master non-blocking; false when none
// could be had.
bool open_console_pty(int& master, int& slave, int rows = 25);

// Terminal modes alike in every flag and control character.
bool same_modes(const termios& a, const termios& b);

// The text of /proc/PID/NAME; empty when the process or the file is gone
// (a process may end while it is read).
std::string proc_text(pid_t pid, const char* name);

// The user and system processor time of a running process, in seconds:
// from schedstat (nanoseconds) where the kernel keeps it, else from stat's ticks.
double process_cpu_seconds(pid_t pid);
// The same from stat's ticks alone (the figure the single-door benchmarks keep).
double process_cpu_tick_seconds(pid_t pid);

// The process's peak resident set (VmHWM) in KB; 0 when unknown.
long process_hwm_kb(pid_t pid);

}  // namespace harness
