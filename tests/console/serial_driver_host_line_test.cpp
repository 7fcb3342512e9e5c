// The serial driver on a host line whose looks are held (a socket handed
// over as COMDEV=fd:N), where the UART answers repeated register reads
// from what it last found and the transmit ring leaves in runs: the caller
// gets every byte once and in order while he stops reading and starts
// again (the host holding CTS low mid-run), and what he types meanwhile
// reaches the door whole and in order.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/host_line.h"
#include "support/delays.h"
#include "tests/console/test_line_machine.h"

namespace {

class SerialDriverSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_line_machine_up(1);
        test_line_remove(1);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        int small = 8192;   // a host that fills soon, so that the caller's pauses hold the runs
        setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        setenv("COMDEV", ("fd:" + std::to_string(pair[0])).c_str(), 1);
        open_port();
        ASSERT_TRUE(host_line_looks_held(1));
    }
    void TearDown() override {
        test_line_machine_down(1);
        unsetenv("COMDEV");
        for (int fd : pair)
            if (fd >= 0) close(fd);
    }
    int pair[2] = {-1, -1};
};

// The listing's texts: rows of many lengths, each followed by its line end.
std::string listing_text(int rows) {
    std::string all;
    for (int i = 0; i < rows; ++i) {
        std::string row(static_cast<std::size_t>(1 + i * 131 % 300), ' ');
        for (std::size_t k = 0; k < row.size(); ++k) row[k] = static_cast<char>('!' + (i + k * 7) % 90);
        all += row;
        all += "\r\n";
    }
    return all;
}

TEST_F(SerialDriverSocketTest, ACallerWhoPausesGetsEveryByteOnceAndWhatHeTypesArrivesInOrder) {
    const int rows = 6000;
    const std::string expected = listing_text(rows);
    std::string typed;
    for (int i = 0; i < 1500; ++i) typed += static_cast<char>('a' + i % 26);   // no XOFF, Ctrl-K or 227

    std::string got;
    std::atomic<bool> done{false};
    const int caller = pair[1];
    std::thread reader([&] {
        char buf[16384];
        std::size_t typed_put = 0;
        for (int turn = 0; (got.size() < expected.size() || typed_put < typed.size()) && turn < 200000; ++turn) {
            // Now and then the caller stops reading for a while, as a slow terminal does.
            if (turn % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (typed_put < typed.size() && turn % 8 == 0) {
                std::size_t piece = std::min<std::size_t>(typed.size() - typed_put, 1 + turn % 13);
                ssize_t put = write(caller, typed.data() + typed_put, piece);
                if (put > 0) typed_put += static_cast<std::size_t>(put);
            }
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, got.size() < expected.size() ? 10 : 0) <= 0) continue;
            ssize_t n = read(caller, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        done = true;
    });

    std::string door_read;
    std::size_t at = 0;
    for (int i = 0; i < rows; ++i) {
        std::size_t end = expected.find("\r\n", at);
        send_remote(std::string_view(expected).substr(at, end - at));
        send_remote("\r\n");
        at = end + 2;
        while (byte_waiting()) door_read += static_cast<char>(read_byte());
    }
    drain_output();
    // Whatever the caller typed after the last text is read once it has all arrived.
    for (std::int64_t end = clock_real_ms() + 5000; door_read.size() < typed.size() && clock_real_ms() < end;) {
        give_up_time_slice();
        while (byte_waiting()) door_read += static_cast<char>(read_byte());
    }
    for (std::int64_t end = clock_real_ms() + 5000; !done && clock_real_ms() < end;) give_up_time_slice();
    shutdown(pair[0], SHUT_WR);   // ends the reader if bytes went missing
    reader.join();

    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "every byte once, in order";
    EXPECT_EQ(door_read, typed);
}

}  // namespace
