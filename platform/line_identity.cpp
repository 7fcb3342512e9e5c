// Telling a terminal by its device and by the controlling terminal behind
// it, and the forms of COMDEV that name the caller's line. Calls the host's
// file and terminal services and /proc.
#include "platform/line_identity.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/decimal_text.h"
#include "platform/host_fd.h"

namespace {

// A terminal as this file compares them.
struct TerminalId {
    bool known = false;        // a character device was found
    dev_t device = 0;          // its device number (the controlling terminal's for /dev/tty)
    bool controlling = false;  // it is the door's controlling terminal
};

const dev_t DEV_TTY = makedev(5, 0);

// The controlling terminal's device from /proc/self/stat (its seventh
// field, tty_nr); false when there is none or it cannot be read.
bool controlling_device(dev_t& device) {
    HostFd fd(open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    char text[1024];
    const ssize_t n = read(fd.get(), text, sizeof text - 1);
    fd.reset();
    if (n <= 0) return false;
    text[n] = '\0';
    const char* after_name = std::strrchr(text, ')');  // the command name may hold blanks and parentheses
    if (after_name == nullptr) return false;
    char state = 0;
    int parent = 0, group = 0, session = 0;
    long tty_nr = 0;
    if (std::sscanf(after_name + 1, " %c %d %d %d %ld", &state, &parent, &group, &session, &tty_nr) != 5 ||
        tty_nr <= 0)
        return false;
    const unsigned long nr = static_cast<unsigned long>(tty_nr);
    device = makedev(static_cast<unsigned>((nr >> 8) & 0xfff), static_cast<unsigned>((nr & 0xff) | ((nr >> 12) & 0xfff00)));
    return true;
}

// Completes id from the controlling terminal: /dev/tty becomes that device,
// and a device equal to it is marked as the controlling terminal.
void resolve(TerminalId& id) {
    dev_t ctty = 0;
    const bool have_ctty = controlling_device(ctty);
    if (id.device == DEV_TTY) {
        id.controlling = true;
        if (have_ctty) id.device = ctty;
    } else if (have_ctty && id.device == ctty) {
        id.controlling = true;
    }
}

TerminalId id_of_fd(int fd) {
    TerminalId id;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return id;
    id.known = true;
    id.device = st.st_rdev;
    const pid_t owner = tcgetsid(fd);  // succeeds only on the door's own controlling terminal
    if (owner >= 0 && owner == getsid(0)) id.controlling = true;
    resolve(id);
    return id;
}

TerminalId id_of_path(const char* path) {
    TerminalId id;
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return id;
    id.known = true;
    id.device = st.st_rdev;
    resolve(id);
    return id;
}

bool same_terminal(const TerminalId& a, const TerminalId& b) {
    if (!a.known || !b.known) return false;
    if (a.controlling && b.controlling) return true;
    return a.device == b.device && a.device != DEV_TTY;
}

// The descriptor numbers of "N" or "N,M" (up to two); their count, 0 when malformed.
int descriptor_numbers(const char* text, int numbers[2]) {
    int count = 0;
    std::string_view rest = text;
    while (count < 2) {
        const LeadingDecimal n = leading_decimal(rest);
        if (!n.found || !n.in_range || n.value < 0 || n.value > 65535) return 0;
        numbers[count++] = static_cast<int>(n.value);
        if (n.end == rest.size()) return count;
        if (rest[n.end] != ',') return 0;
        rest.remove_prefix(n.end + 1);
    }
    return 0;
}

// Asks fd_matches of each descriptor and path_matches of the path that
// comdev names as the caller's line; true at the first that matches.
template <typename FdMatch, typename PathMatch>
bool line_matches(const char* comdev, int com_port, FdMatch fd_matches, PathMatch path_matches) {
    if (comdev == nullptr || *comdev == '\0') {
        if (com_port < 1 || com_port > 8) return false;
        char path[32];
        std::snprintf(path, sizeof path, "/dev/ttyS%d", com_port - 1);
        return path_matches(path);
    }
    if (strncasecmp(comdev, "telnet:", 7) == 0) comdev += 7;
    if (strcasecmp(comdev, "stdio") == 0) return fd_matches(STDIN_FILENO) || fd_matches(STDOUT_FILENO);
    if (strncasecmp(comdev, "tcp:", 4) == 0) return false;  // a connection of the door's own
    if (strncasecmp(comdev, "fd:", 3) == 0) {
        int numbers[2] = {-1, -1};
        const int count = descriptor_numbers(comdev + 3, numbers);
        for (int i = 0; i < count; ++i)
            if (fd_matches(numbers[i])) return true;
        return false;
    }
    return path_matches(comdev);
}

// True when a and b are the same open file: a character device by its
// device number, anything else by its file system and inode.
bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool terminal_is_caller_line(int fd, const char* comdev, int com_port) {
    const TerminalId terminal = id_of_fd(fd);
    if (!terminal.known) return false;
    return line_matches(
        comdev, com_port, [&](int line_fd) { return same_terminal(terminal, id_of_fd(line_fd)); },
        [&](const char* path) { return same_terminal(terminal, id_of_path(path)); });
}

bool descriptor_is_caller_line(int fd, const char* comdev, int com_port) {
    struct stat target {};
    if (fd < 0 || fstat(fd, &target) != 0) return false;
    if (S_ISCHR(target.st_mode) && terminal_is_caller_line(fd, comdev, com_port)) return true;
    return line_matches(
        comdev, com_port,
        [&](int line_fd) {
            struct stat st {};
            return line_fd >= 0 && fstat(line_fd, &st) == 0 && same_file(st, target);
        },
        [&](const char* path) {
            struct stat st {};
            return stat(path, &st) == 0 && same_file(st, target);
        });
}
