// The batch a host line gathers before it writes to the host: the big one
// of a socket, and when it goes all the same: at a give-up of the time
// slice (a lone prompt while the door waits for a key), once its oldest
// byte has waited the flush age while more bytes follow, before DTR drops
// and at closing, where everything gathered leaves first.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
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

// What has arrived at the caller's end of a socket, waiting up to about two seconds for want bytes.
std::string caller_reads(int fd, std::size_t want) {
    std::string got;
    char buf[16384];
    for (int tries = 0; tries < 200 && got.size() < want; ++tries) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Writes the text to the transmit register byte by byte, each when THRE says the register is free.
void write_thr(const std::string& text) {
    for (char c : text) {
        while (!(port_in(COM1 + UART_LSR) & UART_LSR_THRE)) give_up_time_slice_host(5);
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>(c));
    }
}

std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

class HostLineBatch : public ::testing::Test {
protected:
    void SetUp() override {
        uart_detach_all();
        pic_reset();
        unsetenv("COMDEV");
    }
    void TearDown() override {
        uart_detach_all();
        test_line_remove(1);
        pic_reset();
        unsetenv("COMDEV");
        if (peer >= 0) close(peer);
    }
    // COM1 on the test line gathering a socket's batch.
    void attach_test_line() {
        test_line_install(1);
        test_line_use_batch(1, HOST_LINE_SEND_BATCH);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
    }
    // COM1 on one end of a socket pair (COMDEV=fd:N), the peer the other.
    void attach_socket() {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        setenv("COMDEV", ("fd:" + std::to_string(sv[0])).c_str(), 1);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
    }
    int peer = -1;
};

TEST_F(HostLineBatch, ASocketGathersTheBigBatchAndAPtyOrTtyTheSmallOne) {
    attach_socket();
    EXPECT_EQ(host_line_queue_room(1), HOST_LINE_SEND_BATCH);
    uart_detach_all();
    test_line_install(1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    EXPECT_EQ(host_line_queue_room(1), HOST_LINE_BATCH) << "the test line keeps the small batch unless told";
}

TEST_F(HostLineBatch, TheBigBatchIsOneHostWriteAtTheTimeSlice) {
    attach_test_line();
    std::string text = pattern(HOST_LINE_SEND_BATCH - 1000);
    write_thr(text);
    EXPECT_EQ(test_line_send_calls(1), 0);
    give_up_time_slice_host(0);
    EXPECT_EQ(test_line_send_calls(1), 1);
    EXPECT_TRUE(test_line_caller_receives(1) == text);
    write_thr(pattern(HOST_LINE_SEND_BATCH + 10));
    EXPECT_EQ(test_line_send_calls(1), 2) << "a full batch goes at once";
}

TEST_F(HostLineBatch, EverythingGatheredLeavesBeforeDtrDropsAndAtClosing) {
    for (bool hang_up : {true, false}) {
        SCOPED_TRACE(hang_up ? "DTR drops" : "the line closes");
        SetUp();
        attach_test_line();
        port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
        std::string text = pattern(HOST_LINE_SEND_BATCH - 100);
        write_thr(text);
        ASSERT_EQ(test_line_send_calls(1), 0);
        if (hang_up) port_out(COM1 + UART_MCR, UART_MCR_RTS);
        else uart_detach(1);
        EXPECT_EQ(test_line_send_calls(1), 1);
        EXPECT_TRUE(test_line_caller_receives(1) == text);
        TearDown();
    }
}

TEST_F(HostLineBatch, ALonePromptReachesTheCallerWhileTheDoorWaits) {
    attach_socket();
    write_thr("Command? ");
    give_up_time_slice_host(0);  // the key wait gives up the time slice
    EXPECT_EQ(caller_reads(peer, 9), "Command? ");
}

TEST_F(HostLineBatch, AGatheredByteWaitsNoLongerThanTheFlushAgeWhileMoreFollow) {
    attach_socket();
    write_thr("A");
    std::int64_t start = clock_real_ms();
    while (clock_real_ms() - start < 20) {}
    // Looks at the line share readings of the clock: the age is seen within a few bytes.
    std::string more;
    std::string got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        write_thr("b");
        more += 'b';
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) got = caller_reads(peer, 1);
    }
    ASSERT_FALSE(got.empty()) << "nothing left the batch";
    EXPECT_EQ(got[0], 'A');
    EXPECT_LT(got.size(), 200u);
}

TEST_F(HostLineBatch, ASocketLineDrainsItsBigBatchBeforeTheHangUp) {
    attach_socket();
    port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
    std::string text = pattern(HOST_LINE_SEND_BATCH - 100);
    write_thr(text);
    port_out(COM1 + UART_MCR, UART_MCR_RTS);
    std::string got = caller_reads(peer, text.size() + 1);
    EXPECT_TRUE(got == text) << got.size() << " bytes of " << text.size();
    char c;
    EXPECT_EQ(read(peer, &c, 1), 0) << "the caller sees the connection end";
}

}  // namespace
