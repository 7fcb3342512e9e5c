// The local console: the PC's own screen and keyboard on a host terminal.
// The in-memory PC screen (platform/screen.h) is mirrored onto the terminal:
// cells are converted from code page 437 to UTF-8 and from PC attributes to
// the host's 16 colours (SGR 30-37 and 40-47, bold for a bright foreground,
// blink for bit 7); only the cells that changed since the last flush are
// drawn (a shadow copy remembers what the terminal shows), all in one write,
// each bell asked for since the last flush rings (a few at most), and the
// host cursor stands where the PC cursor does. The keys typed there reach
// platform/keyboard.h.
//
// Which terminal: LOCALCON when set (a terminal device, or "none" for
// headless: the screen lives in memory only and no local key comes);
// "listen:PATH" for an attached console (below); otherwise the controlling
// terminal. A terminal that is the caller's line (platform/line_identity.h:
// the same device as COMDEV names, or the door's controlling terminal
// reached another way) is never the console: the door runs headless, as
// with "none", and says so once (the start-up logs it). With COMDEV unset
// the line is the COM port's serial device, checked again once the port
// is known. The terminal is put in
// raw mode (Ctrl-C is a key) with line wrap off, and given back its
// settings on every way out (an exit action of platform/host_exit.h). No
// alternate screen is used: the terminal keeps the program's last screen.
// A terminal smaller than 80x25 shows the top-left part of the screen
// (as an attached console does) and is told so once, after it is given
// back at the end, where the notice stays readable.
// The descriptor is non-blocking while the program owns it: a terminal that
// takes no more output makes the mirror skip and redraw later, never stalls
// the program. It is registered for the time slice's wait (SLICE_CONSOLE).
//
// The attached console: with LOCALCON="listen:PATH" the program runs
// headless, exactly as with "none", while a socket (platform/
// console_listen.h) waits for "kestrix --attach". A console that attaches
// is the terminal: it gets the whole screen at once, then the changes; its
// bytes are keys through the same decoder, for the TERM it announced (the
// program's TERM from then on). One console at a time: a second one is
// refused, naming the node, unless it asks to take over, and then the
// first one is told and let go. Nothing waits on the console: what it
// cannot take now is dropped and the whole screen is drawn once it takes
// output again; a console that is gone is let go. It is only drawn up to
// the size it announced. A child program run while it is attached gets a
// pty that platform/console_pty_relay.h copies to and from the console.
// Calls the screen, host_exit, the time slice, the environment and the host.
#pragma once

struct pollfd;

// Chooses and opens the terminal as described above (com_port 1..8, or 0
// when unknown, names the line's default device); returns true when drawing
// on a terminal, false when headless. A second call changes nothing.
bool local_console_open(int com_port = 0);
// Gives the terminal back (settings restored, screen kept) and becomes headless.
void local_console_close();
// True while a terminal is being drawn on.
bool local_console_active();

// Draws the cells changed since the last flush, a bell if one was
// requested, and places the cursor; does nothing when headless, suspended
// or when nothing changed.
void local_console_flush();
// Makes the next flush clear the terminal and draw every cell.
void local_console_redraw();

// Gives the terminal to a child program: restored to its own settings,
// blocking, and no longer watched for keys.
void local_console_suspend();
// Takes the terminal back after the child: raw again, then a full redraw.
void local_console_resume();
// While suspended for a child whose console the door must relay (an
// attached console is a socket, so the child runs on a pty the door copies
// to it): adds the descriptors the relay waits on to fds (at most max) and
// answers how many; 0 when no relay runs.
int local_console_relay_wait_set(pollfd* fds, int max);
// After the wait: moves what the relay's descriptors have ready.
void local_console_relay_result(const pollfd* fds, int count);
// True while suspended for a child whose terminal is the relay's pty (the
// child should make it its controlling terminal:
// console_pty_relay_child_terminal on local_console_fd_in()).
bool local_console_child_on_pty();

// The descriptor keys are read from (also while suspended, for the child
// program: for an attached console the relay's pty), -1 when headless,
// output-only or the terminal hung up.
int local_console_fd_in();
// The descriptor drawn on (also while suspended), -1 when headless.
int local_console_fd_out();
// Reads up to size bytes typed at the terminal without waiting; returns the
// count, 0 when none is waiting, while suspended, or with no terminal.
int local_console_read(char* buffer, int size);

// True when the terminal open on fd is the caller's line as comdev names it
// (platform/line_identity.h; empty or null means /dev/ttyS<n-1> of
// com_port, when that is 1..8).
bool local_console_is_line(int fd, const char* comdev, int com_port);
// Holds the attached console's socket back until local_console_board_known
// (the start-up does, so that a socket that cannot be had is reported
// where the caller log and standard error are known).
void local_console_hold_listener();
// The start-up has read the board (com_port 1..8, or 0): binds a held
// socket, and lets the terminal go, without writing to it, when it is that
// port's line; true when it did the latter.
bool local_console_board_known(int com_port);
// True when the last open, or the check above, found the terminal to be
// the caller's line and ran headless for it.
bool local_console_line_refused();
