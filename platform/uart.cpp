// The virtual 16550 UARTs: register reads and writes, the receive FIFO fed
// from the host line, the transmit side handing each byte to the line's
// batch, the modem status deltas and the interrupt identification with
// the 16550's priorities (line status, received data, transmit holding
// register empty, modem status). The transmit holding register is empty
// again as soon as a byte is written while the line's batch has room, so a
// driver that polls THRE sees the UART free at once. Where the driver has
// given its transmit ring as a feed, a transmit interrupt takes the ring's
// run at once into the line's batch, as the driver's steps would have
// written it byte by byte. On a host line, whose looks are held, what the
// UART found (nothing received, the transmitter free, the modem lines, the
// pending cause, the line status) answers the next accesses until the
// looks' epoch moves on or an access changes it, so that a driver polling
// its registers costs a few loads a poll. Calls the host line layer, and
// the driver's feed through its record.
#include "platform/uart.h"

#include <bit>

#include "platform/host_line.h"
#include "platform/uart_regs.h"

namespace {

constexpr int FIFO_SIZE = 16;

struct Uart {
    int com_port = 0;  // 0: no UART fitted in this slot
    std::uint16_t base = 0;
    int irq = -1;
    std::uint8_t ier = 0, lcr = UART_LCR_WLEN8, mcr = 0, scr = 0;
    std::uint16_t divisor = 1;
    bool fifo_on = false;
    int trigger = 1;  // receive FIFO trigger level in bytes
    std::uint8_t rx[FIFO_SIZE] = {};
    std::uint8_t rx_errors[FIFO_SIZE] = {};
    int rx_head = 0, rx_count = 0;
    bool top_errors_shown = false;  // the top byte's error bits were read from LSR
    std::uint8_t last_rbr = 0;
    bool thre_pending = false;      // the THRE interrupt is latched
    bool thr_full = false;          // THRE was clear at the last look
    std::uint8_t msr_lines = 0;     // line bits as last seen
    std::uint8_t msr_deltas = 0;    // delta bits gathered since MSR was read
    UartTransmitFeed feed;          // the driver's transmit ring, taken in runs
    bool in_run = false;            // a run is being taken: the feed's own register reads take none
    // On a line whose looks are held (a host line), what a look found holds
    // until the looks' epoch moves on: the receive side found empty, the
    // modem lines looked at, the transmitter found free (with the room the
    // line's batch had). Each is looked at again at once after what can
    // change it here (a byte taken, DTR or RTS set, a byte or a run queued).
    // On the test line every look is made. The epoch is read once at each
    // entry from the port bus or the interrupt controller (catch_up), which
    // drops every finding of an epoch gone by.
    bool looks_held = false;
    std::uint32_t epoch = 0;        // the looks' epoch the findings below belong to
    bool rx_idle = false, modem_seen = false, tx_free = false;
    std::size_t tx_room = 0;        // with tx_free: bytes the batch takes now
    // The same for the pending cause itself: it holds until a register
    // access or a run changes what it is made of, or the epoch moves on.
    bool cause_known = false;
    std::uint8_t cause = UART_IIR_NO_INT;
    // And for the line status: an answer read with nothing received and the
    // transmitter free, which a read again repeats until something changes.
    bool lsr_known = false;
    std::uint8_t lsr = 0;
};

Uart uarts[UART_PORTS + 1];
unsigned fitted_ports = 0;  // bit n: COMn has a UART, so that the interrupt lines look at those only

constexpr std::uint16_t default_bases[UART_PORTS + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0x2E8, 0x3E8};
constexpr int default_irqs[UART_PORTS + 1] = {0, 4, 3, 4, 3, 0, 0, 5, 5};
constexpr int trigger_levels[4] = {1, 4, 8, 14};

// COMn's UART, or null when none is fitted.
Uart* fitted(int com_port) {
    if (com_port < 1 || com_port > UART_PORTS || uarts[com_port].com_port == 0) return nullptr;
    return &uarts[com_port];
}

Uart* last_at = nullptr;  // a driver talks to one UART: it is looked at first

// The UART answering at a port address, fitting COM1..COM4 on first use: the search.
Uart* find_uart_at(std::uint16_t port) {
    for (int com = 1; com <= UART_PORTS; ++com) {
        Uart* u = fitted(com);
        if (u && port >= u->base && port < u->base + UART_REGISTERS) return last_at = u;
    }
    for (int com = 1; com <= 4; ++com) {
        std::uint16_t base = default_bases[com];
        if (port >= base && port < base + UART_REGISTERS) {
            uart_attach_default(com);
            return fitted(com);
        }
    }
    return nullptr;
}

// The UART answering at a port address: the one last talked to, else the search.
inline Uart* uart_at(std::uint16_t port) {
    Uart* u = last_at;
    if (u && u->com_port != 0 && static_cast<std::uint16_t>(port - u->base) < UART_REGISTERS) return u;
    return find_uart_at(port);
}

int fifo_capacity(const Uart& u) { return u.fifo_on ? FIFO_SIZE : 1; }

void clear_receive_fifo(Uart& u) {
    u.rx_head = u.rx_count = 0;
    u.top_errors_shown = false;
}

// Drops the pending cause found, and with it the interrupt lines found from it.
void forget_cause(Uart& u) {
    u.cause_known = false;
    uart_detail::irq_lines_known = false;
}

// Drops every finding of the looks (the next access looks afresh).
void forget_looks(Uart& u) {
    u.rx_idle = u.modem_seen = u.tx_free = u.lsr_known = false;
    forget_cause(u);
}

// At an entry into the UART: drops the findings of an epoch gone by (a look itself, on a held line).
inline void catch_up(Uart& u) {
    if (!u.looks_held) return;
    std::uint32_t now = host_line_look_epoch();
    if (now == u.epoch) return;
    u.epoch = now;
    forget_looks(u);
}

// Moves arrived bytes from the host line into the receive FIFO while there is room.
void fetch_into_fifo(Uart& u) {
    while (u.rx_count < fifo_capacity(u)) {
        std::uint8_t byte, errors;
        if (!host_line_receive(u.com_port, byte, errors)) {
            u.rx_idle = u.rx_count == 0 && u.looks_held;
            return;
        }
        int at = (u.rx_head + u.rx_count) % FIFO_SIZE;
        u.rx[at] = byte;
        u.rx_errors[at] = errors;
        ++u.rx_count;
    }
}

// The same, at once when the FIFO is full or the receive side was found empty.
inline void fill_receive_fifo(Uart& u) {
    if (u.rx_count < fifo_capacity(u) && !u.rx_idle) fetch_into_fifo(u);
}

// A read of RBR: the next received byte, or the last one again when none waits.
std::uint8_t take_received_byte(Uart& u) {
    fill_receive_fifo(u);
    if (u.rx_count == 0) return u.last_rbr;
    u.last_rbr = u.rx[u.rx_head];
    u.rx_head = (u.rx_head + 1) % FIFO_SIZE;
    --u.rx_count;
    u.top_errors_shown = false;
    return u.last_rbr;
}

// The error bits of the byte at the top of the FIFO not yet shown in LSR.
std::uint8_t unshown_errors(const Uart& u) {
    if (u.rx_count == 0 || u.top_errors_shown) return 0;
    return u.rx_errors[u.rx_head];
}

// Gathers modem line changes into the delta bits.
void look_at_modem_lines(Uart& u) {
    if (u.modem_seen) return;
    std::uint8_t lines = host_line_modem_lines(u.com_port) & UART_MSR_LINES;
    u.modem_seen = u.looks_held;
    std::uint8_t changed = lines ^ u.msr_lines;
    if (changed & UART_MSR_CTS) u.msr_deltas |= UART_MSR_DCTS;
    if (changed & UART_MSR_DSR) u.msr_deltas |= UART_MSR_DDSR;
    if (changed & UART_MSR_DCD) u.msr_deltas |= UART_MSR_DDCD;
    if ((changed & UART_MSR_RI) && !(lines & UART_MSR_RI)) u.msr_deltas |= UART_MSR_TERI;
    u.msr_lines = lines;
}

// What a look at the transmitter found: room is what the line's batch takes
// now; latches the THRE interrupt when the register has just become empty.
bool transmitter_found(Uart& u, std::size_t room) {
    bool empty = room > 0;
    u.tx_free = empty && u.looks_held;
    u.tx_room = room;
    if (empty && u.thr_full) u.thre_pending = true;
    u.thr_full = !empty;
    return empty;
}

// Whether the transmit holding register is empty; latches the THRE interrupt when it has just become so.
bool look_at_transmitter(Uart& u) {
    if (u.tx_free) return true;   // nothing queued since: free still
    return transmitter_found(u, host_line_queue_room(u.com_port));
}

// The interrupt identification value of the highest pending enabled cause, looked at now.
std::uint8_t find_pending_cause(Uart& u) {
    fill_receive_fifo(u);
    look_at_transmitter(u);
    look_at_modem_lines(u);
    if ((u.ier & UART_IER_RLSI) && unshown_errors(u)) return UART_IIR_RLSI;
    if ((u.ier & UART_IER_RDI) && u.rx_count > 0)
        return (u.fifo_on && u.rx_count < u.trigger) ? UART_IIR_TIMEOUT : UART_IIR_RDI;
    if ((u.ier & UART_IER_THRI) && u.thre_pending) return UART_IIR_THRI;
    if ((u.ier & UART_IER_MSI) && u.msr_deltas) return UART_IIR_MSI;
    return UART_IIR_NO_INT;
}

// Whether a look at each side now would find only what is held: nothing
// received, the transmitter free, the modem lines seen.
bool looks_all_held(const Uart& u) { return u.rx_idle && u.tx_free && u.modem_seen; }

// Where the cause is kept up directly and this UART is the only one fitted,
// the interrupt lines are what a look at them would now make of it.
void keep_irq_lines(const Uart& u) {
    if (!u.cause_known || fitted_ports != (1u << u.com_port) || !(u.mcr & UART_MCR_OUT2)) return;
    uart_detail::irq_lines_found = u.cause != UART_IIR_NO_INT ? static_cast<std::uint8_t>(1u << u.irq) : 0;
    uart_detail::irq_lines_epoch = u.epoch;
    uart_detail::irq_lines_known = u.epoch == host_line_detail::look_readings;
}

// The pending cause when neither a received byte nor a line error is pending.
std::uint8_t cause_below_receive(const Uart& u) {
    if ((u.ier & UART_IER_THRI) && u.thre_pending) return UART_IIR_THRI;
    if ((u.ier & UART_IER_MSI) && u.msr_deltas) return UART_IIR_MSI;
    return UART_IIR_NO_INT;
}

std::uint8_t pending_cause(Uart& u) {
    if (u.cause_known) return u.cause;
    u.cause = find_pending_cause(u);
    u.cause_known = u.looks_held;
    return u.cause;
}

// Takes the run of the driver's transmit ring that its transmit steps would
// write to THR one by one after this read of IIR, and leaves the transmitter
// as the last of those writes would; whether it took any. Taken only when
// nothing received waits, since a received XOFF or Ctrl-K would otherwise
// have been served first.
bool take_transmit_run(Uart& u) {
    if (!u.feed.take_run || u.in_run || u.rx_count > 0) return false;
    u.in_run = true;
    std::uint8_t run[HOST_LINE_BATCH];
    bool took = false;
    std::size_t room = u.tx_free ? u.tx_room : host_line_queue_room(u.com_port);
    while (room > 0) {
        std::size_t asked = room < sizeof run ? room : sizeof run;
        std::size_t n = u.feed.take_run(run, asked);
        if (n == 0) break;
        room = host_line_queue_run(u.com_port, run, n);  // with the look at THRE after the run's last byte
        took = true;
        if (n < asked) break;  // the ring is empty, or XOFF or CTS holds it
    }
    if (took) {  // as write_thr and its look at the transmitter leave it
        u.lsr_known = false;
        u.thre_pending = false;
        u.thr_full = true;
        transmitter_found(u, room);
    }
    u.in_run = false;
    return took;
}

std::uint8_t read_iir(Uart& u) {
    std::uint8_t cause = pending_cause(u);
    // After a run, the cause is the one the read after its last byte would find.
    if (cause == UART_IIR_THRI && take_transmit_run(u)) {
        if (u.cause_known && looks_all_held(u)) {   // the run changed only the transmitter
            uart_detail::irq_lines_known = false;
            cause = u.cause = cause_below_receive(u);
        } else {
            forget_cause(u);
            cause = pending_cause(u);
        }
    }
    if (cause == UART_IIR_THRI) {
        u.thre_pending = false;  // reading the cause clears it
        // Nothing above THRE was pending, and nothing else changed: what is
        // left is the modem status or nothing.
        bool known = u.cause_known && looks_all_held(u);
        forget_cause(u);
        u.cause = cause_below_receive(u);
        u.cause_known = known;
        keep_irq_lines(u);
    }
    return cause | (u.fifo_on ? UART_IIR_FIFO_ON : 0);
}

std::uint8_t read_lsr(Uart& u) {
    if (u.lsr_known) return u.lsr;   // nothing arrived, queued or looked at since: the same answer
    // The read may take bytes in, show error bits or latch THRE: the cause changes with them.
    const int count_was = u.rx_count;
    const bool shown_was = u.top_errors_shown, thre_was = u.thre_pending;
    fill_receive_fifo(u);
    std::uint8_t lsr = 0;
    if (u.rx_count > 0) lsr |= UART_LSR_DR;
    lsr |= unshown_errors(u);
    u.top_errors_shown = u.rx_count > 0;  // a byte that arrives later has its own bits to show
    if (u.fifo_on)
        for (int i = 0; i < u.rx_count; ++i)
            if (u.rx_errors[(u.rx_head + i) % FIFO_SIZE]) lsr |= UART_LSR_FIFOE;
    if (look_at_transmitter(u)) {
        lsr |= UART_LSR_THRE;
        if (host_line_output_empty(u.com_port)) lsr |= UART_LSR_TEMT;
    }
    if (u.rx_count != count_was || u.top_errors_shown != shown_was || u.thre_pending != thre_was) forget_cause(u);
    u.lsr_known = u.looks_held && u.rx_count == 0 && u.rx_idle && u.tx_free;
    u.lsr = lsr;
    return lsr;
}

std::uint8_t read_msr(Uart& u) {
    if (!u.modem_seen || u.msr_deltas) forget_cause(u);   // the read may find changes, and clears them
    look_at_modem_lines(u);
    std::uint8_t msr = u.msr_lines | u.msr_deltas;
    u.msr_deltas = 0;
    return msr;
}

std::uint8_t read_register(Uart& u, std::uint16_t offset) {
    // The registers a driver polls come first, ahead of the table's jump.
    if (offset == UART_LSR) return read_lsr(u);
    if (offset == UART_IIR) return read_iir(u);
    if (offset == UART_MSR) return read_msr(u);
    bool dlab = (u.lcr & UART_LCR_DLAB) != 0;
    switch (offset) {
        case UART_RBR:
            if (dlab) return static_cast<std::uint8_t>(u.divisor & 0xFF);
            u.lsr_known = false;   // a byte taken changes what they are made of
            forget_cause(u);
            return take_received_byte(u);
        case UART_IER: return dlab ? static_cast<std::uint8_t>(u.divisor >> 8) : u.ier;
        case UART_IIR: return read_iir(u);
        case UART_LCR: return u.lcr;
        case UART_MCR: return u.mcr;
        case UART_LSR: return read_lsr(u);
        case UART_MSR: return read_msr(u);
        default: return u.scr;
    }
}

void write_thr(Uart& u, std::uint8_t value) {
    if (u.tx_free) {   // the batch has room: the byte and the look after it in one call
        const bool known = u.cause_known;
        const std::uint8_t was = u.cause;
        u.thre_pending = false;
        u.thr_full = true;
        transmitter_found(u, host_line_queue_run(u.com_port, &value, 1));
        // Only the transmitter changed, and a look now would find what is held.
        if (known && looks_all_held(u)) {
            u.cause = was == UART_IIR_NO_INT || was == UART_IIR_THRI || was == UART_IIR_MSI ? cause_below_receive(u) : was;
            u.cause_known = true;
            keep_irq_lines(u);
        }
        return;
    }
    host_line_queue(u.com_port, value);  // a byte written over a full register is lost, as on the chip
    u.tx_free = false;
    u.thre_pending = false;
    u.thr_full = true;
    look_at_transmitter(u);
}

void write_fcr(Uart& u, std::uint8_t value) {
    bool on = (value & UART_FCR_ENABLE_FIFO) != 0;
    if (on != u.fifo_on || (on && (value & UART_FCR_CLEAR_RCVR))) clear_receive_fifo(u);
    u.fifo_on = on;
    if (on) u.trigger = trigger_levels[(value & UART_FCR_TRIGGER_MASK) >> 6];
    // The transmit side is the line's batch, which holds bytes that on the
    // chip would long have left: neither switching the FIFOs nor clearing
    // the transmit FIFO throws them away.
}

void write_mcr(Uart& u, std::uint8_t value) {
    u.mcr = value & 0x1F;
    host_line_set_modem_control(u.com_port, (u.mcr & UART_MCR_DTR) != 0, (u.mcr & UART_MCR_RTS) != 0);
    forget_looks(u);   // a hang-up changes them all
}

void write_register(Uart& u, std::uint16_t offset, std::uint8_t value) {
    bool dlab = (u.lcr & UART_LCR_DLAB) != 0;
    u.lsr_known = false;
    if (offset == UART_THR && !dlab) {   // the cause is kept up by the write itself, where it can be
        uart_detail::irq_lines_known = false;
        if (!u.tx_free) u.cause_known = false;
        write_thr(u, value);
        return;
    }
    forget_cause(u);
    switch (offset) {
        case UART_THR:
            u.divisor = static_cast<std::uint16_t>((u.divisor & 0xFF00) | value);
            break;
        case UART_IER:
            if (dlab) {
                u.divisor = static_cast<std::uint16_t>((u.divisor & 0x00FF) | (value << 8));
            } else {
                bool thri_now = (value & UART_IER_THRI) && !(u.ier & UART_IER_THRI);
                u.ier = value & 0x0F;
                if (thri_now && look_at_transmitter(u)) u.thre_pending = true;
            }
            break;
        case UART_FCR: write_fcr(u, value); break;
        case UART_LCR: u.lcr = value; break;
        case UART_MCR: write_mcr(u, value); break;
        case UART_SCR: u.scr = value; break;
        default: break;  // LSR and MSR: factory test only
    }
}

}  // namespace

std::uint16_t uart_default_base(int com_port) {
    return com_port >= 1 && com_port <= UART_PORTS ? default_bases[com_port] : 0;
}

int uart_default_irq(int com_port) {
    return com_port >= 1 && com_port <= UART_PORTS ? default_irqs[com_port] : 0;
}

bool uart_attach(int com_port, std::uint16_t base, int irq) {
    if (com_port < 1 || com_port > UART_PORTS || base == 0 || base > 0xFFFF - UART_REGISTERS + 1) return false;
    if (irq < 0 || irq > 7) return false;
    for (int com = 1; com <= UART_PORTS; ++com) {
        Uart* other = fitted(com);
        if (other && (com == com_port || (base < other->base + UART_REGISTERS && other->base < base + UART_REGISTERS)))
            uart_detach(com);
    }
    Uart& u = uarts[com_port];
    u = Uart{};
    uart_detail::irq_lines_known = false;
    u.com_port = com_port;
    fitted_ports |= 1u << com_port;
    u.base = base;
    u.irq = irq;
    bool line = host_line_open(com_port);
    u.lcr = host_line_initial_lcr(com_port);
    u.divisor = host_line_initial_divisor(com_port);
    if (host_line_dtr(com_port)) u.mcr |= UART_MCR_DTR;
    if (host_line_rts(com_port)) u.mcr |= UART_MCR_RTS;
    u.msr_lines = host_line_modem_lines(com_port) & UART_MSR_LINES;
    u.looks_held = host_line_looks_held(com_port);
    return line;
}

bool uart_attach_default(int com_port) {
    if (uart_default_base(com_port) == 0) return false;
    return uart_attach(com_port, uart_default_base(com_port), uart_default_irq(com_port));
}

void uart_detach(int com_port) {
    if (!fitted(com_port)) return;
    host_line_close(com_port);
    uarts[com_port] = Uart{};
    fitted_ports &= ~(1u << com_port);
    uart_detail::irq_lines_known = false;
}

void uart_detach_all() {
    for (int com = 1; com <= UART_PORTS; ++com) uart_detach(com);
}

void uart_set_transmit_feed(int com_port, UartTransmitFeed feed) {
    if (Uart* u = fitted(com_port)) u->feed = feed;
}

bool uart_attached(int com_port) { return fitted(com_port) != nullptr; }

std::uint16_t uart_base(int com_port) {
    Uart* u = fitted(com_port);
    return u ? u->base : 0;
}

int uart_irq(int com_port) {
    Uart* u = fitted(com_port);
    return u ? u->irq : -1;
}

bool uart_port_in(std::uint16_t port, std::uint8_t& value) {
    Uart* u = uart_at(port);
    if (!u) return false;
    catch_up(*u);
    value = read_register(*u, static_cast<std::uint16_t>(port - u->base));
    return true;
}

bool uart_port_out(std::uint16_t port, std::uint8_t value) {
    Uart* u = uart_at(port);
    if (!u) return false;
    catch_up(*u);
    write_register(*u, static_cast<std::uint16_t>(port - u->base), value);
    return true;
}

std::uint8_t uart_irq_lines_looked() {
    std::uint8_t lines = 0;
    // The lines hold as long as every cause they are made of does: all found
    // in one epoch, and none dropped since (forget_cause).
    bool known = false, first = true;
    std::uint32_t epoch = 0;
    for (unsigned ports = fitted_ports; ports != 0; ports &= ports - 1) {
        Uart& u = uarts[std::countr_zero(ports)];
        if (!(u.mcr & UART_MCR_OUT2)) continue;
        catch_up(u);
        if (pending_cause(u) != UART_IIR_NO_INT) lines |= static_cast<std::uint8_t>(1u << u.irq);
        known = u.cause_known && (first || (known && u.epoch == epoch));
        epoch = u.epoch;
        first = false;
    }
    uart_detail::irq_lines_known = known && epoch == host_line_detail::look_readings;
    uart_detail::irq_lines_found = lines;
    uart_detail::irq_lines_epoch = epoch;
    return lines;
}
