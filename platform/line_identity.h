// Whether an open terminal is the caller's line. The line is what COMDEV
// names ("stdio", "fd:N", "fd:N,M", their "telnet:" forms, "tcp:HOST:PORT",
// a device path; unset, /dev/ttyS<n-1> of COMn). A terminal is known by
// its device number; /dev/tty (5:0, the controlling terminal by another
// name) and a descriptor of the door's own controlling terminal are known
// by the controlling terminal's device, read from /proc/self/stat, and,
// where that cannot be read, by the terminal's session being the door's
// (tcgetsid). So a caller's pty that is also the door's controlling
// terminal, reached as /dev/tty, as standard input or by its path, is the
// line however it is named. Calls the host's file and terminal services.
#pragma once

// True when the terminal open on fd is the caller's line as comdev names
// it (empty or null: /dev/ttyS<n-1> of com_port, when that is 1..8).
bool terminal_is_caller_line(int fd, const char* comdev, int com_port);

// True when the file open on fd (a terminal, as above, or a socket, pipe
// or other file, by its identity) is the caller's line as comdev names it.
bool descriptor_is_caller_line(int fd, const char* comdev, int com_port);
