// Fuzz target: the terminal key decoder. Each input byte is fed as a host
// byte, except that 0xFE stands for the short pause after which what is
// pending counts as typed. Every step must stay within its output record,
// a pause must leave nothing pending, and an extended key (0 then a scan
// code) must never be cut across steps.
#include <cstdint>

#include "platform/key_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KeyDecoder decoder;
    for (std::size_t i = 0; i <= size; ++i) {
        PcKeys out;
        const bool pause = i == size || data[i] == 0xFE;
        if (pause) key_decode_pause(decoder, out);
        else key_decode_byte(decoder, data[i], out);
        if (out.count < 0 || out.count > KEY_DECODE_MAX_OUTPUT) __builtin_trap();
        if (decoder.length < 0 || decoder.length > KEY_DECODE_MAX_PENDING) __builtin_trap();
        if (pause && key_decode_pending(decoder)) __builtin_trap();
        for (int k = 0; k < out.count; ++k) {
            if (out.bytes[k] == 0) {
                if (k + 1 >= out.count) __builtin_trap();
                ++k;
            }
        }
    }
    return 0;
}
