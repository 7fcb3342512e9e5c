// The kinds of host line behind the serial ports, as a record of function
// pointers, and the state of one open line. Used by the host line layer's
// files (host_line.cpp and those named in host_line_shared.h) and the kinds
// themselves (host_line_descriptor.cpp, host_line_tty.cpp,
// host_line_tcp.cpp, test_line.cpp); nothing above the platform needs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

#include <termios.h>

#include "platform/host_line.h"
#include "platform/telnet_line.h"
#include "platform/utf8_line.h"

struct HostLine;

// One kind of line. Operations never block.
struct HostLineOps {
    const char* kind;
    // Reads up to max waiting bytes with their line-error bits (UART_LSR_OE..BI);
    // answers the count, 0 when nothing is waiting, -1 at end of file or error.
    long (*receive)(HostLine& line, std::uint8_t* bytes, std::uint8_t* errors, std::size_t max);
    // Hands bytes to the host; answers how many it took (0 when it takes no
    // more for now), -1 when the line is gone.
    long (*send)(HostLine& line, const std::uint8_t* bytes, std::size_t count);
    // The modem status lines now, as UART_MSR_CTS/DSR/RI/DCD bits.
    std::uint8_t (*modem_lines)(HostLine& line);
    // Drives DTR and RTS; answers false when the line was hung up by it.
    bool (*set_modem_control)(HostLine& line, bool dtr, bool rts);
    // Gives back what opening took (terminal settings, descriptor flags) and
    // closes what opening opened.
    void (*close)(HostLine& line);
    // Host lines cost a system call per look: their state is kept for a few
    // milliseconds and aged output is flushed. The test line is looked at every time.
    bool cached;
};

// The state of one open line. The kinds keep what they need here.
struct HostLine {
    const HostLineOps* ops = nullptr;  // null: no line open
    int com_port = 0;
    int fd_in = -1, fd_out = -1;         // what the door reads and writes
    int handed_in = -1, handed_out = -1; // the descriptors as the host handed them over (or as opened);
                                         // fd_in/fd_out differ from them when they are private reopenings
    bool owns_fds = false;       // opened from a device path, closed at the end
    bool in_socket = false;      // fd_in is a socket: read with MSG_DONTWAIT
    bool guarded_in = false;     // fd_in is a shared blocking descriptor: read only after poll says so
    bool guarded_out = false;    // the same for writing, a piece the host takes without waiting
    bool is_socket = false;
    bool is_pipe = false;        // writing after its reader went would raise SIGPIPE
    bool is_tty = false;
    bool is_stdio = false;       // the door's own standard input and output
    bool tio_saved = false;
    termios saved_tio{};         // a tty's settings before raw mode
    bool has_modem_lines = false;  // a serial tty: DCD, CTS, DTR, RTS are real
    int saved_fl_in = -1, saved_fl_out = -1;  // flags before O_NONBLOCK, of a descriptor the door opened itself
    bool gone = false;           // end of file, hang-up or error: the carrier is lost
    bool hung_up = false;        // DTR was lowered on a line without modem lines
    bool output_blocked = false; // the host took no more at the last write
    bool input_ready = true;     // the host may have bytes: worth a read
    bool dtr = true, rts = true;
    std::uint16_t initial_divisor = 1;  // line speed found at opening, as a divisor
    std::uint8_t initial_lcr = 0x03;    // framing found at opening (8N1 when none)

    std::uint8_t modem_cache = 0;
    std::int64_t modem_stamp = -1;  // monotonic ms of the cached look
    std::int64_t read_stamp = -1;   // monotonic ms of the last read that found nothing

    std::uint8_t in[HOST_LINE_BATCH] = {};
    std::uint8_t in_errors[HOST_LINE_BATCH] = {};
    std::size_t in_pos = 0, in_count = 0;
    int given_back = -1;  // a program's end of its relay, with caller's bytes it never read: read before the line

    std::uint8_t* out = nullptr;          // the batch's space: HOST_LINE_SEND_BATCH bytes of the port's own
    std::size_t batch = HOST_LINE_BATCH;  // bytes gathered before a host write (HOST_LINE_SEND_BATCH at most)
    std::size_t out_count = 0;
    std::int64_t out_stamp = 0;  // monotonic ms when the oldest unsent byte was queued
    bool out_cut = false;        // the host took part of the batch: the rest begins inside the stream

    // What the door's bytes pass through on the wire (host_line_filters.cpp).
    bool telnet = false;           // the door speaks telnet on the line
    bool utf8 = false;             // the caller's terminal speaks UTF-8
    std::size_t expand = 1;        // wire bytes that one byte queued can become
    TelnetLine tn{};
    Utf8LineDecoder utf8_in{};
    std::int64_t utf8_stamp = 0;   // monotonic ms when the open UTF-8 sequence last grew
    int utf8_timer = -1;           // a timer descriptor that ends a wait when that sequence is due
    bool utf8_due = false;         // the timer went off: the sequence ends at the next look
    std::uint8_t ctl[HOST_LINE_BATCH + TELNET_REPLY_EXTRA] = {};  // telnet answers, sent ahead of the batch
    std::size_t ctl_count = 0;
};

extern const HostLineOps descriptor_line_ops;
extern const HostLineOps tty_line_ops;
extern const HostLineOps test_line_ops;
// Prepares an open descriptor pair as a line (raw when a tty); false on
// failure. The status flags of a descriptor the host shares are never
// changed: a socket is read and written with MSG_DONTWAIT, a pipe or tty
// through a private reopening of its own that is non-blocking, and any
// other (or one that cannot be reopened) only when poll says it is ready.
// A descriptor the door opened itself (owns) is made non-blocking.
bool descriptor_line_setup(HostLine& line, int fd_in, int fd_out, bool owns);
long descriptor_line_receive(HostLine& line, std::uint8_t* bytes, std::uint8_t* errors, std::size_t max);
long descriptor_line_send(HostLine& line, const std::uint8_t* bytes, std::size_t count);
void descriptor_line_close(HostLine& line);
// Gives the door's own descriptors their old flags and a tty its old
// settings back (safe in the exit path); reclaim makes them the line's again.
void descriptor_line_release(HostLine& line);
void descriptor_line_reclaim(HostLine& line);
// Puts a tty in raw mode keeping speed and framing, remembering the old settings; reads speed and framing.
bool tty_line_make_raw(HostLine& line);
// Gives a tty its old settings back (safe in the exit path).
void tty_line_restore(HostLine& line);
// True when the tty answers for modem lines (a serial port; a pty does not).
bool tty_line_probe_modem_lines(HostLine& line);
// Connects to "HOST:PORT"; the connected descriptor (blocking, close-on-exec),
// or -1 with what went wrong in error.
int tcp_line_connect(const std::string& address, std::string& error);
// Whether the test line is installed for COMn.
bool test_line_installed(int com_port);
// The batch the test line gathers before a host write.
std::size_t test_line_batch(int com_port);
