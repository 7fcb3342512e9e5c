// The virtual 16550 and the 8259 on the test line: bytes from the caller
// reach a handler on the interrupt vector, bytes written to the transmit
// register reach the caller, modem line changes show in the modem status
// register, and the registers behave as a driver expects of the chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/host_line.h"
#include "platform/pic.h"
#include "platform/test_line.h"
#include "platform/time_slice.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"

namespace {

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint16_t COM2 = 0x2F8;
// Each request line of the controller has its own vector, counted up from the base: IRQ 4 is base
// + 4, and the COM2 test uses base + 3 in the same way.
constexpr int IRQ4_VECTOR = PIC_VECTOR_BASE + 4;

// A small interrupt-driven driver of the kind the serial driver installs.
struct TestDriver {
    std::uint16_t base = COM1;
    std::string received;
    // Used up from the front, either a byte at a time by the THRI step or in runs by feed_take, so
    // what is left shows how far sending got.
    std::string to_send;
    std::string order;  // which handler ran, one letter a call
    int calls = 0;
    // depth goes up on entry to com1_handler and down on leaving; max_depth keeps the peak, so 1
    // means that no call was nested in another.
    int depth = 0, max_depth = 0;
    // When false the handler returns without end-of-interrupt, and its IRQ stays in service until
    // a test writes one itself.
    bool send_eoi = true;
    bool enable_inside = false;  // the handler enables interrupts while it works
    std::uint8_t last_lsr = 0, last_msr = 0;
};
// Global because the interrupt vector holds a plain function that takes no argument, so the
// handlers have no other way to reach their state. SetUp replaces it for each test.
TestDriver drv;
// SetUp does not reset this one, so a test that sets it has to put it back to false.
bool honour_cts = false;  // the THRI step sends only while CTS is high

// Works through the causes one at a time until IIR reports none, so one call of the handler can
// serve receive, transmit and status causes together.
void serve(std::uint16_t base) {
    for (;;) {
        std::uint8_t iir = port_in(base + UART_IIR);
        if (iir & UART_IIR_NO_INT) break;
        // The mask drops the FIFO bits and the bit that marks a character timeout. A timeout reads
        // as 0x0C, and 0x0C & 0x06 is 0x04, so it takes the same step as ordinary received data.
        switch (iir & 0x06) {
            case UART_IIR_RDI:
                // One receive cause can stand for many bytes, so the step reads until the
                // data-ready bit goes off.
                while (port_in(base + UART_LSR) & UART_LSR_DR)
                    drv.received += static_cast<char>(port_in(base + UART_RBR));
                break;
            case UART_IIR_THRI:
                // Leaving without a write does not make the loop spin: on a 16550 the read of IIR
                // that reports THRI also clears it. Nothing brings the cause back until another
                // byte is written or THRI is enabled anew.
                if (!drv.to_send.empty() && (!honour_cts || (port_in(base + UART_MSR) & UART_MSR_CTS))) {
                    port_out(base + UART_THR, static_cast<std::uint8_t>(drv.to_send[0]));
                    drv.to_send.erase(0, 1);
                }
                break;
            case UART_IIR_RLSI:
                // Reading LSR fetches the error bits and clears the cause. The read of RBR after
                // it throws away the byte the error belongs to, which is why such a byte does not
                // appear in received.
                drv.last_lsr = port_in(base + UART_LSR);
                port_in(base + UART_RBR);
                break;
            // Modem status is the cause that is left. Reading MSR clears its delta bits and with
            // them the cause, so the value has to be kept here for the test.
            default: drv.last_msr = port_in(base + UART_MSR); break;
        }
    }
}

// The test driver's feed: what its THRI steps would write one by one,
// reading CTS as its steps would when honour_cts is set.
int feed_calls = 0;
// Hands over at most max bytes from the front of the queue and removes them. 0 means nothing to
// send now, either because the queue is empty or because CTS is low.
std::size_t feed_take(std::uint8_t* out, std::size_t max) {
    // Counts the calls that yield nothing too, so the limit in the test covers the final call that
    // finds the queue empty.
    ++feed_calls;
    if (drv.to_send.empty()) return 0;
    // Reading MSR clears the delta bits, as it does in the THRI step. With honour_cts false
    // neither way reads it, so the deltas stay for the test to compare.
    if (honour_cts && !(port_in(COM1 + UART_MSR) & UART_MSR_CTS)) return 0;
    std::size_t n = std::min(max, drv.to_send.size());
    std::copy_n(drv.to_send.begin(), n, out);
    drv.to_send.erase(0, n);
    return n;
}

// Serves the chip first and sends end-of-interrupt last, so IRQ 4 stays in service for the whole
// of the work and a second call cannot start inside it, even with interrupts enabled.
void com1_handler() {
    ++drv.calls;
    drv.order += '1';
    drv.max_depth = std::max(drv.max_depth, ++drv.depth);
    if (drv.enable_inside) enable_interrupts();
    serve(COM1);
    if (drv.send_eoi) port_out(PIC_COMMAND, PIC_EOI);
    --drv.depth;
}

// Adds to the same order and received strings as the COM1 handler, so one string shows which port
// was served first.
void com2_handler() {
    drv.order += '2';
    serve(COM2);
    port_out(PIC_COMMAND, PIC_EOI);
}

// A set bit in the mask holds an IRQ back. Reading first keeps the other bits: for IRQ 4 the
// power-on mask 0xF8 becomes 0xE8.
void unmask_irq(int irq) { port_out(PIC_DATA, port_in(PIC_DATA) & ~(1u << irq)); }

// Returns one bit for each IRQ in service, 0x10 for IRQ 4. The choice of register stays in force
// on an 8259, so the request register is selected again before returning.
std::uint8_t in_service() {
    port_out(PIC_COMMAND, PIC_READ_ISR);
    std::uint8_t isr = port_in(PIC_COMMAND);
    port_out(PIC_COMMAND, PIC_READ_IRR);
    return isr;
}

class UartTest : public ::testing::Test {
protected:
    // Also called by hand in the transmit-run test, so it starts by detaching and resetting what
    // an earlier round left. The test line goes in before the UART is attached, and the check of
    // the kind makes sure that COM1 really runs on it.
    void SetUp() override {
        uart_detach_all();
        pic_reset();
        drv = TestDriver{};
        clock_use_manual(1992, 6, 5, 12, 0, 0);
        test_line_install(1);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
        ASSERT_STREQ(host_line_kind(1), "test");
    }
    void TearDown() override {
        uart_detach_all();
        test_line_remove(1);
        test_line_remove(2);
        pic_reset();
        clock_use_host();
    }
    // The serial driver's set-up: handler on the vector, FIFO on, OUT2, IER, IRQ unmasked.
    void install(std::uint8_t ier = UART_IER_RDI | UART_IER_THRI) {
        set_interrupt_vector(IRQ4_VECTOR, com1_handler);
        // Keeps the handler from being called while the chip is only half set up.
        disable_interrupts();
        port_out(COM1 + UART_FCR, 0xC1);
        // With the divisor latch bit set, the write to IER below would land in the high half of
        // the divisor instead.
        port_out(COM1 + UART_LCR, port_in(COM1 + UART_LCR) & ~UART_LCR_DLAB);
        // OUT2 gates the chip's interrupt output on a PC; without it no cause reaches the
        // controller, whatever IER says.
        port_out(COM1 + UART_MCR, port_in(COM1 + UART_MCR) | UART_MCR_OUT2);
        port_out(COM1 + UART_IER, ier);
        unmask_irq(4);
        enable_interrupts();
        drv.calls = 0;  // the THRE interrupt of the set-up itself does not count
        drv.order.clear();
    }
};

// The number of calls is only given a lower bound, since one call may take several bytes or all of
// them.
TEST_F(UartTest, CallerBytesReachTheHandlerOnTheVector) {
    install();
    test_line_caller_sends(1, "hello, door");
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.received, "hello, door");
    EXPECT_GE(drv.calls, 1);
    EXPECT_EQ(in_service(), 0) << "the handler's end-of-interrupt ends the service";
    EXPECT_EQ(test_line_caller_pending(1), 0u);
}

// 3000 bytes are far more than the 16 a 16550 FIFO holds, so the FIFO has to be refilled while the
// handler empties it. The cycling letters make a lost or swapped byte show.
TEST_F(UartTest, MoreBytesThanTheFifoArriveWhole) {
    install();
    std::string burst;
    for (int i = 0; i < 3000; ++i) burst += static_cast<char>('a' + i % 26);
    test_line_caller_sends(1, burst);
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.received, burst);
}

// Takes away one condition at a time while the others hold, and checks that the byte is kept and
// not lost. No time slice follows the release, so the release itself has to bring the delivery.
TEST_F(UartTest, DeliveryWaitsForEveryCondition) {
    struct Case {
        const char* name;
        void (*hold)();     // takes one condition away
        void (*release)();  // gives it back
    };
    // Each release restores what its hold took away, so the next case starts from a working
    // set-up. Setting a vector is neither a port access nor an enabling of interrupts, so that
    // case asks the controller to look again.
    const Case cases[] = {
        {"interrupts disabled", [] { disable_interrupts(); }, [] { enable_interrupts(); }},
        {"IRQ masked", [] { port_out(PIC_DATA, port_in(PIC_DATA) | 0x10); },
         [] { port_out(PIC_DATA, port_in(PIC_DATA) & ~0x10); }},
        {"OUT2 clear", [] { port_out(COM1 + UART_MCR, port_in(COM1 + UART_MCR) & ~UART_MCR_OUT2); },
         [] { port_out(COM1 + UART_MCR, port_in(COM1 + UART_MCR) | UART_MCR_OUT2); }},
        {"cause not enabled", [] { port_out(COM1 + UART_IER, UART_IER_THRI); },
         [] { port_out(COM1 + UART_IER, UART_IER_RDI | UART_IER_THRI); }},
        {"no handler", [] { set_interrupt_vector(IRQ4_VECTOR, nullptr); },
         [] { set_interrupt_vector(IRQ4_VECTOR, com1_handler); pic_service_pending(); }},
    };
    install();
    for (const Case& c : cases) {
        drv.received.clear();
        c.hold();
        test_line_caller_sends(1, "x");
        give_up_time_slice_host(0);
        EXPECT_EQ(drv.received, "") << c.name;
        c.release();
        EXPECT_EQ(drv.received, "x") << c.name << ": delivered once the condition is met";
    }
}

// The scratch register has no part in receiving, so it is the port access as such that lets the
// waiting byte through. Until then the caller's sending alone calls no handler.
TEST_F(UartTest, DeliveredAfterAPortAccess) {
    install();
    test_line_caller_sends(1, "k");
    EXPECT_EQ(drv.received, "");
    port_in(COM1 + UART_SCR);
    EXPECT_EQ(drv.received, "k");
}

// The first call takes "a" and leaves IRQ 4 in service, which holds "b" back. The end-of-interrupt
// written by the test then brings the second call before port_out returns.
TEST_F(UartTest, HandlerIsNotReenteredAndWaitsForEndOfInterrupt) {
    install();
    drv.send_eoi = false;
    drv.enable_inside = true;
    test_line_caller_sends(1, "a");
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.calls, 1);
    EXPECT_EQ(drv.max_depth, 1);
    EXPECT_EQ(in_service(), 0x10) << "IRQ 4 stays in service without end-of-interrupt";
    test_line_caller_sends(1, "b");
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.calls, 1) << "no second call while in service";
    // Set before the write below, so that the second call ends its own service and nothing is left
    // in service at the end.
    drv.send_eoi = true;
    port_out(PIC_COMMAND, PIC_EOI);
    EXPECT_EQ(drv.received, "ab");
    EXPECT_EQ(drv.calls, 2);
    EXPECT_EQ(in_service(), 0);
}

// The lower IRQ number has the higher priority, so COM2 on IRQ 3 goes before COM1 on IRQ 4
// although COM1's byte was sent first.
TEST_F(UartTest, HigherPriorityIrqIsServedFirst) {
    test_line_install(2);
    ASSERT_TRUE(uart_attach(2, COM2, 3));
    install();
    set_interrupt_vector(PIC_VECTOR_BASE + 3, com2_handler);
    port_out(COM2 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    // Only received data is enabled, so an empty transmitter on COM2 cannot add a stray '2' to the
    // order.
    port_out(COM2 + UART_IER, UART_IER_RDI);
    unmask_irq(3);
    // Both requests have to be waiting at the same moment for priority to decide; otherwise the
    // first byte could be served before the second is sent.
    disable_interrupts();
    test_line_caller_sends(1, "1");
    test_line_caller_sends(2, "2");
    enable_interrupts();
    EXPECT_EQ(drv.order, "21");
    EXPECT_EQ(drv.received, "21");
}

// Works by polling, with no handler installed. THRE tells that another byte may be written, TEMT
// that all bytes have gone to the host, and the two differ until the time slice passes the batch
// on.
TEST_F(UartTest, TransmitBytesReachTheCallerInBatches) {
    for (char c : std::string("ATZ\r")) {
        EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_THRE);
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>(c));
    }
    EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_THRE) << "the register is free again at once";
    EXPECT_FALSE(port_in(COM1 + UART_LSR) & UART_LSR_TEMT) << "but the bytes are still on their way";
    EXPECT_EQ(test_line_send_calls(1), 0);
    give_up_time_slice_host(0);
    EXPECT_EQ(test_line_send_calls(1), 1) << "one host write for the batch";
    EXPECT_EQ(test_line_caller_receives(1), "ATZ\r");
    EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_TEMT);
}

TEST_F(UartTest, TransmitInterruptDrainsTheDriversQueue) {
    install();
    // Filling the queue raises no interrupt, because the set-up has already used up the first THRE
    // cause. The '>' below is what sets the chain going.
    drv.to_send = std::string(5000, 'z') + "END";
    // With interrupts off the '>' is only stored, and the whole queue then drains within the one
    // enable_interrupts call.
    disable_interrupts();
    port_out(COM1 + UART_THR, '>');
    enable_interrupts();
    EXPECT_EQ(drv.to_send, "");
    EXPECT_EQ(test_line_caller_receives(1), ">" + std::string(5000, 'z') + "END");
    EXPECT_EQ(test_line_send_calls(1), 2) << "a full batch, then the rest";
}

TEST_F(UartTest, SlowHostHoldsTheTransmitterUntilItTakesMore) {
    install();
    test_line_set_host_room(1, 0);
    drv.to_send = std::string(HOST_LINE_BATCH + 100, 'q');
    port_out(COM1 + UART_THR, 'q');
    // The byte written directly and HOST_LINE_BATCH - 1 from the queue fill the batch, so of
    // HOST_LINE_BATCH + 100 queued bytes 101 stay behind.
    EXPECT_EQ(drv.to_send.size(), 101u) << "the batch is full and the host takes nothing";
    EXPECT_FALSE(port_in(COM1 + UART_LSR) & UART_LSR_THRE);
    test_line_set_host_room(1, SIZE_MAX);
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.to_send, "") << "room again: THRE and its interrupt come back";
    EXPECT_EQ(test_line_caller_receives(1).size(), HOST_LINE_BATCH + 101);
}

// A driver's ring taken as a run leaves the caller, the driver and the
// registers as its byte-by-byte steps would: each case runs both ways.
TEST_F(UartTest, TransmitRunsLeaveWhatByteStepsLeave) {
    struct Case {
        const char* name;
        std::size_t bytes;      // in the driver's queue
        std::size_t host_room;  // what the host takes (SIZE_MAX: all)
        bool cts, honour_cts;
        const char* caller;     // waiting from the caller when the run starts
        std::size_t first_run;  // bytes the first run takes
    };
    // first_run leaves out the '>' that starts the run. With a host that takes nothing, '>' fills
    // one place of the batch and HOST_LINE_BATCH - 1 remain. With room for 1000, the host frees
    // enough for the other 901 of HOST_LINE_BATCH + 900.
    const Case cases[] = {
        {"a row", 107, SIZE_MAX, true, false, "", 107},
        {"more than a batch", HOST_LINE_BATCH + 900, SIZE_MAX, true, false, "", HOST_LINE_BATCH + 900},
        {"a slow host", HOST_LINE_BATCH + 900, 1000, true, false, "", HOST_LINE_BATCH + 900},
        {"a host that takes nothing", HOST_LINE_BATCH + 900, 0, true, false, "", HOST_LINE_BATCH - 1},
        {"CTS honoured and high", 3000, SIZE_MAX, true, true, "", 3000},
        {"CTS honoured and low", 3000, SIZE_MAX, false, true, "", 0},
        {"CTS low but ignored", 3000, SIZE_MAX, false, false, "", 3000},
        {"a caller's byte first", 3000, SIZE_MAX, true, false, "\x13", 3000},
    };
    // All but caller is recorded right after the run, while the host is still slow or CTS still
    // low; caller is read once both are released.
    struct Outcome {
        std::string caller, left, received;
        std::uint8_t lsr, msr, iir;
        int send_calls;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome[2];
        // Round 0 sends by THRI steps and round 1 by the feed, each from a fresh set-up so that
        // nothing carries over.
        for (int runs = 0; runs < 2; ++runs) {
            SetUp();
            install();
            if (runs) uart_set_transmit_feed(1, UartTransmitFeed{feed_take});
            honour_cts = c.honour_cts;
            feed_calls = 0;
            test_line_set_host_room(1, c.host_room);
            test_line_set_cts(1, c.cts);
            drv.to_send = std::string(c.bytes, 'r');
            // Every seventh byte differs from the filler, 'a' at 0, 'h' at 7, 'o' at 14, so a run
            // put down in the wrong place shows in the comparison.
            for (std::size_t i = 0; i < c.bytes; i += 7) drv.to_send[i] = static_cast<char>('a' + i % 26);
            test_line_caller_sends(1, c.caller);
            disable_interrupts();
            port_out(COM1 + UART_THR, '>');
            enable_interrupts();
            if (runs) {
                EXPECT_EQ(c.bytes - drv.to_send.size(), c.first_run);
                EXPECT_LE(feed_calls, 3) << "a run, not a call a byte";
            }
            Outcome& o = outcome[runs];
            o.left = drv.to_send;
            o.received = drv.received;
            // Reading these registers clears bits in them, so both rounds must read them in the
            // same order for the values to be comparable.
            o.lsr = port_in(COM1 + UART_LSR);
            o.msr = port_in(COM1 + UART_MSR);
            o.iir = port_in(COM1 + UART_IIR);
            // Taken before the host is given room again, so the writes of the final flush are not
            // counted.
            o.send_calls = test_line_send_calls(1);
            test_line_set_host_room(1, SIZE_MAX);
            test_line_set_cts(1, true);
            give_up_time_slice_host(0);
            o.caller = test_line_caller_receives(1);
            uart_set_transmit_feed(1, UartTransmitFeed{});
            honour_cts = false;
            TearDown();
        }
        // Compared inside EXPECT_TRUE so that a failure prints two sizes and not thousands of
        // characters.
        EXPECT_TRUE(outcome[0].caller == outcome[1].caller) << outcome[0].caller.size() << " bytes against " << outcome[1].caller.size();
        EXPECT_EQ(outcome[0].left.size(), outcome[1].left.size());
        EXPECT_EQ(outcome[0].received, outcome[1].received);
        EXPECT_EQ(outcome[0].lsr, outcome[1].lsr);
        EXPECT_EQ(outcome[0].msr, outcome[1].msr);
        EXPECT_EQ(outcome[0].iir, outcome[1].iir);
        EXPECT_EQ(outcome[0].send_calls, outcome[1].send_calls);
    }
    // The last round tore everything down; this gives the framework's own TearDown a complete
    // set-up to take apart.
    SetUp();
}

TEST_F(UartTest, ModemLineChangesShowWithDeltaBits) {
    constexpr std::uint8_t all = UART_MSR_DCD | UART_MSR_DSR | UART_MSR_CTS;
    EXPECT_EQ(port_in(COM1 + UART_MSR), all) << "no deltas at the start";
    struct Case {
        const char* name;
        void (*change)();
        std::uint8_t msr;
    };
    // The cases build on each other: each starts from the line state the one before left. Ring is
    // the exception among the deltas, as its bit TERI comes only when the ring ends, so "ring on"
    // shows RI alone.
    const Case cases[] = {
        {"carrier lost", [] { test_line_set_carrier(1, false); }, UART_MSR_DSR | UART_MSR_CTS | UART_MSR_DDCD},
        {"carrier back", [] { test_line_set_carrier(1, true); }, all | UART_MSR_DDCD},
        {"CTS low", [] { test_line_set_cts(1, false); }, UART_MSR_DCD | UART_MSR_DSR | UART_MSR_DCTS},
        {"CTS high", [] { test_line_set_cts(1, true); }, all | UART_MSR_DCTS},
        {"DSR low", [] { test_line_set_dsr(1, false); }, UART_MSR_DCD | UART_MSR_CTS | UART_MSR_DDSR},
        {"DSR high", [] { test_line_set_dsr(1, true); }, all | UART_MSR_DDSR},
        {"ring on", [] { test_line_set_ring(1, true); }, all | UART_MSR_RI},
        {"ring ends", [] { test_line_set_ring(1, false); }, all | UART_MSR_TERI},
    };
    for (const Case& c : cases) {
        c.change();
        // No time slice is given; the read itself has to pick up the change of the line.
        EXPECT_EQ(port_in(COM1 + UART_MSR), c.msr) << c.name;
        EXPECT_EQ(port_in(COM1 + UART_MSR) & UART_MSR_DELTAS, 0) << c.name << ": reading clears the deltas";
    }
}

TEST_F(UartTest, ModemStatusInterrupt) {
    // With only modem status enabled, the handler can be called for nothing but the line change,
    // and its last step stores MSR before the deltas are gone.
    install(UART_IER_MSI);
    test_line_set_cts(1, false);
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.last_msr, UART_MSR_DCD | UART_MSR_DSR | UART_MSR_DCTS);
}

// Dropping DTR takes the carrier away too, while RTS keeps its level.
TEST_F(UartTest, LoweringDtrHangsUpTheModem) {
    port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
    EXPECT_TRUE(test_line_dtr(1));
    EXPECT_TRUE(test_line_rts(1));
    port_out(COM1 + UART_MCR, UART_MCR_RTS);
    EXPECT_FALSE(test_line_dtr(1));
    EXPECT_FALSE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
    EXPECT_EQ(port_in(COM1 + UART_MCR), UART_MCR_RTS);
}

TEST_F(UartTest, DivisorLatchAndScratch) {
    port_out(COM1 + UART_IER, UART_IER_RDI);
    // While this bit is set, offsets 0 and 1 are the two halves of the divisor, here 0x010C, and
    // neither the transmitter nor the interrupt enable is touched.
    port_out(COM1 + UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8);
    port_out(COM1 + UART_DLL, 0x0C);
    port_out(COM1 + UART_DLM, 0x01);
    EXPECT_EQ(port_in(COM1 + UART_DLL), 0x0C);
    EXPECT_EQ(port_in(COM1 + UART_DLM), 0x01);
    port_out(COM1 + UART_LCR, UART_LCR_WLEN7 | UART_LCR_PARITY | UART_LCR_EPAR);
    EXPECT_EQ(port_in(COM1 + UART_LCR), UART_LCR_WLEN7 | UART_LCR_PARITY | UART_LCR_EPAR);
    EXPECT_EQ(port_in(COM1 + UART_IER), UART_IER_RDI) << "offset 1 is the interrupt enable again";
    // No handler is installed, so the byte waits in the receive buffer for the read below.
    test_line_caller_sends(1, "r");
    EXPECT_EQ(port_in(COM1 + UART_RBR), 'r') << "offset 0 is the receive buffer again";
    EXPECT_EQ(test_line_caller_receives(1), "") << "divisor writes sent nothing";
    port_out(COM1 + UART_SCR, 0x5A);
    EXPECT_EQ(port_in(COM1 + UART_SCR), 0x5A);
}

// Drivers tell a 16550 by the top two bits of IIR, which are both set only while the FIFOs are on.
TEST_F(UartTest, FifoIsDetectedAsA16550) {
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0xC0, 0) << "FIFOs off at the start";
    port_out(COM1 + UART_FCR, 0xC1);
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0xC0, 0xC0);
    port_out(COM1 + UART_FCR, 0);
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0xC0, 0);
}

// IIR is polled without a handler, but the cause must still be enabled in IER to show there. Three
// bytes are below the level of 14 and give the timeout cause, which shows although the test moves
// no clock.
TEST_F(UartTest, ReceiveFifoTriggerLevelAndCharacterTimeout) {
    port_out(COM1 + UART_IER, UART_IER_RDI);
    port_out(COM1 + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_14);
    test_line_caller_sends(1, "abc");
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0x0F, UART_IIR_TIMEOUT) << "below the trigger level";
    // Makes 23 bytes with the three before, past the level and also more than the 16 of the FIFO;
    // all of them must still come out in order.
    test_line_caller_sends(1, std::string(20, 'd'));
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0x0F, UART_IIR_RDI) << "at the trigger level";
    std::string got;
    while (port_in(COM1 + UART_LSR) & UART_LSR_DR) got += static_cast<char>(port_in(COM1 + UART_RBR));
    EXPECT_EQ(got, "abc" + std::string(20, 'd'));
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0x0F, UART_IIR_NO_INT);
}

TEST_F(UartTest, LineErrorsShowOnceForTheirByte) {
    struct Case {
        std::uint8_t error;
    };
    for (Case c : {Case{UART_LSR_OE}, Case{UART_LSR_PE}, Case{UART_LSR_FE}, Case{UART_LSR_BI}}) {
        test_line_caller_sends_with_error(1, 0x55, c.error);
        // A good byte right behind the bad one shows that the error does not pass on to it.
        test_line_caller_sends(1, "k");
        std::uint8_t lsr = port_in(COM1 + UART_LSR);
        EXPECT_EQ(lsr & (UART_LSR_ERRORS | UART_LSR_DR), c.error | UART_LSR_DR);
        EXPECT_EQ(port_in(COM1 + UART_LSR) & UART_LSR_ERRORS, 0) << "reading LSR clears the error bits";
        EXPECT_EQ(port_in(COM1 + UART_RBR), 0x55);
        EXPECT_EQ(port_in(COM1 + UART_LSR) & UART_LSR_ERRORS, 0) << "the next byte is clean";
        EXPECT_EQ(port_in(COM1 + UART_RBR), 'k');
    }
}

// A driver that sends reads LSR while nothing has arrived; the error bits
// of the byte that arrives next are that byte's, still to be shown.
TEST_F(UartTest, LineErrorsOfAByteIntoAnEmptyFifoShow) {
    for (std::uint8_t error : {UART_LSR_OE, UART_LSR_PE, UART_LSR_FE, UART_LSR_BI}) {
        // Each turn ends by reading its only byte, so the FIFO is empty again here.
        EXPECT_EQ(port_in(COM1 + UART_LSR) & UART_LSR_DR, 0);
        test_line_caller_sends_with_error(1, 0x55, error);
        EXPECT_EQ(port_in(COM1 + UART_LSR) & (UART_LSR_ERRORS | UART_LSR_DR), error | UART_LSR_DR) << int(error);
        EXPECT_EQ(port_in(COM1 + UART_RBR), 0x55);
    }
}

// Line status ranks above received data, so the handler discards the 0x00 of the break before its
// receive step could take it as data.
TEST_F(UartTest, LineStatusInterruptComesFirst) {
    install(UART_IER_RDI | UART_IER_RLSI);
    test_line_caller_sends_with_error(1, 0x00, UART_LSR_BI);
    test_line_caller_sends(1, "ok");
    give_up_time_slice_host(0);
    EXPECT_EQ(drv.last_lsr & UART_LSR_BI, UART_LSR_BI);
    EXPECT_EQ(drv.received, "ok") << "the break byte was discarded by the handler";
}

TEST_F(UartTest, PortBusAndInterruptController) {
    EXPECT_EQ(port_in(0x80), 0xFF) << "nothing at an unused port";
    EXPECT_EQ(port_in(PIC_DATA), 0xF8) << "power-on mask";
    port_out(PIC_DATA, 0xA5);
    EXPECT_EQ(port_in(PIC_DATA), 0xA5);
    EXPECT_EQ(get_interrupt_vector(IRQ4_VECTOR), nullptr);
    set_interrupt_vector(IRQ4_VECTOR, com1_handler);
    EXPECT_EQ(get_interrupt_vector(IRQ4_VECTOR), com1_handler);
    // The valid numbers run from 0 to INTERRUPT_VECTORS - 1; just outside either end the answer is
    // no handler.
    EXPECT_EQ(get_interrupt_vector(-1), nullptr);
    EXPECT_EQ(get_interrupt_vector(INTERRUPT_VECTORS), nullptr);
    disable_interrupts();
    EXPECT_FALSE(interrupts_enabled());
    enable_interrupts();
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(UartTest, PortsAreFittedAtTheirAddresses) {
    EXPECT_EQ(uart_default_base(1), 0x3F8);
    EXPECT_EQ(uart_default_base(4), 0x2E8);
    // 0 stands for no address of its own, which is why the default attach of COM5 is refused
    // below.
    EXPECT_EQ(uart_default_base(5), 0);
    EXPECT_EQ(uart_default_base(8), 0x3E8);
    EXPECT_EQ(uart_default_irq(7), 5);

    test_line_install(2);
    // Asking whether a port is attached does not attach it; the register read on the next line
    // does.
    EXPECT_FALSE(uart_attached(2));
    EXPECT_TRUE(port_in(COM2 + UART_LSR) & UART_LSR_THRE) << "COM2 is fitted at its first access";
    EXPECT_TRUE(uart_attached(2));
    EXPECT_EQ(uart_irq(2), 3);

    EXPECT_FALSE(uart_attach_default(5)) << "COM5 has no address of its own";
    EXPECT_FALSE(uart_attach(5, 0x3F8, 9)) << "only the first controller's IRQs";
    test_line_install(5);
    // 1016 is 0x3F8 in decimal. An address belongs to one port at a time, so COM1 loses its place
    // and reads there now reach COM5's line.
    EXPECT_TRUE(uart_attach(5, 1016, 4));
    EXPECT_FALSE(uart_attached(1)) << "COM5 took COM1's address";
    test_line_caller_sends(5, "5");
    EXPECT_EQ(port_in(COM1 + UART_RBR), '5');
    uart_detach(5);
    test_line_remove(5);
}

}  // namespace
