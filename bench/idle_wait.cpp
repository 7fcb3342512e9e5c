// What waiting for input costs: a door at a prompt with a caller's line
// (a socket handed over as fd:N, with the serial driver's interrupt set-up
// on its UART) and a local console (a pipe) that both stay silent. Each
// round does what the key wait does while nothing comes: a look at the
// line's status and carrier, then a give-up of the time slice. Measures
// the process's CPU time (getrusage) over the wait and prints it as a
// share of one core. Target: under 1%. Exits 0 when the target is met.
// Usage: bench_idle_wait [seconds]   (10 by default)
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pic.h"
#include "platform/time_slice.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint16_t BASE = 0x3F8;
constexpr int IRQ = 4;
long bytes_seen = 0;

void line_handler() {
    for (;;) {
        std::uint8_t iir = port_in(BASE + UART_IIR);
        if (iir & UART_IIR_NO_INT) break;
        if ((iir & 0x06) == UART_IIR_RDI) {
            while (port_in(BASE + UART_LSR) & UART_LSR_DR) {
                port_in(BASE + UART_RBR);
                ++bytes_seen;
            }
        } else if ((iir & 0x06) == 0) {
            port_in(BASE + UART_MSR);
        }
    }
    port_out(PIC_COMMAND, PIC_EOI);
}

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) seconds = 10.0;

    int line[2], console[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0 || pipe(console) != 0) {
        std::perror("bench_idle_wait");
        return 2;
    }
    setenv("COMDEV", ("fd:" + std::to_string(line[0])).c_str(), 1);
    if (!uart_attach(1, BASE, IRQ)) {
        std::fprintf(stderr, "bench_idle_wait: the line could not be opened\n");
        return 2;
    }
    set_interrupt_vector(PIC_VECTOR_BASE + IRQ, line_handler);
    disable_interrupts();
    port_out(BASE + UART_FCR, 0xC1);
    port_out(BASE + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    port_out(BASE + UART_IER, UART_IER_RDI | UART_IER_THRI);
    port_out(PIC_DATA, port_in(PIC_DATA) & ~(1u << IRQ));
    enable_interrupts();
    time_slice_watch(SLICE_CONSOLE, console[0]);

    using clock = std::chrono::steady_clock;
    double cpu_start = cpu_seconds();
    clock::time_point start = clock::now();
    long rounds = 0;
    double wall = 0;
    while (wall < seconds) {
        port_in(BASE + UART_LSR);  // a byte waiting?
        port_in(BASE + UART_MSR);  // the carrier check
        give_up_time_slice_host();
        ++rounds;
        wall = std::chrono::duration<double>(clock::now() - start).count();
    }
    double cpu = cpu_seconds() - cpu_start;
    double share = 100.0 * cpu / wall;
    std::printf("idle wait: %.3f%% of one core (%.4f s CPU in %.1f s, %ld rounds of give-up)\n", share, cpu, wall,
                rounds);
    uart_detach(1);
    return share < 1.0 && bytes_seen == 0 ? 0 : 1;
}
