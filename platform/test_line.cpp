// The test line: the host line kind that lives in memory, and the calls by
// which a test plays the caller on it. Its state belongs to the COM port
// and outlives the line's opening and closing, so a test can look at what
// was sent after the port is closed. Calls the host line layer only (to
// send what is gathered before the test reads it).
#include "platform/test_line.h"

#include <cstdint>
#include <deque>

#include "platform/host_line_kinds.h"
#include "platform/uart_regs.h"

namespace {

// What the test and the host line share for one port. The two from_caller queues run in step, one
// error entry per byte, so whatever pushes or pops one must do the same to the other.
struct TestLineState {
    bool installed = false;
    std::deque<std::uint8_t> from_caller;
    std::deque<std::uint8_t> from_caller_errors;
    std::string to_caller;
    bool carrier = true, cts = true, dsr = true, ring = false;
    bool dtr = true, rts = true;
    // SIZE_MAX stands for no limit; any other value is what remains and shrinks with each send.
    std::size_t host_room = SIZE_MAX;
    int send_calls = 0;
    std::size_t batch = HOST_LINE_BATCH;
};

// Indexed by COM number, so slot 0 stays unused.
TestLineState states[HOST_LINE_PORTS + 1];

// Guards the calls made by tests. The line operations below index states directly and rely on
// line.com_port being in range.
TestLineState* state_of(int com_port) {
    if (com_port < 1 || com_port > HOST_LINE_PORTS) return nullptr;
    return &states[com_port];
}

long test_receive(HostLine& line, std::uint8_t* bytes, std::uint8_t* errors, std::size_t max) {
    TestLineState& st = states[line.com_port];
    std::size_t n = 0;
    while (n < max && !st.from_caller.empty()) {
        bytes[n] = st.from_caller.front();
        errors[n] = st.from_caller_errors.front();
        st.from_caller.pop_front();
        st.from_caller_errors.pop_front();
        ++n;
    }
    return static_cast<long>(n);
}

// May take fewer bytes than offered: with host_room 10 and count 16 it stores 10, returns 10 and
// leaves room 0. The next call returns 0 but still counts in send_calls.
long test_send(HostLine& line, const std::uint8_t* bytes, std::size_t count) {
    TestLineState& st = states[line.com_port];
    ++st.send_calls;
    std::size_t n = count < st.host_room ? count : st.host_room;
    if (st.host_room != SIZE_MAX) st.host_room -= n;
    st.to_caller.append(reinterpret_cast<const char*>(bytes), n);
    return static_cast<long>(n);
}

std::uint8_t test_modem_lines(HostLine& line) {
    const TestLineState& st = states[line.com_port];
    return (st.carrier ? UART_MSR_DCD : 0) | (st.cts ? UART_MSR_CTS : 0) | (st.dsr ? UART_MSR_DSR : 0) |
           (st.ring ? UART_MSR_RI : 0);
}

bool test_set_modem_control(HostLine& line, bool dtr, bool rts) {
    TestLineState& st = states[line.com_port];
    // Only the step from on to off hangs up. Raising DTR again does not bring carrier back; that
    // takes test_line_set_carrier or a fresh install.
    if (st.dtr && !dtr) st.carrier = false;  // the modem hangs up
    st.dtr = dtr;
    st.rts = rts;
    return true;
}

// Leaves the state alone, so bytes sent up to the close can still be read.
void test_close(HostLine&) {}

}  // namespace

const HostLineOps test_line_ops = {
    "test", test_receive, test_send, test_modem_lines, test_set_modem_control, test_close, false,
};

bool test_line_installed(int com_port) {
    TestLineState* st = state_of(com_port);
    return st && st->installed;
}

std::size_t test_line_batch(int com_port) {
    TestLineState* st = state_of(com_port);
    return st ? st->batch : HOST_LINE_BATCH;
}

void test_line_use_batch(int com_port, std::size_t bytes) {
    // Clamped at both ends: 5 becomes 16, and a value above HOST_LINE_SEND_BATCH becomes that
    // limit.
    if (TestLineState* st = state_of(com_port))
        st->batch = bytes < 16 ? 16 : bytes > HOST_LINE_SEND_BATCH ? HOST_LINE_SEND_BATCH : bytes;
}

// The reset also drops unread bytes, the batch size and the host room, so set those after
// installing.
void test_line_install(int com_port) {
    TestLineState* st = state_of(com_port);
    if (!st) return;
    *st = TestLineState{};
    st->installed = true;
}

// Discards what was sent too; a test must collect it first.
void test_line_remove(int com_port) {
    TestLineState* st = state_of(com_port);
    if (st) *st = TestLineState{};
}

void test_line_caller_sends(int com_port, std::string_view bytes) {
    TestLineState* st = state_of(com_port);
    if (!st) return;
    for (char c : bytes) {
        st->from_caller.push_back(static_cast<std::uint8_t>(c));
        st->from_caller_errors.push_back(0);
    }
}

void test_line_caller_sends_with_error(int com_port, std::uint8_t byte, std::uint8_t lsr_errors) {
    TestLineState* st = state_of(com_port);
    if (!st) return;
    st->from_caller.push_back(byte);
    // The UART ORs these bits into its line status, so bits other than errors must not get
    // through.
    st->from_caller_errors.push_back(lsr_errors & UART_LSR_ERRORS);
}

// Bytes already handed over by test_receive no longer count, even if the driver has not read them
// yet.
std::size_t test_line_caller_pending(int com_port) {
    TestLineState* st = state_of(com_port);
    return st ? st->from_caller.size() : 0;
}

std::string test_line_caller_receives(int com_port) {
    TestLineState* st = state_of(com_port);
    if (!st) return {};
    // Must come before the swap, or bytes still gathered in the batch would be missing from the
    // result.
    host_line_flush(com_port);
    std::string got;
    got.swap(st->to_caller);
    return got;
}

void test_line_set_carrier(int com_port, bool on) {
    if (TestLineState* st = state_of(com_port)) st->carrier = on;
}

void test_line_set_cts(int com_port, bool on) {
    if (TestLineState* st = state_of(com_port)) st->cts = on;
}

void test_line_set_dsr(int com_port, bool on) {
    if (TestLineState* st = state_of(com_port)) st->dsr = on;
}

// The UART latches its ring delta when ring goes off, and only if it looked at the lines while
// ring was on.
void test_line_set_ring(int com_port, bool on) {
    if (TestLineState* st = state_of(com_port)) st->ring = on;
}

bool test_line_dtr(int com_port) {
    TestLineState* st = state_of(com_port);
    return st && st->dtr;
}

bool test_line_rts(int com_port) {
    TestLineState* st = state_of(com_port);
    return st && st->rts;
}

// Replaces the remaining room instead of adding to it; 0 stalls the host.
void test_line_set_host_room(int com_port, std::size_t bytes) {
    if (TestLineState* st = state_of(com_port)) st->host_room = bytes;
}

int test_line_send_calls(int com_port) {
    TestLineState* st = state_of(com_port);
    return st ? st->send_calls : 0;
}
