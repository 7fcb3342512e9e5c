// Choosing and opening the host line behind a COM port: the name COMDEV
// gives (or the port's serial device), what its form asks for (a device,
// "stdio", "fd:N" or "fd:IN,OUT", "tcp:HOST:PORT", any of the last three
// after "telnet:"), the opening of that kind with the filters put on, why
// an opening failed, and the closing. Stands in for the cable from the
// PC's serial port to its modem. Calls the kinds of line, the filters, the
// batch, the relay and the host's open.
#include "platform/decimal_text.h"
#include "platform/host_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_line_shared.h"
#include "platform/host_fd.h"

using namespace host_line_detail;

namespace {

std::string open_errors[HOST_LINE_PORTS + 1];

// The highest descriptor number a line name takes (seven digits at most,
// the first six no more than 100000).
constexpr unsigned long long DESCRIPTOR_MOST = 1000009;

// A descriptor number in text, or -1.
int descriptor_number(const std::string& text) {
    unsigned long long fd = 0;
    return decimal_whole(text, DESCRIPTOR_MOST, fd) ? static_cast<int>(fd) : -1;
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
    if (name.starts_with("telnet:")) {
        n.telnet = true;
        name = name.substr(7);
    }
    if (name == "stdio") {
        n.form = LineName::STDIO;
    } else if (name.starts_with("fd:")) {
        std::string fds = name.substr(3);
        std::size_t comma = fds.find(',');
        n.fd_in = descriptor_number(fds.substr(0, comma));
        n.fd_out = comma == std::string::npos ? n.fd_in : descriptor_number(fds.substr(comma + 1));
        n.form = n.fd_in >= 0 && n.fd_out >= 0 ? LineName::DESCRIPTORS : LineName::UNUSABLE;
    } else if (name.starts_with("tcp:")) {
        n.form = LineName::TCP;
        n.rest = name.substr(4);
    } else {
        n.form = n.telnet ? LineName::UNUSABLE : LineName::DEVICE;
        n.rest = name;
    }
    return n;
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
        if (name.starts_with(form)) return true;
    return false;
}

bool host_line_open(int com_port) {
    if (com_port < 1 || com_port > HOST_LINE_PORTS) return false;
    host_line_close(com_port);
    HostLine& line = lines[com_port];
    line = HostLine{};
    line.com_port = com_port;
    line.out = send_space[com_port];
    open_errors[com_port].clear();
    if (test_line_installed(com_port)) {
        line.ops = &test_line_ops;
        line.batch = test_line_batch(com_port);
        return true;
    }
    std::string name = host_line_name(com_port);
    LineName form = parse_line_name(name);
    std::string& why = open_errors[com_port];
    const char* comdev = std::getenv("COMDEV");
    const bool named = comdev && *comdev;   // the sysop's text, not the default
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
        HostFd fd(tcp_line_connect(form.rest, open_errors[com_port]));
        ok = fd.valid() && descriptor_line_setup(line, fd.get(), fd.get(), true);
        if (ok) fd.release();  // the line's now, closed with it
        break;
    }
    case LineName::DEVICE: {
        // Opened without waiting for carrier; the descriptor's own mode is
        // blocking, which is what a child program handed the line gets.
        // Close-on-exec: a child gets the line only when it is handed over.
        HostFd fd(::open(form.rest.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (fd.valid()) {
            fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            ok = descriptor_line_setup(line, fd.get(), fd.get(), true);
            if (ok) fd.release();  // the line's now, closed with it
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
    // A socket or a pipe holds far more than a batch in the host: the big batch costs the caller no wait.
    if (line.is_socket || line.is_pipe) line.batch = HOST_LINE_SEND_BATCH;
    start_filters(line, form.telnet);
    register_exit_action();
    return true;
}

void host_line_close(int com_port) {
    HostLine* line = open_line(com_port);
    if (!line) return;
    end_relay_of(com_port);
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
