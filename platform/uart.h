// The virtual serial ports: one 16550 UART per COM port, with its seven
// registers and the scratch register, the divisor latch, the FIFOs as the
// 16550 has them, and an interrupt line to the 8259. The wire behind each
// UART is the port's host line (host_line.h). The registers are reached by
// port input and output (port_in/port_out in pic.h); this header holds the
// machine's fitting of UARTs to port addresses and interrupt lines.
//
// COM1..COM4 sit at 0x3F8, 0x2F8, 0x3E8 and 0x2E8 (IRQ 4, 3, 4, 3) and come
// into being at the first access to their addresses. COM7 and COM8 default
// to 0x2E8 and 0x3E8 on IRQ 5, so they are fitted by uart_attach_default;
// COM5 and COM6 have no default and need uart_attach with an address. A
// driver that knows its port's address and IRQ fits it with uart_attach
// before using it. Registers are written in the PC's terms; the line speed
// and framing in the divisor and line control registers are kept by the
// UART but not carried to the host line (the BBS set those).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_line.h"

inline constexpr int UART_PORTS = 8;  // COM1..COM8

// The default base address and IRQ of COMn (0 for COM5 and COM6).
std::uint16_t uart_default_base(int com_port);
int uart_default_irq(int com_port);

// Fits COMn's UART at base (8 addresses) on IRQ 0..7 and opens its host
// line; a UART already fitted at an overlapping address is taken out.
// Answers false when the arguments are unusable (nothing fitted) or the
// host line cannot be opened (the UART is fitted with no wire behind it:
// no carrier, and what is sent is lost).
bool uart_attach(int com_port, std::uint16_t base, int irq);
// The same at COMn's default address and IRQ; false for COM5 and COM6.
bool uart_attach_default(int com_port);
// Takes COMn's UART out and closes its line (what is gathered is sent first).
void uart_detach(int com_port);
void uart_detach_all();
bool uart_attached(int com_port);
// COMn's base address and IRQ, 0 and -1 when no UART is fitted.
std::uint16_t uart_base(int com_port);
int uart_irq(int com_port);

// A driver's transmit ring, as the UART takes it in runs. When the driver's
// handler reads IIR and finds the transmit holding register empty, with no
// received byte or line error waiting ahead of it, the UART takes from the
// ring at once what the handler's transmit steps would then write to THR
// one byte after another, and hands it to the host line as one run; the
// registers read afterwards (LSR, IIR, MSR) read as they would after those
// writes. An empty feed (the default, and after uart_attach) leaves the
// driver to write every byte itself.
struct UartTransmitFeed {
    // Takes up to max bytes that the transmit steps would hand to THR now,
    // as XOFF and CTS allow, counting them as sent; answers how many. It may
    // read the UART's registers (MSR) by port input as a transmit step does.
    std::size_t (*take_run)(std::uint8_t* out, std::size_t max) = nullptr;
};
// Sets COMn's feed; an empty one turns runs off.
void uart_set_transmit_feed(int com_port, UartTransmitFeed feed);

// For the port bus: the register at an address, when a UART answers there
// (fitting COM1..COM4 at their defaults on first use).
bool uart_port_in(std::uint16_t port, std::uint8_t& value);
bool uart_port_out(std::uint16_t port, std::uint8_t value);
// For the interrupt controller: the IRQ lines (bit n = IRQ n) that fitted
// UARTs drive now: OUT2 set and an enabled cause pending. Looks at the host
// lines for new bytes and modem line changes.
std::uint8_t uart_irq_lines_looked();

namespace uart_detail {

// The lines last found, while every pending cause they were made of still
// holds (on held looks, in the same epoch, no cause dropped since): asked
// for at every port access and every enabling of interrupts, they are then
// answered without a pass over the UARTs.
inline bool irq_lines_known = false;
inline std::uint8_t irq_lines_found = 0;
inline std::uint32_t irq_lines_epoch = 0;

}  // namespace uart_detail

// Whether the lines last found are all low and still hold: nothing to deliver.
inline bool uart_irq_lines_quiet() {
    return uart_detail::irq_lines_known && uart_detail::irq_lines_found == 0 &&
           host_line_look_epoch() == uart_detail::irq_lines_epoch;
}

// The same, from the lines last found while they hold.
inline std::uint8_t uart_irq_lines() {
    if (uart_detail::irq_lines_known && host_line_look_epoch() == uart_detail::irq_lines_epoch)
        return uart_detail::irq_lines_found;
    return uart_irq_lines_looked();
}
