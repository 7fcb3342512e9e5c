// The host lines behind COM1..COM8: choosing and opening each port's line,
// and the buffering that sits on every kind of line. Transmit bytes are
// gathered into a batch that goes to the host when it is full, when its
// oldest byte has waited a few milliseconds, at every give-up of the time
// slice, before DTR drops and at closing. Received bytes are read from the
// host in blocks and handed out one at a time. A look at a host line's
// state (a read that found nothing, the modem lines) is trusted for a few
// milliseconds, so that a driver polling the UART's registers costs no
// system call per poll. Calls the kinds of line, the exit actions, the
// clock (its real time) and the host's poll.
#include "platform/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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

HostLine lines[HOST_LINE_PORTS + 1];
bool exit_action_registered = false;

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

// Hands the batch to the host as far as it takes it now.
void send_batch(HostLine& line) {
    if (line.out_count == 0) return;
    long taken = line.ops->send(line, line.out, line.out_count);
    if (taken < 0) {
        line.gone = true;
        line.out_count = 0;  // the wire is dead: nothing more leaves
        line.modem_stamp = -1;
        return;
    }
    std::size_t n = static_cast<std::size_t>(taken);
    if (n > line.out_count) n = line.out_count;
    if (n > 0) {
        std::memmove(line.out, line.out + n, line.out_count - n);
        line.out_count -= n;
    }
    line.output_blocked = line.out_count > 0;
    if (line.out_count > 0) line.out_stamp = look_ms();
}

// Sends the batch, waiting up to ms for a host that takes it slowly.
void drain_batch(HostLine& line, int ms) {
    std::int64_t end = clock_real_ms() + ms;
    for (;;) {
        send_batch(line);
        if (line.out_count == 0 || line.gone || line.fd_out < 0) return;
        std::int64_t left = end - clock_real_ms();
        if (left <= 0) return;
        pollfd p{line.fd_out, POLLOUT, 0};
        if (poll(&p, 1, static_cast<int>(left)) < 0) return;
    }
}

// Reads a block from the host into the line's receive buffer; false when nothing came.
bool fetch_input(HostLine& line) {
    line.in_pos = line.in_count = 0;
    if (line.ops->cached && !line.input_ready && look_ms() - line.read_stamp < LOOK_MS) return false;
    long n = line.ops->receive(line, line.in, line.in_errors, HOST_LINE_BATCH);
    if (n > 0) {
        line.in_count = static_cast<std::size_t>(n);
        line.input_ready = true;
        return true;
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

// The descriptor number of an "fd:N" line name, or -1.
int descriptor_of(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "fd:") != 0) return -1;
    int fd = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || fd > 100000) return -1;
        fd = fd * 10 + (name[i] - '0');
    }
    return fd;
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
    if (test_line_installed(com_port)) {
        line.ops = &test_line_ops;
        return true;
    }
    std::string name = host_line_name(com_port);
    bool ok = false;
    if (name == "stdio") {
        ok = descriptor_line_setup(line, STDIN_FILENO, STDOUT_FILENO, false);
        line.is_stdio = ok;
    } else if (name.compare(0, 3, "fd:") == 0) {
        int fd = descriptor_of(name);
        ok = fd >= 0 && descriptor_line_setup(line, fd, fd, false);
    } else {
        // Opened without waiting for carrier; the descriptor's own mode is
        // blocking, which is what a child program handed the line gets.
        int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            ok = descriptor_line_setup(line, fd, fd, true);
            if (!ok) ::close(fd);
        }
    }
    if (!ok) {
        line = HostLine{};
        return false;
    }
    register_exit_action();
    return true;
}

void host_line_close(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line) return;
    if (!line->gone) drain_batch(*line, CLOSE_DRAIN_MS);
    line->ops->close(*line);
    *line = HostLine{};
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
    if (line->out_count == HOST_LINE_BATCH) {
        send_batch(*line);
        if (line->out_count == HOST_LINE_BATCH) return false;
    }
    std::int64_t now = line->ops->cached ? look_ms() : 0;
    if (line->out_count == 0) line->out_stamp = now;
    line->out[line->out_count++] = byte;
    if (line->out_count == HOST_LINE_BATCH || (line->ops->cached && now - line->out_stamp >= FLUSH_AGE_MS))
        send_batch(*line);
    return true;
}

bool host_line_can_queue(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line || line->gone) return true;
    if (line->out_count < HOST_LINE_BATCH) return true;
    if (line->ops->cached && line->output_blocked && look_ms() - line->out_stamp < LOOK_MS) return false;
    send_batch(*line);
    return line->out_count < HOST_LINE_BATCH;
}

bool host_line_output_empty(int com_port) {
    HostLine* line = open_line(com_port);
    return !line || line->gone || line->out_count == 0;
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
    return line ? line->fd_in : -1;
}

int host_line_hand_over(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line || line->fd_in < 0) return -1;
    drain_batch(*line, CLOSE_DRAIN_MS);
    descriptor_line_release(*line);
    return line->fd_in;
}

bool host_line_hand_over_pair(int com_port, int& child_in, int& child_out) {
    child_in = child_out = host_line_hand_over(com_port);
    return child_in >= 0;
}

int host_line_relay_wait_set(pollfd*, int) { return 0; }

void host_line_relay_result(const pollfd*, int) {}

void host_line_take_back(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line || line->fd_in < 0) return;
    descriptor_line_reclaim(*line);
    line->input_ready = true;
    line->modem_stamp = -1;
}

bool host_line_owns_fd(int fd) {
    if (fd < 0) return false;
    for (int com = 1; com <= HOST_LINE_PORTS; ++com) {
        HostLine* line = open_line(com);
        if (line && (line->fd_in == fd || line->fd_out == fd)) return true;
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
        bool want_in = line->fd_in >= 0 && line->in_pos == line->in_count && !line->input_ready;
        bool want_out = line->fd_out >= 0 && line->out_count > 0;
        if (want_in && want_out && line->fd_in == line->fd_out && n < max) {
            fds[n++] = pollfd{line->fd_in, POLLIN | POLLOUT, 0};
            continue;
        }
        if (want_in && n < max) fds[n++] = pollfd{line->fd_in, POLLIN, 0};
        if (want_out && n < max) fds[n++] = pollfd{line->fd_out, POLLOUT, 0};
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
