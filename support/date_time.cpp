// Today's date and the time of day, as text and as counts, from the
// platform clock. Calls the platform clock and the number texts only.
#include "support/date_time.h"

#include "platform/clock.h"
#include "support/number_text.h"

namespace {
// The two digits of two_digits (n), written at out.
void put_two_digits(char* out, int n) {
    ShortString<2> d = two_digits(n);
    out[0] = d.data[0];
    out[1] = d.data[1];
}
}  // namespace

// MM-DD-YY with the year as year - 1900.
ShortString<8> date_str() {
    DosDateTime t = clock_now();
    char text[8] = {0, 0, '-', 0, 0, '-', 0, 0};
    put_two_digits(text, t.month);
    put_two_digits(text + 3, t.day);
    put_two_digits(text + 6, t.year - 1900);
    return ShortString<8>(std::string_view(text, 8));
}

// YYMMDD with the year as year - 1900.
ShortString<6> yymmdd_str() {
    DosDateTime t = clock_now();
    char text[6];
    put_two_digits(text, t.year - 1900);
    put_two_digits(text + 2, t.month);
    put_two_digits(text + 4, t.day);
    return ShortString<6>(std::string_view(text, 6));
}

// HH:MM of the 24-hour clock.
ShortString<5> time_str() {
    DosDateTime t = clock_now();
    char text[5] = {0, 0, ':', 0, 0};
    put_two_digits(text, t.hour);
    put_two_digits(text + 3, t.minute);
    return ShortString<5>(std::string_view(text, 5));
}

std::int32_t seconds_now() {
    DosDateTime t = clock_now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t millis_now() {
    DosDateTime t = clock_now();
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.hundredths * 10;
}

std::int16_t minutes_now() {
    DosDateTime t = clock_now();
    return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

std::int64_t elapsed_seconds_now() {
    // The wall clock's part of a second against the monotonic clock's, taken
    // again whenever another clock is put in force.
    static unsigned generation = 0;
    static bool phase_taken = false;
    static std::int64_t phase_ms = 0;
    const std::int64_t ms = clock_monotonic_ms();
    if (!phase_taken || generation != clock_generation()) {
        phase_taken = true;
        generation = clock_generation();
        phase_ms = ((clock_millis_of_day() - ms) % 1000 + 1000) % 1000;
    }
    return (ms + phase_ms) / 1000;
}
