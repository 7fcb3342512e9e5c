// The system's one clock: the host's local time, the DOSCLOCK clock (a
// start time that runs on from program start, N times faster when asked),
// or the manual test clock that moves only when a test or a give-up of the
// time slice moves it. Times are kept as milliseconds on a "local" line
// (days since 1970-01-01 of the local calendar, times of day as the wall
// clock shows them), so DOSCLOCK and the manual clock never see a daylight
// saving jump. The wall clock may be stepped (by the host, or for tests
// by clock_step_wall and KESTRIX_CLOCK_STEP_FILE) while the monotonic
// clock runs on untouched. The only place that reads the host's clocks.
#include "platform/clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/decimal_text.h"
#include "platform/host_fd.h"

namespace {

constexpr std::int64_t MS_PER_DAY = 86400000;
constexpr std::int64_t TICKS_PER_DAY = 1573040;  // the BIOS count wraps at midnight here

enum ClockMode { CLOCK_HOST, CLOCK_STARTED, CLOCK_MANUAL };

// A clock that starts at a given local time and runs speed times faster
// than the host's steady clock from the moment it was set.
struct StartedClock {
    std::int64_t start_ms = 0;
    std::int64_t anchor_ms = 0;  // clock_real_ms when it was set
    int speed = 1;
};

struct ClockState {
    bool ready = false;
    ClockMode mode = CLOCK_HOST;
    ClockMode env_mode = CLOCK_HOST;  // what DOSCLOCK asked for at start
    StartedClock started;
    std::int64_t manual_ms = 0;
    int step_ms = 10;
    unsigned generation = 0;         // counts the clocks put in force
    unsigned wall_steps = 0;         // counts the steps of the wall clock
    std::int64_t wall_step_ms = 0;   // added to the wall clock, not to the monotonic one
};
ClockState state;

// KESTRIX_CLOCK_STEP_FILE: a file holding a signed number of seconds by
// which the wall clock stands stepped, read again whenever it changes.
struct StepFile {
    bool read_env = false;
    std::string path;
    struct timespec mtime {};
    long long size = -1, inode = -1;
    std::int64_t step_ms = 0;
};
StepFile step_file;

std::int64_t local_ms(int year, int month, int day, int hour, int minute, int second, int ms) {
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * MS_PER_DAY +
           ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + ms;
}

std::int64_t host_local_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    ::localtime_r(&ts.tv_sec, &tm);
    return local_ms(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                    static_cast<int>(ts.tv_nsec / 1000000));
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Reads exactly width digits at text[*pos].
bool read_number(const std::string& text, std::size_t* pos, int width, int* out) {
    const std::string_view digits = std::string_view(text).substr(std::min(*pos, text.size()), static_cast<std::size_t>(width));
    unsigned long long value = 0;
    if (digits.size() != static_cast<std::size_t>(width) || !decimal_whole(digits, 9999, value)) return false;
    *pos += digits.size();
    *out = static_cast<int>(value);
    return true;
}

bool read_char(const std::string& text, std::size_t* pos, char c) {
    if (*pos >= text.size() || text[*pos] != c) return false;
    ++*pos;
    return true;
}

// Parses "YYYY-MM-DD HH:MM:SS" with an optional " xN" into a started
// clock; false when the text is not that or names no real time.
bool parse_dosclock(const char* raw, StartedClock* out) {
    std::string text = raw;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    int y, mo, d, h, mi, s;
    if (!read_number(text, &pos, 4, &y) || !read_char(text, &pos, '-') || !read_number(text, &pos, 2, &mo) ||
        !read_char(text, &pos, '-') || !read_number(text, &pos, 2, &d) || !read_char(text, &pos, ' ') ||
        !read_number(text, &pos, 2, &h) || !read_char(text, &pos, ':') || !read_number(text, &pos, 2, &mi) ||
        !read_char(text, &pos, ':') || !read_number(text, &pos, 2, &s))
        return false;
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59)
        return false;
    long speed = 1;
    if (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos + 1 >= text.size() || (text[pos] != 'x' && text[pos] != 'X')) return false;
        ++pos;
        unsigned long long factor = 0;
        if (!decimal_whole(std::string_view(text).substr(pos), CLOCK_MAX_SPEED, factor) || factor < 1) return false;
        speed = static_cast<long>(factor);
    }
    out->start_ms = local_ms(y, mo, d, h, mi, s, 0);
    out->anchor_ms = clock_real_ms();
    out->speed = static_cast<int>(speed);
    return true;
}

void ensure_clock() {
    if (!state.ready) clock_init_from_env();
}

// The step the test file names now, in milliseconds; 0 without the file.
std::int64_t file_step_ms() {
    if (!step_file.read_env) {
        step_file.read_env = true;
        const char* path = std::getenv("KESTRIX_CLOCK_STEP_FILE");
        if (path && *path) step_file.path = path;
    }
    if (step_file.path.empty()) return 0;
    struct stat st;
    if (::stat(step_file.path.c_str(), &st) != 0) return step_file.step_ms = 0;
    if (st.st_mtim.tv_sec == step_file.mtime.tv_sec && st.st_mtim.tv_nsec == step_file.mtime.tv_nsec &&
        static_cast<long long>(st.st_size) == step_file.size && static_cast<long long>(st.st_ino) == step_file.inode)
        return step_file.step_ms;
    char text[32] = {0};
    HostFd fd(::open(step_file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return step_file.step_ms;
    ssize_t got = ::read(fd.get(), text, sizeof text - 1);
    fd.reset();
    if (got < 0) return step_file.step_ms;
    step_file.mtime = st.st_mtim;
    step_file.size = static_cast<long long>(st.st_size);
    step_file.inode = static_cast<long long>(st.st_ino);
    step_file.step_ms = leading_decimal(text).value * 1000;
    return step_file.step_ms;
}

// Milliseconds on the local line, as the clock in force runs them before
// any step of the wall clock: what the monotonic clock counts on.
std::int64_t unstepped_ms() {
    ensure_clock();
    switch (state.mode) {
    case CLOCK_STARTED: return state.started.start_ms + (clock_real_ms() - state.started.anchor_ms) * state.started.speed;
    case CLOCK_MANUAL: return state.manual_ms;
    case CLOCK_HOST: break;
    }
    return host_local_ms();
}

// Milliseconds on the local line, as the wall clock shows them.
std::int64_t now_ms() { return unstepped_ms() + state.wall_step_ms + file_step_ms(); }

std::int64_t ms_of_day(std::int64_t ms) {
    std::int64_t r = ms % MS_PER_DAY;
    return r < 0 ? r + MS_PER_DAY : r;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}


void clock_init_from_env() {
    state.ready = true;
    ++state.generation;
    state.wall_step_ms = 0;
    step_file = StepFile{};
    state.mode = state.env_mode = CLOCK_HOST;
    const char* text = std::getenv("DOSCLOCK");
    if (text && *text && clock_use_dosclock(text)) state.env_mode = CLOCK_STARTED;
}

bool clock_use_dosclock(const char* text) {
    StartedClock started;
    if (!text || !parse_dosclock(text, &started)) return false;
    state.ready = true;
    state.started = started;
    state.mode = CLOCK_STARTED;
    state.wall_step_ms = 0;
    ++state.generation;
    return true;
}

DosDateTime clock_now() {
    std::int64_t ms = now_ms();
    std::int64_t day = (ms - ms_of_day(ms)) / MS_PER_DAY;
    std::int64_t in_day = ms_of_day(ms);
    DosDateTime t{};
    civil_from_days(day, &t.year, &t.month, &t.day);
    t.weekday = static_cast<int>(((day % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<int>(in_day / 3600000);
    t.minute = static_cast<int>(in_day / 60000 % 60);
    t.second = static_cast<int>(in_day / 1000 % 60);
    t.hundredths = static_cast<int>(in_day / 10 % 100);
    return t;
}

std::uint32_t clock_bios_ticks() {
    return static_cast<std::uint32_t>(clock_millis_of_day() * TICKS_PER_DAY / MS_PER_DAY);
}

std::int32_t clock_millis_of_day() { return static_cast<std::int32_t>(ms_of_day(now_ms())); }

std::int64_t clock_monotonic_ms() {
    ensure_clock();
    if (state.mode == CLOCK_HOST) {
        static const std::int64_t origin = clock_real_ms();
        return clock_real_ms() - origin;
    }
    return unstepped_ms();
}

std::int64_t clock_real_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t clock_real_coarse_ms() {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) == 0)
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    return clock_real_ms();
}

int clock_minute_of_day(std::int64_t* until) {
    ensure_clock();
    const std::int64_t real = clock_real_ms();
    const std::int64_t in_day = ms_of_day(now_ms());
    *until = 0;
    if (step_file.path.empty()) *until = clock_monotonic_hold_until(60000 - in_day % 60000, real);
    return static_cast<int>(in_day / 60000);
}

std::int64_t clock_monotonic_hold_until(std::int64_t clock_ms, std::int64_t since) {
    ensure_clock();
    if (state.mode == CLOCK_MANUAL || clock_ms <= 0) return 0;
    // The coarse clock stands a tick behind the real one, and a tick that
    // comes late (a busy or virtual machine) puts it further behind: four
    // ticks are allowed for.
    static const std::int64_t coarse_lag_ms = [] {
        timespec res{};
#ifdef CLOCK_MONOTONIC_COARSE
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0)
            return 4 * (static_cast<std::int64_t>(res.tv_sec) * 1000 + (res.tv_nsec + 999999) / 1000000) + 1;
#endif
        return std::int64_t{1};
    }();
    // Rounded down: a clock running N times faster moves on by N in a real millisecond.
    const std::int64_t real_ms = clock_ms / clock_speed() - coarse_lag_ms;
    if (real_ms <= 0) return 0;
    return since + real_ms;
}

int clock_real_ms_to_next_second() {
    ensure_clock();
    if (state.mode == CLOCK_MANUAL) return 0;
    const std::int64_t clock_ms = 1000 - ms_of_day(now_ms()) % 1000;
    const std::int64_t speed = clock_speed();
    const std::int64_t real = (clock_ms + speed - 1) / speed;
    return static_cast<int>(real < 1 ? 1 : real);
}

void clock_use_manual(int year, int month, int day, int hour, int minute, int second, int step_ms) {
    ensure_clock();
    state.mode = CLOCK_MANUAL;
    state.manual_ms = local_ms(year, month, day, hour, minute, second, 0);
    state.step_ms = step_ms;
    state.wall_step_ms = 0;
    ++state.generation;
}

void clock_advance_ms(std::int64_t ms) {
    ensure_clock();
    if (state.mode == CLOCK_MANUAL) state.manual_ms += ms;
}

bool clock_manual_step() {
    ensure_clock();
    if (state.mode != CLOCK_MANUAL) return false;
    state.manual_ms += state.step_ms;
    return true;
}

void clock_use_host() {
    ensure_clock();
    state.mode = state.env_mode;
    state.wall_step_ms = 0;
    ++state.generation;
}

void clock_step_wall(std::int64_t ms) {
    ensure_clock();
    state.wall_step_ms += ms;
    ++state.wall_steps;
}

unsigned clock_setting_count() {
    ensure_clock();
    return state.generation + state.wall_steps;
}

unsigned clock_generation() {
    ensure_clock();
    return state.generation;
}

bool clock_is_manual() {
    ensure_clock();
    return state.mode == CLOCK_MANUAL;
}

int clock_speed() {
    ensure_clock();
    return state.mode == CLOCK_STARTED ? state.started.speed : 1;
}
