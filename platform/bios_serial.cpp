// The BIOS serial service, done as the PC BIOS does it: through the UART's
// ports, polling the line and modem status, giving up the time slice while
// it waits, with a time-out measured on the system clock. One difference
// from the PC: when the modem status shows neither DSR nor carrier there is
// nobody on the line, and a character times out at once instead of after a
// second (a closed connection would otherwise cost a second a character).
// The BIOS's habit of writing the modem control register whole is not
// copied: DTR and RTS are set, OUT2 is left as it is. Calls the port bus,
// the UART fitting, the clock and the time slice.
#include "platform/bios_serial.h"

#include "platform/clock.h"
#include "platform/pic.h"
#include "platform/time_slice.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"

namespace {

constexpr int MAX_POLLS = 1000;  // bounds a wait whatever the clock does
constexpr std::uint16_t speeds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

// The base address of BIOS port n, fitting the UART when it has a default; 0 when none.
std::uint16_t base_of(int port) {
    int com = port + 1;
    if (com < 1 || com > UART_PORTS) return 0;
    if (!uart_attached(com)) uart_attach_default(com);
    return uart_base(com);
}

bool somebody_on_line(std::uint16_t base) {
    return (port_in(base + UART_MSR) & (UART_MSR_DSR | UART_MSR_DCD)) != 0;
}

// Polls until ready(base) holds or the BIOS time-out passes; true when it held.
template <typename Ready>
bool wait_for(std::uint16_t base, Ready ready) {
    std::int64_t start = clock_monotonic_ms();
    for (int polls = 0; polls < MAX_POLLS; ++polls) {
        if (ready(base)) return true;
        if (!somebody_on_line(base) || clock_monotonic_ms() - start >= BIOS_SERIAL_WAIT_MS) return false;
        give_up_time_slice_host(1);
    }
    return ready(base);
}

std::uint16_t status_word(std::uint8_t ah, std::uint8_t al) { return static_cast<std::uint16_t>((ah << 8) | al); }

void raise_lines(std::uint16_t base, std::uint8_t lines) {
    port_out(base + UART_MCR, port_in(base + UART_MCR) | lines);
}

}  // namespace

std::uint16_t bios_serial_init(int port, std::uint8_t params) {
    std::uint16_t base = base_of(port);
    if (base == 0) return status_word(BIOS_SERIAL_TIMEOUT, 0);
    std::uint16_t divisor = static_cast<std::uint16_t>(UART_BASE_BAUD / speeds[params >> 5]);
    port_out(base + UART_LCR, UART_LCR_DLAB);
    port_out(base + UART_DLL, static_cast<std::uint8_t>(divisor & 0xFF));
    port_out(base + UART_DLM, static_cast<std::uint8_t>(divisor >> 8));
    port_out(base + UART_LCR, params & 0x1F);
    port_out(base + UART_IER, 0);
    return bios_serial_status(port);
}

std::uint16_t bios_serial_send(int port, std::uint8_t ch) {
    std::uint16_t base = base_of(port);
    if (base == 0) return status_word(BIOS_SERIAL_TIMEOUT, ch);
    raise_lines(base, UART_MCR_DTR | UART_MCR_RTS);
    constexpr std::uint8_t modem_ready = UART_MSR_DSR | UART_MSR_CTS;
    bool ready = wait_for(base, [](std::uint16_t b) { return (port_in(b + UART_MSR) & modem_ready) == modem_ready; }) &&
                 wait_for(base, [](std::uint16_t b) { return (port_in(b + UART_LSR) & UART_LSR_THRE) != 0; });
    std::uint8_t lsr = port_in(base + UART_LSR);
    if (!ready) return status_word(lsr | BIOS_SERIAL_TIMEOUT, ch);
    port_out(base + UART_THR, ch);
    return status_word(lsr, ch);
}

std::uint16_t bios_serial_receive(int port) {
    std::uint16_t base = base_of(port);
    if (base == 0) return status_word(BIOS_SERIAL_TIMEOUT, 0);
    raise_lines(base, UART_MCR_DTR);
    std::uint8_t lsr = 0;  // errors show once, at the read that finds the byte
    bool ready = wait_for(base, [&lsr](std::uint16_t b) { return ((lsr = port_in(b + UART_LSR)) & UART_LSR_DR) != 0; });
    if (!ready) return status_word(BIOS_SERIAL_TIMEOUT, 0);
    std::uint8_t ch = port_in(base + UART_RBR);
    return status_word(lsr & UART_LSR_ERRORS, ch);
}

std::uint16_t bios_serial_status(int port) {
    std::uint16_t base = base_of(port);
    if (base == 0) return status_word(BIOS_SERIAL_TIMEOUT, 0);
    std::uint8_t lsr = port_in(base + UART_LSR);
    return status_word(lsr, port_in(base + UART_MSR));
}
