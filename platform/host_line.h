// The host lines behind the virtual serial ports: what a COM port's wire is
// connected to on this machine. One line per COM port (1..8): a serial tty
// with its real modem lines, a descriptor the BBS handed over (a socket, a
// pipe or a pty: "fd:N", or "fd:IN,OUT" for two), the door's own standard
// input and output ("stdio"), a connection the door makes to a host that
// listens for it ("tcp:HOST:PORT"), or the test line. The kinds sit behind
// one record of function pointers (host_line_kinds.h). On top of them this
// layer gathers transmit bytes into batches (one host write per batch, not
// per byte), reads received bytes in blocks, and keeps the modem lines, so
// that the UART registers can be polled freely without a system call each time.
//
// Two filters may sit between the UART and the wire: telnet ("telnet:"
// before "fd:...", "stdio" or "tcp:...": the door speaks the protocol
// itself, telnet_line.h) and UTF-8 (the setting COMUTF8 other than "" or
// "0": the caller's terminal speaks UTF-8, utf8_line.h). While a child
// program has the line nothing is translated; on a telnet line the child
// gets one end of a socket pair, and the door relays between it and the
// line, escaping IAC both ways, while it waits for the child.
//
// Which line COMn gets: the test line when a test installed one; else
// COMDEV when set; else /dev/ttyS<n-1>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

struct pollfd;

inline constexpr int HOST_LINE_PORTS = 8;           // COM1..COM8
inline constexpr std::size_t HOST_LINE_BATCH = 4096;  // bytes gathered before a host write, and
                                                      // the block received bytes are read in
// The batch of a line whose host holds far more than a batch itself (a
// socket or a pipe): a host write and a wake-up of the reader for every
// 64 KB, where a listing would otherwise cost one for every 4 KB. A serial
// tty keeps the small batch, so that what a Ctrl-K cannot take back any
// more stays a few seconds of a slow modem's output.
inline constexpr std::size_t HOST_LINE_SEND_BATCH = 65536;

namespace host_line_detail {

// Real time for the looks at a line's state. A driver polls the UART's
// registers several times for each text it sends, and a reading of the
// host's clock costs more than the rest of a poll, so the looks in a row
// share one reading (one for every few listed rows, some microseconds);
// the time slice, whose wait lets real time pass, takes a fresh one.
constexpr int LOOKS_PER_READING = 256;    // looks that share one reading of the clock
inline std::int64_t look_clock = 0;
inline int looks_left = 0;
inline std::uint32_t look_readings = 0;   // counts the readings

inline std::int64_t look_ms() {
    if (looks_left-- <= 0) {
        look_clock = clock_real_ms();
        looks_left = LOOKS_PER_READING - 1;
        ++look_readings;
    }
    return look_clock;
}

// Makes the next look read the clock afresh.
inline void fresh_look_clock() { looks_left = 0; }

}  // namespace host_line_detail

// A number that moves on whenever the looks at the host lines take a fresh
// reading of real time: every LOOKS_PER_READING looks, at each give-up of
// the time slice, and when a line's state changes under its looks (it is
// found gone, DTR drops, a child's turn on it ends). Counts as a look
// itself. What a look at a line whose looks are held (host_line_looks_held)
// found holds for its UART until this moves on.
inline std::uint32_t host_line_look_epoch() {
    host_line_detail::look_ms();
    return host_line_detail::look_readings;
}
// Whether COMn's line holds what a look at it found for a while (every
// host line); false for the test line, which is looked at every time, and
// when no line is open.
bool host_line_looks_held(int com_port);

// The host's name for COMn's line: COMDEV or /dev/ttyS<n-1>.
std::string host_line_name(int com_port);
// True when COMn's line is one a host relays (COMDEV "stdio", "fd:...",
// "tcp:..." or "telnet:..."): the host carries every call over it, local
// ones too. False for a serial device, where a local call keeps the line unused.
bool host_line_relayed(int com_port);
// Opens COMn's line (closing one that is open); false when it cannot be opened.
bool host_line_open(int com_port);
// Why the last opening of COMn's line failed, when that is a fault the
// sysop must hear of (a COMDEV that names no line, a descriptor that is not
// open, a device that will not open, a connect-back that cannot connect);
// "" otherwise (the default serial device, when COMDEV is unset).
const char* host_line_open_error(int com_port);
// Sends what is gathered (waiting a little for a slow host), gives back the
// settings and closes the line.
void host_line_close(int com_port);
bool host_line_is_open(int com_port);
// The line's kind ("tty", "descriptor", "test"), or "" when none is open.
const char* host_line_kind(int com_port);

// The next received byte and its line-error bits; false when none has arrived.
bool host_line_receive(int com_port, std::uint8_t& byte, std::uint8_t& errors);
// Gathers one byte for sending; false when the batch is full and the host takes nothing.
bool host_line_queue(int com_port, std::uint8_t byte);
// How many bytes the batch takes now one after another, as host_line_queue
// would take them (tries to send a full batch first); 0 when it takes none.
// A line that is gone or not open takes a batch's worth: they fall off it.
std::size_t host_line_queue_room(int com_port);
// Gathers a run of bytes for sending, at most what host_line_queue_room
// answered, as host_line_queue would gather them one by one, with one
// reading of the clock for the whole run; answers what host_line_queue_room
// would answer right after it (the look at the room the run's last byte left).
std::size_t host_line_queue_run(int com_port, const std::uint8_t* bytes, std::size_t count);
// Nothing gathered is waiting to be sent.
bool host_line_output_empty(int com_port);
// Sends what is gathered, as far as the host takes it now.
void host_line_flush(int com_port);
void host_line_flush_all();
// Modem status lines (UART_MSR_CTS/DSR/RI/DCD bits); none when no line is open.
std::uint8_t host_line_modem_lines(int com_port);
// Sets DTR and RTS. Lowering DTR on a line without modem lines hangs it up.
void host_line_set_modem_control(int com_port, bool dtr, bool rts);
// The framing and speed found at opening, for the UART's first register values.
std::uint8_t host_line_initial_lcr(int com_port);
std::uint16_t host_line_initial_divisor(int com_port);
// DTR and RTS now (at opening: a serial tty's real lines, on for the others).
bool host_line_dtr(int com_port);
bool host_line_rts(int com_port);

// The rows of the caller's terminal as the line knows them: the window
// size of a pty (or other terminal) line, what the caller's NAWS reported
// on a telnet line; 0 when the line does not know (a socket, a pipe, a
// telnet caller who has not sent NAWS).
int host_line_rows(int com_port);
// The host descriptor behind COMn's line as the host handed it over (for
// handing the line to a child program), -1 when none.
int host_line_fd(int com_port);
// Before a child program takes the line: sends what is gathered and gives
// a tty its settings back (and a descriptor the door opened itself its
// blocking mode; a handed one never lost it); answers the descriptor as
// handed over (-1 when none). host_line_take_back makes it the door's again.
int host_line_hand_over(int com_port);
void host_line_take_back(int com_port);
// The same for a child that may need both directions apart: sets child_in
// and child_out to the descriptors the child gets (one descriptor twice for
// a socket or tty; two for a pair of pipes; the child's end of a relay when
// the door must translate what passes, as on a telnet line); false when
// the port has no line to hand over.
bool host_line_hand_over_pair(int com_port, int& child_in, int& child_out);
// While a child has a line through a relay: adds the descriptors the relay
// waits on to fds (at most max) and answers how many; 0 when no relay runs.
int host_line_relay_wait_set(pollfd* fds, int max);
// After the wait: moves what the relay's descriptors have ready.
void host_line_relay_result(const pollfd* fds, int count);

// Whether a descriptor is one that a line's buffering waits on itself.
bool host_line_owns_fd(int fd);
// For the time slice: adds the descriptors worth waiting on (input when
// nothing received is left, output while a batch waits for the host) to
// fds, at most max; answers how many it added.
int host_line_wait_set(pollfd* fds, int max);
// After the wait: tells the lines what the host reported for the
// descriptors of host_line_wait_set (no revents is news too).
void host_line_wait_result(const pollfd* fds, int count);

// Gives back every line's settings (the exit action: all ways out).
void host_line_restore_all();
