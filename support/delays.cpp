// Delays that give the time slice away, and the time slice: the platform's
// short wait for input stands in for DESQview's and DoubleDOS's. Calls the
// platform clock, time slice and keyboard, and the time of day.
#include "support/delays.h"

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/time_slice.h"
#include "support/date_time.h"

std::uint8_t multitasker = 3;

// Waits ms milliseconds, giving the time slice away on every pass; ends
// early when the clock passes midnight.
void delay_ms(std::int32_t ms) {
    std::int32_t start = millis_now();
    std::int64_t end = static_cast<std::int64_t>(start) + ms;
    for (;;) {
        give_up_time_slice();
        std::int32_t t = millis_now();
        if (t > end || t < start) return;
    }
}

// Neither DESQview nor DoubleDOS runs under this system: the platform's
// short wait for input stands in for both.
void detect_multitasker() { multitasker = 2; }

// Gives the rest of the time slice to the host: a short wait for input.
void give_up_time_slice() {
    if (multitasker == 3) detect_multitasker();
    give_up_time_slice_host();
}

void idle_until_next_second(bool (*still_idle)()) {
    if (multitasker == 3) detect_multitasker();
    const int ms = clock_real_ms_to_next_second();
    if (ms == 0 || keyboard_escape_pending()) {  // the manual clock steps; an ESC waits for its pause
        give_up_time_slice_host();
        return;
    }
    give_up_time_slice_host(0);  // gathered output out, pending interrupts run
    if (still_idle != nullptr && !still_idle()) return;
    give_up_time_slice_host(ms);
}
