// The port bus, the interrupt vector table, the 8259 (mask register,
// in-service bits, end-of-interrupt, the request and in-service reads of
// OCW3) and the interrupt flag, with the delivery of UART interrupts to the
// installed handlers. The controller's initialisation words (ICW1..ICW4)
// are not modelled: its set-up is the PC's and stays so. Calls the UARTs.
#include "platform/pic.h"

#include "platform/uart.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint8_t POWER_ON_MASK = 0xF8;  // timer, keyboard and cascade unmasked
constexpr int MAX_DELIVERIES = 64;            // handlers run by one service, so a handler
                                              // that leaves its cause pending cannot hang the line

InterruptHandler vectors[INTERRUPT_VECTORS] = {};
std::uint8_t mask_register = POWER_ON_MASK;
std::uint8_t in_service = 0;
bool read_isr = false;  // OCW3: port 0x20 reads the in-service bits instead of the requests

// The highest-priority IRQ to deliver now, or -1.
int next_irq(std::uint8_t requests) {
    if (requests == 0) return -1;
    for (int irq = 0; irq < PIC_IRQS; ++irq) {
        std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
        if (in_service & bit) return -1;  // it and everything below wait for its end-of-interrupt
        if ((requests & bit) && !(mask_register & bit) && vectors[PIC_VECTOR_BASE + irq]) return irq;
    }
    return -1;
}

void end_of_interrupt(std::uint8_t command) {
    if (command == PIC_EOI) {
        for (int irq = 0; irq < PIC_IRQS; ++irq)
            if (in_service & (1u << irq)) {
                in_service = static_cast<std::uint8_t>(in_service & ~(1u << irq));
                return;
            }
    } else if ((command & 0xF8) == PIC_SPECIFIC_EOI) {
        in_service = static_cast<std::uint8_t>(in_service & ~(1u << (command & 7)));
    }
}

}  // namespace

using pic_detail::interrupt_flag;

std::uint8_t pic_detail::controller_in(std::uint16_t port) {
    if (port == PIC_DATA) return mask_register;
    return read_isr ? in_service : uart_irq_lines();
}

void pic_detail::controller_out(std::uint16_t port, std::uint8_t value) {
    if (port == PIC_DATA) {
        mask_register = value;
    } else if ((value & 0x18) == PIC_OCW3) {
        if (value & 0x02) read_isr = (value & 0x01) != 0;
    } else if (!(value & 0x10)) {
        end_of_interrupt(value);
    }
}

void set_interrupt_vector(int number, InterruptHandler handler) {
    if (number >= 0 && number < INTERRUPT_VECTORS) vectors[number] = handler;
}

InterruptHandler get_interrupt_vector(int number) {
    return number >= 0 && number < INTERRUPT_VECTORS ? vectors[number] : nullptr;
}

void pic_detail::service_requests() {
    for (int delivered = 0; delivered < MAX_DELIVERIES && interrupt_flag; ++delivered) {
        int irq = next_irq(uart_irq_lines());
        if (irq < 0) return;
        in_service = static_cast<std::uint8_t>(in_service | (1u << irq));
        interrupt_flag = false;  // the processor clears it on the way in...
        vectors[PIC_VECTOR_BASE + irq]();
        interrupt_flag = true;   // ...and the return from interrupt sets it again
    }
}

void pic_reset() {
    for (InterruptHandler& v : vectors) v = nullptr;
    mask_register = POWER_ON_MASK;
    in_service = 0;
    interrupt_flag = true;
    read_isr = false;
}
