// The machine's port bus, interrupt vector table, the 8259 interrupt
// controller and the processor's interrupt flag. Port input and output
// reach the virtual UARTs (uart.h) and the controller (command port 0x20,
// mask register 0x21); other ports read 0xFF. The controller passes a
// UART's interrupt line (IRQ n, on vector 8 + n) to the handler in the
// vector table when interrupts are enabled and bit n of the mask is clear.
//
// Delivery is deterministic and on the main line, no thread involved: on
// enable_interrupts, after every port access made with interrupts enabled,
// and at every give-up of the time slice (pic_service_pending). A handler
// runs with interrupts disabled and is not run again for its IRQ until it
// has sent end-of-interrupt (0x20 to port 0x20), as the 8259 keeps an IRQ
// in service; lower-priority IRQs wait as well. The lines are level
// driven: a UART that still has a cause pending after end-of-interrupt is
// served again.
#pragma once

#include <cstdint>

#include "platform/uart.h"
#include "platform/uart_regs.h"

using InterruptHandler = void (*)();

inline constexpr int INTERRUPT_VECTORS = 256;

namespace pic_detail {

inline bool interrupt_flag = true;

// The controller's own ports (command 0x20, mask 0x21).
std::uint8_t controller_in(std::uint16_t port);
void controller_out(std::uint16_t port, std::uint8_t value);
// The delivery itself: runs the handlers while an IRQ is to be delivered.
void service_requests();

}  // namespace pic_detail

// Runs the handlers of the IRQs that are pending, unmasked and not held
// back by one in service, when interrupts are enabled; at once when the
// UARTs' lines are known to be quiet.
inline void pic_service_pending() {
    if (uart_irq_lines_quiet()) return;
    pic_detail::service_requests();
}

// Reads or writes an I/O port. (Inline, as the interrupt flag: a driver
// reaches its UART's registers several times for every text it sends.)
inline std::uint8_t port_in(std::uint16_t port) {
    std::uint8_t value = 0xFF;
    if (port == PIC_COMMAND || port == PIC_DATA) value = pic_detail::controller_in(port);
    else uart_port_in(port, value);
    if (pic_detail::interrupt_flag) pic_service_pending();
    return value;
}

inline void port_out(std::uint16_t port, std::uint8_t value) {
    if (port == PIC_COMMAND || port == PIC_DATA) pic_detail::controller_out(port, value);
    else uart_port_out(port, value);
    if (pic_detail::interrupt_flag) pic_service_pending();
}

// The vector table: the handler of an interrupt number (null: none installed).
void set_interrupt_vector(int number, InterruptHandler handler);
InterruptHandler get_interrupt_vector(int number);

// The interrupt flag (CLI/STI). Enabling runs what is pending.
inline void disable_interrupts() { pic_detail::interrupt_flag = false; }
inline void enable_interrupts() {
    pic_detail::interrupt_flag = true;
    pic_service_pending();
}
inline bool interrupts_enabled() { return pic_detail::interrupt_flag; }


// The state at power-on, for tests: empty vector table, interrupts
// enabled, nothing in service, IRQ 0..2 unmasked and the others masked.
void pic_reset();
