// Small helpers every layer calls: text trimming, padding and case, number
// and text conversion, Microsoft Binary Format reals, file-name and path
// handling, wild-card matching, today's date and time as text, clocks,
// delays that give the time slice away, and heap-stored strings. Where a
// helper names a bound (50, 80, 128), its text arguments are cut to it
// first. Calls the platform clock, time slice and environment only.
// (text_helpers.cpp, mbf.cpp, wild_match.cpp, saved_strings.cpp)
#pragma once

#include <cstdint>
#include <string_view>

#include "support/path_text.h"
#include "support/short_string.h"

using Str8 = ShortString<8>;
using Str50 = ShortString<50>;
using Str128 = ShortString<128>;

// Text helpers. Case and trimming work on bytes: only 'a'-'z' change case,
// and every byte of code 20h or less counts as blank.
template <std::size_t N> void upper_case(ShortString<N>& s) { for (std::size_t i = 0; i < s.len; ++i) if (s.data[i] >= 'a' && s.data[i] <= 'z') s.data[i] -= 32; }
template <std::size_t N> void rtrim(ShortString<N>& s) { while (s.len && static_cast<unsigned char>(s.data[s.len - 1]) <= 0x20) s.truncate(s.len - 1); }
template <std::size_t N> void ltrim(ShortString<N>& s) { std::size_t i = 0; while (i < s.len && static_cast<unsigned char>(s.data[i]) <= 0x20) ++i; s.assign(s.view().substr(i)); }
ShortString<80> pad_right(std::string_view text, int width);  // exactly width (at most 80) characters
// Puts a blank for every control byte (0-31 and 127) of text, so that text
// from a file can neither move the cursor nor give a terminal a command.
void blank_control_bytes(char* text, std::size_t length);
template <std::size_t N> void blank_control_bytes(ShortString<N>& s) { blank_control_bytes(s.data, s.len); }
int char_pos(char c, std::string_view text);                  // 1-based, 0 when absent
void replace_all(Str255& text, std::string_view old_text, std::string_view new_text);  // at most 10 times
// Thousands commas in a number text; a leading "-" and a trailing "k" stay
// outside the groups ("-1,234", "2,048k").
Str128 insert_commas(std::string_view text);
Str8 int_str(std::int16_t n);
Str8 long_str(std::int32_t n);     // cut after 8 characters
Str8 word_str(std::uint16_t n);
ShortString<2> two_digits(int n);  // tens and units digit: 7 "07", 124 "24"
// The digits of the text read as one number; 0 for none or above 2147483647.
std::int32_t digits_value(std::string_view text);
std::int16_t digits_int(std::string_view text);    // low 16 bits of digits_value
std::uint16_t digits_word(std::string_view text);
ShortString<4> hex_word(std::uint16_t n);          // upper-case, most significant first
bool env_is_on(std::string_view name);             // the variable reads "ON" in any case
bool any_bits(std::uint16_t a, std::uint16_t b);   // a common set bit in the low bytes

// Path helpers (bounded to 50 characters).
Str50 strip_path(std::string_view path);   // the name after a drive or rooted path's directory
Str50 dir_part(std::string_view path);     // the directory, without its trailing "\"
PathText path_join(std::string_view dir, std::string_view name);  // dir "\" name, upper-cased, never cut
Str50 upper_concat(std::string_view a, std::string_view b, std::string_view c);  // joined, upper-cased

// DOS wild-card match; the pattern is compared as passed (upper case).
bool wild_match(std::string_view pattern, std::string_view name);

// Dates, times and delays, all from the platform clock.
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
void delay_ms(std::int32_t ms);  // gives the slice away on every pass; ends at midnight
// No DESQview or DoubleDOS runs here: detection finds neither (2), and
// giving up the slice is the platform's short wait for input.
void detect_multitasker();
void give_up_time_slice();
// Gives the slice away until input comes or the clock's next second
// begins: the wait of a door with nothing to do before its next checks.
// The interrupts run first may bring input in (a caller's byte into the
// serial ring); still_idle, when given, is asked then, and a false answer
// ends the wait at once.
void idle_until_next_second(bool (*still_idle)() = nullptr);
extern std::uint8_t multitasker;  // 0 DESQview, 1 DoubleDOS, 2 none, 3 not yet detected

// Microsoft Binary Format reals.
double mbf_single_value(const std::uint8_t b[4]);
std::int32_t mbf_single_long(const std::uint8_t b[4]);     // truncated; 0 out of range
ShortString<10> mbf_single_str(const std::uint8_t b[4]);   // rounded whole number, cut to 10
double mbf_double_value(const std::uint8_t b[8]);          // bytes 0 and 1 ignored
std::int32_t mbf_double_long(const std::uint8_t b[8]);     // truncated; 0 out of 32-bit range

// Heap strings: a saved string is null or a block of length + 1 bytes
// holding a length-prefixed text.
using SavedString = std::uint8_t*;
void savestr(SavedString& p, std::string_view text);         // frees the old block first
void free_saved(SavedString& p);                              // null afterwards
void savestr_append(SavedString& p, std::string_view text);  // stored text + text (cut to 128)
Str255 saved_text(const SavedString p);  // the stored text; empty for null
