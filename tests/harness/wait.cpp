// The one wait (see wait.h).
#include "tests/harness/wait.h"

#include <chrono>
#include <thread>

namespace harness {

// Polls against a deadline on the steady clock, so a step of the wall clock neither shortens nor
// stretches a wait; the caller's callback does the looking or the reading.
bool wait_until(const std::function<bool()>& done, int timeout_ms, int pause_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    return done();
}

bool wait_for_text(const std::string& seen, std::size_t& mark, const std::string& text, int timeout_ms,
                   const std::function<bool(int)>& pump) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (bool more = true;;) {
        const std::size_t at = seen.find(text, mark);
        if (at != std::string::npos) {
            mark = at + text.size();
            return true;
        }
        // The search runs once more after pump reports the end, so text brought by its last read
        // still counts.
        if (!more || std::chrono::steady_clock::now() > end) return false;
        more = pump(5);
    }
}

}  // namespace harness
