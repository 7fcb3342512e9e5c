// Handing a host line to a child program and taking it back. A plain line
// is handed as it is, its own settings given back first; on a telnet line
// the child gets one end of a socket pair and the door relays between it
// and the line while it waits for the child, decoding and encoding what
// passes, and what the caller sent that the child never read is the door's
// input again once the child ends. Stands in for a DOS program run with
// the serial port left open for it. Calls the kinds of line, the telnet
// and UTF-8 codecs, the batch, the clock (its real time) and the host's
// socket pairs and poll.
#include "platform/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/host_line_shared.h"

using namespace host_line_detail;

namespace {

constexpr std::size_t READ_MIN = 16;      // room in the batch below which the relay reads nothing from the child

// A telnet line's relay to a child program: the child has one end of a
// socket pair, the door the other, and what passes is decoded and encoded
// here while the door waits for the child.
struct ChildRelay {
    int com_port = 0;                  // 0: no relay runs
    int door_end = -1, child_end = -1;
    bool shut = false;                 // the caller has gone and the child's end was shut
    std::uint8_t to_child[HOST_LINE_BATCH];
    std::size_t to_child_count = 0;
};
ChildRelay relay;

std::uint8_t error_block[HOST_LINE_BATCH];

void end_relay();

}  // namespace

int host_line_hand_over(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line || line->handed_in < 0) return -1;
    drain_batch(*line, CLOSE_DRAIN_MS);
    descriptor_line_release(*line);
    return line->handed_in;
}

bool host_line_hand_over_pair(int com_port, int& child_in, int& child_out) {
    child_in = child_out = -1;
    HostLine* line = open_line(com_port);
    if (!line || line->fd_in < 0) return false;
    drain_batch(*line, CLOSE_DRAIN_MS);
    line->utf8_in = Utf8LineDecoder{};  // a sequence begun before the child is dropped
    if (line->telnet) {
        if (relay.com_port != 0) return false;  // one child at a time
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        relay.com_port = com_port;
        relay.door_end = ends[0];
        relay.child_end = ends[1];
        relay.to_child_count = 0;
        child_in = child_out = ends[1];
        return true;
    }
    descriptor_line_release(*line);
    child_in = line->handed_in;
    child_out = line->handed_out;
    return true;
}

namespace {

// Moves what is ready between a telnet line and its child's end of the
// relay, as far as each side takes it now (the caller's side only when
// from_line); nothing blocks.
void pump_relay(bool from_line) {
    HostLine* line = open_line(relay.com_port);
    if (!line || relay.shut) return;
    // The caller's bytes, decoded, to the child.
    if (from_line && !line->gone && relay.to_child_count == 0 && line->ctl_count == 0) {
        long n = line->ops->receive(*line, raw_block, error_block, HOST_LINE_BATCH);
        if (n < 0) {
            mark_gone(*line);
        } else if (n > 0) {
            std::size_t replies = 0;
            relay.to_child_count = telnet_line_decode(line->tn, TELNET_DATA, raw_block, static_cast<std::size_t>(n),
                                                      relay.to_child, line->ctl, replies);
            line->ctl_count = replies;
        }
    }
    if (relay.to_child_count > 0) {
        ssize_t put = ::send(relay.door_end, relay.to_child, relay.to_child_count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) consume(relay.to_child, relay.to_child_count, static_cast<std::size_t>(put));
        else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) relay.to_child_count = 0;
    }
    // The child's bytes, encoded, to the caller (dropped once he has gone).
    const std::size_t free = line->out_count < line->batch ? line->batch - line->out_count : 0;
    const std::size_t room = std::min(free / TELNET_ENCODE_MAX, HOST_LINE_BATCH);
    if (room >= READ_MIN || line->gone) {
        ssize_t got = ::recv(relay.door_end, raw_block, line->gone ? HOST_LINE_BATCH : room, MSG_DONTWAIT);
        if (got > 0 && !line->gone)
            line->out_count += telnet_line_encode(line->tn, raw_block, static_cast<std::size_t>(got), line->out + line->out_count);
    }
    if (!line->gone) send_batch(*line);
    // Once the caller has gone the child's end is shut, so that the program sees its line end.
    if (line->gone) {
        ::shutdown(relay.door_end, SHUT_RDWR);
        relay.shut = true;
    }
}

// What the caller sent that the child never read (still in the child's end
// of the socket pair, or not yet passed to it) is the door's input again,
// ahead of anything newer: keys typed just as the program ended are kept.
void give_back_unread(HostLine& line) {
    std::size_t kept = line.in_count - line.in_pos;
    std::memmove(line.in, line.in + line.in_pos, kept);
    std::size_t n = 0;
    const std::size_t room = kept + 1 < HOST_LINE_BATCH ? HOST_LINE_BATCH - 1 - kept : 0;  // one for a UTF-8 "?"
    for (ssize_t got; n < room && (got = ::recv(relay.child_end, raw_block + n, room - n, MSG_DONTWAIT)) > 0;)
        n += static_cast<std::size_t>(got);
    std::size_t more = std::min(relay.to_child_count, room - n);
    std::memcpy(raw_block + n, relay.to_child, more);
    n += more;
    if (line.utf8) n = utf8_line_decode(line.utf8_in, raw_block, n, line.in + kept);
    else std::memcpy(line.in + kept, raw_block, n);
    std::memset(line.in_errors, 0, kept + n);
    line.in_pos = 0;
    line.in_count = kept + n;
}

// Ends the relay once the child has ended: what it wrote is all in the
// socket pair by now and is sent on (waiting a little for a slow caller),
// and the door's end closes. What the caller sent that the child never read
// is the door's input first, the child's end kept for what the receive
// buffer cannot take at once; what the caller sends from now on is the door's.
void end_relay() {
    HostLine* line = open_line(relay.com_port);
    std::int64_t end = clock_real_ms() + CLOSE_DRAIN_MS;
    while (line && !line->gone && !relay.shut) {
        pump_relay(false);
        pollfd p{relay.door_end, POLLIN, 0};
        bool more = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
        if (!more && line->out_count == 0 && line->ctl_count == 0) break;
        if (clock_real_ms() >= end) break;
        pollfd o{line->fd_out, POLLOUT, 0};
        if (line->out_count > 0 || line->ctl_count > 0) ::poll(&o, 1, 10);
    }
    bool unread = false;
    if (line) {
        // What was decoded for the child but not yet passed joins what its end holds, in order.
        while (relay.to_child_count > 0) {
            ssize_t put = ::send(relay.door_end, relay.to_child, relay.to_child_count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put <= 0) break;
            consume(relay.to_child, relay.to_child_count, static_cast<std::size_t>(put));
        }
        give_back_unread(*line);
        pollfd p{relay.child_end, POLLIN, 0};
        unread = line->given_back < 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    ::close(relay.door_end);
    if (unread) line->given_back = relay.child_end;
    else ::close(relay.child_end);
    relay = ChildRelay{};
}

}  // namespace

namespace host_line_detail {

void end_relay_of(int com_port) {
    if (relay.com_port == com_port) end_relay();
}

}  // namespace host_line_detail

int host_line_relay_wait_set(pollfd* fds, int max) {
    HostLine* line = open_line(relay.com_port);
    if (!line) return 0;
    int n = 0;
    auto add = [&](int fd, short events) {
        if (fd < 0 || events == 0) return;
        for (int i = 0; i < n; ++i)
            if (fds[i].fd == fd) {
                fds[i].events = static_cast<short>(fds[i].events | events);
                return;
            }
        if (n < max) fds[n++] = pollfd{fd, events, 0};
    };
    if (line->gone && !relay.shut) pump_relay(false);
    if (relay.shut) return 0;  // nothing more passes: the child has seen its line end
    if (!line->gone) {
        if (relay.to_child_count == 0 && line->ctl_count == 0) add(line->fd_in, POLLIN);
        if (line->out_count > 0 || line->ctl_count > 0) add(line->fd_out, POLLOUT);
    }
    const std::size_t free = line->out_count < line->batch ? line->batch - line->out_count : 0;
    const std::size_t room = std::min(free / TELNET_ENCODE_MAX, HOST_LINE_BATCH);
    add(relay.door_end, static_cast<short>((room >= READ_MIN || line->gone ? POLLIN : 0) |
                                           (relay.to_child_count > 0 ? POLLOUT : 0)));
    return n;
}

void host_line_relay_result(const pollfd*, int) {
    // The moves try every direction without blocking, so what the wait saw need not be read.
    if (relay.com_port != 0) pump_relay(true);
}

void host_line_take_back(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line) return;
    if (relay.com_port == com_port) {
        end_relay();
    } else {
        if (line->fd_in < 0) return;
        descriptor_line_reclaim(*line);
    }
    line->input_ready = true;
    line->modem_stamp = -1;
    fresh_look_clock();
}
