// The serial driver on the test line: the port table and the environment,
// the handler's set-up and close_port's restore, the two rings and their
// 1-based indices, XOFF, Ctrl-K from the caller, CTS, line errors, the
// dropped 227, the throttle, BIOS mode, a seeded random stream from
// the caller, the output waits of a caller who stops reading, and the
// transmit ring taken in runs against the byte-by-byte steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/pcboard_sys_fields.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "support/date_time.h"
#include "tests/console/test_line_machine.h"
#include "support/door_session.h"
#include "tests/console/test_line_machine.h"
#include "tests/console/serial_driver_fixture.h"

namespace {

constexpr std::uint16_t COM1_BASE = 0x3F8;
constexpr int COM1_VECTOR = PIC_VECTOR_BASE + 4;
constexpr char XOFF = 19, CTRL_K = 11;

void other_handler() {}

// --- The port table and the environment ---

struct PortCase {
    int port;
    const char* combase;
    const char* comirq;
    int port_after;
    std::uint16_t base;
    int irq;
};

TEST_F(SerialDriverTest, PortTableAndEnvironmentChooseBaseAndIrq) {
    const PortCase cases[] = {
        {1, nullptr, nullptr, 1, 0x3F8, 4},
        {2, nullptr, nullptr, 2, 0x2F8, 3},
        {3, nullptr, nullptr, 3, 0x3E8, 4},
        {4, nullptr, nullptr, 4, 0x2E8, 3},
        {5, nullptr, nullptr, 0, 0, 0},          // no table entry: no line
        {6, nullptr, "4", 0, 0, 0},
        {7, nullptr, nullptr, 7, 0x2E8, 5},
        {8, nullptr, nullptr, 8, 0x3E8, 5},
        {5, "1016", "4", 5, 0x3F8, 4},           // port 5 works like COM1
        {1, "COM", nullptr, 1, 0x3F8, 4},        // no digits: the table's value
        {2, "base 760", "irq=3", 2, 0x2F8, 3},   // only the digits count
        {1, "0", "0", 1, 0x3F8, 4},
        {1, nullptr, "9", 0, 0, 0},              // the second controller is not served
        {0, nullptr, nullptr, 0, 0, 0},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "COM" << c.port << " COMBASE=" << (c.combase ? c.combase : "-")
                                        << " COMIRQ=" << (c.comirq ? c.comirq : "-"));
        close_port();
        uart_detach_all();
        pic_reset();
        serial_port = ComPort{};
        if (c.combase) setenv("COMBASE", c.combase, 1); else unsetenv("COMBASE");
        if (c.comirq) setenv("COMIRQ", c.comirq, 1); else unsetenv("COMIRQ");
        session.start.comm_port = static_cast<std::int16_t>(c.port);
        session.start.use_bios_comm = false;
        open_port();
        EXPECT_EQ(session.start.comm_port, c.port_after);
        if (c.port_after == 0) {
            EXPECT_FALSE(serial_port.handler_installed);
            continue;
        }
        EXPECT_EQ(serial_port.base, c.base);
        EXPECT_EQ(serial_port.irq, c.irq);
        EXPECT_EQ(serial_port.interrupt_number, 8 + c.irq);
        EXPECT_EQ(serial_port.irq_mask, 1 << c.irq);
        EXPECT_EQ(get_interrupt_vector(8 + c.irq), &serial_interrupt);
        send_remote("hi");
        drain_output();
        EXPECT_EQ(received(c.port), "hi");
    }
}

TEST_F(SerialDriverTest, WithoutAPortNothingIsSentAndNothingArrives) {
    session.start.comm_port = 5;  // no address for COM5
    open_port();
    ASSERT_EQ(session.start.comm_port, 0);
    send_remote("lost");
    caller("typed");
    EXPECT_FALSE(byte_waiting());
    EXPECT_TRUE(carrier_present());
    drain_output();
    throttle_output();
    EXPECT_EQ(received(5), "");
}

TEST_F(SerialDriverTest, CallerAtTheConsoleHasNoLineAndDtrIsNeverTouched) {
    ASSERT_TRUE(uart_attach(1, COM1_BASE, 4));
    port_out(COM1_BASE + UART_MCR, 0);  // the BBS left DTR low
    ASSERT_FALSE(test_line_dtr(1));
    session.caller.local_login = true;
    open_port();
    EXPECT_EQ(session.start.comm_port, 0);
    EXPECT_FALSE(serial_port.handler_installed);
    raise_dtr();
    EXPECT_FALSE(test_line_dtr(1));
    port_out(COM1_BASE + UART_MCR, UART_MCR_DTR);
    lower_dtr();
    EXPECT_TRUE(test_line_dtr(1));
    send_remote("nothing");
    close_port();
    EXPECT_EQ(received(), "");
    EXPECT_TRUE(session.start.use_bios_comm);
}

// --- Installing and removing the handler ---

TEST_F(SerialDriverTest, OpenInstallsTheHandlerAndCloseRestoresEverything) {
    ASSERT_TRUE(uart_attach(1, COM1_BASE, 4));
    set_interrupt_vector(COM1_VECTOR, other_handler);
    port_out(COM1_BASE + UART_LCR, UART_LCR_WLEN7 | UART_LCR_PARITY);
    port_out(COM1_BASE + UART_MCR, UART_MCR_DTR | UART_MCR_OUT1);
    port_out(COM1_BASE + UART_IER, UART_IER_MSI);
    port_out(PIC_DATA, 0xB8);
    open_port();

    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), &serial_interrupt);
    EXPECT_EQ(reg(UART_LCR), UART_LCR_WLEN7 | UART_LCR_PARITY);
    EXPECT_EQ(reg(UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT1 | UART_MCR_OUT2);
    EXPECT_EQ(reg(UART_IER), UART_IER_RDI | UART_IER_THRI);
    EXPECT_EQ(port_in(PIC_DATA), 0xA8);
    EXPECT_EQ(reg(UART_IIR) & UART_IIR_FIFO_ON, UART_IIR_FIFO_ON);
    EXPECT_TRUE(test_line_dtr(1));
    EXPECT_TRUE(test_line_rts(1));

    port_out(PIC_DATA, port_in(PIC_DATA) | 0x40);  // another IRQ masked meanwhile
    send_remote("queued before close");
    test_line_set_cts(1, false);
    send_remote(", and held by CTS");
    test_line_set_cts(1, true);
    close_port();

    EXPECT_EQ(received(), "queued before close, and held by CTS");
    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), &other_handler);
    EXPECT_EQ(port_in(COM1_BASE + UART_LCR), UART_LCR_WLEN7 | UART_LCR_PARITY);
    // DTR and RTS as set-up raised them for the caller, OUT2 as found.
    EXPECT_EQ(port_in(COM1_BASE + UART_MCR), UART_MCR_OUT1 | UART_MCR_DTR | UART_MCR_RTS);
    EXPECT_EQ(port_in(COM1_BASE + UART_IER), UART_IER_MSI);
    EXPECT_EQ(port_in(PIC_DATA), 0xF8);
    EXPECT_EQ(port_in(COM1_BASE + UART_IIR) & UART_IIR_FIFO_ON, 0);
    EXPECT_TRUE(session.start.use_bios_comm);
    EXPECT_FALSE(serial_port.handler_installed);

    // Afterwards output still reaches the caller, through the BIOS.
    send_remote("after close");
    EXPECT_EQ(received(), "after close");
}

TEST_F(SerialDriverTest, ASecondOpeningKeepsWhatTheFirstSaved) {
    set_interrupt_vector(COM1_VECTOR, other_handler);
    open_port();
    session.start.use_bios_comm = false;
    open_port();
    close_port();
    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), &other_handler);
    EXPECT_EQ(port_in(COM1_BASE + UART_MCR) & UART_MCR_OUT2, 0);
}

TEST_F(SerialDriverTest, No16550LeavesTheFifoControlRegisterAlone) {
    for (const char* value : {"ON", "on", "oN"}) {
        SCOPED_TRACE(value);
        uart_detach_all();
        serial_port = ComPort{};
        setenv("NO16550", value, 1);
        session.start.use_bios_comm = false;
        session.start.comm_port = 1;
        open_port();
        EXPECT_EQ(reg(UART_IIR) & UART_IIR_FIFO_ON, 0);
        // With a FIFO turned on before, close does not turn it off either.
        port_out(COM1_BASE + UART_FCR, FIFO_ON_TRIGGER_14);
        close_port();
        EXPECT_EQ(port_in(COM1_BASE + UART_IIR) & UART_IIR_FIFO_ON, UART_IIR_FIFO_ON);
        port_out(COM1_BASE + UART_FCR, 0);
    }
    setenv("NO16550", "OFF", 1);
    session.start.use_bios_comm = false;
    open_port();
    EXPECT_EQ(reg(UART_IIR) & UART_IIR_FIFO_ON, UART_IIR_FIFO_ON);
}

TEST_F(SerialDriverTest, ReceptionWorksWithAndWithoutTheFifo) {
    for (bool no_fifo : {false, true}) {
        SCOPED_TRACE(no_fifo ? "NO16550" : "FIFO");
        uart_detach_all();
        serial_port = ComPort{};
        if (no_fifo) setenv("NO16550", "ON", 1); else unsetenv("NO16550");
        session.start.use_bios_comm = false;
        open_port();
        std::string bytes;
        for (int i = 0; i < 200; ++i) bytes += static_cast<char>('A' + i % 26);
        caller(bytes);
        EXPECT_EQ(read_all(), bytes);
        close_port();
    }
}

// --- The rings ---

TEST_F(SerialDriverTest, RingIndicesRunFrom1To3000AndWrap) {
    open_port();
    const SerialRing& rx = serial_port.receive;
    EXPECT_EQ(rx.in_index, 1);
    EXPECT_EQ(rx.out_index, 1);
    std::string first(2999, 'a');
    caller(first);
    ASSERT_TRUE(byte_waiting());
    EXPECT_EQ(rx.count, 2999);
    EXPECT_EQ(rx.in_index, 3000);
    EXPECT_EQ(read_all(), first);
    EXPECT_EQ(rx.out_index, 3000);
    caller("xyz");
    ASSERT_TRUE(byte_waiting());
    EXPECT_EQ(rx.in_index, 3);  // 3000 went back to 1, then 1 and 2 were used
    EXPECT_EQ(read_byte(), 'x');
    EXPECT_EQ(rx.out_index, 1);
    EXPECT_EQ(read_all(), "yz");
    EXPECT_EQ(rx.out_index, 3);
    EXPECT_EQ(rx.count, 0);

    // The transmit ring wraps the same way and keeps the order.
    test_line_set_cts(1, false);
    std::string out;
    for (int i = 0; i < 11; ++i) out += std::string(250, static_cast<char>('a' + i));
    for (int i = 0; i < 11; ++i) send_remote(out.substr(static_cast<std::size_t>(i) * 250, 250));
    EXPECT_EQ(serial_port.transmit.count, 2750);
    test_line_set_cts(1, true);
    drain_output();
    for (int i = 0; i < 11; ++i) send_remote(out.substr(static_cast<std::size_t>(i) * 250, 250));
    drain_output();
    EXPECT_EQ(received(), out + out);
    EXPECT_EQ(serial_port.transmit.in_index, serial_port.transmit.out_index);
    EXPECT_EQ(serial_port.transmit.in_index, 5500 - 3000 + 1);
}

TEST_F(SerialDriverTest, FullReceiveRingDropsFurtherBytes) {
    open_port();
    std::string bytes;
    for (int i = 0; i < 3500; ++i) bytes += static_cast<char>('0' + i % 10);
    caller(bytes);
    ASSERT_TRUE(byte_waiting());
    EXPECT_EQ(serial_port.receive.count, SERIAL_RING_SIZE);
    EXPECT_EQ(read_all(), bytes.substr(0, 3000));
    caller("after");
    EXPECT_EQ(read_all(), "after");
}

// --- Flow control ---

TEST_F(SerialDriverTest, XoffStopsOutputAndTheNextByteResumesIt) {
    open_port();
    send_remote("before ");
    caller(std::string(1, XOFF));
    EXPECT_FALSE(byte_waiting());  // the XOFF itself is no key
    EXPECT_TRUE(serial_port.held);
    send_remote("held");
    EXPECT_EQ(received(), "before ");
    EXPECT_EQ(serial_port.transmit.count, 4);
    caller("q");  // any byte resumes, and is itself dropped
    drain_output();
    EXPECT_FALSE(serial_port.held);
    EXPECT_EQ(received(), "held");
    EXPECT_FALSE(byte_waiting());
    caller("k");
    EXPECT_EQ(read_all(), "k");
}

// While the door waits for a key no byte holds output: Ctrl-S and 255
// (a CP437 255, a telnet IAC IAC) are keys, and the byte after each is kept.
TEST_F(SerialDriverTest, NoByteIsXoffWhileWaitingForInput) {
    open_port();
    for (const std::string& keys : {std::string(1, XOFF) + "a", std::string("A\xff" "B"), std::string("D\xff\r"),
                                   std::string("\xff\xff" "x")}) {
        xoff_char = XOFF_NONE;
        caller(keys);
        EXPECT_EQ(read_all(), keys);
        EXPECT_FALSE(serial_port.held);
        send_remote("x");  // sending sets it back
        EXPECT_EQ(xoff_char, 19);
    }
}

TEST_F(SerialDriverTest, CarrierLossWhileHeldReturnsLostAndFreesTheWaits) {
    open_port();
    caller(std::string(1, XOFF));
    EXPECT_FALSE(byte_waiting());
    send_remote("never leaves");
    test_line_set_carrier(1, false);
    EXPECT_EQ(read_byte(), LOST_CARRIER_BYTE);
    EXPECT_FALSE(serial_port.held);
    // With nobody on the line, queued output does not keep the waits waiting.
    test_line_set_cts(1, false);
    send_remote("nowhere");
    drain_output();
    EXPECT_EQ(serial_port.transmit.count, 0);
}

TEST_F(SerialDriverTest, CtrlKFromTheCallerDropsQueuedOutputAndCancels) {
    open_port();
    test_line_set_cts(1, false);
    for (int i = 0; i < 5; ++i) send_remote(std::string(200, 'L'));
    caller("typed ahead");
    EXPECT_TRUE(byte_waiting());
    session.output.typeahead = "local";
    session.input.command_line = "D;NS";
    caller(std::string(1, CTRL_K));
    EXPECT_FALSE(byte_waiting());  // the Ctrl-K emptied the receive ring too
    EXPECT_EQ(serial_port.transmit.count, 0);
    EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCEL_PENDING);
    EXPECT_TRUE(session.output.typeahead.empty());
    EXPECT_TRUE(session.input.command_line.empty());
    test_line_set_cts(1, true);
    drain_output();
    EXPECT_EQ(received(), "");
}

TEST_F(SerialDriverTest, TenThousandCtrlKsAreHarmless) {
    open_port();
    caller(std::string(10000, CTRL_K) + "ok");
    EXPECT_EQ(read_all(), "ok");
    EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCEL_PENDING);
}

TEST_F(SerialDriverTest, CtsLowHoldsOutputUntilItReturnsUnlessIgnored) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignore_cts" : "CTS honoured");
        serial_port = ComPort{};
        session.board.ignore_cts = ignore;
        session.start.use_bios_comm = false;
        open_port();
        test_line_set_cts(1, false);
        send_remote("waiting for CTS");
        throttle_output();
        EXPECT_EQ(received(), ignore ? "waiting for CTS" : "");
        test_line_set_cts(1, true);
        drain_output();
        EXPECT_EQ(received(), ignore ? "" : "waiting for CTS");
        close_port();
    }
}

TEST_F(SerialDriverTest, ThrottleWaitsDownTo2400AndSendRemoteThrottlesAbove2700) {
    open_port();
    // The host takes nothing: the line's batch fills, then the ring.
    test_line_set_host_room(1, 0);
    std::string fill(4096, 'b');
    for (std::size_t i = 0; i < fill.size(); i += 256) send_remote(fill.substr(i, 256));
    for (int i = 0; i < 10; ++i) send_remote(std::string(255, 'r'));
    send_remote(std::string(150, 'r'));
    ASSERT_EQ(serial_port.transmit.count, 2700);
    send_remote(std::string(100, 's'));  // 2700 is not above 2700: no wait
    ASSERT_EQ(serial_port.transmit.count, 2800);

    test_line_set_host_room(1, 400);  // room for exactly the 400 bytes above 2400
    throttle_output();
    EXPECT_EQ(serial_port.transmit.count, THROTTLE_LOW);
    EXPECT_EQ(received().size(), 400u);

    send_remote(std::string(255, 't'));
    send_remote(std::string(100, 'u'));
    ASSERT_EQ(serial_port.transmit.count, 2755);
    test_line_set_host_room(1, 355);
    send_remote("v");  // above 2700: down to 2400 first
    EXPECT_EQ(serial_port.transmit.count, THROTTLE_LOW + 1);

    test_line_set_host_room(1, SIZE_MAX);
    drain_output();
    std::string all = received();
    EXPECT_EQ(all.size(), 4096u + 2800 + 355 + 1 - 400);
    EXPECT_EQ(all.back(), 'v');
}

TEST_F(SerialDriverTest, OutputIsWrittenToTheHostInBatches) {
    open_port();
    std::string text(255, 'x');
    for (int i = 0; i < 40; ++i) send_remote(text);
    drain_output();
    EXPECT_EQ(received().size(), 40u * 255);
    EXPECT_LT(test_line_send_calls(1), 10);
}

// --- What the caller's bytes become ---

TEST_F(SerialDriverTest, LineErrorsDropTheirByte) {
    const std::uint8_t errors[] = {UART_LSR_OE, UART_LSR_PE, UART_LSR_FE, UART_LSR_BI, UART_LSR_PE | UART_LSR_FE};
    open_port();
    for (std::uint8_t e : errors) {
        SCOPED_TRACE(int(e));
        caller("a");
        test_line_caller_sends_with_error(1, 'b', e);
        caller("c");
        EXPECT_EQ(read_all(), "ac");
    }
}

TEST_F(SerialDriverTest, Received227NeverReachesTheLayersAbove) {
    open_port();
    caller("\xE3" "a\xE3\xE3" "b");
    EXPECT_EQ(read_all(), "ab");
}

TEST_F(SerialDriverTest, SevenBitCutsReceivedBytesInDirectModeOnly) {
    session.start.seven_bit = true;
    open_port();
    caller("\xC1\x42");
    EXPECT_EQ(read_all(), "AB");
    close_port();
    caller("\xC1");
    EXPECT_EQ(read_all(), "\xC1");
}

TEST_F(SerialDriverTest, ReadByteAnswers227WhenTheCarrierDrops) {
    open_port();
    EXPECT_TRUE(carrier_present());
    test_line_set_carrier(1, false);
    EXPECT_FALSE(carrier_present());
    EXPECT_EQ(read_byte(), LOST_CARRIER_BYTE);
}

TEST_F(SerialDriverTest, DtrIsLoweredAndRaised) {
    open_port();
    EXPECT_TRUE(test_line_dtr(1));
    lower_dtr();
    EXPECT_FALSE(test_line_dtr(1));
    EXPECT_FALSE(carrier_present());  // the modem hangs up
    raise_dtr();
    EXPECT_TRUE(test_line_dtr(1));
    EXPECT_TRUE(test_line_rts(1));
}

// --- BIOS mode ---

TEST_F(SerialDriverTest, BiosModeSendsPollsAndKeepsEveryByte) {
    session.start.use_bios_comm = true;
    port_out(COM1_BASE + UART_MCR, UART_MCR_DTR);
    open_port();
    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), nullptr);
    EXPECT_TRUE(test_line_dtr(1));
    EXPECT_TRUE(test_line_rts(1));
    EXPECT_EQ(port_in(COM1_BASE + UART_MCR) & UART_MCR_OUT2, 0);

    send_remote("by the BIOS");
    EXPECT_EQ(received(), "by the BIOS");
    EXPECT_EQ(serial_port.transmit.count, 0);
    drain_output();
    throttle_output();

    std::string odd = std::string(1, CTRL_K) + std::string(1, XOFF) + "\xE3\xC1";
    caller(odd);
    EXPECT_EQ(read_all(), odd);  // no XOFF, no cancel, no 227 filter, no 7-bit cut
    EXPECT_EQ(session.output.line_count, 0);
    EXPECT_FALSE(serial_port.held);

    EXPECT_TRUE(carrier_present());
    test_line_set_carrier(1, false);
    EXPECT_FALSE(carrier_present());
    EXPECT_EQ(read_byte(), LOST_CARRIER_BYTE);
    close_port();
    EXPECT_TRUE(session.start.use_bios_comm);
}

// --- A seeded random stream from the caller ---

TEST_F(SerialDriverTest, SeededRandomStreamKeepsTheRingsSoundAndTheOrder) {
    std::mt19937 rng(8);
    open_port();
    std::string expected_in, got_in, sent_out;
    bool held = false;
    for (int round = 0; round < 400; ++round) {
        // The caller's chunk, and what the receive step should make of it.
        std::string chunk_result;
        std::size_t n = rng() % 900;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t b = static_cast<std::uint8_t>(rng() % 4 == 0 ? "\x13\x0B\xE3\xFF"[rng() % 4] : rng() % 256);
            bool error = rng() % 50 == 0;
            if (error) {
                test_line_caller_sends_with_error(1, b, UART_LSR_FE);
                continue;
            }
            caller(std::string(1, static_cast<char>(b)));
            if (held) held = false;
            else if (b == 19) held = true;
            else if (b == 11) chunk_result.clear();
            else if (b != 227) chunk_result += static_cast<char>(b);
        }
        expected_in += chunk_result;
        std::string text;
        for (std::size_t i = rng() % 255; i > 0; --i) text += static_cast<char>(rng() % 256);
        sent_out += text;
        send_remote(text);  // pumps once; the caller's chunk arrives meanwhile
        got_in += read_all();
        for (const SerialRing* r : {&serial_port.receive, &serial_port.transmit}) {
            ASSERT_GE(r->in_index, 1);
            ASSERT_LE(r->in_index, SERIAL_RING_SIZE);
            ASSERT_GE(r->out_index, 1);
            ASSERT_LE(r->out_index, SERIAL_RING_SIZE);
            ASSERT_LE(r->count, SERIAL_RING_SIZE);
        }
        ASSERT_EQ(serial_port.held, held);
        xoff_char = 19;
    }
    ASSERT_EQ(got_in.size(), expected_in.size());
    EXPECT_TRUE(got_in == expected_in);
    caller("!");  // let a held transmitter go
    drain_output();
    std::string out = received();
    // What reached the caller is what was sent, in order, less what a Ctrl-K dropped.
    std::size_t at = 0;
    for (char c : out) {
        at = sent_out.find(c, at);
        ASSERT_NE(at, std::string::npos);
        ++at;
    }
}

// --- The transmit ring taken in runs ---

// A fixed session on the test line: seeded caller bytes (XOFF, Ctrl-K, 227,
// bytes with line errors), texts of every length, a host that at times takes
// little, and CTS that drops and returns, honoured on odd seeds. Answers the
// transcript: after each round, what the door read, what reached the
// caller, the rings' and registers' state. With runs off, the UART has no
// feed and the driver's steps write every byte to THR themselves.
std::string play_session(unsigned seed, bool runs) {
    std::mt19937 rng(seed);
    test_line_machine_down(8);
    test_line_machine_up(8);
    session.board.ignore_cts = seed % 2 == 0;
    open_port();
    if (!runs) uart_set_transmit_feed(1, UartTransmitFeed{});
    std::string t;
    for (int round = 0; round < 300; ++round) {
        for (std::size_t i = rng() % 40; i > 0; --i) {
            std::uint8_t b = static_cast<std::uint8_t>(rng() % 5 == 0 ? "\x13\x0B\xE3\xFF"[rng() % 4] : rng() % 256);
            if (rng() % 40 == 0) test_line_caller_sends_with_error(1, b, UART_LSR_FE);
            else test_line_caller_sends(1, std::string(1, static_cast<char>(b)));
        }
        test_line_set_host_room(1, rng() % 4 == 0 ? rng() % 6000 : SIZE_MAX);
        test_line_set_cts(1, rng() % 5 != 0);
        for (int texts = rng() % 4; texts > 0; --texts) {
            // Below the throttle's mark, so that no wait hangs on a host that takes nothing.
            std::size_t room = THROTTLE_HIGH - serial_port.transmit.count;
            std::string text(std::min<std::size_t>(rng() % 700, room), ' ');
            for (char& c : text) c = static_cast<char>(rng() % 256);
            send_remote(text);
        }
        t += "|in:";
        while (byte_waiting()) t += static_cast<char>(read_byte());
        t += "|out:" + test_line_caller_receives(1);
        const SerialRing& r = serial_port.transmit;
        t += "|ring:" + std::to_string(r.count) + "," + std::to_string(r.in_index) + "," + std::to_string(r.out_index) +
             "|sent:" + std::to_string(serial_port.bytes_sent) + "|held:" + std::to_string(serial_port.held) +
             "|msr:" + std::to_string(port_in(static_cast<std::uint16_t>(serial_port.base + UART_MSR)));
        xoff_char = 19;
    }
    test_line_set_host_room(1, SIZE_MAX);
    test_line_set_cts(1, true);
    test_line_caller_sends(1, "!");  // lets a held transmitter go
    drain_output();
    t += "|end:" + test_line_caller_receives(1);
    close_port();
    return t;
}

// The same session with runs and with every byte written by the driver's
// steps, and against the digest of the session recorded on the driver as
// it was before runs (every byte through THR, one interrupt cause each).
TEST_F(SerialDriverTest, TransmitRunsGiveTheCallerAndTheDoorWhatByteStepsGave) {
    struct Case {
        unsigned seed;
        std::uint64_t recorded;  // digest of the transcript before runs
    } cases[] = {
        {1, 0xa1c880e673875be5ull}, {2, 0xf5cbeabfa6149696ull}, {3, 0xbb09444ec5413e22ull}, {4, 0x087ff5b7aa1d66aaull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::string steps = play_session(c.seed, false);
        std::string runs = play_session(c.seed, true);
        ASSERT_EQ(steps.size(), runs.size());
        EXPECT_TRUE(steps == runs) << "first difference at byte "
                                   << std::mismatch(steps.begin(), steps.end(), runs.begin()).first - steps.begin();
        EXPECT_EQ(transcript_digest(runs), c.recorded) << std::hex << transcript_digest(runs);
        // The session holds output by XOFF, and leaves it in the ring for a slow host or a low CTS.
        EXPECT_NE(runs.find("|held:1"), std::string::npos);
        EXPECT_NE(runs.find("|ring:1"), std::string::npos);
    }
}

}  // namespace
