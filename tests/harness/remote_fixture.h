// A remote caller for whole-session tests: build/kestrix started on a
// Board (board.h) with the caller's line one of the kinds a Linux
// BBS hands a door, and the test typing as the caller while the door runs.
//
//   LINE_SOCKET       a connected socket pair, the door's end as COMDEV=fd:N
//   LINE_STDIO_PTY    a pty, its slave the door's standard input and output, COMDEV=stdio
//   LINE_STDIO_PIPES  two pipes as the door's standard input and output, COMDEV=stdio
//   LINE_DEVICE_PTY   a pty whose slave the door opens by its path, COMDEV=/dev/pts/N
//
// The board is set up for a remote call: PCBOARD.DAT names COM1, the
// caller's connect speed is not "Local", the door configuration's first
// line picks the interrupt driver, and the clock runs at real speed so
// that the session's time limit is far away. The local console is
// headless, or a pty that the fixture reads alongside the line.
#pragma once

#include "tests/harness/board.h"

namespace remote_fixture {

using namespace board_fixture;

enum LineKind { LINE_SOCKET, LINE_STDIO_PTY, LINE_STDIO_PIPES, LINE_DEVICE_PTY };

inline const char* line_kind_name(LineKind k) {
    switch (k) {
        case LINE_SOCKET: return "socket";
        case LINE_STDIO_PTY: return "stdio-pty";
        case LINE_STDIO_PIPES: return "stdio-pipes";
        default: return "device-pty";
    }
}

// Makes a board's files those of a remote call on COM1 by the caller that the PCBOARD.SYS fields describe.
inline void make_remote_call(Board& board, const PcbSysSpec& spec, const std::string& driver = "INTERRUPT") {
    board.dat_lines[52] = "COM1";
    board.pcboard_sys = make_pcboard_sys(spec);
    board.door_config[0] = driver;
    board.write_all();
}

// Makes a board's files those of a remote call on COM1.
inline void make_remote(Board& board, const std::string& driver = "INTERRUPT") {
    PcbSysSpec spec;
    spec.connect_speed = "9600";
    make_remote_call(board, spec, driver);
}

// The door running with a caller on its line.
struct RemoteDoor {
    pid_t pid = -1;
    int from_door = -1;  // the caller reads the door's output here
    int to_door = -1;    // and types here
    std::string seen;    // everything the door sent so far
    std::size_t mark = 0;
    int status = 0;
    bool ended = false;
    std::string stderr_file;
    int console_master = -1, console_slave = -1;
    std::string console;   // everything drawn on the local console, with a console pty

    RemoteDoor(const Board& board, LineKind kind, std::map<std::string, std::string> extra_env = {},
               std::vector<std::string> args = Board::door_args(), bool console_pty = false) {
        int door_in = -1, door_out = -1, keep_a = -1;
        std::string localcon = "none";
        if (console_pty && open_console_pty(console_master, console_slave)) localcon = ::ttyname(console_slave);
        std::string comdev = "stdio";
        if (kind == LINE_SOCKET) {
            int sv[2];
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
            from_door = to_door = sv[0];
            door_in = door_out = sv[1];
            comdev = "fd:" + std::to_string(sv[1]);
        } else if (kind == LINE_STDIO_PTY || kind == LINE_DEVICE_PTY) {
            int master = -1, slave = -1;
            ::openpty(&master, &slave, nullptr, nullptr, nullptr);
            termios t;
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
            from_door = to_door = master;
            if (kind == LINE_STDIO_PTY) {
                door_in = door_out = slave;
            } else {
                comdev = ::ttyname(slave);
                keep_a = slave;  // held open by the test, so the pty stays up until the door opens it
            }
        } else {
            int in[2], out[2];
            if (::pipe(in) != 0 || ::pipe(out) != 0) return;
            door_in = in[0];
            to_door = in[1];
            from_door = out[0];
            door_out = out[1];
        }
        set_nonblocking(from_door);
        ::fcntl(from_door, F_SETFD, FD_CLOEXEC);
        ::fcntl(to_door, F_SETFD, FD_CLOEXEC);

        DoorChild child;
        child.env = door_env(board.root, "1992-06-05 21:30:00", localcon);
        child.env["COMDEV"] = comdev;
        for (const auto& [k, v] : extra_env) child.env[k] = v;
        child.args = std::move(args);
        if (kind == LINE_STDIO_PTY || kind == LINE_STDIO_PIPES) {
            child.stdin_fd = door_in;
            child.stdout_fd = door_out;
        }
        if (kind == LINE_SOCKET) child.inherit_fd = door_in;
        child.close_fds = {keep_a};
        stderr_file = board.stderr_path().string();
        pid = start_door(board.root, stderr_file, child);
        // The door's ends belong to the door now (a device pty's slave is
        // kept a moment longer, until the door has it open).
        if (door_in >= 0) ::close(door_in);
        if (door_out >= 0 && door_out != door_in) ::close(door_out);
        if (keep_a >= 0) slave_to_close = keep_a;
    }
    ~RemoteDoor() {
        if (!ended && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        hang_up();
        if (slave_to_close >= 0) ::close(slave_to_close);
        for (int fd : {console_master, console_slave})
            if (fd >= 0) ::close(fd);
    }
    RemoteDoor(const RemoteDoor&) = delete;
    RemoteDoor& operator=(const RemoteDoor&) = delete;

    // Reads what the door has sent, waiting up to ms for something; false at end of file.
    bool pump(int ms) {
        read_console();
        return from_door >= 0 && read_available(from_door, ms, seen);
    }
    // Waits until the door has sent text after the mark; true when it came.
    // The mark moves past it.
    bool wait_for(const std::string& text, int timeout_ms = 10000) {
        const bool found = wait_for_text(seen, mark, text, timeout_ms, [&](int ms) { return pump(ms) || !exited(); });
        if (found && slave_to_close >= 0) {
            ::close(slave_to_close);
            slave_to_close = -1;
        }
        return found;
    }
    // Waits until the door has read all the caller typed, all it sent and
    // drew has been read here, and it is idle at its key wait (door_idle.h).
    bool idle(int timeout_ms = 10000) {
        return wait_door_idle(pid, [&] {
            const std::size_t had = seen.size() + console.size();
            pump(0);
            return seen.size() + console.size() == had && (to_door < 0 || bytes_not_taken(to_door) == 0);
        }, timeout_ms);
    }
    // Waits until the console pty shows text after from (or the door has ended); whether it does.
    bool console_shows(const std::string& text, std::size_t from = 0, int timeout_ms = 10000) {
        wait_until([&] {
            read_console();
            return console.find(text, from) != std::string::npos || exited();
        }, timeout_ms);
        read_console();
        return console.find(text, from) != std::string::npos;
    }
    // Types as the caller; all of it, however slowly the door takes it.
    void type(const std::string& keys) {
        std::size_t done = 0;
        while (done < keys.size() && to_door >= 0) {
            long n = ::write(to_door, keys.data() + done, keys.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            else pump(1);
        }
    }
    // The caller hangs up: both ends of the line close.
    void hang_up() {
        if (to_door >= 0 && to_door != from_door) ::close(to_door);
        if (from_door >= 0) ::close(from_door);
        to_door = from_door = -1;
    }
    bool exited() { return child_ended(pid, status, ended); }
    // Waits for the door to end, reading its output meanwhile; the exit code, -1 when it did not end in time.
    int finish(int timeout_ms = 15000) {
        auto read_some = [&] {
            read_console();
            return from_door >= 0 && pump(5);
        };
        if (!wait_child_reading(pid, status, ended, timeout_ms, read_some)) return -1;
        if (from_door >= 0) pump(0);
        read_console();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const { return Board::read_file(stderr_file); }
    // Takes what the door drew on the console pty.
    void read_console() {
        if (console_master < 0) return;
        char buf[4096];
        for (long n; (n = ::read(console_master, buf, sizeof buf)) > 0;) console.append(buf, static_cast<std::size_t>(n));
    }

    int slave_to_close = -1;
};

// The host's PATH, for a run that puts a directory of stand-ins before it.
inline std::string host_path_env() { return std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"; }

// Puts an executable shell script into the board's bin/, a stand-in for a
// program the door runs (pkzip, dsz, sz).
inline void program(const Board& board, const std::string& name, const std::string& body) {
    fs::create_directories(board.root / "bin");
    fs::path p = board.root / "bin" / name;
    Board::write_file(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
}

// The caller walks from the title to the C command's transfer with
// Zmodem: true when the door came to "Begin Your Download". With
// sysop_keys, typed on the console at the first pause.
inline bool to_the_download(RemoteDoor& door, const std::string& sysop_keys = "") {
    if (!door.wait_for("Press (Enter) to continue:")) return false;
    if (!sysop_keys.empty() && ::write(door.console_master, sysop_keys.data(), sysop_keys.size()) < 0) return false;
    door.type("\r");
    if (!door.wait_for("Command?")) return false;
    door.type("C\r");
    if (!door.wait_for("oth? ")) return false;
    door.type("D\r");
    if (!door.wait_for("Press (Enter) to continue:")) return false;
    door.type("\r");
    if (!door.wait_for("Protocol?")) return false;
    door.type("Z\r");
    return door.wait_for("Begin Your Download");
}

}  // namespace remote_fixture
