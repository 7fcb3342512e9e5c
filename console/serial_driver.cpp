// The serial driver in its two modes over the platform's virtual UART.
// Direct mode: set-up finds the port's base address and IRQ (COMBASE and
// COMIRQ, else the port table), fits the UART there, installs the handler
// and saves what it changes; the handler and the pump run the receive and
// transmit steps on the two rings, one byte a step; the main line touches
// the rings only with interrupts disabled. The transmit ring is also given
// to the UART as its feed, so that a transmit interrupt moves the ring's
// run at once where the steps would move it byte by byte. BIOS mode: the BIOS serial
// service, polled, with only the receive ring in use. A port number of 0
// means no line: nothing is sent, nothing arrives, DTR is left alone.
// Output waits give up once the carrier is gone or a hang-up signal came.
// A caller who stops reading without XOFF or hang-up holds them too, so
// while they wait they run the time-limit check, and once the session is
// over (logged_off) they give up output that has not moved for
// OUTPUT_STALL_SECONDS: a caller who never reads cannot hold the node past
// his time, nor hold up the logoff, while one who reads gets every byte.
// A host line that cannot be opened for a reason the sysop must hear of
// (a COMDEV that names no line or a line that will not open, a connect-back
// that finds no listener) is a fatal error at set-up.
// Calls the session record, the output path's cancel, the carrier watch's
// signal flag, the time slice, the fatal exit and the platform's port
// bus, interrupt controller, UART fitting, host line's open report and
// BIOS serial service; the time limits through the console's hooks record.
#include "console/serial_driver.h"

#include <algorithm>
#include <cstring>

#include "console/console_hooks.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "platform/bios_serial.h"
#include "platform/host_line.h"
#include "platform/process.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "support/date_time.h"
#include "support/delays.h"
#include "support/door_session.h"
#include "support/environment.h"
#include "support/fatal_error.h"
#include "support/number_text.h"

ComPort serial_port;
int xoff_char = 19;

namespace {

enum : std::uint8_t { XOFF_SENDING = 19, CTRL_K_BYTE = 11, SEVEN_BITS = 0x7F };
enum : std::uint8_t { INTERRUPT_ENABLE_VALUE = UART_IER_RDI | UART_IER_THRI };
enum : std::uint8_t { IIR_CAUSE_BITS = 0x06, BIOS_DATA_READY = UART_LSR_DR, BIOS_CARRIER = UART_MSR_DCD };
constexpr int HANDLER_CAUSES_MAX = 4096;  // causes served by one interrupt, so that a caller who
                                          // sends without pause cannot keep the main line out
constexpr int MAX_PORT = 8;

constexpr std::uint16_t table_bases[MAX_PORT + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0x2E8, 0x3E8};
constexpr std::int16_t table_irqs[MAX_PORT + 1] = {0, 4, 3, 4, 3, 0, 0, 5, 5};

ComPort& com = serial_port;

bool have_port() { return session.start.comm_port >= 1 && session.start.comm_port <= MAX_PORT; }
int bios_port() { return session.start.comm_port - 1; }
std::uint16_t reg(std::uint16_t offset) { return static_cast<std::uint16_t>(com.base + offset); }

void empty_ring(SerialRing& r) {
    r.in_index = 1;
    r.out_index = 1;
    r.count = 0;
}

std::uint16_t next_index(std::uint16_t index) { return index == SERIAL_RING_SIZE ? 1 : static_cast<std::uint16_t>(index + 1); }

void ring_put(SerialRing& r, std::uint8_t b) {
    r.bytes[r.in_index - 1] = b;
    r.in_index = next_index(r.in_index);
    ++r.count;
}

// Puts as much of a text as the ring has room for; the rest is dropped, as byte after byte would be.
void ring_put_text(SerialRing& r, std::string_view text) {
    std::size_t n = std::min<std::size_t>(text.size(), SERIAL_RING_SIZE - r.count);
    const char* from = text.data();
    for (std::size_t left = n; left > 0;) {
        std::size_t piece = std::min<std::size_t>(left, SERIAL_RING_SIZE + 1u - r.in_index);
        std::memcpy(r.bytes + (r.in_index - 1), from, piece);
        from += piece;
        left -= piece;
        r.in_index = static_cast<std::uint16_t>(r.in_index + piece);
        if (r.in_index > SERIAL_RING_SIZE) r.in_index = 1;
    }
    r.count = static_cast<std::uint16_t>(r.count + n);
}

std::uint8_t ring_take(SerialRing& r) {
    std::uint8_t b = r.bytes[r.out_index - 1];
    r.out_index = next_index(r.out_index);
    --r.count;
    return b;
}

// Disables interrupts and answers whether they were enabled, for leave_critical.
bool enter_critical() {
    bool was = interrupts_enabled();
    disable_interrupts();
    return was;
}

void leave_critical(bool was_enabled) {
    if (was_enabled) enable_interrupts();
}

// The environment's value of COMBASE or COMIRQ: its decimal digits, 0 when absent.
std::uint16_t env_number(const char* name) {
    const char* value = host_getenv(name);
    return value ? digits_word(value) : 0;
}

void pump();

// Takes one byte from the UART into the receive ring, acting on XOFF, Ctrl-K and 227 (interrupts disabled).
void receive_step() {
    std::uint8_t lsr = port_in(reg(UART_LSR)) | com.line_errors;
    com.line_errors = 0;
    if (lsr & UART_LSR_ERRORS) {
        port_in(reg(UART_RBR));
        return;
    }
    if (!(lsr & UART_LSR_DR)) return;
    std::uint8_t b = port_in(reg(UART_RBR));
    if (com.held) {
        com.held = false;
        pump();
        return;
    }
    if (b == xoff_char) {
        com.held = true;
        return;
    }
    if (b == CTRL_K_BYTE) {
        cancel_output();
        return;
    }
    if (b == LOST_CARRIER_BYTE || com.receive.count >= SERIAL_RING_SIZE) return;
    ring_put(com.receive, b);
}

// Hands one byte of the transmit ring to the UART when it, XOFF and CTS allow (interrupts disabled).
void transmit_step() {
    if (com.sending) return;
    com.sending = true;
    // Reading the line status clears its error bits, which belong to the
    // byte the receive step takes next: they are kept for it.
    std::uint8_t lsr = port_in(reg(UART_LSR));
    if (lsr & UART_LSR_DR) com.line_errors |= lsr & UART_LSR_ERRORS;
    if ((lsr & UART_LSR_THRE) && com.transmit.count > 0 && !com.held &&
        (session.board.ignore_cts || (port_in(reg(UART_MSR)) & UART_MSR_CTS)))
    {
        port_out(reg(UART_THR), ring_take(com.transmit));
        ++com.bytes_sent;
    }
    com.sending = false;
}

// The transmit steps of a run, for the UART's feed: takes up to max bytes
// of the transmit ring that steps one after another would hand to the UART
// while XOFF and CTS allow, reading CTS once for them all (interrupts disabled).
std::size_t transmit_run(std::uint8_t* out, std::size_t max) {
    if (com.sending || com.held || com.transmit.count == 0) return 0;
    com.sending = true;
    std::size_t n = 0;
    if (session.board.ignore_cts || (port_in(reg(UART_MSR)) & UART_MSR_CTS)) {
        n = std::min<std::size_t>(max, com.transmit.count);
        for (std::size_t left = n; left > 0;) {
            std::size_t piece = std::min<std::size_t>(left, SERIAL_RING_SIZE + 1u - com.transmit.out_index);
            std::memcpy(out, com.transmit.bytes + (com.transmit.out_index - 1), piece);
            out += piece;
            left -= piece;
            com.transmit.out_index = static_cast<std::uint16_t>(com.transmit.out_index + piece);
            if (com.transmit.out_index > SERIAL_RING_SIZE) com.transmit.out_index = 1;
        }
        com.transmit.count = static_cast<std::uint16_t>(com.transmit.count - n);
        com.bytes_sent += static_cast<std::uint32_t>(n);
    }
    com.sending = false;
    return n;
}

// Restarts sending: a receive and a transmit step, when there is something to send.
void pump() {
    if (com.transmit.count == 0 || !have_port()) return;
    bool was = enter_critical();
    receive_step();
    transmit_step();
    leave_critical(was);
}

// BIOS mode: takes a waiting byte into the receive ring.
void bios_poll() {
    std::uint16_t status = bios_serial_status(bios_port());
    if (!((status >> 8) & BIOS_DATA_READY)) return;
    std::uint8_t b = static_cast<std::uint8_t>(bios_serial_receive(bios_port()) & 0xFF);
    if (com.receive.count < SERIAL_RING_SIZE) ring_put(com.receive, b);
}

// Output that has nowhere to go once the call has ended is dropped, so that no wait hangs on it.
bool carrier_gone_drops_output() {
    if (carrier_present() && !hangup_signalled()) return false;   // a hang-up signal ends the call too
    bool was = enter_critical();
    empty_ring(com.transmit);
    com.held = false;
    leave_critical(was);
    return true;
}

// Drops the queued output for good: the session is over and nobody takes
// it. An XOFF stays in force: only the caller's next byte lifts it.
void abandon_output() {
    com.output_abandoned = true;
    bool was = enter_critical();
    empty_ring(com.transmit);
    leave_critical(was);
}

// Opens an output wait; the outermost one starts the stall watch, which
// the waits inside it share.
void begin_output_wait() {
    if (com.wait_depth++ > 0) return;
    com.stall_mark = com.bytes_sent;
    com.stall_since = elapsed_seconds_now();
}

void end_output_wait() { --com.wait_depth; }

// A pass of an output wait in which the output could not all go: once it
// has not moved for a second the time limit is checked (output that flows
// is left to the listing's own checks), and output of a session that is
// over is given up when it has not moved for OUTPUT_STALL_SECONDS. True
// when the wait is to end.
bool output_wait_ends() {
    std::int64_t now = elapsed_seconds_now();
    if (com.bytes_sent != com.stall_mark || now < com.stall_since) {   // moved, or another clock put in force
        com.stall_mark = com.bytes_sent;
        com.stall_since = now;
    }
    if (now == com.stall_since) return false;
    if (console_hooks().check_time_limit) console_hooks().check_time_limit();
    if (!session.end.logged_off) return false;
    if (!com.output_abandoned && now - com.stall_since < OUTPUT_STALL_SECONDS) return false;
    abandon_output();
    return true;
}

// Finds the base address and IRQ, fits the UART there, empties the rings and raises DTR.
void set_up_port() {
    com.held = false;
    if (!com.handler_installed) {
        com.base = NO_BASE_ADDRESS;
        com.irq = -1;
    }
    if (session.caller.local_login) session.start.comm_port = 0;
    if (have_port()) {
        std::uint16_t base = env_number("COMBASE");
        std::uint16_t irq = env_number("COMIRQ");
        if (base == 0) base = table_bases[session.start.comm_port];
        if (irq == 0) irq = static_cast<std::uint16_t>(table_irqs[session.start.comm_port]);
        // The driver serves the first interrupt controller only: IRQ 1..7.
        if (base == 0 || irq == 0 || irq >= PIC_IRQS) {
            session.start.comm_port = 0;
        } else {
            com.base = base;
            com.irq = static_cast<std::int16_t>(irq);
            com.interrupt_number = PIC_VECTOR_BASE + irq;
            com.irq_mask = static_cast<std::uint8_t>(1u << irq);
            if (uart_base(session.start.comm_port) != base || uart_irq(session.start.comm_port) != irq)
                uart_attach(session.start.comm_port, base, irq);
            // A line that the sysop named but that cannot be had (a mistyped
            // COMDEV, a descriptor not open, a connect-back refused) ends the
            // run at once, before anything of the BBS's is written; the text
            // goes in as a value, so that nothing in it is taken for a macro.
            std::string_view line_fault = host_line_open_error(session.start.comm_port);
            if (!line_fault.empty()) {
                session.start.comm_port = 0;   // nothing is sent on a line that is not there
                session.macro.param_text3 = line_fault;
                fatal_error("$3$");
            }
            if (!uart_attached(session.start.comm_port)) session.start.comm_port = 0;
        }
    }
    clear_serial_rings();
    raise_dtr();
}

// Points the port's vector at the handler and lets the UART's interrupts through.
void install_handler() {
    if (!have_port() || com.handler_installed) return;  // a second opening keeps what the first saved
    com.saved_vector = get_interrupt_vector(com.interrupt_number);
    set_interrupt_vector(com.interrupt_number, serial_interrupt);
    uart_set_transmit_feed(session.start.comm_port, UartTransmitFeed{transmit_run});
    com.handler_installed = true;

    disable_interrupts();
    com.saved_lcr = port_in(reg(UART_LCR));
    com.saved_mcr = port_in(reg(UART_MCR));
    // The interrupt enable register answers only with the divisor latch closed.
    port_out(reg(UART_LCR), com.saved_lcr & ~UART_LCR_DLAB);
    com.saved_ier = port_in(reg(UART_IER));
    com.saved_pic_mask = port_in(PIC_DATA);
    if (!env_is_on("NO16550")) port_out(reg(UART_FCR), FIFO_ON_TRIGGER_14);
    port_out(reg(UART_MCR), port_in(reg(UART_MCR)) | UART_MCR_OUT2);
    port_out(reg(UART_IER), INTERRUPT_ENABLE_VALUE);
    port_out(PIC_DATA, port_in(PIC_DATA) & ~com.irq_mask);
    enable_interrupts();

    disable_interrupts();
    empty_ring(com.receive);
    enable_interrupts();
}

// Gives the vector, the UART's registers and the IRQ's mask bit back as they were found.
void remove_handler() {
    if (com.base == NO_BASE_ADDRESS || !com.handler_installed) return;
    drain_output();
    disable_interrupts();
    set_interrupt_vector(com.interrupt_number, com.saved_vector);
    uart_set_transmit_feed(session.start.comm_port, UartTransmitFeed{});
    port_out(reg(UART_LCR), com.saved_lcr & ~UART_LCR_DLAB);
    port_out(reg(UART_IER), com.saved_ier);
    port_out(reg(UART_MCR), com.saved_mcr);
    port_out(reg(UART_LCR), com.saved_lcr);
    std::uint8_t mask = port_in(PIC_DATA);
    port_out(PIC_DATA, static_cast<std::uint8_t>((mask & ~com.irq_mask) | (com.saved_pic_mask & com.irq_mask)));
    if (!env_is_on("NO16550")) port_out(reg(UART_FCR), 0);
    enable_interrupts();
    com.handler_installed = false;
    com.saved_vector = nullptr;
}

}  // namespace

std::uint16_t port_table_base(int com_port) {
    return com_port >= 1 && com_port <= MAX_PORT ? table_bases[com_port] : 0;
}

std::int16_t port_table_irq(int com_port) {
    return com_port >= 1 && com_port <= MAX_PORT ? table_irqs[com_port] : 0;
}

void serial_interrupt() {
    for (int n = 0; n < HANDLER_CAUSES_MAX; ++n) {
        std::uint8_t iir = port_in(reg(UART_IIR));
        if (iir & UART_IIR_NO_INT) break;
        switch (iir & IIR_CAUSE_BITS) {
            case UART_IIR_THRI: transmit_step(); break;
            case UART_IIR_RDI: receive_step(); break;
            default: port_in(reg(UART_MSR)); break;
        }
    }
    port_out(PIC_COMMAND, PIC_EOI);
}

void open_port() {
    set_up_port();
    if (!session.start.use_bios_comm) install_handler();
}

void close_port() {
    if (!session.start.use_bios_comm) remove_handler();
    session.start.use_bios_comm = true;
}

void send_remote(std::string_view text) {
    xoff_char = XOFF_SENDING;
    if (!have_port()) return;
    if (session.start.use_bios_comm) {
        for (char c : text) bios_serial_send(bios_port(), static_cast<std::uint8_t>(c));
        return;
    }
    // A text is at most 255 bytes; a longer one goes in pieces of that size,
    // each with the room the throttle keeps.
    while (!text.empty()) {
        std::string_view piece = text.substr(0, 255);
        text.remove_prefix(piece.size());
        if (com.transmit.count > THROTTLE_HIGH) throttle_output();
        bool was = enter_critical();
        ring_put_text(com.transmit, piece);
        leave_critical(was);
        pump();
    }
}

bool byte_waiting() {
    if (!have_port()) return false;
    if (session.start.use_bios_comm) {
        bios_poll();
    } else {
        pump();
        // Bytes that arrived since the last port access are delivered here,
        // as the chip's interrupt would have delivered them meanwhile.
        if (com.receive.count == 0) pic_service_pending();
    }
    return com.receive.count > 0;
}

std::uint8_t read_byte() {
    if (!have_port()) return LOST_CARRIER_BYTE;
    if (session.start.use_bios_comm) {
        bios_poll();
        while (com.receive.count == 0 && carrier_present()) {
            give_up_time_slice();
            bios_poll();
        }
        if (com.receive.count == 0) return LOST_CARRIER_BYTE;
        return ring_take(com.receive);
    }
    while (!byte_waiting()) {
        give_up_time_slice();
        if (!carrier_present()) {
            com.held = false;
            pump();
            return LOST_CARRIER_BYTE;
        }
    }
    bool was = enter_critical();
    std::uint8_t b = ring_take(com.receive);
    leave_critical(was);
    return session.start.seven_bit ? static_cast<std::uint8_t>(b & SEVEN_BITS) : b;
}

bool carrier_present() {
    if (!have_port()) return true;
    if (session.start.use_bios_comm) {
        bios_poll();
        return (bios_serial_status(bios_port()) & BIOS_CARRIER) != 0;
    }
    return (port_in(reg(UART_MSR)) & UART_MSR_DCD) != 0;
}

void drain_output() {
    if (session.start.use_bios_comm) return;
    enable_interrupts();
    begin_output_wait();
    while (com.transmit.count > 0 && have_port()) {
        if (carrier_gone_drops_output()) break;
        pump();
        if (com.transmit.count == 0 || output_wait_ends()) break;
        give_up_time_slice();
    }
    end_output_wait();
}

void throttle_output() {
    if (session.start.use_bios_comm || com.transmit.count <= THROTTLE_LOW) return;  // no wait, no look at the clock
    begin_output_wait();
    while (com.transmit.count > THROTTLE_LOW && have_port()) {
        if (carrier_gone_drops_output()) break;
        pump();
        if (com.transmit.count <= THROTTLE_LOW || output_wait_ends()) break;
        give_up_time_slice();
    }
    end_output_wait();
}

void clear_serial_rings() {
    bool was = enter_critical();
    empty_ring(com.transmit);
    empty_ring(com.receive);
    leave_critical(was);
}

void lower_dtr() {
    if (!have_port() || com.base == NO_BASE_ADDRESS) return;
    port_out(reg(UART_MCR), port_in(reg(UART_MCR)) & ~UART_MCR_DTR);
}

// Also ends a former give-up of output: a line raised again has someone new to talk to (the modem).
void raise_dtr() {
    com.output_abandoned = false;
    if (!have_port() || com.base == NO_BASE_ADDRESS) return;
    port_out(reg(UART_MCR), port_in(reg(UART_MCR)) | UART_MCR_DTR | UART_MCR_RTS);
}
