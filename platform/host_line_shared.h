// What the host line layer's own files share (host_line.cpp,
// host_line_open.cpp, host_line_buffers.cpp, host_line_filters.cpp,
// host_line_child_relay.cpp): the table of open lines, the looks at a
// line's state, the batch, the filters and the relay's end. Nothing
// outside the host line layer needs it. Calls the clock (its real time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/host_line_kinds.h"

namespace host_line_detail {

constexpr std::int64_t LOOK_MS = 2;        // how long a look at a host line's state holds
constexpr std::int64_t FLUSH_AGE_MS = 10;  // the longest a gathered byte waits for its batch
constexpr int CLOSE_DRAIN_MS = 2000;       // the longest closing waits for a slow host
constexpr int HANGUP_DRAIN_MS = 1000;      // the same before DTR drops
constexpr int SIGNAL_DRAIN_MS = 200;       // the same on the way out from a fatal signal
constexpr std::int64_t UTF8_WAIT_MS = 50;  // how long a UTF-8 sequence waits for its next byte

extern HostLine lines[HOST_LINE_PORTS + 1];
// The batches' space, one per port, kept out of HostLine so that a line's
// reset at opening does not write it: pages of it a line never fills are
// never touched.
extern std::uint8_t send_space[HOST_LINE_PORTS + 1][HOST_LINE_SEND_BATCH];
// Scratch for the filters and the relay (the door has one main line: nothing runs beside it).
extern std::uint8_t raw_block[HOST_LINE_BATCH];

// The open line of COMn, or null. (Inline, as the looks below: the UART
// asks for them at every byte and every poll of its registers.)
inline HostLine* open_line(int com_port) {
    if (com_port < 1 || com_port > HOST_LINE_PORTS) return nullptr;
    HostLine& line = lines[com_port];
    return line.ops ? &line : nullptr;
}

// Registers the exit action that gives every line its settings back, once.
void register_exit_action();

// Takes the first n bytes of a buffer away.
void consume(std::uint8_t* buffer, std::size_t& count, std::size_t n);
// The line is dead: nothing more leaves.
void mark_gone(HostLine& line);
// Hands the telnet answers to the host as far as it takes them; true when none is left.
bool send_answers(HostLine& line);
// Hands the batch to the host as far as it takes it now.
void send_batch(HostLine& line);
// Sends the batch, waiting up to ms for a host that takes it slowly.
void drain_batch(HostLine& line, int ms);

// Decodes the first n bytes of the receive buffer through the UTF-8
// filter when the line has it, and makes what comes of them the buffer's.
void decode_utf8_block(HostLine& line, std::size_t n);
// Decodes a block just read in the receive buffer through the line's filters.
void decode_block(HostLine& line);
// Puts the line's filters in place once it is open, and queues the telnet opening.
void start_filters(HostLine& line, bool telnet);
// The wire bytes of one byte queued on a filtered line; answers their count.
std::size_t encode_byte(const HostLine& line, std::uint8_t byte, std::uint8_t* out);

// Ends the relay to a child when it runs on COMn.
void end_relay_of(int com_port);

}  // namespace host_line_detail
