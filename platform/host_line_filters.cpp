// The filters between the UART and the wire: telnet (the door speaks the
// protocol itself) and UTF-8 (the caller's terminal speaks it, COMUTF8).
// A byte queued is encoded as it enters the batch, and a block received is
// decoded as it is read, so that the batch always holds wire bytes and the
// receive buffer the door's; a UTF-8 sequence left open waits a little for
// its next byte, with a timer that ends the time slice's wait when it is
// due. Stands in for nothing on the PC: its modem spoke bytes. Calls the
// telnet and UTF-8 codecs, the batch and the host's timers.
#include "platform/host_line.h"

#include <sys/timerfd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host_line_shared.h"

using namespace host_line_detail;

namespace {

std::uint8_t reply_block[HOST_LINE_BATCH + TELNET_REPLY_EXTRA];

// Arms the line's timer for the moment its open UTF-8 sequence is due, so
// that a wait for input ends then even when nothing more comes.
void arm_utf8_timer(HostLine& line) {
    if (line.utf8_timer < 0) line.utf8_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (line.utf8_timer < 0) return;
    itimerspec due{};
    due.it_value.tv_nsec = UTF8_WAIT_MS * 1000000;
    timerfd_settime(line.utf8_timer, 0, &due, nullptr);
}

// The UTF-8 setting: COMUTF8 set to anything but "" or "0".
bool utf8_wanted() {
    const char* v = std::getenv("COMUTF8");
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

namespace host_line_detail {

std::uint8_t raw_block[HOST_LINE_BATCH];

// Decodes the first n bytes of the receive buffer through the UTF-8
// filter when the line has it, and makes what comes of them the buffer's.
void decode_utf8_block(HostLine& line, std::size_t n) {
    if (line.utf8 && n > 0) {
        std::memcpy(raw_block, line.in, n);
        n = utf8_line_decode(line.utf8_in, raw_block, n, line.in);
        if (utf8_line_pending(line.utf8_in)) {
            line.utf8_stamp = look_ms();
            line.utf8_due = false;
            arm_utf8_timer(line);
        }
    }
    std::memset(line.in_errors, 0, n);
    line.in_count = n;
}

// Decodes a block just read in the receive buffer through the line's
// filters; the door's bytes are left there. Telnet answers go to the
// answer buffer, which is empty when a block is read.
void decode_block(HostLine& line) {
    std::size_t n = line.in_count;
    if (line.telnet) {
        std::memcpy(raw_block, line.in, n);
        std::size_t replies = 0;
        n = telnet_line_decode(line.tn, TELNET_KEYS, raw_block, n, line.in, reply_block, replies);
        std::size_t room = sizeof line.ctl - line.ctl_count;
        if (replies > room) replies = room;  // cannot happen: a block is read only once the answers are sent
        std::memcpy(line.ctl + line.ctl_count, reply_block, replies);
        line.ctl_count += replies;
        send_answers(line);
    }
    decode_utf8_block(line, n);
}

// Puts the line's filters in place once it is open, and queues the telnet opening.
void start_filters(HostLine& line, bool telnet) {
    line.telnet = telnet;
    line.utf8 = utf8_wanted();
    line.expand = line.utf8 ? UTF8_LINE_MAX_OUT : telnet ? TELNET_ENCODE_MAX : 1;
    if (telnet) {
        line.ctl_count = telnet_line_start(line.tn, line.ctl);
        send_answers(line);
    }
}

// The wire bytes of one byte queued on a filtered line; answers their count.
std::size_t encode_byte(const HostLine& line, std::uint8_t byte, std::uint8_t* out) {
    std::uint8_t cp[UTF8_LINE_MAX_OUT];
    std::size_t n = 1;
    cp[0] = byte;
    if (line.utf8 && byte >= 0x80) n = utf8_line_encode(&byte, 1, cp);
    if (!line.telnet) {
        std::memcpy(out, cp, n);
        return n;
    }
    return telnet_line_encode(line.tn, cp, n, out);
}

}  // namespace host_line_detail
