// The keyboard queue, fed by the key decoder from the local console's bytes.
// The ESC pause runs on the clock's real time (the manual clock in tests).
// The terminal's type (TERM) tells the decoder how it sends shifted
// function keys. Calls the local console, the key decoder, the clock, the
// environment and the time slice.
#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/key_decode.h"
#include "platform/local_console.h"
#include "platform/process.h"
#include "platform/time_slice.h"

namespace {

struct KeyboardState {
    std::uint8_t queue[KEYBOARD_QUEUE_SIZE] = {};
    int head = 0;
    int count = 0;
    KeyDecoder decoder;
    std::int64_t last_byte_ms = 0;  // when the pending sequence last grew
    bool terminal_known = false;    // the decoder has been told the terminal's type
};

KeyboardState keyboard;

// Milliseconds for the ESC pause: the manual clock under tests, else real time.
std::int64_t pause_clock_ms() { return clock_is_manual() ? clock_monotonic_ms() : clock_real_ms(); }

// Milliseconds since then; a clock changed in between counts as a pause run out.
std::int64_t elapsed_since(std::int64_t then) {
    std::int64_t d = pause_clock_ms() - then;
    return d < 0 ? KEYBOARD_ESC_PAUSE_MS : d;
}

// Queues the bytes of decoded keys; an extended key goes in whole or not at all.
void queue_keys(const PcKeys& keys) {
    for (int i = 0; i < keys.count; ++i) {
        const bool extended = keys.bytes[i] == 0 && i + 1 < keys.count;
        const int need = extended ? 2 : 1;
        if (keyboard.count + need <= KEYBOARD_QUEUE_SIZE) {
            for (int j = 0; j < need; ++j)
                keyboard.queue[(keyboard.head + keyboard.count++) % KEYBOARD_QUEUE_SIZE] = keys.bytes[i + j];
        }
        i += need - 1;
    }
}

void feed(std::string_view bytes) {
    if (!keyboard.terminal_known) {
        keyboard.decoder.shifted_as_f11_f20 = key_decode_shifted_as_f11_f20(host_getenv("TERM"));
        keyboard.terminal_known = true;
    }
    PcKeys keys;
    for (char c : bytes) {
        key_decode_byte(keyboard.decoder, static_cast<std::uint8_t>(c), keys);
        if (keys.count > KEY_DECODE_MAX_OUTPUT - 4) {
            queue_keys(keys);
            keys.count = 0;
        }
    }
    queue_keys(keys);
    if (!bytes.empty()) keyboard.last_byte_ms = pause_clock_ms();
}

// Host bytes that the queue can take whatever keys they make: each byte,
// and each byte the decoder holds, gives at most two key bytes.
int host_bytes_room() {
    const int free_keys = KEYBOARD_QUEUE_SIZE - keyboard.count - 2 * keyboard.decoder.length;
    return free_keys > 0 ? free_keys / 2 : 0;
}

// Reads what the local console has, as far as the queue can take it (the
// rest stays in the host's queue for later), and ends a pending sequence
// whose pause ran out once the console has nothing more.
void poll_console() {
    char buffer[KEYBOARD_QUEUE_SIZE];
    bool drained = false;
    for (int room; !drained && (room = host_bytes_room()) > 0;) {
        const int n = local_console_read(buffer, room);
        if (n > 0) feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        drained = n < room;
    }
    if (drained && key_decode_pending(keyboard.decoder) &&
        elapsed_since(keyboard.last_byte_ms) >= KEYBOARD_ESC_PAUSE_MS) {
        PcKeys keys;
        key_decode_pause(keyboard.decoder, keys);
        queue_keys(keys);
    }
}

std::uint8_t take() {
    const std::uint8_t key = keyboard.queue[keyboard.head];
    keyboard.head = (keyboard.head + 1) % KEYBOARD_QUEUE_SIZE;
    --keyboard.count;
    return key;
}

}  // namespace

bool keyboard_key_pressed() {
    if (keyboard.count == 0) poll_console();
    return keyboard.count > 0;
}

std::uint8_t keyboard_read_key() {
    while (!keyboard_key_pressed()) {
        if (local_console_fd_in() < 0 && !key_decode_pending(keyboard.decoder)) return 0;
        give_up_time_slice_host();
    }
    return take();
}

void keyboard_push_key(std::uint8_t key) {
    PcKeys keys;
    keys.bytes[0] = key;
    keys.count = 1;
    queue_keys(keys);
}

void keyboard_push_extended(std::uint8_t scan) {
    PcKeys keys;
    keys.bytes[0] = 0;
    keys.bytes[1] = scan;
    keys.count = 2;
    queue_keys(keys);
}

void keyboard_feed_host_bytes(std::string_view bytes) {
    feed(bytes);
}

bool keyboard_escape_pending() { return key_decode_pending(keyboard.decoder); }

void keyboard_reset() {
    keyboard = KeyboardState{};
}
