// The host lines behind COM1..COM8: choosing and opening each port's line,
// and the buffering that sits on every kind of line. Transmit bytes are
// gathered into a batch that goes to the host when it is full, when its
// oldest byte has waited a few milliseconds, at every give-up of the time
// slice, before DTR drops and at closing. Received bytes are read from the
// host in blocks and handed out one at a time. A look at a host line's
// state (a read that found nothing, the modem lines) is trusted for a few
// milliseconds, so that a driver polling the UART's registers costs no
// system call per poll. The telnet and UTF-8 filters work on those blocks:
// a byte queued is encoded as it enters the batch, and a block received is
// decoded as it is read, so that the batch always holds wire bytes and the
// receive buffer the door's. Telnet answers wait in a buffer of their own,
// sent ahead of the batch; the line reads no more while one waits. Calls
// the kinds of line, the telnet and UTF-8 codecs, the exit actions, the
// clock (its real time) and the host's poll and socket pairs.
#include "platform/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/host_exit.h"
#include "platform/host_line_kinds.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::int64_t LOOK_MS = 2;        // how long a look at a host line's state holds
constexpr std::int64_t FLUSH_AGE_MS = 10;  // the longest a gathered byte waits for its batch
constexpr int CLOSE_DRAIN_MS = 2000;       // the longest closing waits for a slow host
constexpr int HANGUP_DRAIN_MS = 1000;      // the same before DTR drops
constexpr int SIGNAL_DRAIN_MS = 200;       // the same on the way out from a fatal signal

constexpr int LOOKS_PER_READING = 16;     // looks that share one reading of the clock
constexpr std::int64_t UTF8_WAIT_MS = 50;  // how long a UTF-8 sequence waits for its next byte
constexpr std::size_t READ_MIN = 16;      // room in the batch below which the relay reads nothing from the child

HostLine lines[HOST_LINE_PORTS + 1];
std::string open_errors[HOST_LINE_PORTS + 1];
bool exit_action_registered = false;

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

// Scratch for the filters (the door has one main line: nothing runs beside it).
std::uint8_t raw_block[HOST_LINE_BATCH];
std::uint8_t reply_block[HOST_LINE_BATCH + TELNET_REPLY_EXTRA];
std::uint8_t error_block[HOST_LINE_BATCH];

void end_relay();

// Real time for the looks at a line's state. A driver polls the UART's
// registers many times a byte, and a reading of the host's clock costs
// more than the rest of a poll, so a few looks in a row share one reading;
// the time slice, whose wait lets real time pass, takes a fresh one.
std::int64_t look_clock = 0;
int looks_left = 0;

std::int64_t look_ms() {
    if (looks_left-- <= 0) {
        look_clock = clock_real_ms();
        looks_left = LOOKS_PER_READING - 1;
    }
    return look_clock;
}

void fresh_look_clock() { looks_left = 0; }

// The open line of COMn, or null.
HostLine* open_line(int com_port) {
    if (com_port < 1 || com_port > HOST_LINE_PORTS) return nullptr;
    HostLine& line = lines[com_port];
    return line.ops ? &line : nullptr;
}

// Takes the first n bytes of a buffer away.
void consume(std::uint8_t* buffer, std::size_t& count, std::size_t n) {
    if (n > count) n = count;
    if (n == 0) return;
    std::memmove(buffer, buffer + n, count - n);
    count -= n;
}

// The line is dead: nothing more leaves.
void mark_gone(HostLine& line) {
    line.gone = true;
    line.out_count = 0;
    line.out_cut = false;
    line.ctl_count = 0;
    line.modem_stamp = -1;
}

void send_batch(HostLine& line);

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

// Sends the batch, waiting up to ms for a host that takes it slowly.
void drain_batch(HostLine& line, int ms) {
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

// Arms the line's timer for the moment its open UTF-8 sequence is due, so
// that a wait for input ends then even when nothing more comes.
void arm_utf8_timer(HostLine& line) {
    if (line.utf8_timer < 0) line.utf8_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (line.utf8_timer < 0) return;
    itimerspec due{};
    due.it_value.tv_nsec = UTF8_WAIT_MS * 1000000;
    timerfd_settime(line.utf8_timer, 0, &due, nullptr);
}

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
    }
    line.input_ready = false;
    line.read_stamp = look_ms();
    return false;
}

void register_exit_action() {
    if (exit_action_registered) return;
    exit_action_registered = host_at_exit(host_line_restore_all);
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A descriptor number in text, or -1.
int descriptor_number(const std::string& text) {
    if (text.empty()) return -1;
    int fd = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || fd > 100000) return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// What a line name asks for.
struct LineName {
    enum Form { DEVICE, STDIO, DESCRIPTORS, TCP, UNUSABLE } form = DEVICE;
    bool telnet = false;
    int fd_in = -1, fd_out = -1;   // DESCRIPTORS
    std::string rest;              // the device path or the tcp address
};

LineName parse_line_name(std::string name) {
    LineName n;
    if (starts_with(name, "telnet:")) {
        n.telnet = true;
        name = name.substr(7);
    }
    if (name == "stdio") {
        n.form = LineName::STDIO;
    } else if (starts_with(name, "fd:")) {
        std::string fds = name.substr(3);
        std::size_t comma = fds.find(',');
        n.fd_in = descriptor_number(fds.substr(0, comma));
        n.fd_out = comma == std::string::npos ? n.fd_in : descriptor_number(fds.substr(comma + 1));
        n.form = n.fd_in >= 0 && n.fd_out >= 0 ? LineName::DESCRIPTORS : LineName::UNUSABLE;
    } else if (starts_with(name, "tcp:")) {
        n.form = LineName::TCP;
        n.rest = name.substr(4);
    } else {
        n.form = n.telnet ? LineName::UNUSABLE : LineName::DEVICE;
        n.rest = name;
    }
    return n;
}

// The UTF-8 setting: COMUTF8 set to anything but "" or "0".
bool utf8_wanted() {
    const char* v = std::getenv("COMUTF8");
    return v && *v && std::strcmp(v, "0") != 0;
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

}  // namespace

std::string host_line_name(int com_port) {
    const char* dev = std::getenv("COMDEV");
    if (dev && *dev) return dev;
    return "/dev/ttyS" + std::to_string(com_port - 1);
}

bool host_line_relayed(int com_port) {
    if (test_line_installed(com_port)) return false;
    std::string name = host_line_name(com_port);
    for (const char* form : {"stdio", "fd:", "tcp:", "telnet:"})
        if (name.compare(0, std::strlen(form), form) == 0) return true;
    return false;
}

bool host_line_open(int com_port) {
    if (com_port < 1 || com_port > HOST_LINE_PORTS) return false;
    host_line_close(com_port);
    HostLine& line = lines[com_port];
    line = HostLine{};
    line.com_port = com_port;
    open_errors[com_port].clear();
    if (test_line_installed(com_port)) {
        line.ops = &test_line_ops;
        return true;
    }
    std::string name = host_line_name(com_port);
    LineName form = parse_line_name(name);
    std::string& why = open_errors[com_port];
    const bool named = std::getenv("COMDEV") && *std::getenv("COMDEV");   // the sysop's text, not the default
    bool ok = false;
    switch (form.form) {
    case LineName::STDIO:
        ok = descriptor_line_setup(line, STDIN_FILENO, STDOUT_FILENO, false);
        line.is_stdio = ok;
        if (!ok) why = "Bad COMDEV " + name + ": standard input or output is not open";
        break;
    case LineName::DESCRIPTORS:
        ok = descriptor_line_setup(line, form.fd_in, form.fd_out, false);
        if (!ok) why = "Bad COMDEV " + name + ": no such open descriptor";
        break;
    case LineName::TCP: {
        int fd = tcp_line_connect(form.rest, open_errors[com_port]);
        ok = fd >= 0 && descriptor_line_setup(line, fd, fd, true);
        if (fd >= 0 && !ok) ::close(fd);
        break;
    }
    case LineName::DEVICE: {
        // Opened without waiting for carrier; the descriptor's own mode is
        // blocking, which is what a child program handed the line gets.
        // Close-on-exec: a child gets the line only when it is handed over.
        int fd = ::open(form.rest.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            ok = descriptor_line_setup(line, fd, fd, true);
            if (!ok) ::close(fd);
        } else if (named) {
            why = "Can't open COMDEV " + name + ": " + std::strerror(errno);
        }
        break;
    }
    case LineName::UNUSABLE:
        why = "Bad COMDEV " + name + (form.telnet ? ": telnet:fd:N, telnet:stdio or telnet:tcp:HOST:PORT"
                                                  : ": fd:N or fd:IN,OUT");
        break;
    }
    if (!ok) {
        line = HostLine{};
        return false;
    }
    start_filters(line, form.telnet);
    register_exit_action();
    return true;
}

void host_line_close(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line) return;
    if (relay.com_port == com_port) end_relay();
    if (line->utf8_timer >= 0) ::close(line->utf8_timer);
    if (line->given_back >= 0) ::close(line->given_back);
    if (!line->gone) drain_batch(*line, CLOSE_DRAIN_MS);
    line->ops->close(*line);
    *line = HostLine{};
}

const char* host_line_open_error(int com_port) {
    if (com_port < 1 || com_port > HOST_LINE_PORTS) return "";
    return open_errors[com_port].c_str();
}

bool host_line_is_open(int com_port) { return open_line(com_port) != nullptr; }

const char* host_line_kind(int com_port) {
    HostLine* line = open_line(com_port);
    return line ? line->ops->kind : "";
}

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
    const std::size_t last = HOST_LINE_BATCH - line->expand;  // the batch takes a byte while at most this full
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

bool host_line_can_queue(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line || line->gone) return true;
    const std::size_t last = HOST_LINE_BATCH - line->expand;
    if (line->out_count <= last) return true;
    if (line->ops->cached && line->output_blocked && look_ms() - line->out_stamp < LOOK_MS) return false;
    send_batch(*line);
    return line->out_count <= last;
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

std::uint8_t host_line_modem_lines(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line) return 0;
    std::int64_t now = line->ops->cached ? look_ms() : 0;
    if (line->ops->cached && line->modem_stamp >= 0 && now - line->modem_stamp < LOOK_MS)
        return line->modem_cache;
    line->modem_cache = line->ops->modem_lines(*line);
    line->modem_stamp = now;
    return line->modem_cache;
}

void host_line_set_modem_control(int com_port, bool dtr, bool rts) {
    HostLine* line = open_line(com_port);
    if (!line || (line->dtr == dtr && line->rts == rts)) return;
    if (line->dtr && !dtr && !line->gone) drain_batch(*line, HANGUP_DRAIN_MS);
    line->ops->set_modem_control(*line, dtr, rts);
    line->dtr = dtr;
    line->rts = rts;
    line->modem_stamp = -1;
}

std::uint8_t host_line_initial_lcr(int com_port) {
    HostLine* line = open_line(com_port);
    return line ? line->initial_lcr : 0x03;
}

std::uint16_t host_line_initial_divisor(int com_port) {
    HostLine* line = open_line(com_port);
    return line ? line->initial_divisor : 1;
}

bool host_line_dtr(int com_port) {
    HostLine* line = open_line(com_port);
    return line && line->dtr;
}

bool host_line_rts(int com_port) {
    HostLine* line = open_line(com_port);
    return line && line->rts;
}

int host_line_fd(int com_port) {
    HostLine* line = open_line(com_port);
    return line ? line->handed_in : -1;
}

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
    const std::size_t room = (HOST_LINE_BATCH - line->out_count) / TELNET_ENCODE_MAX;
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
    const std::size_t room = (HOST_LINE_BATCH - line->out_count) / TELNET_ENCODE_MAX;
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
}

bool host_line_owns_fd(int fd) {
    if (fd < 0) return false;
    for (int com = 1; com <= HOST_LINE_PORTS; ++com) {
        HostLine* line = open_line(com);
        if (line && (line->fd_in == fd || line->fd_out == fd || line->handed_in == fd || line->handed_out == fd))
            return true;
    }
    return false;
}

int host_line_wait_set(pollfd* fds, int max) {
    int n = 0;
    for (int com = 1; com <= HOST_LINE_PORTS; ++com) {
        HostLine* line = open_line(com);
        if (!line || !line->ops->cached || line->gone) continue;
        // Input is waited for only when the last read found nothing: bytes the
        // host reported and nobody has fetched yet (the UART's FIFO is full)
        // would otherwise end every wait at once.
        bool want_in = line->fd_in >= 0 && line->in_pos == line->in_count && !line->input_ready && line->ctl_count == 0;
        bool want_out = line->fd_out >= 0 && (line->out_count > 0 || line->ctl_count > 0);
        if (want_in && want_out && line->fd_in == line->fd_out) {
            if (n < max) fds[n++] = pollfd{line->fd_in, POLLIN | POLLOUT, 0};
        } else {
            if (want_in && n < max) fds[n++] = pollfd{line->fd_in, POLLIN, 0};
            if (want_out && n < max) fds[n++] = pollfd{line->fd_out, POLLOUT, 0};
        }
        if (line->utf8 && utf8_line_pending(line->utf8_in) && line->utf8_timer >= 0 && n < max)
            fds[n++] = pollfd{line->utf8_timer, POLLIN, 0};
        if (line->given_back >= 0 && n < max) fds[n++] = pollfd{line->given_back, POLLIN, 0};  // ends the wait at once
    }
    return n;
}

void host_line_wait_result(const pollfd* fds, int count) {
    fresh_look_clock();
    std::int64_t now = look_ms();
    for (int com = 1; com <= HOST_LINE_PORTS; ++com) {
        HostLine* line = open_line(com);
        if (!line || !line->ops->cached) continue;
        for (int i = 0; i < count; ++i) {
            const pollfd& p = fds[i];
            if (p.fd == line->utf8_timer && line->utf8_timer >= 0) {
                std::uint64_t expiries;
                if ((p.revents & POLLIN) && ::read(line->utf8_timer, &expiries, sizeof expiries) > 0)
                    line->utf8_due = true;  // the next look ends the sequence
                continue;
            }
            if (p.fd == line->fd_out && (p.revents & POLLOUT)) line->output_blocked = false;
            if (p.fd != line->fd_in || !(p.events & POLLIN)) continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
                line->input_ready = true;
                line->modem_stamp = -1;
                continue;
            }
            // The host has just said: nothing to read, nobody hung up.
            line->input_ready = false;
            line->read_stamp = now;
            if (!line->has_modem_lines && !line->gone) {
                line->modem_cache = UART_MSR_DCD | UART_MSR_DSR | (line->output_blocked ? 0 : UART_MSR_CTS);
                line->modem_stamp = now;
            }
        }
    }
}

void host_line_restore_all() {
    for (int com = 1; com <= HOST_LINE_PORTS; ++com) {
        HostLine* line = open_line(com);
        if (!line) continue;
        if (!line->gone) drain_batch(*line, host_exit_in_signal() ? SIGNAL_DRAIN_MS : CLOSE_DRAIN_MS);
        descriptor_line_release(*line);
    }
}
