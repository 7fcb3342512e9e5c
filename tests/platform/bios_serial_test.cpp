// The BIOS serial service on the test line (send, receive, status, set-up,
// time-outs on the manual clock) and the printer service with PRINTER set
// to a temporary file and unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/bios_printer.h"
#include "platform/bios_serial.h"
#include "platform/clock.h"
#include "platform/pic.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "tests/fixtures/file_test_dir.h"

namespace {

// The services return a 16-bit AX. Its high byte holds the line status and time-out flag, its low
// byte the received character or the modem status: 0x0079 splits into 0x00 and 'y'.
std::uint8_t ah(std::uint16_t ax) { return static_cast<std::uint8_t>(ax >> 8); }
std::uint8_t al(std::uint16_t ax) { return static_cast<std::uint8_t>(ax & 0xFF); }

class BiosSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        uart_detach_all();
        pic_reset();
        // The last argument is the step in milliseconds by which one time slice moves the manual
        // clock, so waits pass without real time.
        clock_use_manual(1992, 6, 5, 12, 0, 0, 10);
        test_line_install(1);
    }
    void TearDown() override {
        uart_detach_all();
        test_line_remove(1);
        test_line_remove(5);
        clock_use_host();
    }
};

TEST_F(BiosSerialTest, SendReachesTheCaller) {
    // Just the time-out bit is tested, because the other AH bits carry line status and may be set
    // after a good send.
    for (char c : std::string("CONNECT"))
        EXPECT_EQ(ah(bios_serial_send(0, static_cast<std::uint8_t>(c))) & BIOS_SERIAL_TIMEOUT, 0);
    // SetUp detached all UARTs, so the send itself must have fitted this one.
    EXPECT_TRUE(uart_attached(1)) << "COM1 fitted at its default address";
    EXPECT_EQ(test_line_caller_receives(1), "CONNECT");
    EXPECT_TRUE(test_line_dtr(1));
    EXPECT_TRUE(test_line_rts(1));
}

TEST_F(BiosSerialTest, ReceiveTakesTheCallersByteWithItsErrors) {
    test_line_caller_sends(1, "y");
    std::uint16_t ax = bios_serial_receive(0);
    EXPECT_EQ(al(ax), 'y');
    // AH is compared whole: a good byte must come back with no status bits, and the next one with
    // the parity error alone.
    EXPECT_EQ(ah(ax), 0);
    test_line_caller_sends_with_error(1, 'p', UART_LSR_PE);
    ax = bios_serial_receive(0);
    EXPECT_EQ(al(ax), 'p');
    EXPECT_EQ(ah(ax), UART_LSR_PE);
}

TEST_F(BiosSerialTest, StatusShowsDataReadyAndCarrier) {
    std::uint16_t ax = bios_serial_status(0);
    // Comparing the two masked bits with THRE checks both at once: room to send is set and data
    // ready is clear.
    EXPECT_EQ(ah(ax) & (UART_LSR_DR | UART_LSR_THRE), UART_LSR_THRE);
    EXPECT_TRUE(al(ax) & UART_MSR_DCD);
    test_line_caller_sends(1, "z");
    EXPECT_TRUE(ah(bios_serial_status(0)) & UART_LSR_DR);
    test_line_set_carrier(1, false);
    ax = bios_serial_status(0);
    EXPECT_FALSE(al(ax) & UART_MSR_DCD);
    // DDCD marks a carrier change since the modem status was last read, so the earlier status call
    // matters.
    EXPECT_TRUE(al(ax) & UART_MSR_DDCD);
}

TEST_F(BiosSerialTest, TimeOutsRunOnTheClock) {
    struct Case {
        const char* name;
        void (*line)();
        bool send;
        std::int64_t waited_at_least, waited_at_most;
    };
    // The two waiting cases may overshoot by 20 ms, two clock steps of 10. With carrier and DSR
    // both low the send must fail with no wait at all, hence 0 and 0.
    const Case cases[] = {
        {"nothing to receive", [] {}, false, BIOS_SERIAL_WAIT_MS, BIOS_SERIAL_WAIT_MS + 20},
        {"CTS held low", [] { test_line_set_cts(1, false); }, true, BIOS_SERIAL_WAIT_MS, BIOS_SERIAL_WAIT_MS + 20},
        {"nobody on the line",
         [] {
             test_line_set_carrier(1, false);
             test_line_set_dsr(1, false);
         },
         true, 0, 0},
    };
    for (const Case& c : cases) {
        // The line is installed and the UART detached anew, so a case does not start on the UART
        // of the one before.
        test_line_install(1);
        uart_detach(1);
        c.line();
        std::int64_t start = clock_monotonic_ms();
        std::uint16_t ax = c.send ? bios_serial_send(0, 'x') : bios_serial_receive(0);
        std::int64_t waited = clock_monotonic_ms() - start;
        EXPECT_TRUE(ah(ax) & BIOS_SERIAL_TIMEOUT) << c.name;
        EXPECT_GE(waited, c.waited_at_least) << c.name;
        EXPECT_LE(waited, c.waited_at_most) << c.name;
        // A send that timed out must not have put its 'x' on the line.
        EXPECT_EQ(test_line_caller_receives(1), "") << c.name;
    }
}

TEST_F(BiosSerialTest, InitProgramsSpeedAndFraming) {
    // 0xE3 is 111 00 0 11 in binary: speed, parity, stop bits, word length.
    bios_serial_init(0, 0xE3);  // 9600, no parity, one stop bit, 8 bits
    std::uint8_t lcr = port_in(0x3F8 + UART_LCR);
    EXPECT_EQ(lcr, UART_LCR_WLEN8);
    // DLAB makes the first two registers show the divisor: 115200 / 9600 = 12, so low byte 12 and
    // high byte 0. The old value goes back afterwards, as those addresses otherwise stay the
    // divisor's.
    port_out(0x3F8 + UART_LCR, lcr | UART_LCR_DLAB);
    EXPECT_EQ(port_in(0x3F8 + UART_DLL), 12);
    EXPECT_EQ(port_in(0x3F8 + UART_DLM), 0);
    port_out(0x3F8 + UART_LCR, lcr);
    bios_serial_init(0, 0x5A);  // 1200, even parity, 7 bits
    // Parity bits 11 mean even and length bits 10 mean 7 data bits.
    EXPECT_EQ(port_in(0x3F8 + UART_LCR), UART_LCR_WLEN7 | UART_LCR_PARITY | UART_LCR_EPAR);
}

TEST_F(BiosSerialTest, PortsWithoutAnAddressTimeOutUntilFitted) {
    EXPECT_TRUE(ah(bios_serial_send(4, 'x')) & BIOS_SERIAL_TIMEOUT);
    EXPECT_TRUE(ah(bios_serial_status(4)) & BIOS_SERIAL_TIMEOUT);
    // Port numbers beyond either end must answer with a time-out too.
    EXPECT_TRUE(ah(bios_serial_status(8)) & BIOS_SERIAL_TIMEOUT);
    EXPECT_TRUE(ah(bios_serial_status(-1)) & BIOS_SERIAL_TIMEOUT);
    test_line_install(5);
    ASSERT_TRUE(uart_attach(5, 0x2E0, 5));
    EXPECT_EQ(ah(bios_serial_send(4, '5')) & BIOS_SERIAL_TIMEOUT, 0);
    EXPECT_EQ(test_line_caller_receives(5), "5");
}

class BiosPrinterTest : public ::testing::Test {
protected:
    void SetUp() override { bios_printer_close(); }
    void TearDown() override {
        bios_printer_close();
        unsetenv("PRINTER");
    }
    std::string contents() const { return read_host_file(path); }
    FileTestDir dir;
    // Declared after dir, since members are initialised in order and this one uses it.
    std::string path = dir.name("LPT1.OUT");
};

TEST_F(BiosPrinterTest, PrintsToTheFileNamedByPrinter) {
    setenv("PRINTER", path.c_str(), 1);
    EXPECT_EQ(bios_printer_init(0), BIOS_PRINTER_NOT_BUSY | BIOS_PRINTER_SELECTED);
    for (char c : std::string("Caller on line\r\n"))
        EXPECT_EQ(bios_printer_print(0, static_cast<std::uint8_t>(c)) & BIOS_PRINTER_TIMEOUT, 0);
    // Read before any close, so the line feed alone must have brought the text to the file. The
    // 'x' below has none and gets there through the close.
    EXPECT_EQ(contents(), "Caller on line\r\n") << "a line reaches the file at its line feed";
    bios_printer_print(0, 'x');
    bios_printer_close();
    EXPECT_EQ(contents(), "Caller on line\r\nx");
    EXPECT_EQ(bios_printer_status(3) & BIOS_PRINTER_TIMEOUT, BIOS_PRINTER_TIMEOUT) << "no fourth printer";
}

TEST_F(BiosPrinterTest, WithoutAPrinterEveryCharacterTimesOut) {
    struct Case {
        const char* printer;  // null: unset
    };
    for (Case c : {Case{nullptr}, Case{""}, Case{"/nonexistent/dir/lpt"}}) {
        if (c.printer) setenv("PRINTER", c.printer, 1);
        else unsetenv("PRINTER");
        // Closing makes the next print start afresh with this case's PRINTER.
        bios_printer_close();
        EXPECT_TRUE(bios_printer_print(0, 'A') & BIOS_PRINTER_TIMEOUT) << (c.printer ? c.printer : "unset");
        // A second character must fail like the first, so one failed opening does not pass for a
        // working printer.
        EXPECT_TRUE(bios_printer_print(0, 'B') & BIOS_PRINTER_TIMEOUT);
        EXPECT_TRUE(bios_printer_status(0) & BIOS_PRINTER_TIMEOUT);
    }
    EXPECT_EQ(contents(), "");
}

}  // namespace
