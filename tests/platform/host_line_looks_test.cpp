// What the UART's register reads find on a host line, whose looks at the
// host hold for a while: bytes the caller sends while the door sends
// without pause arrive whole and in order, and a hang-up shows in the
// modem status without a give-up of the time slice.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host_line.h"
#include "platform/pic.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;

std::string received;

// A handler of the kind the serial driver installs: takes what the receive FIFO holds.
void com1_handler() {
    for (;;) {
        std::uint8_t iir = port_in(COM1 + UART_IIR);
        if (iir & UART_IIR_NO_INT) break;
        if ((iir & 0x06) == UART_IIR_RDI || (iir & 0x0E) == UART_IIR_TIMEOUT)
            while (port_in(COM1 + UART_LSR) & UART_LSR_DR) received += static_cast<char>(port_in(COM1 + UART_RBR));
    }
    port_out(PIC_COMMAND, PIC_EOI);
}

class HostLineLooks : public ::testing::Test {
protected:
    void SetUp() override {
        uart_detach_all();
        pic_reset();
        received.clear();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        setenv("COMDEV", ("fd:" + std::to_string(sv[0])).c_str(), 1);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
        ASSERT_TRUE(host_line_looks_held(1));
        set_interrupt_vector(PIC_VECTOR_BASE + 4, com1_handler);
        port_out(COM1 + UART_FCR, 0xC1);
        port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
        port_out(COM1 + UART_IER, UART_IER_RDI);
        port_out(PIC_DATA, port_in(PIC_DATA) & ~0x10);
    }
    void TearDown() override {
        uart_detach_all();
        pic_reset();
        unsetenv("COMDEV");
        if (peer >= 0) close(peer);
    }
    // Sends one byte as a driver does, while THRE says the register is free; false when it is not.
    static bool send_byte(char c) {
        if (!(port_in(COM1 + UART_LSR) & UART_LSR_THRE)) return false;
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>(c));
        return true;
    }
    // Reads and drops what has reached the caller.
    void caller_drains() {
        char buf[65536];
        pollfd p{peer, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read(peer, buf, sizeof buf) > 0) {}
    }
    int peer = -1;
};

TEST_F(HostLineLooks, CallersBytesArriveWholeAndInOrderWhileTheDoorSendsWithoutPause) {
    std::string typed;
    for (int i = 0; i < 3000; ++i) typed += static_cast<char>(i * 37 % 256);
    std::size_t put = 0;
    for (long n = 0; n < 20000000 && received.size() < typed.size(); ++n) {
        if (put < typed.size() && n % 500 == 0) {
            std::size_t piece = std::min<std::size_t>(typed.size() - put, 1 + n % 97);
            ASSERT_EQ(write(peer, typed.data() + put, piece), static_cast<ssize_t>(piece));
            put += piece;
        }
        send_byte(static_cast<char>('a' + n % 26));
        if (n % 4096 == 0) caller_drains();
    }
    EXPECT_EQ(received.size(), typed.size());
    EXPECT_TRUE(received == typed) << "order kept";
}

TEST_F(HostLineLooks, AHangUpShowsInTheModemStatusWhileTheDoorSendsWithoutPause) {
    ASSERT_TRUE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
    close(peer);
    peer = -1;
    std::uint8_t msr = UART_MSR_DCD;
    for (long n = 0; n < 1000000 && (msr & UART_MSR_DCD); ++n) {
        send_byte('x');
        msr = port_in(COM1 + UART_MSR);
    }
    EXPECT_FALSE(msr & UART_MSR_DCD);
}

}  // namespace
