// Fuzz target: the telnet codec of a caller's line. The first byte sets
// the size of the reads the rest arrives in (1 to 256 bytes); the rest is
// what the caller sends. Every read must give no more data than it brought
// and answers within their room, the subnegotiation buffer must stay in
// bounds, and the answers, handed to a second codec and its answers back
// again, must fall silent within a bounded number of rounds: no option loop.
#include <cstdint>
#include <vector>

#include "platform/telnet_line.h"

namespace {

// Decodes bytes in reads of step bytes; the answers are appended to replies.
void decode_all(TelnetLine& t, const std::uint8_t* in, std::size_t size, std::size_t step,
                std::vector<std::uint8_t>& replies) {
    std::vector<std::uint8_t> data(step), reply(step + TELNET_REPLY_EXTRA);
    for (std::size_t at = 0; at < size; at += step) {
        std::size_t n = size - at < step ? size - at : step;
        std::size_t answered = 0;
        std::size_t got = telnet_line_decode(t, TELNET_KEYS, in + at, n, data.data(), reply.data(), answered);
        if (got > n || answered > n + TELNET_REPLY_EXTRA) __builtin_trap();
        if (t.sb_count > TELNET_SB_MAX || t.sb_total > TELNET_SB_LIMIT) __builtin_trap();
        replies.insert(replies.end(), reply.begin(), reply.begin() + static_cast<long>(answered));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0];
    TelnetLine door, peer;
    std::uint8_t opening[TELNET_START_MAX];
    std::size_t opened = telnet_line_start(door, opening);
    telnet_line_start(peer, opening);

    std::vector<std::uint8_t> to_peer(opening, opening + opened), to_door;
    decode_all(door, data + 1, size - 1, step, to_peer);

    // The door's answers and the peer's: an exchange that must end.
    for (int round = 0; !to_peer.empty() || !to_door.empty(); ++round) {
        if (round > 4 * TELNET_CHANGES_MAX + 8) __builtin_trap();
        std::vector<std::uint8_t> next_to_door, next_to_peer;
        decode_all(peer, to_peer.data(), to_peer.size(), step, next_to_door);
        decode_all(door, to_door.data(), to_door.size(), step, next_to_peer);
        to_door.swap(next_to_door);
        to_peer.swap(next_to_peer);
    }

    std::vector<std::uint8_t> out(2 * (size - 1) + 1);
    if (telnet_line_encode(door, data + 1, size - 1, out.data()) > 2 * (size - 1)) __builtin_trap();
    return 0;
}
