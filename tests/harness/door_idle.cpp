// The door's idle state read from /proc (see door_idle.h).
#include "tests/harness/door_idle.h"

#include "tests/harness/door_launch.h"
#include "tests/harness/wait.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the sleep named by wchan, else by the syscall file, is a poll;
// true when the host tells neither (a kernel that hides both).
bool sleeps_in_poll(pid_t pid) {
    const std::string wchan = proc_text(pid, "wchan");
    // An empty text or "0" means the kernel gave no symbol name, so the syscall file decides
    // instead.
    if (!wchan.empty() && wchan != "0") return wchan.find("poll") != std::string::npos;
    const std::string call = proc_text(pid, "syscall");
    // With neither source readable the answer is yes, which leaves the caller to rely on the sleep
    // state and the switch counts.
    if (call.empty()) return true;
    // A task on the processor shows this word instead of a call number, and strtol would turn it
    // into 0, which is itself a call number on some machines.
    if (call.rfind("running", 0) == 0) return false;
    const long nr = std::strtol(call.c_str(), nullptr, 10);
#ifdef SYS_poll
    // Some architectures have no plain poll call, only ppoll, so the constant may be missing.
    if (nr == SYS_poll) return true;
#endif
    return nr == SYS_ppoll;
}

// The look idles: asleep, in a poll.
bool asleep_in_poll(const ProcessLook& l) { return l.alive && l.state == 'S' && l.in_poll; }

}  // namespace

ProcessLook look_at_process(pid_t pid) {
    ProcessLook l;
    const std::string stat = proc_text(pid, "stat");
    // The command name stands in parentheses and may hold spaces or ')' itself, so only the last
    // ')' is a sure mark. In "12 (a) b) S 1" the state is the character two past it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return l;
    l.alive = true;
    l.state = stat[close + 2];
    std::istringstream status(proc_text(pid, "status"));
    long long voluntary = -1, involuntary = -1;
    for (std::string line; std::getline(status, line);) {
        // The match must start the line, because the other counter's name ends in this very text.
        // 24 and 27 are the lengths of the two labels.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = std::atoll(line.c_str() + 24);
        if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) involuntary = std::atoll(line.c_str() + 27);
    }
    // One missing counter makes the sum useless for comparing, so the whole count becomes -1,
    // which both waiting functions refuse.
    l.switches = voluntary < 0 || involuntary < 0 ? -1 : voluntary + involuntary;
    l.in_poll = l.state == 'S' && sleeps_in_poll(pid);
    // The state again: a wake between the two reads is not a sleep.
    const std::string again = proc_text(pid, "stat");
    // '?' equals no state the callers look for, so a process caught changing state counts as
    // awake.
    if (again.size() <= close + 2 || again[close + 2] != l.state) l.state = '?';
    return l;
}

bool wait_door_idle(pid_t pid, const std::function<bool()>& quiet, int timeout_ms, int at_least_ms) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(timeout_ms);
    const auto not_before = start + std::chrono::milliseconds(at_least_ms);
    const auto pause = std::chrono::milliseconds(2);
    while (Clock::now() < end) {
        const ProcessLook first = look_at_process(pid);
        if (!first.alive) return false;
        const auto since = Clock::now();
        // The cheap looks come first; quiet, which may drain output, runs only once the process
        // already seems idle.
        if (!asleep_in_poll(first) || first.switches < 0 || !quiet()) {
            std::this_thread::sleep_for(pause);
            continue;
        }
        bool held = true;
        while (held && Clock::now() - since < std::chrono::milliseconds(IDLE_SETTLE_MS)) {
            std::this_thread::sleep_for(pause);
            const ProcessLook now = look_at_process(pid);
            // An unchanged state is not enough: a door that woke and slept again between two looks
            // shows 'S' both times, but its switch count has grown.
            held = asleep_in_poll(now) && now.switches == first.switches;
        }
        // If at_least_ms has not passed yet, the loop starts over with a fresh first look and a
        // full new window.
        if (held && Clock::now() >= not_before && quiet()) {
            // quiet takes time of its own, during which the door may have woken, so the count is
            // compared with the first look once more.
            const ProcessLook last = look_at_process(pid);
            if (asleep_in_poll(last) && last.switches == first.switches) return true;
        }
    }
    return false;
}

bool process_stays_asleep(pid_t pid, int ms) {
    const ProcessLook first = look_at_process(pid);
    if (!first.alive || first.state != 'S' || first.switches < 0) return false;
    const auto since = Clock::now();
    while (Clock::now() - since < std::chrono::milliseconds(ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const ProcessLook now = look_at_process(pid);
        // A process that has ended gives the default look, whose state is '?', so its end also
        // answers false.
        if (now.state != 'S' || now.switches != first.switches) return false;
    }
    return true;
}

std::size_t bytes_not_taken(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    int n = 0;
    if (S_ISSOCK(st.st_mode)) return ::ioctl(fd, SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
    char slave[128];
    // ptsname_r succeeds only on a pty's master; a slave fails here and falls through to the plain
    // FIONREAD below.
    if (S_ISCHR(st.st_mode) && ::ptsname_r(fd, slave, sizeof slave) == 0) {
        // O_NOCTTY keeps this short open from making the slave the test's controlling terminal.
        const int s = ::open(slave, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (s < 0) return 0;
        const bool ok = ::ioctl(s, FIONREAD, &n) == 0;
        ::close(s);
        return ok && n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t bytes_waiting(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool wait_output_held(int fd, int timeout_ms) {
    return wait_until(
        [&] {
            const std::size_t held = bytes_waiting(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_SETTLE_MS));
            // Two equal counts of 0 only mean that nothing was sent, so the first count must be
            // above 0.
            return held > 0 && bytes_waiting(fd) == held;
        },
        timeout_ms);
}

pid_t newest_child_of(pid_t parent) {
    pid_t newest = -1;
    unsigned long long newest_start = 0;
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return -1;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        // Names that are not numbers, such as "self", become 0 and are skipped.
        if (pid <= 0) continue;
        const std::string stat = proc_text(pid, "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // The text now begins at field 3, the state, hence the loop's start at 3; field 4 is the
        // parent and field 22 the start time in ticks since boot.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long ppid = -1;
        unsigned long long started = 0;
        for (int i = 3; i <= 22 && rest >> field; ++i) {
            if (i == 4) ppid = std::atol(field.c_str());
            if (i == 22) started = std::strtoull(field.c_str(), nullptr, 10);
        }
        // Two children may start within the same tick; on a tie the one listed later wins.
        if (ppid == parent && (newest < 0 || started >= newest_start)) {
            newest = pid;
            newest_start = started;
        }
    }
    ::closedir(d);
    return newest;
}

}  // namespace harness
