// The telnet codec: the door's opening requests, what the caller's bytes
// become (commands, subnegotiations, IAC IAC, line ends, cut anywhere
// between reads), the answers to option requests, the encoding of what the
// door sends, and the bad input a socket may bring: a subnegotiation that
// never ends, a flood of option requests, and two sides negotiating with
// each other or with a peer that keeps asking.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/telnet_line.h"

namespace {

using Bytes = std::string;

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';
constexpr char NOP = '\xf1', AYT = '\xf6', GA = '\xf9', IP = '\xf4';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

Bytes cmd(char verb, char option) { return Bytes{IAC, verb, option}; }

struct Decoded {
    Bytes data;
    Bytes reply;
};

// Decodes the chunks in turn, as the reads of a line bring them.
Decoded decode(TelnetLine& t, const std::vector<Bytes>& chunks, TelnetInputMode mode = TELNET_KEYS) {
    Decoded d;
    for (const Bytes& c : chunks) {
        std::vector<std::uint8_t> data(c.size() + 1), reply(c.size() + TELNET_REPLY_EXTRA);
        std::size_t replies = 0;
        std::size_t n = telnet_line_decode(t, mode, reinterpret_cast<const std::uint8_t*>(c.data()), c.size(),
                                           data.data(), reply.data(), replies);
        EXPECT_LE(n, c.size());
        EXPECT_LE(replies, c.size() + TELNET_REPLY_EXTRA);
        d.data.append(reinterpret_cast<const char*>(data.data()), n);
        d.reply.append(reinterpret_cast<const char*>(reply.data()), replies);
    }
    return d;
}

Bytes encode(const TelnetLine& t, const Bytes& in) {
    std::vector<std::uint8_t> out(in.size() * TELNET_ENCODE_MAX + 1);
    std::size_t n = telnet_line_encode(t, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out.data());
    return Bytes(reinterpret_cast<const char*>(out.data()), n);
}

// A codec that has sent its opening requests.
TelnetLine started(Bytes* opening = nullptr) {
    TelnetLine t;
    std::uint8_t out[TELNET_START_MAX];
    std::size_t n = telnet_line_start(t, out);
    if (opening) *opening = Bytes(reinterpret_cast<const char*>(out), n);
    return t;
}

// Every chunk split at each byte: a command cut anywhere between two reads.
std::vector<Bytes> one_byte_reads(const std::vector<Bytes>& chunks) {
    std::vector<Bytes> out;
    for (const Bytes& c : chunks)
        for (char b : c) out.push_back(Bytes(1, b));
    return out;
}

TEST(TelnetLineStart, OffersEchoGoAheadAndBinaryAndAsksForBinaryAndWindowSize) {
    Bytes opening;
    TelnetLine t = started(&opening);
    EXPECT_EQ(opening, cmd(WILL, ECHO) + cmd(WILL, SGA) + cmd(WILL, BINARY) + cmd(DO, BINARY) + cmd(DO, NAWS));
    EXPECT_LE(opening.size(), TELNET_START_MAX);
    EXPECT_FALSE(telnet_line_sends_binary(t)) << "not before the caller agrees";
    EXPECT_FALSE(telnet_line_receives_binary(t));
}

struct DecodeCase {
    const char* name;
    std::vector<Bytes> chunks;
    Bytes data;
    Bytes reply;
};

class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, TheDoorSeesOnlyTheTypedBytes) {
    const DecodeCase& c = GetParam();
    {
        TelnetLine t = started();
        Decoded d = decode(t, c.chunks);
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(d.reply, c.reply);
    }
    {
        SCOPED_TRACE("one byte a read");
        TelnetLine t = started();
        Decoded d = decode(t, one_byte_reads(c.chunks));
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(d.reply, c.reply);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetDecode,
    ::testing::Values(
        DecodeCase{"plain", {"D NS\r"}, "D NS\r", ""},
        DecodeCase{"iac_iac", {Bytes("A") + IAC + IAC + "B"}, "A\xff" "B", ""},
        DecodeCase{"commands", {Bytes("A") + IAC + NOP + "B" + IAC + AYT + IAC + GA + IAC + IP + "C" + IAC + SE}, "ABC", ""},
        DecodeCase{"cr_nul", {Bytes("Q\r") + '\0' + "X"}, "Q\rX", ""},
        DecodeCase{"cr_lf", {"Q\r\nX"}, "Q\rX", ""},
        DecodeCase{"cr_cr", {"\r\r\n"}, "\r\r", ""},
        DecodeCase{"lf_alone", {"A\nB"}, "A\nB", ""},
        DecodeCase{"cr_then_nul_next_read", {"Q\r", Bytes(1, '\0') + "X"}, "Q\rX", ""},
        DecodeCase{"iac_cut_at_end", {Bytes("A") + IAC, Bytes(1, IAC) + "B"}, "A\xff" "B", ""},
        DecodeCase{"verb_cut_at_end", {Bytes("A") + IAC + WILL, Bytes(1, TTYPE) + "B"}, "AB", cmd(DONT, TTYPE)},
        DecodeCase{"window_size",
                   {Bytes("D") + IAC + WILL + NAWS + IAC + SB + NAWS + '\0' + 'P' + '\0' + '\x19' + IAC + SE + " NS\r"},
                   "D NS\r", ""},
        DecodeCase{"subnegotiation_with_iac_iac", {Bytes("A") + IAC + SB + TTYPE + IAC + IAC + "xyz" + IAC + SE + "B"}, "AB", ""},
        DecodeCase{"subnegotiation_ended_by_a_command",
                   {Bytes("A") + IAC + SB + TTYPE + "xyz" + IAC + DO + TTYPE + "B"}, "AB", cmd(WONT, TTYPE)},
        DecodeCase{"refused_options", {cmd(DO, TTYPE) + cmd(WILL, TTYPE) + cmd(DO, '\x27') + "k"}, "k",
                   cmd(WONT, TTYPE) + cmd(DONT, TTYPE) + cmd(WONT, '\x27')},
        DecodeCase{"answers_to_the_opening", {cmd(DO, ECHO) + cmd(DO, SGA) + cmd(DO, BINARY) + cmd(WILL, BINARY) + cmd(WILL, NAWS)},
                   "", ""},
        DecodeCase{"caller_offers_go_ahead_suppression", {cmd(WILL, SGA) + cmd(WILL, SGA)}, "", cmd(DO, SGA)},
        DecodeCase{"already_in_force_or_off", {cmd(WONT, TTYPE) + cmd(DONT, TTYPE)}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetDecodeState, TheWindowSizeIsKept) {
    TelnetLine t = started();
    decode(t, {cmd(WILL, NAWS) + IAC + SB + NAWS + '\0' + 'P' + '\0' + '\x19' + IAC + SE});
    EXPECT_EQ(t.window_width, 80);
    EXPECT_EQ(t.window_height, 25);
    // 255 columns arrive doubled inside the subnegotiation.
    decode(t, {Bytes{IAC, SB, NAWS, '\0', IAC, IAC, '\0', '\x30', IAC, SE}});
    EXPECT_EQ(t.window_width, 255);
    EXPECT_EQ(t.window_height, 48);
    // A short one changes nothing.
    decode(t, {Bytes{IAC, SB, NAWS, '\0', '\x10', IAC, SE}});
    EXPECT_EQ(t.window_width, 255);
}

TEST(TelnetDecodeState, ProgramDataKeepsLineEndsOnceTheCallerSendsBinary) {
    TelnetLine t = started();
    EXPECT_EQ(decode(t, {"a\r\nb\r" + Bytes(1, '\0')}, TELNET_DATA).data, "a\rb\r") << "not binary yet";
    decode(t, {cmd(WILL, BINARY)});
    ASSERT_TRUE(telnet_line_receives_binary(t));
    EXPECT_EQ(decode(t, {"a\r\nb\r" + Bytes(1, '\0') + IAC + IAC}, TELNET_DATA).data, "a\r\nb\r" + Bytes(1, '\0') + "\xff");
    EXPECT_EQ(decode(t, {"a\r\nb"}, TELNET_KEYS).data, "a\rb") << "keys: Enter is one CR";
}

TEST(TelnetEncode, DoublesIacAndPadsCrUntilBinary) {
    TelnetLine t = started();
    struct Case {
        Bytes in, before_binary, in_binary;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"\xff", "\xff\xff", "\xff\xff"},
        {"a\r\nb", "a\r" + Bytes(1, '\0') + "\nb", "a\r\nb"},
        {"\xff\r\xfe", "\xff\xff\r" + Bytes(1, '\0') + "\xfe", "\xff\xff\r\xfe"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(t, c.in), c.before_binary);
    decode(t, {cmd(DO, BINARY)});
    ASSERT_TRUE(telnet_line_sends_binary(t));
    for (const Case& c : cases) EXPECT_EQ(encode(t, c.in), c.in_binary);
    decode(t, {cmd(DONT, BINARY)});
    EXPECT_FALSE(telnet_line_sends_binary(t));
    EXPECT_EQ(encode(t, "\r"), "\r" + Bytes(1, '\0'));
}

TEST(TelnetEncode, BinaryRefusedAtTheOutsetMeansCrNul) {
    TelnetLine t = started();
    EXPECT_EQ(decode(t, {cmd(DONT, BINARY) + cmd(DO, BINARY)}).reply, cmd(WILL, BINARY))
        << "refused, then asked for: a change, answered once";
    decode(t, {cmd(DONT, BINARY)});
    EXPECT_EQ(encode(t, "\r\n"), "\r" + Bytes(1, '\0') + "\n");
}

// A subnegotiation that never ends is dropped at its bound, and the bytes
// after it are the caller's again; nothing is kept past the buffer.
TEST(TelnetBadInput, ASubnegotiationThatNeverEndsIsCutAtItsBound) {
    TelnetLine t = started();
    std::vector<Bytes> chunks = {Bytes{IAC, SB, NAWS}};
    for (int i = 0; i < 250; ++i) chunks.push_back(Bytes(4096, 'x'));
    chunks.push_back("Q\r");
    Decoded d = decode(t, chunks);
    ASSERT_GE(d.data.size(), 2u);
    EXPECT_EQ(d.data.substr(d.data.size() - 2), "Q\r");
    EXPECT_EQ(d.data.find_first_not_of('x'), d.data.size() - 2);
    EXPECT_GE(d.data.size(), 250u * 4096 - TELNET_SB_LIMIT);
    EXPECT_LE(t.sb_count, TELNET_SB_MAX);
    EXPECT_EQ(t.window_width, 0) << "a cut subnegotiation sets nothing";
    EXPECT_TRUE(d.reply.empty());
}

TEST(TelnetBadInput, AnEndlessSubnegotiationOfIacIacStaysBounded) {
    TelnetLine t = started();
    std::vector<Bytes> chunks = {Bytes{IAC, SB, TTYPE}};
    for (int i = 0; i < 100; ++i) chunks.push_back(Bytes(4096, IAC));
    Decoded d = decode(t, chunks);
    EXPECT_LE(t.sb_count, TELNET_SB_MAX);
    EXPECT_TRUE(d.reply.empty());
    // Whatever the bytes did, the codec reads plain keys again after an IAC SE.
    d = decode(t, {Bytes{IAC, SE} + "Q\r"});
    EXPECT_EQ(d.data.substr(d.data.size() - 2), "Q\r");
}

// Any bytes at all, in reads of any size: the data is never more than what
// came, the state stays within its bounds, and plain keys pass again after.
TEST(TelnetBadInput, RandomBytesInRandomReads) {
    std::mt19937 random(437);
    for (int round = 0; round < 20; ++round) {
        TelnetLine t = started();
        std::vector<Bytes> chunks;
        std::size_t total = 0;
        while (total < 200000) {
            Bytes c(1 + random() % 5000, '\0');
            for (char& b : c) b = static_cast<char>(random() % 4 == 0 ? 0xF0 + random() % 16 : random() % 256);
            total += c.size();
            chunks.push_back(c);
        }
        Decoded d = decode(t, chunks);
        EXPECT_LE(d.data.size(), total);
        EXPECT_LE(t.sb_count, TELNET_SB_MAX);
        EXPECT_LE(t.sb_total, TELNET_SB_LIMIT);
        d = decode(t, {Bytes{IAC, SE, IAC, NOP} + "Q\r"});
        ASSERT_GE(d.data.size(), 2u);
        EXPECT_EQ(d.data.substr(d.data.size() - 2), "Q\r");
    }
}

// What the caller sends means the same however the reads cut it: the
// caller's binary takes effect at the very byte after his WILL, in the
// middle of a read as between two.
TEST(TelnetBadInput, AStreamDecodesAlikeWholeAndInShortReads) {
    std::mt19937 random(11);
    for (TelnetInputMode mode : {TELNET_KEYS, TELNET_DATA}) {
        for (int round = 0; round < 300; ++round) {
            Bytes stream;
            for (std::size_t i = 0, n = 1 + random() % 2000; i < n; ++i) {
                const char picks[] = {IAC, WILL, WONT, DO, DONT, SB, SE, '\r', '\n', '\0', BINARY};
                stream += random() % 2 ? picks[random() % sizeof picks] : static_cast<char>(random() % 256);
            }
            std::vector<Bytes> reads;
            for (std::size_t at = 0; at < stream.size();) {
                std::size_t n = 1 + random() % 7;
                reads.push_back(stream.substr(at, n));
                at += n;
            }
            TelnetLine whole = started(), cut = started();
            Decoded a = decode(whole, {stream}, mode), b = decode(cut, reads, mode);
            ASSERT_EQ(a.data, b.data) << "mode " << static_cast<int>(mode) << ", round " << round;
            ASSERT_EQ(a.reply, b.reply) << "mode " << static_cast<int>(mode) << ", round " << round;
        }
    }
    // The caller agrees to binary and sends CR NUL at once: for a program both bytes are data.
    TelnetLine t = started();
    Decoded d = decode(t, {cmd(WILL, BINARY) + Bytes("\r\0", 2)}, TELNET_DATA);
    EXPECT_EQ(d.data, Bytes("\r\0", 2));
}

// Ten thousand option requests: each refusal goes out once, and an
// accepted option is answered only when its state changes.
TEST(TelnetBadInput, TenThousandOptionRequestsGetOneAnswerEachChange) {
    {
        TelnetLine t = started();
        Bytes same;
        for (int i = 0; i < 10000; ++i) same += cmd(DO, TTYPE);
        Decoded d = decode(t, {same});
        EXPECT_EQ(d.reply, cmd(WONT, TTYPE));
    }
    {
        TelnetLine t = started();
        std::mt19937 random(14);
        const char verbs[] = {WILL, WONT, DO, DONT};
        Bytes flood;
        for (int i = 0; i < 10000; ++i) flood += cmd(verbs[random() % 4], static_cast<char>(random() % 256));
        std::vector<Bytes> chunks;
        for (std::size_t at = 0; at < flood.size(); at += 4093) chunks.push_back(flood.substr(at, 4093));
        Decoded d = decode(t, chunks);
        EXPECT_TRUE(d.data.empty());
        // Count the answers for each side of each option, and the changes of
        // the supported ones that the requests could make.
        std::map<std::pair<bool, int>, int> answers;
        ASSERT_EQ(d.reply.size() % 3, 0u);
        for (std::size_t i = 0; i < d.reply.size(); i += 3) {
            bool door_side = d.reply[i + 1] == WILL || d.reply[i + 1] == WONT;
            ++answers[{door_side, static_cast<unsigned char>(d.reply[i + 2])}];
        }
        int changes_possible = 0;
        for (std::size_t i = 0; i < flood.size(); i += 3) {
            char option = flood[i + 2];
            bool supported = option == ECHO || option == SGA || option == BINARY || option == NAWS;
            if (supported) ++changes_possible;
        }
        for (const auto& [key, count] : answers) {
            int option = key.second;
            bool supported = (key.first && (option == ECHO || option == SGA || option == BINARY)) ||
                             (!key.first && (option == SGA || option == BINARY || option == NAWS));
            if (!supported) {
                EXPECT_EQ(count, 1) << "option " << option << (key.first ? " door" : " caller");
            }
        }
        EXPECT_LE(d.reply.size() / 3, 512u + static_cast<unsigned>(changes_possible));
    }
    {
        // Toggling an option the door does: every answer is a change, none
        // repeats the last, and after its changes the option stays as it is.
        TelnetLine t = started();
        Bytes toggles;
        for (int i = 0; i < 5000; ++i) toggles += cmd(DONT, ECHO) + cmd(DONT, ECHO) + cmd(DO, ECHO) + cmd(DO, ECHO);
        Decoded d = decode(t, {toggles});
        ASSERT_EQ(d.reply.size(), 3u * TELNET_CHANGES_MAX) << "the first DONT ends the door's own offer: no answer";
        EXPECT_EQ(d.reply.substr(0, 3), cmd(WILL, ECHO));
        for (std::size_t i = 3; i < d.reply.size(); i += 3) EXPECT_NE(d.reply[i + 1], d.reply[i - 2]);
    }
}

// Two codecs: runs the exchange until neither side has anything to say;
// answers the rounds it took (-1 when it did not end in limit rounds).
int negotiate(TelnetLine& a, TelnetLine& b, Bytes to_b, Bytes to_a, int limit) {
    for (int round = 0; round < limit; ++round) {
        if (to_a.empty() && to_b.empty()) return round;
        Decoded at_b = decode(b, {to_b});
        Decoded at_a = decode(a, {to_a});
        EXPECT_TRUE(at_a.data.empty() && at_b.data.empty());
        to_a = at_b.reply;
        to_b = at_a.reply;
    }
    return -1;
}

TEST(TelnetNegotiation, TwoDoorsAgreeAndFallSilent) {
    Bytes open_a, open_b;
    TelnetLine a = started(&open_a);
    TelnetLine b = started(&open_b);
    int rounds = negotiate(a, b, open_a, open_b, 100);
    ASSERT_GE(rounds, 0) << "an option loop";
    EXPECT_LE(rounds, 3);
    for (const TelnetLine* t : {&a, &b}) {
        EXPECT_TRUE(telnet_line_sends_binary(*t));
        EXPECT_TRUE(telnet_line_receives_binary(*t));
        EXPECT_EQ(t->us[TELNET_OPT_ECHO], TELNET_NO) << "each refuses the other's echo";
        EXPECT_EQ(t->us[TELNET_OPT_SGA], TELNET_YES);
        EXPECT_EQ(t->him[TELNET_OPT_NAWS], TELNET_NO);
        for (int o = 0; o < 256; ++o) {
            EXPECT_NE(t->us[o], TELNET_WANTYES) << o;
            EXPECT_NE(t->him[o], TELNET_WANTYES) << o;
        }
    }
}

// A burst that turns an option on and off at once, answered by the door to
// a peer that answers in turn: each side answers the other's "change" of
// the option, and the exchange dies out once the door's side of it has no
// changes left.
TEST(TelnetNegotiation, AnOptionToggledInOneBurstDoesNotLoop) {
    for (char option : {SGA, ECHO, BINARY, NAWS}) {
        SCOPED_TRACE(static_cast<int>(option));
        Bytes open_a, open_b;
        TelnetLine door = started(&open_a);
        TelnetLine peer = started(&open_b);
        negotiate(door, peer, open_a, open_b, 100);
        Decoded d = decode(door, {cmd(DO, option) + cmd(DONT, option) + cmd(WILL, option) + cmd(WONT, option)});
        int rounds = negotiate(door, peer, d.reply, "", 1000);
        ASSERT_GE(rounds, 0) << "an option loop";
        EXPECT_LE(rounds, 2 * TELNET_CHANGES_MAX + 2);
    }
}

// A peer that asks again for whatever it is refused, and refuses whatever
// it is offered: the exchange still dies out.
TEST(TelnetNegotiation, APeerThatKeepsAskingMeetsSilence) {
    Bytes opening;
    TelnetLine t = started(&opening);
    auto contrary = [](const Bytes& from_door) {
        Bytes out;
        for (std::size_t i = 0; i + 2 < from_door.size(); i += 3) {
            char verb = from_door[i + 1], option = from_door[i + 2];
            if (verb == WONT) out += cmd(DO, option);
            if (verb == DONT) out += cmd(WILL, option);
            if (verb == WILL) out += cmd(DONT, option);
            if (verb == DO) out += cmd(WONT, option);
        }
        return out;
    };
    Bytes to_door = contrary(opening) + cmd(DO, TTYPE) + cmd(WILL, TTYPE);
    int rounds = 0;
    std::size_t total = 0;
    for (; rounds < 1000 && !to_door.empty(); ++rounds) {
        Decoded d = decode(t, {to_door});
        total += d.reply.size();
        to_door = contrary(d.reply);
    }
    EXPECT_LT(rounds, 10);
    EXPECT_LT(total, 60u);
}

}  // namespace
