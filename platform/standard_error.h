// The door's standard error as a second local console. When no terminal
// shows the local console (LOCALCON=none, or none was found), what the
// system writes to DOS's standard output (the usage lines, the version
// warning, the fatal exit's lines, the DOS error reports) would be seen by
// nobody; hosts keep a door's standard error in their logs, so those lines
// go there as well, as plain text: UTF-8 from code page 437, ANSI
// sequences, carriage returns and bells left out. Never when standard
// error is the caller's line (the same terminal device, socket or pipe as
// COMDEV names, or the COM port's serial device), and never before that
// has been checked. Where standard error is the caller's line (inetd and
// the like hand a door the socket as all three), the lines go to the
// system log instead, one message a line, tagged "kestrix[PID]".
// Calls the host, the local console and the CP437 table.
#pragma once

#include <cstddef>
#include <string_view>

// Decides whether standard error may take the copy: it is open and is not
// the caller's line as comdev names it ("stdio", "fd:N", "fd:N,M", their
// "telnet:" forms, "tcp:HOST:PORT", a device path; null or empty means
// /dev/ttyS<n-1> of com_port 1..8). Called again when the port is known.
void standard_error_check_line(const char* comdev, int com_port);
// True when the check allowed the copy (async-signal-safe).
bool standard_error_takes_copy();
// True when the copy goes to the system log, standard error being the
// caller's line and the log's socket open (async-signal-safe).
bool standard_error_to_system_log();
// Sends plain text to the system log, a message for each line
// (async-signal-safe); nothing unless the copy goes there.
void standard_error_log_lines(const char* text, std::size_t count);
// Writes text to standard error as plain text when it may take the copy
// and the local console has no terminal (to the system log, line by line,
// when standard error is the caller's line); otherwise nothing.
void standard_error_copy(std::string_view text);
// Forgets the check (tests): no copy until the next one.
void standard_error_reset();
