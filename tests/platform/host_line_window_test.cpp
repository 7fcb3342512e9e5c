// The caller's window size as his line knows it: a pty line's rows (and
// their change while the line is open), a telnet caller's NAWS report, and
// nothing from a plain socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/host_line.h"

namespace {

struct HostLineWindowTest : ::testing::Test {
    int peer = -1, door = -1;
    void TearDown() override {
        host_line_close(1);
        unsetenv("COMDEV");
        for (int fd : {peer, door})
            if (fd >= 0) ::close(fd);
    }
};

TEST_F(HostLineWindowTest, APtyLineGivesItsRowsAsTheyAreNow) {
    char name[256];
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 80;
    ASSERT_EQ(::openpty(&peer, &door, name, nullptr, &size), 0);
    setenv("COMDEV", name, 1);
    ASSERT_TRUE(host_line_open(1));
    EXPECT_EQ(host_line_rows(1), 40);
    size.ws_row = 50;
    ASSERT_EQ(::ioctl(peer, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(host_line_rows(1), 50) << "the caller's terminal resized";
}

TEST_F(HostLineWindowTest, ASocketKnowsNoRowsAndATelnetCallerTellsThemByNaws) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[0];
    door = sv[1];
    setenv("COMDEV", ("fd:" + std::to_string(door)).c_str(), 1);
    ASSERT_TRUE(host_line_open(1));
    EXPECT_EQ(host_line_rows(1), 0);
    host_line_close(1);

    setenv("COMDEV", ("telnet:fd:" + std::to_string(door)).c_str(), 1);
    ASSERT_TRUE(host_line_open(1));
    EXPECT_EQ(host_line_rows(1), 0) << "no NAWS yet";
    // WILL NAWS, then SB NAWS 80 x 30, then a key to wait for.
    const unsigned char naws[] = {255, 251, 31, 255, 250, 31, 0, 80, 0, 30, 255, 240, 'k'};
    ASSERT_EQ(::write(peer, naws, sizeof naws), static_cast<long>(sizeof naws));
    bool got_key = false;
    for (int tries = 0; tries < 500 && !got_key; ++tries) {
        std::uint8_t byte = 0, errors = 0;
        while (host_line_receive(1, byte, errors))
            if (byte == 'k') got_key = true;
        if (!got_key) {
            pollfd p{door, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    ASSERT_TRUE(got_key);
    EXPECT_EQ(host_line_rows(1), 30);
}

}  // namespace
