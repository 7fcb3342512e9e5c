// The attach client: the connection and hello, the answer line, the raw
// terminal and its restoration, and the relay loop with the detach key.
// Calls the host's socket, terminal and signal services and the listening
// side's path rules and hello line.
#include "platform/attach_client.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/console_listen.h"
#include "platform/console_protocol.h"
#include "platform/host_fd.h"

namespace {

constexpr int ANSWER_WAIT_MS = 5000;   // the door answers a hello at its next look at the socket
constexpr int SMALL_NOTICE_MS = 1000;  // how long the notice of a small terminal stays before the screen
constexpr std::size_t KEY_BUFFER = 4096;
constexpr char GIVE_BACK[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[r";  // last: the whole terminal scrolls again

// Written by on_stop and cleared at the start of attach_client_run. The waits look at it after an
// interruption to tell a request to stop from a signal that can be ignored.
volatile sig_atomic_t stop_signal = 0;

void on_stop(int signo) { stop_signal = signo; }

// Goes on after a partial or interrupted write until the text is out. On any other error, or when
// nothing is taken, the rest is dropped without a word to the caller. It serves the terminal, the
// messages and the hello on the socket.
void write_text(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string decimal(int n) { return std::to_string(n); }

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The TERM to announce: the environment's when it is one the door takes.
std::string terminal_type() {
    // The parser of hello lines does the checking: TERM is put into a complete sample hello, whose
    // size is only filler, and a value it rejects becomes "dumb". An unset or empty TERM does too.
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return "dumb";
    ConsoleHello probe;
    if (!console_hello_parse(std::string(CONSOLE_HELLO_WORD) + " " + decimal(CONSOLE_PROTOCOL_VERSION) + " TERM=" +
                                 term + " COLS=80 ROWS=25",
                             probe))
        return "dumb";
    return probe.term;
}

void terminal_size(int out_fd, int in_fd, int& columns, int& rows) {
    winsize ws{};
    // A size with a zero in it counts as unknown and gives the 80x25 below. Larger sizes are cut
    // to CONSOLE_SIZE_MAX.
    if ((ioctl(out_fd, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd, TIOCGWINSZ, &ws) == 0) && ws.ws_col > 0 && ws.ws_row > 0) {
        columns = ws.ws_col < CONSOLE_SIZE_MAX ? ws.ws_col : CONSOLE_SIZE_MAX;
        rows = ws.ws_row < CONSOLE_SIZE_MAX ? ws.ws_row : CONSOLE_SIZE_MAX;
        return;
    }
    columns = 80;
    rows = 25;
}

HostFd connect_to(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return HostFd{};
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    HostFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return HostFd{};
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return HostFd{};
    return fd;
}

// The directory a socket path lies in.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The user whose door may be at path: this user; for root, the owner of
// the socket's directory when no one else may write there (root attaches
// to any user's door in that user's own directory). Then the directory
// must be one the door would use for that user; false with the reason.
bool door_user_for(const std::string& path, unsigned& user, std::string& reason) {
    user = static_cast<unsigned>(getuid());
    const std::string dir = directory_of(path);
    struct stat st {};
    if (user == 0 && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        user = static_cast<unsigned>(st.st_uid);
    return console_socket_directory_safe(dir, user, reason);
}

// Whether the process listening on sock is the door's user's or root's; false with the reason.
bool peer_is_door_user(int sock, unsigned user, std::string& reason) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        reason = std::string("the listener's user cannot be told: ") + std::strerror(errno);
        return false;
    }
    if (cred.uid == user || cred.uid == 0) return true;
    reason = "the socket is held by user id " + std::to_string(cred.uid) + ", not by " +
             (user == 0 ? std::string("root") : "user id " + std::to_string(user) + " or root");
    return false;
}

// Reads the door's answer line; what came after it (the screen) stays in rest.
bool read_answer(int fd, std::string& line, std::string& rest) {
    std::string got;
    const std::int64_t start = clock_real_ms();
    for (;;) {
        const std::size_t end = got.find('\n');
        if (end != std::string::npos) {
            line = got.substr(0, end);
            if (line.ends_with('\r')) line.pop_back();
            rest = got.substr(end + 1);
            return true;
        }
        if (got.size() > CONSOLE_HELLO_MAX) return false;
        const long spent = static_cast<long>(clock_real_ms() - start);
        if (spent >= ANSWER_WAIT_MS) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(ANSWER_WAIT_MS - spent));
        if (ready < 0 && errno == EINTR) {
            if (stop_signal) return false;
            continue;
        }
        if (ready <= 0) return false;
        char buffer[512];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// The signals whose default action ends the program: those that stop the
// relay (the terminal given back on the way out), and the faults, whose
// handler gives the terminal back and then ends as the fault would.
constexpr int stop_signals[] = {SIGHUP,  SIGTERM, SIGINT,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The actions found before the attach, indexed by signal number. An entry in old means something
// only where taken is true.
struct SignalSet {
    struct sigaction old[NSIG];
    bool taken[NSIG] = {};
};

// The terminal while it is raw (its input side, its output side and its
// own settings), for the fault handler.
int raw_fd = -1;
int raw_out_fd = -1;
termios raw_saved{};

// Works from the globals because a handler gets no other state. A raw_fd below zero means the
// terminal isn't raw and is left alone.
void on_fault(int signo) {
    if (raw_fd >= 0) {
        ssize_t ignored = write(raw_out_fd, GIVE_BACK, sizeof GIVE_BACK - 1);
        (void)ignored;
        tcsetattr(raw_fd, TCSANOW, &raw_saved);
    }
    raise(signo);  // the handler was reset: the default action ends the program
}

void take_signal(SignalSet& saved, int signo, const struct sigaction& act) {
    // A signal taken twice would have its first saved action overwritten by our own handler, and
    // restore_signals would then put that back.
    if (signo <= 0 || signo >= NSIG || saved.taken[signo]) return;
    saved.taken[signo] = sigaction(signo, &act, &saved.old[signo]) == 0;
}

void catch_signals(SignalSet& saved) {
    struct sigaction act {};
    act.sa_handler = on_stop;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no restart: the relay's poll ends at the signal
    for (int s : stop_signals) take_signal(saved, s, act);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) take_signal(saved, s, act);
    struct sigaction fault {};
    fault.sa_handler = on_fault;
    sigemptyset(&fault.sa_mask);
    // SA_RESETHAND brings back the default action before on_fault runs, and SA_NODEFER leaves the
    // signal unblocked, so the raise there ends the program at once.
    fault.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : fault_signals) take_signal(saved, s, fault);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The hello goes out through plain write, which would end the program by SIGPIPE if the door
    // had closed. Ignored, it is just a failed write.
    take_signal(saved, SIGPIPE, ignore);
}

void restore_signals(const SignalSet& saved) {
    for (int s = 1; s < NSIG; ++s)
        if (saved.taken[s]) sigaction(s, &saved.old[s], nullptr);
}

// Finds the farewell mark in what the door sends, across reads.
struct MarkFinder {
    std::string tail;
    bool found = false;
    void feed(const char* data, std::size_t n) {
        if (found) return;
        // The search comes before the trimming, so a mark early in a long read isn't cut away. The
        // bytes kept let a mark split over two reads be found when its second half arrives.
        tail.append(data, n);
        if (tail.find(CONSOLE_BYE_MARK) != std::string::npos) found = true;
        const std::size_t keep = sizeof CONSOLE_BYE_MARK;
        if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    }
};

// Holds the stop signals off while the relay works, so that one can only
// arrive inside the relay's wait (ppoll lets them in there) and none is
// missed between the look at stop_signal and the wait; gives the old mask back.
struct StopSignalsHeld {
    sigset_t old;
    StopSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : stop_signals) sigaddset(&held, s);
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&held, s);
        // The old mask serves twice: the relay hands it to ppoll to let the signals in during the
        // wait, and the destructor puts it back.
        sigprocmask(SIG_BLOCK, &held, &old);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
};

// Copies between the terminal and the door until a detach; returns the exit status.
int relay(int sock, int in_fd, int out_fd, const std::string& first) {
    const StopSignalsHeld held;
    MarkFinder mark;
    mark.feed(first.data(), first.size());
    write_text(out_fd, first);
    char keys[KEY_BUFFER];
    std::size_t key_start = 0, key_end = 0;
    bool detaching = false, input_open = true;
    for (;;) {
        if (stop_signal) return ATTACH_DETACHED;
        if (detaching && key_start == key_end) return ATTACH_DETACHED;
        pollfd p[2];
        int n = 0;
        // Room is won back only when the whole buffer has been sent. With key_end at 4096 and
        // key_start at 1000, typing stays unread until the other 3096 bytes are gone.
        const bool want_keys = input_open && !detaching && key_end < KEY_BUFFER;
        // POLLOUT is asked for only while keys are pending; an idle socket is nearly always
        // writable and would make the loop spin.
        p[n++] = pollfd{sock, static_cast<short>(POLLIN | (key_start < key_end ? POLLOUT : 0)), 0};
        if (want_keys) p[n++] = pollfd{in_fd, POLLIN, 0};
        const timespec detach_wait{0, 200 * 1000000L};
        // Without a detach the wait has no limit. A stop signal arrives here, ends the wait with
        // EINTR, and the test at the top of the loop returns.
        const int ready = ppoll(p, static_cast<nfds_t>(n), detaching ? &detach_wait : nullptr, &held.old);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ATTACH_FAILED;
        }
        if (ready == 0 && detaching) return ATTACH_DETACHED;  // the door takes no more keys: leave them
        // A hang-up or error is read too: data still queued is shown first, and the end shows as a
        // zero or failed recv. The mark then tells being sent away from a plain close.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            const ssize_t got = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return mark.found ? ATTACH_SENT_AWAY : ATTACH_DETACHED;
            if (got > 0) {
                mark.feed(buffer, static_cast<std::size_t>(got));
                write_text(out_fd, std::string_view(buffer, static_cast<std::size_t>(got)));
            }
        }
        if ((p[0].revents & POLLOUT) && key_start < key_end) {
            const ssize_t sent = send(sock, keys + key_start, key_end - key_start, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) key_start += static_cast<std::size_t>(sent);
            else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return ATTACH_DETACHED;
            if (key_start == key_end) key_start = key_end = 0;
        }
        // want_keys must be tested first, as p[1] is filled in only when it holds.
        if (want_keys && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = read(in_fd, keys + key_end, KEY_BUFFER - key_end);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                // The end of the input acts like the detach key.
                input_open = false;
                detaching = true;
            } else if (got > 0) {
                const void* at = std::memchr(keys + key_end, CONSOLE_DETACH_KEY, static_cast<std::size_t>(got));
                if (at != nullptr) {
                    // Keys typed before the detach key still go to the door; the key and what
                    // follows it are dropped. With 3 bytes buffered and the key third in a new
                    // read, key_end becomes 5.
                    key_end = static_cast<std::size_t>(static_cast<const char*>(at) - keys);
                    detaching = true;
                } else {
                    key_end += static_cast<std::size_t>(got);
                }
            }
        }
    }
}

}  // namespace

std::string attach_client_socket_path(const std::string& argument) {
    struct stat st {};
    if (all_digits(argument) && stat(argument.c_str(), &st) != 0) return console_listen_path_for("", argument);
    return argument;
}

bool attach_client_wanted(int argc, char** argv) {
    return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == "--attach";
}

int attach_client_main(int argc, char** argv) {
    std::string path;
    bool takeover = false, have_path = false, bad = false;
    // Starts at 2 because attach_client_wanted has already matched argv[1].
    for (int i = 2; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "--takeover" && !takeover) takeover = true;
        else if (!have_path && !a.empty()) {
            path = attach_client_socket_path(std::string(a));
            have_path = true;
        } else {
            bad = true;
        }
    }
    if (!have_path || bad) {
        write_text(2, "Usage: kestrix --attach PATH|NODE [--takeover]\n");
        return ATTACH_FAILED;
    }
    return attach_client_run(path, takeover, 0, 1, 2);
}

int attach_client_run(const std::string& path, bool takeover, int in_fd, int out_fd, int err_fd) {
    stop_signal = 0;
    SignalSet signals;
    catch_signals(signals);
    // Nothing is sent to, or shown from, a listener that may not be the door's.
    unsigned door_user = 0;
    std::string reason;
    if (!door_user_for(path, door_user, reason)) {
        write_text(err_fd, "kestrix: won't attach to " + path + ": " + reason + "\n");
        restore_signals(signals);
        return ATTACH_REFUSED;
    }
    HostFd sock = connect_to(path);
    if (!sock.valid()) {
        write_text(err_fd, "kestrix: can't attach to " + path + ": " + std::strerror(errno) + "\n");
        restore_signals(signals);
        return ATTACH_FAILED;
    }
    if (!peer_is_door_user(sock.get(), door_user, reason)) {
        write_text(err_fd, "kestrix: won't attach to " + path + ": " + reason + "\n");
        sock.reset();
        restore_signals(signals);
        return ATTACH_REFUSED;
    }
    ConsoleHello hello;
    hello.term = terminal_type();
    terminal_size(out_fd, in_fd, hello.columns, hello.rows);
    hello.takeover = takeover;
    write_text(sock.get(), console_hello_line(hello));
    std::string answer, rest;
    const bool answered = read_answer(sock.get(), answer, rest);
    const std::string_view word = std::string_view(answer).substr(0, answer.find(' '));
    if (!answered || word != CONSOLE_ACCEPT_WORD) {
        if (answered && word == CONSOLE_REFUSE_WORD) write_text(err_fd, answer + "\n");
        else write_text(err_fd, "kestrix: no answer from a door at " + path + "\n");
        sock.reset();
        restore_signals(signals);
        return answered && word == CONSOLE_REFUSE_WORD ? ATTACH_REFUSED : ATTACH_FAILED;
    }
    if (hello.columns < 80 || hello.rows < 25) {
        write_text(out_fd, "This terminal is " + decimal(hello.columns) + "x" + decimal(hello.rows) +
                               ", smaller than the door's 80x25 screen: only its top-left part is shown.\r\n");
        timespec pause{SMALL_NOTICE_MS / 1000, (SMALL_NOTICE_MS % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR && !stop_signal) {
        }
    }

    termios saved{};
    const bool is_terminal = tcgetattr(in_fd, &saved) == 0;
    if (is_terminal) {
        termios raw = saved;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_saved = saved;
        raw_out_fd = out_fd;
        raw_fd = in_fd;
        tcsetattr(in_fd, TCSADRAIN, &raw);
    }
    const int status = relay(sock.get(), in_fd, out_fd, rest);
    sock.reset();
    write_text(out_fd, std::string(GIVE_BACK) + "\x1b[" + decimal(hello.rows) + ";1H\r\n");
    if (is_terminal) tcsetattr(in_fd, TCSADRAIN, &saved);
    raw_fd = -1;
    if (status == ATTACH_DETACHED) write_text(out_fd, "Detached from the console at " + path + "\n");
    restore_signals(signals);
    return status;
}
