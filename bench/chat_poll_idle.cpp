// What the sysop's supervision costs a door whose caller waits at
// "Command?": the status-line refreshes of the key wait and the chat-request
// poll over the node file. First the poll alone, in this process: one walk
// of a node file of 100 idle nodes and one of a 10 MB file (the most
// records a walk reads). Then build/kestrix runs on a copy of the sample
// board made a network board (node 3, a node file of 100 idle nodes,
// polled at every input line with a 1-second interval), with the caller on
// a socket (COMDEV=fd:N) and a pty as the local console, under a test clock
// 6 times fast that starts a minute after the sample caller's logon, so that the 10 seconds watched hold a minute of the key
// wait and all four of its status-line refreshes. The caller is taken past
// the title to the menu prompt (its poll) and then types nothing. Prints
// the processor time the door used. Target: under 0.1 s in the 10 seconds.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/door_process.h"
#include "support/door_session.h"
#include "support/saved_strings.h"
#include "sysop/chat.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string node_file(std::size_t bytes) {
    std::string one = "A 1 IDLE CALLER              SOMEWHERE";
    one.resize(53, ' ');
    std::string all;
    all.reserve(bytes);
    while (all.size() + one.size() <= bytes) all += one;
    return all;
}

// Milliseconds of one poll of a node file of the given bytes, best of runs.
double poll_ms(const fs::path& dir, std::size_t bytes, int runs) {
    fs::path file = dir / "NODES.DAT";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << node_file(bytes);
    session = DoorSession{};
    session.board.network = true;
    session.board.node_text = "3";
    session.board.node_check_seconds = 0;
    savestr(session.board.node_file, file.string());
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        session.chat.last_request_check = 0;
        auto t0 = Clock::now();
        check_chat_request();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms < best) best = ms;
    }
    free_saved(session.board.node_file);
    return best;
}

// The sample board as a network board whose node 3 polls a node file.
fs::path network_board(const fs::path& sample) {
    fs::path board = door_process::copy_board(sample, "kestrix-netboard");
    std::ifstream in(board / "PCBOARD.DAT", std::ios::binary);
    std::string line, out;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == 41) line = "C:\\NODES.DAT\r";
        if (n == 52) line = "COM1\r";
        if (n == 90) line = "-1\r";
        if (n == 91) line = "3\r";
        if (n == 93) line = "1\r";
        out += line + "\n";
    }
    in.close();
    std::ofstream(board / "PCBOARD.DAT", std::ios::binary | std::ios::trunc) << out;
    std::ofstream(board / "NODES.DAT", std::ios::binary | std::ios::trunc) << node_file(100 * 53);
    // A caller on the line, not at the BBS's console.
    std::fstream sys(board / "PCBOARD.SYS", std::ios::binary | std::ios::in | std::ios::out);
    sys.seekp(18);
    sys.write("9600 ", 5);
    return board;
}

// The door with its caller on a socket and a pty as its console.
struct CalledDoor {
    int caller = -1, console = -1;
    pid_t pid = -1;
    std::string from_door;

    CalledDoor(const fs::path& program, const fs::path& board) {
        int line[2];
        int slave = -1;
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0 || ::openpty(&console, &slave, nullptr, nullptr, nullptr) != 0) {
            std::perror("socketpair/openpty");
            std::exit(2);
        }
        caller = line[0];
        ::fcntl(caller, F_SETFL, ::fcntl(caller, F_GETFL) | O_NONBLOCK);
        ::fcntl(console, F_SETFL, ::fcntl(console, F_GETFL) | O_NONBLOCK);
        harness::DoorChild child;
        child.program = program.string();
        child.env = {{"LOCALCON", ::ttyname(slave)},
                     {"DOSDRIVE_C", board.string()},
                     {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                     {"TERM", "xterm"},
                     {"DOSCLOCK", "1992-06-05 18:31:00 x6"},
                     {"COMDEV", "fd:" + std::to_string(line[1])}};
        child.args = {"C:\\KESTRIX.CFG", "C:\\"};
        child.inherit_fd = line[1];
        child.close_fds = {caller, console, slave};
        pid = harness::start_door(board, "/dev/null", child);
        ::close(line[1]);
        ::close(slave);
    }
    ~CalledDoor() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(caller);
        ::close(console);
    }
    // Reads both sides until the caller has been sent text; false after the time-out.
    bool caller_sees(const std::string& text, int timeout_ms) {
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            struct pollfd p[2] = {{caller, POLLIN, 0}, {console, POLLIN, 0}};
            ::poll(p, 2, 5);
            char buf[4096];
            for (long n; (n = ::read(caller, buf, sizeof buf)) > 0;) from_door.append(buf, static_cast<std::size_t>(n));
            while (::read(console, buf, sizeof buf) > 0) {}
            if (from_door.find(text) != std::string::npos) return true;
        }
        return false;
    }
    void caller_types(const std::string& keys) const { (void)!::write(caller, keys.data(), keys.size()); }
    // Keeps the console read for ms, so that the door never blocks on drawing.
    void idle(int ms) const {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (Clock::now() < end) {
            struct pollfd p[2] = {{caller, POLLIN, 0}, {console, POLLIN, 0}};
            ::poll(p, 2, 100);
            while (::read(console, buf, sizeof buf) > 0) {}
            while (::read(caller, buf, sizeof buf) > 0) {}
        }
    }
    double cpu_seconds() const { return door_process::cpu_seconds(pid); }
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;

    fs::path scratch = door_process::scratch_dir("kestrix-poll");
    double small = poll_ms(scratch, 100 * 53, 50);
    double big = poll_ms(scratch, 10u << 20, 5);
    fs::remove_all(scratch);
    std::printf("one poll: %.3f ms for 100 nodes, %.1f ms for a 10 MB node file\n", small, big);

    fs::path board = network_board(door_process::sample_path(argc, argv));
    double used = 0;
    std::string fault;
    {
        CalledDoor door(door_process::program_path(argc, argv), board);
        if (!door.caller_sees("Press (Enter)", 5000)) {
            int status = 0;
            if (::waitpid(door.pid, &status, WNOHANG) == door.pid) {
                door.pid = -1;   // reaped: nothing left to kill
                fault = "the title did not reach the caller (door ended, exit code " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
            } else {
                fault = "the title did not reach the caller (door running)";
            }
        } else {
            double before = door.cpu_seconds();
            door.caller_types("\r");
            if (!door.caller_sees("Command?", 5000)) {
                fault = "the menu prompt did not reach the caller";
            } else {
                door.idle(seconds * 1000);
                used = door.cpu_seconds() - before;
                int status = 0;
                if (::waitpid(door.pid, &status, WNOHANG) == door.pid) {
                    door.pid = -1;
                    fault = "the door ended while the caller waited";
                }
            }
        }
    }
    if (!fault.empty()) {
        // The door's own account of a fatal end, if it left one.
        std::ifstream err(board / "$door.err", std::ios::binary);
        std::string why((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n%s", fault.c_str(), why.c_str());
    }
    fs::remove_all(board);   // on every way out, so that no failed run leaves its board behind
    if (!fault.empty()) return 2;
    double limit = 0.1 * seconds / 10.0;
    std::printf("caller idle at Command? on a network board for %d s (a minute of door time): %.3f s of "
                "processor time (target under %.2f s)\n",
                seconds, used, limit);
    return used < limit ? 0 : 1;
}
