// The table of the host lines behind COM1..COM8 and what is looked at on
// an open one: its kind, its modem lines (a look trusted for a few
// milliseconds, so that a driver polling the UART's registers costs no
// system call per poll), the descriptors the time slice waits on, and the
// settings given back on every way out. Stands in for the wire behind a
// PC's serial port. Calls the kinds of line, the exit actions, the clock
// (its real time) and the host's poll.
#include "platform/host_line.h"

#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/host_exit.h"
#include "platform/host_line_shared.h"
#include "platform/uart_regs.h"

namespace {

bool exit_action_registered = false;

}  // namespace

namespace host_line_detail {

constinit HostLine lines[HOST_LINE_PORTS + 1];
std::uint8_t send_space[HOST_LINE_PORTS + 1][HOST_LINE_SEND_BATCH];

void register_exit_action() {
    if (exit_action_registered) return;
    exit_action_registered = host_at_exit(host_line_restore_all);
}

}  // namespace host_line_detail

using namespace host_line_detail;

bool host_line_is_open(int com_port) { return open_line(com_port) != nullptr; }

bool host_line_looks_held(int com_port) {
    HostLine* line = open_line(com_port);
    return line && line->ops->cached;
}

const char* host_line_kind(int com_port) {
    HostLine* line = open_line(com_port);
    return line ? line->ops->kind : "";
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
    fresh_look_clock();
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
