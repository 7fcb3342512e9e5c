// The small text, number, path, date and delay helpers that every layer
// calls. They are pure functions over ShortString texts, except the date,
// time and delay helpers, which read the platform clock and give the time
// slice away, and env_is_on, which reads the environment. Calls the
// platform clock, time slice and process services only.
#include "support/text_helpers.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/time_slice.h"

std::uint8_t multitasker = 3;

// ---------------------------------------------------------------- texts

// The text, cut to 80, padded with blanks or cut to exactly width (at most 80).
ShortString<80> pad_right(std::string_view text, int width) {
    ShortString<80> out(text);
    if (width > 80) width = 80;
    if (width <= 0) return {};
    out.truncate(static_cast<std::size_t>(width));
    while (out.len < width) out.push_back(' ');
    return out;
}

// The 1-based position of the first c in text, 0 when absent.
int char_pos(char c, std::string_view text) {
    std::size_t p = text.find(c);
    return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

// Replaces old_text by new_text from the start of the text, at most ten times.
void blank_control_bytes(char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) text[i] = ' ';
    }
}

void replace_all(Str255& text, std::string_view old_text, std::string_view new_text) {
    ShortString<128> old_cut(old_text), new_cut(new_text);
    if (old_cut.empty()) return;
    for (int pass = 0; pass < 10; ++pass) {
        std::size_t p = text.view().find(old_cut.view());
        if (p == std::string_view::npos) return;
        Str255 out(text.view().substr(0, p));
        out += new_cut.view();
        out += text.view().substr(p + old_cut.len);
        text = out;
    }
}

// The number text with thousands commas; a trailing 'k' and a leading '-'
// stay outside the digit groups.
Str128 insert_commas(std::string_view text) {
    Str128 out(text);
    std::size_t n = out.len;
    if (n && out.data[n - 1] == 'k') --n;
    std::size_t first = (out.len && out.data[0] == '-') ? 1 : 0;
    while (n > first + 3) {
        n -= 3;
        Str128 next(out.view().substr(0, n));
        next += ',';
        next += out.view().substr(n);
        out = next;
    }
    return out;
}

namespace {
// Decimal text of a signed number, cut to 8 characters.
Str8 decimal(long long n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", n);
    return Str8(buf);
}
}  // namespace

Str8 int_str(std::int16_t n) { return decimal(n); }
Str8 long_str(std::int32_t n) { return decimal(n); }
Str8 word_str(std::uint16_t n) { return decimal(n); }

// Tens digit then units digit of n: 7 gives "07", 124 gives "24".
ShortString<2> two_digits(int n) {
    unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    char buf[2] = {static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10)};
    return ShortString<2>(std::string_view(buf, 2));
}

// The digits of the text (cut to 128) read as one decimal number; 0 when
// there are none or the number exceeds 2147483647.
std::int32_t digits_value(std::string_view text) {
    Str128 cut(text);
    long long v = 0;
    for (char c : cut.view()) {
        if (c < '0' || c > '9') continue;
        v = v * 10 + (c - '0');
        if (v > 2147483647LL) return 0;
    }
    return static_cast<std::int32_t>(v);
}

std::int16_t digits_int(std::string_view text) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_value(text) & 0xFFFF));
}

std::uint16_t digits_word(std::string_view text) {
    return static_cast<std::uint16_t>(digits_value(text) & 0xFFFF);
}

// Four upper-case hexadecimal digits, most significant first.
ShortString<4> hex_word(std::uint16_t n) {
    static const char digits[] = "0123456789ABCDEF";
    char buf[4];
    for (int i = 3; i >= 0; --i, n >>= 4) buf[i] = digits[n & 15];
    return ShortString<4>(std::string_view(buf, 4));
}

// Whether the environment variable (name cut to 20) reads "ON" in any case.
bool env_is_on(std::string_view name) {
    ShortString<20> var(name);
    const char* value = host_getenv(var.c_str());
    if (!value) return false;
    ShortString<20> v(value);
    upper_case(v);
    return v == "ON";
}

bool any_bits(std::uint16_t a, std::uint16_t b) { return (a & b & 0xFF) != 0; }

// ---------------------------------------------------------------- paths

namespace {
// Length of the directory part: up to and including the last '\', or
// failing that the drive's ':' in second place; 0 when there is none.
std::size_t dir_length(std::string_view s) {
    std::size_t p = s.rfind('\\');
    if (p != std::string_view::npos) return p + 1;
    if (s.size() >= 2 && s[1] == ':') return 2;
    return 0;
}
}  // namespace

// The file name after the directory part, for a path that starts with a
// drive or a '\'; any other path comes back unchanged.
Str50 strip_path(std::string_view path) {
    Str50 in(path), copy(path);
    for (std::size_t i = 0; i < copy.len; ++i)
        if (copy.data[i] == '/') copy.data[i] = '\\';
    bool qualifies = copy.len <= 2 || copy[1] == ':' || copy[0] == '\\';
    if (qualifies && copy.byte(0) >= 'A') return Str50(copy.view().substr(dir_length(copy.view())));
    return in;
}

// The directory part of the path without its trailing '\'.
Str50 dir_part(std::string_view path) {
    Str50 in(path);
    Str50 out(in.view().substr(0, dir_length(in.view())));
    if (out.len && out.back() == '\\') out.truncate(out.len - 1);
    return out;
}

// Directory, '\' (unless it ends with one), name; upper-cased, but for a
// host directory (one that begins with '/'), which keeps its own case.
// Nothing is cut: the directory may be a host path of any length the host takes.
PathText path_join(std::string_view dir, std::string_view name) {
    PathText out(dir);
    if (out.back() != '\\') out += '\\';
    out += name;
    std::size_t from = !dir.empty() && dir[0] == '/' ? dir.size() : 0;
    for (std::size_t i = from; i < out.text.size(); ++i)
        if (out.text[i] >= 'a' && out.text[i] <= 'z') out.text[i] = static_cast<char>(out.text[i] - 32);
    return out;
}

// The three texts joined, cut to 50, upper-cased.
Str50 upper_concat(std::string_view a, std::string_view b, std::string_view c) {
    Str50 out(a);
    out += b;
    out += c;
    upper_case(out);
    return out;
}

// ---------------------------------------------------------------- clock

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
