// Delays that give the time slice away, and the time slice itself. No
// DESQview or DoubleDOS runs here: detection finds neither (2), and giving
// up the slice is the platform's short wait for input. Calls the platform
// clock, time slice and keyboard. (delays.cpp)
#pragma once

#include <cstdint>

void delay_ms(std::int32_t ms);  // gives the slice away on every pass; ends at midnight
void detect_multitasker();
void give_up_time_slice();
// Gives the slice away until input comes or the clock's next second
// begins: the wait of a door with nothing to do before its next checks.
// The interrupts run first may bring input in (a caller's byte into the
// serial ring); still_idle, when given, is asked then, and a false answer
// ends the wait at once.
void idle_until_next_second(bool (*still_idle)() = nullptr);
extern std::uint8_t multitasker;  // 0 DESQview, 1 DoubleDOS, 2 none, 3 not yet detected
