// The DOS process services as the platform offers them: the environment,
// the current directory (drive C is the current drive), the DOS version,
// and running a program the way COMMAND.COM /C would, without a shell.
//
// Running programs: "/C PROG ARGS" runs PROG with the words after it as its
// arguments (split at blanks and tabs, passed as they stand; no shell, no
// quoting, no wildcards). PROG is found as written or in lower case, and
// without a .EXE, .COM or .BAT ending when that is not found: on PATH for a
// bare name, through the DOS name mapping for one with a drive or a "\\" or
// "/" in it. An empty (or blank) text runs the interactive shell: COMSPEC
// when set, else $SHELL, else /bin/sh. Any other text runs nothing.
// The child gets the local console as standard input, output and error
// (/dev/null where there is none), the caller's line as descriptor 3 named
// in its COMDEV ("fd:3"; "fd:3,4" when the line's input and output are two
// descriptors, input 3 and output 4; COMDEV removed when no line is open,
// and always for the interactive shell, which never gets the line), and no
// other descriptor. The console is handed over for the run and taken back
// (with a full redraw) after it, the line likewise. While the child runs,
// the relays that carry the line or the console through the door (when
// there are any) go on moving bytes; otherwise the door just waits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest host path the host takes, in characters (PATH_MAX without
// its terminating NUL).
std::size_t host_path_max();

// The environment variable's value, nullptr when unset.
const char* host_getenv(const char* name);
// Sets the environment variable (for this process and the programs it runs).
void host_setenv(const char* name, const char* value);

// 47h with the drive: the current directory as DOS text ("C:\\PCB" when it
// lies inside drive C's host directory, else the host path).
std::string dos_current_directory();
// 3Bh: makes the DOS (or host) name the current directory; 0, or -3 when
// there is no such directory, -5 when it may not be entered.
int dos_set_current_directory(std::string_view dos_name);

struct DosVersion {
    int major, minor;
};
// 30h: the DOS version the platform offers, 5.0.
DosVersion dos_version();

// The host path of the program a word names, searched as run_program
// searches; "" when none is found.
std::string find_program(std::string_view word);
// Runs params as described above; answers the child's exit status (128 +
// the signal number when a signal ended it), or -1 when nothing could be
// started.
int run_program(std::string_view params);
