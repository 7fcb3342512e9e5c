// The buffering that sits on every kind of host line. Transmit bytes are
// gathered into a batch that goes to the host when it is full, when its
// oldest byte has waited a few milliseconds, at every give-up of the time
// slice, before DTR drops and at closing; telnet answers wait in a buffer
// of their own, sent ahead of the batch, and the line reads no more while
// one waits. Received bytes are read from the host in blocks and handed out
// one at a time; a read that found nothing is trusted for a few
// milliseconds. Stands in for the UART's FIFOs and the wire's own pace.
// Calls the kinds of line, the filters, the clock (its real time) and the
// host's poll.
#include "platform/host_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/host_line_shared.h"

namespace host_line_detail {

void consume(std::uint8_t* buffer, std::size_t& count, std::size_t n) {
    if (n > count) n = count;
    if (n == 0) return;
    std::memmove(buffer, buffer + n, count - n);
    count -= n;
}

void mark_gone(HostLine& line) {
    line.gone = true;
    line.out_count = 0;
    line.out_cut = false;
    line.ctl_count = 0;
    line.modem_stamp = -1;
    fresh_look_clock();
}

// Hands the telnet answers to the host as far as it takes them; true when
// none is left. While the host has taken only part of the batch, its rest
// (which may begin with the double of an IAC or the NUL after a CR) goes first.
bool send_answers(HostLine& line) {
    if (line.ctl_count == 0) return true;
    if (line.out_cut) {
        send_batch(line);  // the answers follow once the rest is gone
        return line.ctl_count == 0;
    }
    long taken = line.ops->send(line, line.ctl, line.ctl_count);
    if (taken < 0) {
        mark_gone(line);
        return true;
    }
    consume(line.ctl, line.ctl_count, static_cast<std::size_t>(taken));
    if (line.ctl_count == 0) return true;
    line.output_blocked = true;
    line.out_stamp = look_ms();
    return false;
}

// Hands the batch to the host as far as it takes it now.
void send_batch(HostLine& line) {
    if (!line.out_cut && !send_answers(line)) return;
    if (line.out_count == 0) return;
    long taken = line.ops->send(line, line.out, line.out_count);
    if (taken < 0) {
        mark_gone(line);
        return;
    }
    consume(line.out, line.out_count, static_cast<std::size_t>(taken));
    line.out_cut = line.out_count > 0 && (line.out_cut || taken > 0);
    line.output_blocked = line.out_count > 0;
    if (line.out_count > 0) line.out_stamp = look_ms();
    else send_answers(line);  // answers that waited for the batch's rest
}

// Sends the batch, waiting up to ms for a host that takes it slowly. The
// looks begin a new epoch: what a UART found of the batch no longer holds.
void drain_batch(HostLine& line, int ms) {
    fresh_look_clock();
    std::int64_t end = clock_real_ms() + ms;
    for (;;) {
        send_batch(line);
        if ((line.out_count == 0 && line.ctl_count == 0) || line.gone || line.fd_out < 0) return;
        std::int64_t left = end - clock_real_ms();
        if (left <= 0) return;
        pollfd p{line.fd_out, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(left)) < 0) return;
    }
}

}  // namespace host_line_detail

using namespace host_line_detail;

namespace {

// Reads a block from the host into the line's receive buffer; false when nothing came.
bool fetch_input(HostLine& line) {
    line.in_pos = line.in_count = 0;
    if (line.ctl_count > 0 && !send_answers(line)) return false;  // the caller reads no answers: he waits
    if (line.given_back >= 0) {
        // Decoded for a program already, so only the UTF-8 filter is left to pass.
        ssize_t got = ::recv(line.given_back, line.in, HOST_LINE_BATCH - (line.utf8 ? 1 : 0), MSG_DONTWAIT);
        if (got > 0) {
            decode_utf8_block(line, static_cast<std::size_t>(got));
            if (line.in_count > 0) return true;
        } else {
            ::close(line.given_back);
            line.given_back = -1;
        }
    }
    if (line.utf8 && utf8_line_pending(line.utf8_in) && (line.utf8_due || look_ms() - line.utf8_stamp >= UTF8_WAIT_MS)) {
        line.utf8_due = false;
        line.in_count = utf8_line_flush(line.utf8_in, line.in);
        line.in_errors[0] = 0;
        if (line.in_count > 0) return true;
    }
    if (line.ops->cached && !line.input_ready && look_ms() - line.read_stamp < LOOK_MS) return false;
    // Room for what decoding may add: the "?" of a UTF-8 sequence cut short.
    std::size_t max = HOST_LINE_BATCH - (line.utf8 ? 1 : 0);
    long n = line.ops->receive(line, line.in, line.in_errors, max);
    if (n > 0) {
        line.in_count = static_cast<std::size_t>(n);
        line.input_ready = true;
        if (line.telnet || line.utf8) decode_block(line);
        return line.in_count > 0;
    }
    if (n < 0 && !line.gone) {
        line.gone = true;
        line.modem_stamp = -1;
        fresh_look_clock();
    }
    line.input_ready = false;
    line.read_stamp = look_ms();
    return false;
}

}  // namespace

bool host_line_receive(int com_port, std::uint8_t& byte, std::uint8_t& errors) {
    HostLine* line = open_line(com_port);
    if (!line) return false;
    if (line->in_pos == line->in_count && !fetch_input(*line)) return false;
    byte = line->in[line->in_pos];
    errors = line->in_errors[line->in_pos];
    ++line->in_pos;
    return true;
}

bool host_line_queue(int com_port, std::uint8_t byte) {
    HostLine* line = open_line(com_port);
    if (!line || line->gone) return true;  // nothing on the wire: the byte falls off it
    const std::size_t last = line->batch - line->expand;  // the batch takes a byte while at most this full
    if (line->out_count > last) {
        send_batch(*line);
        if (line->out_count > last) return false;
    }
    std::int64_t now = line->ops->cached ? look_ms() : 0;
    if (line->out_count == 0) line->out_stamp = now;
    if (line->expand == 1) line->out[line->out_count++] = byte;
    else line->out_count += encode_byte(*line, byte, line->out + line->out_count);
    if (line->out_count > last || (line->ops->cached && now - line->out_stamp >= FLUSH_AGE_MS))
        send_batch(*line);
    return true;
}

namespace {

// The bytes the batch takes one after another while it takes them: before
// each, it holds at most its size less one byte's widest wire form.
// (The division, which a plain line never needs, is kept apart, or the
// compiler divides by 1 as well.)
[[gnu::noinline]] std::size_t room_on_filtered_line(std::size_t free, std::size_t expand) { return free / expand; }

inline std::size_t room_left(const HostLine& line) {
    const std::size_t free = line.batch - line.out_count;
    if (line.expand == 1) [[likely]] return free;
    return room_on_filtered_line(free, line.expand);
}

// Whether the batch takes another byte (tries to send a full batch first).
bool can_queue(HostLine& line) {
    if (line.gone) return true;
    const std::size_t last = line.batch - line.expand;
    if (line.out_count <= last) return true;
    if (line.ops->cached && line.output_blocked && look_ms() - line.out_stamp < LOOK_MS) return false;
    send_batch(line);
    return line.out_count <= last;
}

// The bytes the batch takes now one after another (tries to send a full batch first).
std::size_t queue_room(HostLine& line) {
    if (line.gone) return HOST_LINE_BATCH;
    if (!can_queue(line)) return 0;
    if (line.gone) return HOST_LINE_BATCH;  // the send just made found the line gone
    return room_left(line);
}

}  // namespace

std::size_t host_line_queue_room(int com_port) {
    HostLine* line = open_line(com_port);
    return line ? queue_room(*line) : HOST_LINE_BATCH;
}

std::size_t host_line_queue_run(int com_port, const std::uint8_t* bytes, std::size_t count) {
    HostLine* line = open_line(com_port);
    if (!line) return HOST_LINE_BATCH;
    if (line->gone || count == 0) return queue_room(*line);  // nothing on the wire: the bytes fall off it
    const std::size_t last = line->batch - line->expand;
    std::int64_t now = line->ops->cached ? look_ms() : 0;
    if (line->out_count == 0) line->out_stamp = now;
    if (line->expand == 1) {
        if (count == 1) line->out[line->out_count] = bytes[0];   // a byte written to THR
        else std::memcpy(line->out + line->out_count, bytes, count);
        line->out_count += count;
    } else {
        for (std::size_t i = 0; i < count; ++i)
            line->out_count += encode_byte(*line, bytes[i], line->out + line->out_count);
    }
    if (line->out_count > last || (line->ops->cached && now - line->out_stamp >= FLUSH_AGE_MS))
        send_batch(*line);
    if (!line->gone && line->out_count <= last) return room_left(*line);   // as queue_room finds it
    return queue_room(*line);
}

bool host_line_output_empty(int com_port) {
    HostLine* line = open_line(com_port);
    return !line || line->gone || (line->out_count == 0 && line->ctl_count == 0);
}

void host_line_flush(int com_port) {
    HostLine* line = open_line(com_port);
    if (line) send_batch(*line);
}

void host_line_flush_all() {
    fresh_look_clock();
    for (int com = 1; com <= HOST_LINE_PORTS; ++com) host_line_flush(com);
}
