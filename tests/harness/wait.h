// The one wait of the whole-session fixtures: asks a question again and
// again, with a short pause between, until it is answered yes or the time
// is up; and the wait for a text after a mark in what a door sent,
// under the fixtures' wait_for and shows. Waits are for a state the test
// can see; an absence is checked only once the door is idle (door_idle.h).
#pragma once

#include <functional>
#include <string>

namespace harness {

// Asks done until it answers true (true) or timeout_ms have passed
// (false, after one last question); pause_ms between two questions.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000, int pause_ms = 5);

// Waits until text stands in seen after mark, pump adding to seen
// meanwhile (pump: read what came, waiting up to its argument in ms; false
// once nothing more can come); mark then moves past it. False when the
// time is up, or nothing more came and text is not there.
bool wait_for_text(const std::string& seen, std::size_t& mark, const std::string& text, int timeout_ms,
                   const std::function<bool(int)>& pump);

}  // namespace harness
