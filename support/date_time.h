// Today's date and the time of day, as text and as counts, all from the
// platform clock; and the elapsed-time count that no step of the wall
// clock moves. Calls the platform clock only. (date_time.cpp)
#pragma once

#include <cstdint>

#include "support/short_string.h"

ShortString<8> date_str();       // MM-DD-YY
ShortString<6> yymmdd_str();     // YYMMDD
ShortString<5> time_str();       // HH:MM
std::int32_t seconds_now();
std::int32_t millis_now();
std::int16_t minutes_now();
// Seconds on the monotonic clock, turning over with the wall clock's
// seconds: what elapsed time is counted on, which no step of the wall
// clock (a correction, summer time) and no midnight moves.
std::int64_t elapsed_seconds_now();
