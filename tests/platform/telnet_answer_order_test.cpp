// A telnet answer that falls due while the caller is slow to read: the
// door's output has been taken by the host only in part, and the answer
// must not land inside what is left of it, between an IAC and its double
// or between a CR and its NUL. The test plays a caller who does not read
// for a while, asks for an option, then reads everything and decodes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host_line.h"
#include "platform/telnet_line.h"

namespace {

struct Case {
    const char* name;
    std::uint8_t byte;      // what the door queues over and over
    std::size_t wire_size;  // the bytes of one of them on the wire
};

const Case cases[] = {
    {"iac_doubled", 0xFF, 2},
    {"cr_nul", '\r', 2},  // the caller has not agreed to binary
};

// The caller's decoding of what reached him: the data, and the raw bytes.
struct Received {
    std::string data, wire;
};

// Reads all the door sends until its output is empty and nothing more comes; decodes it as telnet.
Received read_everything(int peer) {
    Received got;
    char buf[8192];
    int quiet = 0;
    while (quiet < 20) {
        host_line_flush(1);
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0) break;
            got.wire.append(buf, static_cast<std::size_t>(n));
            quiet = 0;
        } else if (host_line_output_empty(1)) {
            ++quiet;
        }
    }
    TelnetLine caller;
    std::string data(got.wire.size(), '\0'), replies(got.wire.size() + TELNET_REPLY_EXTRA, '\0');
    std::size_t reply_count = 0;
    std::size_t n = telnet_line_decode(caller, TELNET_KEYS, reinterpret_cast<const std::uint8_t*>(got.wire.data()),
                                       got.wire.size(), reinterpret_cast<std::uint8_t*>(data.data()),
                                       reinterpret_cast<std::uint8_t*>(replies.data()), reply_count);
    got.data = data.substr(0, n);
    return got;
}

class TelnetAnswerOrder : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        host_line_close(1);
        unsetenv("COMDEV");
        if (peer >= 0) close(peer);
    }
    int peer = -1;
};

TEST_P(TelnetAnswerOrder, AnAnswerWaitsForTheOutputTheHostTookInPart) {
    const Case& c = GetParam();
    // The lead-in's length and the send buffer's size put the host's cut at each place in a unit.
    for (std::size_t run = 0; run < c.wire_size * c.wire_size; ++run) {
        const std::size_t lead = run % c.wire_size;
        int small = 4096 + static_cast<int>(run / c.wire_size);
        SCOPED_TRACE("lead-in " + std::to_string(lead) + ", send buffer " + std::to_string(small));
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        peer = sv[1];
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setenv("COMDEV", ("telnet:fd:" + std::to_string(sv[0])).c_str(), 1);
        unsetenv("COMUTF8");
        ASSERT_TRUE(host_line_open(1));

        std::string expected(lead, 'a');
        for (std::size_t i = 0; i < lead; ++i) ASSERT_TRUE(host_line_queue(1, 'a'));
        std::size_t queued = 0;
        while (queued < 1000000 && host_line_queue(1, c.byte)) ++queued;
        ASSERT_LT(queued, 1000000u) << "the host never stopped taking";
        expected.append(queued, static_cast<char>(c.byte));

        // The caller asks for an option the door refuses; the answer falls due now.
        const char ask[] = {'\xff', '\xfd', 24};
        ASSERT_EQ(write(peer, ask, sizeof ask), 3);
        std::uint8_t byte, errors;
        for (int i = 0; i < 10; ++i) {
            (void)host_line_receive(1, byte, errors);
            usleep(3000);
        }

        Received got = read_everything(peer);
        EXPECT_NE(got.wire.find("\xff\xfc\x18"), std::string::npos) << "the refusal went out";
        EXPECT_EQ(got.data.size(), expected.size());
        EXPECT_TRUE(got.data == expected) << "the answer split the door's output";
        host_line_close(1);
        close(sv[0]);
        close(peer);
        peer = -1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetAnswerOrder, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
