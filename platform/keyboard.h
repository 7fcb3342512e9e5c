// The PC keyboard: keys typed at the local console, decoded from the host
// terminal's sequences into PC key codes (platform/key_decode.h has the
// tables), in a type-ahead queue as the BIOS keeps one. A key is one byte,
// or 0 and then the scan code for an extended key; the two come out as two
// reads. An ESC that nothing follows within a short pause (50 ms of real
// time, or of the manual test clock) is the ESC key. Tests push keys, or
// host bytes, straight into the queue. Calls the local console for the
// bytes, the key decoder, and the clock.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int KEYBOARD_ESC_PAUSE_MS = 50;
constexpr int KEYBOARD_QUEUE_SIZE = 64;  // key bytes held; the console is read only as far as they fit, and a pushed key that finds it full is dropped

// True when a key byte is waiting (polls the local console without waiting).
bool keyboard_key_pressed();
// The next key byte. Waits, giving up the time slice, while the console can
// still deliver one; returns 0 at once when no key can come (headless and
// nothing queued).
std::uint8_t keyboard_read_key();

// Tests: queue one key byte as if typed.
void keyboard_push_key(std::uint8_t key);
// Tests: queue an extended key (0, then scan).
void keyboard_push_extended(std::uint8_t scan);
// Tests and the console: decode host terminal bytes into the queue.
void keyboard_feed_host_bytes(std::string_view bytes);
// Empties the queue and forgets any half-received sequence.
void keyboard_reset();
// The start of a key has come and waits for the pause that makes it a lone
// ESC: a wait for input should be a short one.
bool keyboard_escape_pending();
