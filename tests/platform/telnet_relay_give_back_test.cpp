// What the caller sends while a program has a telnet line and that the
// program never reads is the door's input once the program has ended: all
// of it, in order, however much more it is than one receive buffer holds.
// The test plays the caller on a socket pair and the program on the
// relay's end, which reads nothing.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/host_line.h"
#include "platform/telnet_line.h"

namespace {

// Moves what the relay has ready for a while, as the program runner's wait does.
void relay_for(int ms) {
    std::int64_t end = clock_monotonic_ms() + ms;
    while (clock_monotonic_ms() < end) {
        pollfd fds[8];
        int n = host_line_relay_wait_set(fds, 8);
        if (n <= 0) return;
        poll(fds, static_cast<nfds_t>(n), 5);
        host_line_relay_result(fds, n);
    }
}

// Reads what reaches the caller until nothing more comes for a little while.
void drain_caller(int peer) {
    char buf[4096];
    pollfd p{peer, POLLIN, 0};
    while (poll(&p, 1, 20) > 0 && read(peer, buf, sizeof buf) > 0) {
    }
}

TEST(TelnetRelayGiveBack, EverythingTypedThatTheProgramNeverReadIsTheDoorsInOrder) {
    for (const char* utf8 : {"0", "1"}) {
        SCOPED_TRACE(std::string("COMUTF8=") + utf8);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        setenv("COMDEV", ("telnet:fd:" + std::to_string(sv[0])).c_str(), 1);
        setenv("COMUTF8", utf8, 1);
        ASSERT_TRUE(host_line_open(1));
        drain_caller(sv[1]);

        int child_in = -1, child_out = -1;
        ASSERT_TRUE(host_line_hand_over_pair(1, child_in, child_out));
        std::string typed;
        for (int i = 0; typed.size() < 3 * HOST_LINE_BATCH + 100; ++i) typed += static_cast<char>('a' + i % 26);
        for (std::size_t at = 0; at < typed.size();) {
            ssize_t n = write(sv[1], typed.data() + at, typed.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
            relay_for(5);
        }
        relay_for(50);
        host_line_take_back(1);

        std::string got;
        std::uint8_t byte, errors;
        for (int idle = 0; idle < 50 && got.size() < typed.size();) {
            if (host_line_receive(1, byte, errors)) {
                got += static_cast<char>(byte);
                idle = 0;
            } else {
                ++idle;
                usleep(2000);
            }
        }
        EXPECT_EQ(got.size(), typed.size());
        EXPECT_TRUE(got == typed) << "typed-ahead keys lost or out of order";

        ASSERT_EQ(write(sv[1], "Q", 1), 1);
        got.clear();
        for (int idle = 0; idle < 50 && got.empty(); ++idle) {
            if (host_line_receive(1, byte, errors)) got += static_cast<char>(byte);
            else usleep(2000);
        }
        EXPECT_EQ(got, "Q") << "the caller's new keys come after";
        host_line_close(1);
        close(sv[0]);
        close(sv[1]);
    }
    unsetenv("COMDEV");
    unsetenv("COMUTF8");
}

}  // namespace
