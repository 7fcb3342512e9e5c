// The attached console's listening socket: the path, the directory, the
// stale-socket check, binding, the peers waiting for their hello, the user
// id check and the hello line. Calls the host's socket, file and
// credential services, the environment, the clock and the exit actions.
#include "platform/console_listen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/console_protocol.h"
#include "platform/decimal_text.h"
#include "platform/host_exit.h"
#include "platform/host_fd.h"
#include "platform/process.h"

namespace {

constexpr int LISTEN_BACKLOG = 8;
constexpr int WAITING_MAX = 4;              // peers waiting for their hello; a fifth drops the oldest
constexpr int ACCEPTS_PER_POLL = 16;        // so that a flood of peers cannot hold up the door
constexpr std::int64_t HELLO_WAIT_MS = 5000;  // a peer silent for longer is dropped
constexpr std::size_t PATH_MAX_SOCKET = sizeof(sockaddr_un{}.sun_path) - 1;

struct WaitingPeer {
    int fd = -1;
    std::int64_t since_ms = 0;
    std::string line;
};

struct ListenState {
    int fd = -1;
    std::string path;
    char exit_path[sizeof(sockaddr_un{}.sun_path)] = {};  // what the exit action unlinks
    pid_t owner = -1;                                     // the process that bound it
    dev_t bound_dev = 0;                                  // the socket file it made, so that one put
    ino_t bound_ino = 0;                                  // there since by another is left standing
    bool exit_registered = false;
    std::array<WaitingPeer, WAITING_MAX> waiting{};
};

ListenState listen_state;
ConsoleListenHooks hooks;
ListenFailure last_failure = ListenFailure::none;

bool host_peer_user(int fd, unsigned& uid) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
    uid = cred.uid;
    return true;
}

unsigned host_own_user() { return getuid(); }

ConsolePeerCheck peer_check{host_peer_user, host_own_user};

// The exit action: removes the door's own socket file, not one another
// door has put at the path since. Only async-signal-safe calls.
void unlink_at_exit() {
    struct stat st {};
    if (listen_state.exit_path[0] != '\0' && getpid() == listen_state.owner &&
        lstat(listen_state.exit_path, &st) == 0 && st.st_dev == listen_state.bound_dev &&
        st.st_ino == listen_state.bound_ino)
        unlink(listen_state.exit_path);
    listen_state.exit_path[0] = '\0';
}

std::string decimal(long n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return std::string(digits, end);
}

bool fill_address(const std::string& path, sockaddr_un& address) {
    if (path.empty() || path.size() > PATH_MAX_SOCKET) return false;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Makes every missing directory above path, mode 0700, and checks the
// last one; false with the reason.
bool make_directories(const std::string& path, std::string& error) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string dir = path.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        for (std::size_t at = 1; at <= dir.size(); ++at) {
            if (at < dir.size() && dir[at] != '/') continue;
            const std::string part = dir.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                error = "can't create the console socket's directory " + part + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    if (console_socket_directory_safe(dir, geteuid(), error)) return true;
    last_failure = ListenFailure::directory;
    return false;
}

// Looks at what already stands at path: nothing, or a socket nobody answers
// on (removed), is fine; a live door or any other file is not. The probe
// does not wait: a door that is stopped with its queue of peers full
// answers EAGAIN, and it is as live as one that lets the probe in.
bool clear_stale(const std::string& path, const sockaddr_un& address, std::string& error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        error = "console socket path taken by a file that is no socket: " + path;
        return false;
    }
    HostFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) {
        error = std::string("can't make a socket: ") + std::strerror(errno);
        return false;
    }
    const bool live = connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                      errno == EAGAIN || errno == EINPROGRESS;
    probe.reset();
    if (live) {
        last_failure = ListenFailure::in_use;
        error = "another door listens on the console socket " + path;
        return false;
    }
    unlink(path.c_str());
    return true;
}

void drop_waiting(WaitingPeer& peer) {
    if (peer.fd >= 0) close(peer.fd);
    peer = WaitingPeer{};
}

// The refusal of a peer whose user id may not attach: a line to it, one for the log.
void refuse_user(int fd, bool known, unsigned uid) {
    const std::string who = known ? "user id " + decimal(uid) : "a peer of unknown user id";
    console_socket_send_line(fd, std::string(CONSOLE_REFUSE_WORD) + " " + who +
                                     " may not attach: only the door's own user or root may\n");
    if (hooks.log_line) hooks.log_line("Console attach refused: " + who);
}

// Takes the peers waiting on the listening socket, a bounded number.
void accept_peers() {
    for (int n = 0; n < ACCEPTS_PER_POLL; ++n) {
        HostFd peer(accept4(listen_state.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!peer.valid()) return;
        unsigned uid = 0;
        const bool known = peer_check.peer_user != nullptr && peer_check.peer_user(peer.get(), uid);
        const unsigned own = peer_check.own_user != nullptr ? peer_check.own_user() : 0;
        if (!known || (uid != own && uid != 0)) {
            refuse_user(peer.get(), known, uid);
            continue;
        }
        WaitingPeer* slot = &listen_state.waiting[0];
        for (WaitingPeer& p : listen_state.waiting) {
            if (p.fd < 0) {
                slot = &p;
                break;
            }
            if (p.since_ms < slot->since_ms) slot = &p;
        }
        drop_waiting(*slot);
        slot->fd = peer.release();
        slot->since_ms = clock_real_ms();
    }
}

// Reads what a waiting peer has sent, never past its line end (what follows
// is the console's keys); true when its line is complete or too long.
bool read_hello(WaitingPeer& peer) {
    char buffer[CONSOLE_HELLO_MAX + 2];
    for (;;) {
        const std::size_t room = CONSOLE_HELLO_MAX + 1 - peer.line.size();
        ssize_t n = recv(peer.fd, buffer, room, MSG_DONTWAIT | MSG_PEEK);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop_waiting(peer);
            return false;
        }
        if (n < 0) break;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
        const std::size_t take = end ? static_cast<std::size_t>(end - buffer) + 1 : static_cast<std::size_t>(n);
        n = recv(peer.fd, buffer, take, MSG_DONTWAIT);
        if (n <= 0) break;
        peer.line.append(buffer, static_cast<std::size_t>(n));
        if (end != nullptr || peer.line.size() > CONSOLE_HELLO_MAX) return true;
    }
    if (clock_real_ms() - peer.since_ms > HELLO_WAIT_MS) drop_waiting(peer);
    return false;
}

bool term_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
           c == '-' || c == '_';
}

bool parse_size(std::string_view text, int& value) {
    unsigned long long v = 0;
    if (text.size() > 4 || !decimal_whole(text, CONSOLE_SIZE_MAX, v) || v < 1) return false;
    value = static_cast<int>(v);
    return true;
}

// The user's own home directory, for the default socket directory: HOME
// when it names one, else the password file's; "" when neither is a
// directory of the user's that no one else may write in.
std::string own_home() {
    const uid_t uid = getuid();
    const char* candidates[2] = {host_getenv("HOME"), nullptr};
    const passwd* entry = getpwuid(uid);
    if (entry != nullptr) candidates[1] = entry->pw_dir;
    for (const char* home : candidates) {
        struct stat st {};
        if (home == nullptr || *home != '/' || stat(home, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) continue;
        std::string path = home;
        while (path.size() > 1 && path.ends_with('/')) path.pop_back();
        return path == "/" ? std::string() : path;
    }
    return {};
}

// The default PATH: the runtime directory's, else (with use_home) the
// home's, else the one in /tmp named after the user id.
std::string default_pattern(bool use_home) {
    const char* runtime = host_getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime != nullptr && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/kestrix/node%N.sock";
    if (use_home) {
        const std::string home = own_home();
        if (!home.empty()) return home + "/.kestrix/node%N.sock";
    }
    return "/tmp/kestrix-" + decimal(static_cast<long>(getuid())) + "/node%N.sock";
}

// pattern with "%N" replaced by node and "%%" by "%".
std::string substitute(std::string_view pattern, std::string_view node) {
    std::string path;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'N' || pattern[i + 1] == '%')) {
            if (pattern[i + 1] == 'N') path += node;
            else path += '%';
            ++i;
            continue;
        }
        path += pattern[i];
    }
    return path;
}

}  // namespace

bool console_socket_directory_safe(const std::string& dir, unsigned user, std::string& error) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "console socket directory is no directory: " + dir;
        return false;
    }
    if (st.st_uid != user && st.st_uid != 0) {
        error = "console socket directory belongs to another user: " + dir;
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        error = "console socket directory open to other users: " + dir;
        return false;
    }
    return true;
}

ListenFailure console_listen_failure() { return last_failure; }

ConsolePeerCheck console_peer_check_host() { return ConsolePeerCheck{host_peer_user, host_own_user}; }

void console_listen_set_peer_check(const ConsolePeerCheck& check) { peer_check = check; }

void console_listen_set_hooks(const ConsoleListenHooks& h) { hooks = h; }

const ConsoleListenHooks& console_listen_hooks() { return hooks; }

std::string console_hello_line(const ConsoleHello& hello) {
    std::string line = std::string(CONSOLE_HELLO_WORD) + " " + decimal(CONSOLE_PROTOCOL_VERSION);
    line += " TERM=" + hello.term + " COLS=" + decimal(hello.columns) + " ROWS=" + decimal(hello.rows);
    if (hello.takeover) line += " TAKEOVER";
    return line + "\n";
}

bool console_hello_parse(std::string_view line, ConsoleHello& hello) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > CONSOLE_HELLO_MAX) return false;
    ConsoleHello h;
    bool have_term = false, have_columns = false, have_rows = false;
    int field = 0;
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        const std::string_view word = line.substr(0, blank);
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        if (word.empty()) return false;
        if (field == 0) {
            if (word != CONSOLE_HELLO_WORD) return false;
        } else if (field == 1) {
            if (word != decimal(CONSOLE_PROTOCOL_VERSION)) return false;
        } else if (word.starts_with("TERM=") && !have_term) {
            const std::string_view t = word.substr(5);
            if (t.empty() || t.size() > CONSOLE_TERM_MAX) return false;
            for (char c : t)
                if (!term_character(c)) return false;
            h.term = std::string(t);
            have_term = true;
        } else if (word.starts_with("COLS=") && !have_columns) {
            if (!parse_size(word.substr(5), h.columns)) return false;
            have_columns = true;
        } else if (word.starts_with("ROWS=") && !have_rows) {
            if (!parse_size(word.substr(5), h.rows)) return false;
            have_rows = true;
        } else if (word == "TAKEOVER" && !h.takeover) {
            h.takeover = true;
        } else {
            return false;
        }
        ++field;
    }
    if (!have_term || !have_columns || !have_rows) return false;
    hello = h;
    return true;
}

std::string console_listen_node() {
    const char* env = host_getenv("KESTRIX_NODE");
    if (env != nullptr && *env != '\0') return env;
    return hooks.node_text ? hooks.node_text() : std::string();
}

bool console_listen_needs_node(std::string_view pattern) {
    if (pattern.empty()) return true;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 'N') return true;
        ++i;
    }
    return false;
}

std::string console_listen_path_for(std::string_view pattern, std::string_view node) {
    if (pattern.empty()) {
        std::string path = substitute(default_pattern(true), node);
        if (path.size() <= PATH_MAX_SOCKET) return path;
        return substitute(default_pattern(false), node);  // a home too deep for a socket's path
    }
    return substitute(pattern, node);
}

bool console_listen_start(const std::string& given, std::string& error) {
    if (listen_state.fd >= 0) return true;
    last_failure = ListenFailure::other;
    // A relative path is made whole now: the door changes its directory later.
    std::string path = given;
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
    }
    sockaddr_un address{};
    if (!fill_address(path, address)) {
        error = path.empty() ? std::string("no console socket path")
                             : "console socket path over " + decimal(PATH_MAX_SOCKET) + " bytes: " + path;
        return false;
    }
    if (!make_directories(path, error) || !clear_stale(path, address, error)) return false;
    HostFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error = std::string("can't make a socket: ") + std::strerror(errno);
        return false;
    }
    const mode_t old_mask = umask(0177);
    const int bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_errno = errno;
    umask(old_mask);
    struct stat made {};
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd.get(), LISTEN_BACKLOG) != 0 ||
        lstat(path.c_str(), &made) != 0) {
        error = "can't listen on the console socket " + path + ": " + std::strerror(bound != 0 ? bind_errno : errno);
        if (bound == 0) unlink(path.c_str());
        return false;
    }
    last_failure = ListenFailure::none;
    listen_state.fd = fd.release();
    listen_state.path = path;
    std::memcpy(listen_state.exit_path, path.c_str(), path.size() + 1);
    listen_state.owner = getpid();
    listen_state.bound_dev = made.st_dev;
    listen_state.bound_ino = made.st_ino;
    if (!listen_state.exit_registered) listen_state.exit_registered = host_at_exit(unlink_at_exit);
    return true;
}

void console_listen_stop() {
    for (WaitingPeer& p : listen_state.waiting) drop_waiting(p);
    if (listen_state.fd < 0) return;
    close(listen_state.fd);
    listen_state.fd = -1;
    unlink_at_exit();
    listen_state.path.clear();
}

int console_listen_fd() { return listen_state.fd; }

const std::string& console_listen_path() { return listen_state.path; }

int console_listen_poll(ConsoleHello& hello) {
    if (listen_state.fd < 0) return -1;
    accept_peers();
    for (WaitingPeer& p : listen_state.waiting) {
        if (p.fd < 0 || !read_hello(p)) continue;
        ConsoleHello h;
        if (!console_hello_parse(p.line, h)) {
            console_socket_send_line(p.fd, std::string(CONSOLE_REFUSE_WORD) + " not a console's hello\n");
            drop_waiting(p);
            continue;
        }
        const int fd = p.fd;
        p.fd = -1;
        drop_waiting(p);
        hello = h;
        return fd;
    }
    return -1;
}

bool console_listen_waiting() {
    for (const WaitingPeer& p : listen_state.waiting)
        if (p.fd >= 0) return true;
    return false;
}

int console_listen_newest_waiting() {
    const WaitingPeer* newest = nullptr;
    for (const WaitingPeer& p : listen_state.waiting)
        if (p.fd >= 0 && (newest == nullptr || p.since_ms >= newest->since_ms)) newest = &p;
    return newest ? newest->fd : -1;
}

long console_socket_send(int fd, const char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return static_cast<long>(done);
}

void console_socket_send_line(int fd, std::string_view line) {
    console_socket_send(fd, line.data(), line.size());
}
