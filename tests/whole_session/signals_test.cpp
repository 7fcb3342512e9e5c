// Signals from outside a whole session, and what the door leaves behind:
// build/kestrix runs a LOCAL session on a test board with a pty as its
// local console; once the menu's "Command?" is drawn, the test sends a
// signal. After every signal the terminal has its settings back (tcgetattr
// and `stty -a` compared with those before the run). A fault signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) ends the door with exit code 99 and
// its "Runtime error" report in "$door.err", in the caller log and on the
// console, at once: the clock runs at real time here, so the fatal exit's
// 15-second pause would show, and under strace the handler is seen to make
// no heap, directory or waiting calls. The hang-up signals (SIGTERM, SIGHUP,
// SIGPIPE, SIGINT, SIGQUIT, SIGXFSZ) end the session by its own way out,
// exit code 0; the other ending signals end the door by their default.
// Besides: a door started with SIGCHLD ignored still runs its programs (the
// listing download with contrib/pkzip), and a headless door tells its
// standard error what it writes to DOS's standard output, unless standard
// error is the caller's line.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "tests/fixtures/host_command.h"
#include "tests/harness/board.h"

namespace {

using namespace board_fixture;
namespace fs = std::filesystem;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";
// The menu's prompt: the session is at its main loop.
const std::string MENU_PROMPT = "Command?";

// The caller's line of a run.
enum class LineKind {
    none,               // a local caller
    stdio_socket,       // COMDEV=stdio: standard input and output one socket
    stdio_and_stderr,   // the same, standard error too
    pty_device,         // COMDEV names a pty's device
};

// How one run goes.
struct DoorRun {
    std::vector<std::string> args = Board::door_args({"LOCAL"});
    std::map<std::string, std::string> env;   // added to the defaults
    bool pty_console = true;                  // else LOCALCON=none
    std::string keys = "\r";                  // typed once the console shows anything
    std::string more_keys;                    // typed once the menu's prompt shows
    int signo = 0;                            // sent once the menu's prompt shows
    std::string signal_on_errors;             // or, headless, once standard error holds this and the door waits
    bool ignore_sigchld = false;              // the door starts with SIGCHLD ignored
    LineKind line = LineKind::none;
    bool strace = false;                      // strace attached before the signal
    long file_size_limit = -1;                // RLIMIT_FSIZE of the door, when set
    int timeout_ms = 20000;
};

struct DoorEnd {
    int exit_code = -1;
    int term_signal = 0;
    bool timed_out = false;
    bool signal_sent = false;
    long signal_to_end_ms = -1;
    std::string console;            // what the local console's pty showed
    std::string errors;             // the door's standard error
    std::string line;               // what the stdio line carried
    bool termios_kept = false;
    std::string stty_before, stty_after;
    std::string sig_ignored;        // the door's SigIgn mask at the menu (/proc)
    std::string trace;              // strace's record from attaching to the end
    bool line_blocking = false;     // the line's socket in blocking mode after the run
    bool line_modes_kept = false;   // the pty line's settings after the run are those before it
    bool line_was_raw = false;      // the pty line was raw while the door ran
};

// The door sleeps in a wait for input.
bool waiting_in_poll(pid_t pid) {
    return Board::read_file("/proc/" + std::to_string(pid) + "/wchan").find("poll") != std::string::npos;
}

std::string proc_status_field(pid_t pid, const std::string& field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            std::size_t start = line.find_first_not_of(" \t", field.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    return "";
}

// Starts strace on pid, writing to out; its pid once it has attached, or -1.
pid_t attach_strace(pid_t pid, const std::string& out) {
    const std::string ready = out + ".ready";
    pid_t tracer = ::fork();
    if (tracer == 0) {
        int err = ::open(ready.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        const std::string target = std::to_string(pid);
        ::execlp("strace", "strace", "-qq", "-o", out.c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The traced door waits in poll: the record grows once strace holds it.
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(out.c_str(), &st) == 0 && st.st_size > 0) return tracer;
        ::usleep(10000);
    }
    ::kill(tracer, SIGKILL);
    ::waitpid(tracer, nullptr, 0);
    return -1;
}

DoorEnd run_door(const Board& board, const DoorRun& o) {
    DoorEnd r;
    int master = -1, slave = -1;
    std::string slave_name = "none";
    termios before{};
    if (o.pty_console) {
        if (!open_console_pty(master, slave)) return r;
        slave_name = ::ttyname(slave);
        ::tcgetattr(slave, &before);
        r.stty_before = run_host_command("stty -a -F " + slave_name + " 2>&1");
    }
    // line[0] is the caller's side, line[1] the door's (kept open here to be looked at afterwards).
    int line[2] = {-1, -1};
    termios line_before{};
    std::string line_name;
    if (o.line == LineKind::stdio_socket || o.line == LineKind::stdio_and_stderr) {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line);
    } else if (o.line == LineKind::pty_device) {
        if (::openpty(&line[0], &line[1], nullptr, nullptr, nullptr) != 0) return r;
        ::fcntl(line[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(line[1], F_SETFD, FD_CLOEXEC);
        line_name = ::ttyname(line[1]);
        ::tcgetattr(line[1], &line_before);
    }
    if (line[0] >= 0) set_nonblocking(line[0]);
    // Real time: a fatal pause would last its whole 15 seconds.
    DoorChild child;
    child.env = door_env(board.root, "1992-06-05 21:30:00", slave_name, CONTRIB);
    if (o.line == LineKind::stdio_socket || o.line == LineKind::stdio_and_stderr) child.env["COMDEV"] = "stdio";
    if (o.line == LineKind::pty_device) child.env["COMDEV"] = line_name;
    for (const auto& [k, v] : o.env) child.env[k] = v;
    child.args = o.args;
    if (o.line == LineKind::stdio_socket || o.line == LineKind::stdio_and_stderr) child.stdin_fd = child.stdout_fd = line[1];
    if (o.line == LineKind::stdio_and_stderr) child.stderr_fd = line[1];
    child.before_exec = [&o] {
        if (o.ignore_sigchld) ::signal(SIGCHLD, SIG_IGN);   // survives the exec
        if (o.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    };
    const std::string err_path = board.stderr_path().string();
    const pid_t pid = start_door(board.root, err_path, child);

    const std::string trace_path = board.root.string() + ".strace";
    pid_t tracer = -1;
    const auto start = std::chrono::steady_clock::now();
    auto now_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    long sent_at = -1;
    bool typed = false, typed_more = false;
    int status = 0;
    char buf[8192];
    for (;;) {
        pollfd p[2] = {{master, POLLIN, 0}, {line[0], POLLIN, 0}};
        ::poll(p, 2, 5);
        if (master >= 0)
            for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) r.console.append(buf, static_cast<std::size_t>(n));
        if (line[0] >= 0)
            for (long n; (n = ::read(line[0], buf, sizeof buf)) > 0;) r.line.append(buf, static_cast<std::size_t>(n));
        if (master >= 0 && !typed && !r.console.empty()) typed = ::write(master, o.keys.data(), o.keys.size()) >= 0;
        const bool at_menu = r.console.find(MENU_PROMPT) != std::string::npos;
        if (at_menu && r.sig_ignored.empty()) r.sig_ignored = proc_status_field(pid, "SigIgn");
        if (at_menu && o.line == LineKind::pty_device && !r.line_was_raw) {
            termios now{};
            r.line_was_raw = ::tcgetattr(line[1], &now) == 0 && !(now.c_lflag & ICANON);
        }
        if (at_menu && !typed_more && !o.more_keys.empty())
            typed_more = ::write(master, o.more_keys.data(), o.more_keys.size()) >= 0;
        const bool due = o.signal_on_errors.empty()
                             ? at_menu
                             : Board::read_file(err_path).find(o.signal_on_errors) != std::string::npos &&
                                   waiting_in_poll(pid);
        if (due && o.signo != 0 && !r.signal_sent) {
            if (o.strace) tracer = attach_strace(pid, trace_path);
            ::kill(pid, o.signo);
            r.signal_sent = true;
            sent_at = now_ms();
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (now_ms() > o.timeout_ms) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
    }
    if (sent_at >= 0) r.signal_to_end_ms = now_ms() - sent_at;
    if (tracer > 0) {
        ::waitpid(tracer, nullptr, 0);   // strace ends with its tracee
        r.trace = Board::read_file(trace_path);
    }
    std::error_code ec;
    fs::remove(trace_path, ec);
    fs::remove(trace_path + ".ready", ec);
    if (master >= 0) {
        for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) r.console.append(buf, static_cast<std::size_t>(n));
        termios after{};
        ::tcgetattr(slave, &after);
        r.termios_kept = same_modes(before, after);
        r.stty_after = run_host_command("stty -a -F " + slave_name + " 2>&1");
        ::close(master);
        ::close(slave);
    }
    if (line[0] >= 0) {
        for (long n; (n = ::read(line[0], buf, sizeof buf)) > 0;) r.line.append(buf, static_cast<std::size_t>(n));
        r.line_blocking = !(::fcntl(line[1], F_GETFL) & O_NONBLOCK);
        termios line_after{};
        r.line_modes_kept = ::tcgetattr(line[1], &line_after) == 0 && same_modes(line_before, line_after);
        ::close(line[0]);
        ::close(line[1]);
    }
    if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (!r.timed_out && WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
    r.errors = Board::read_file(board.stderr_path());
    fs::remove(board.stderr_path(), ec);
    return r;
}

// The checks every signalled run shares: it ended by itself, soon, and
// the terminal is as it was (cooked, echoing).
void expect_terminal_given_back(const DoorEnd& r, const char* name) {
    ASSERT_TRUE(r.signal_sent) << name << ": the menu never showed\n" << r.console;
    EXPECT_FALSE(r.timed_out) << name;
    EXPECT_TRUE(r.termios_kept) << name;
    EXPECT_EQ(r.stty_after, r.stty_before) << name;
    EXPECT_NE(r.stty_after.find(" icanon"), std::string::npos) << name << "\n" << r.stty_after;
    EXPECT_NE(r.stty_after.find(" echo "), std::string::npos) << name << "\n" << r.stty_after;
}

std::string last_line(const std::string& text) {
    std::size_t end = text.size() >= 2 ? text.size() - 2 : 0;
    std::size_t start = text.rfind("\r\n", end > 0 ? end - 1 : 0);
    return start == std::string::npos ? text : text.substr(start + 2);
}

// An earlier line of the caller log, as a DOS tool left it: ended by a Ctrl-Z.
const std::string EARLIER_LOG_LINE = "      an earlier line" + std::string(62 - 21, ' ') + "\r\n";

const struct {
    int signo;
    const char* name;
    const char* report;
    bool log_ends_in_ctrl_z;
} fault_cases[] = {
    {SIGSEGV, "SIGSEGV", "Runtime error: 216 PC=0000:0000", true},
    {SIGBUS, "SIGBUS", "Runtime error: 216 PC=0000:0000", false},
    {SIGFPE, "SIGFPE", "Runtime error: 200 PC=0000:0000", false},
    {SIGABRT, "SIGABRT", "Runtime error: 204 PC=0000:0000", true},
};

TEST(Signals, AFaultSignalReportsEverywhereAndEndsAtOnceWithTheTerminalBack) {
    for (const auto& c : fault_cases) {
        Board board;
        board.write_all();
        if (c.log_ends_in_ctrl_z) Board::write_file(board.path("CALLER"), EARLIER_LOG_LINE + "\x1a");
        DoorRun o;
        o.signo = c.signo;
        const DoorEnd r = run_door(board, o);
        expect_terminal_given_back(r, c.name);
        EXPECT_EQ(r.exit_code, 99) << c.name << " signal " << r.term_signal << "\n" << r.errors;
        // Well inside the 15 seconds the fatal exit's pause would take.
        EXPECT_LT(r.signal_to_end_ms, 5000) << c.name;
        EXPECT_EQ(r.console.find("(15 second delay)"), std::string::npos) << c.name;
        // The header as the fatal exit writes it at the menu: the door's own program name by then.
        EXPECT_EQ(board.door_err(),
                  "06-05-92 21:30 (1) SYSOP in Kestrix v2.0a 3.40 of 04-01-91\r\n " + std::string(c.report) + "\r\n")
            << c.name;
        const std::string caller_log = board.caller_log();
        EXPECT_EQ(last_line(caller_log), "      " + std::string(c.report) + std::string(62 - 6 - std::strlen(c.report), ' ') +
                                             "\r\n")
            << c.name << "\n" << caller_log;
        EXPECT_EQ(caller_log.size() % 64, 0u) << c.name;
        if (c.log_ends_in_ctrl_z) {
            EXPECT_EQ(caller_log.substr(0, 64), EARLIER_LOG_LINE) << c.name;
            EXPECT_EQ(caller_log.find('\x1a'), std::string::npos) << c.name << ": the report went over the end mark";
        }
        // Below the screen the door left, on the terminal given back.
        const std::size_t given_back = r.console.rfind("\x1b[0m\x1b[?7h\x1b[?25h");
        ASSERT_NE(given_back, std::string::npos) << c.name;
        EXPECT_NE(r.console.find(std::string("\r\n") + c.report + "\r\n", given_back), std::string::npos)
            << c.name << "\n" << r.console.substr(given_back);
    }
}

TEST(Signals, HangUpSignalsEndTheSessionByItsOwnWayOut) {
    const struct {
        int signo;
        const char* name;
    } cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGPIPE, "SIGPIPE"},
        {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGXFSZ, "SIGXFSZ"},
    };
    for (const auto& c : cases) {
        Board board;
        board.write_all();
        const Bytes users_before = Board::read_bytes(board.path("USERS"));
        DoorRun o;
        o.signo = c.signo;
        const DoorEnd r = run_door(board, o);
        expect_terminal_given_back(r, c.name);
        EXPECT_EQ(r.exit_code, 0) << c.name << " signal " << r.term_signal << "\n" << r.errors;
        EXPECT_EQ(board.door_err(), "") << c.name;
        EXPECT_EQ(board.caller_log().find("Runtime error"), std::string::npos) << c.name;
        // The normal exit wrote the caller's record back whole.
        EXPECT_EQ(Board::read_bytes(board.path("USERS")).size(), users_before.size()) << c.name;
    }
}

TEST(Signals, ACallerLogAtTheFileSizeLimitIsAFailedWriteNotAKill) {
    Board board;
    board.write_all();
    std::string full;
    while (full.size() < 4096) full += EARLIER_LOG_LINE;
    Board::write_file(board.path("CALLER"), full);
    DoorRun o;
    o.file_size_limit = static_cast<long>(full.size());
    o.more_keys = "G\r";   // the logoff logs its lines
    o.env["DOSCLOCK"] = "1992-06-05 21:30:00 x1000";   // the fatal pause passes quickly
    const DoorEnd r = run_door(board, o);
    ASSERT_FALSE(r.timed_out) << TerminalScreen(r.console).text() << board.door_err();
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_TRUE(r.termios_kept);
    EXPECT_EQ(r.stty_after, r.stty_before);
    EXPECT_EQ(r.exit_code, 99) << r.errors;
    EXPECT_NE(board.door_err().find(" Runtime error: 101 PC=0000:0000\r\n"), std::string::npos) << board.door_err();
    EXPECT_EQ(board.caller_log(), full);
}

TEST(Signals, OtherEndingSignalsEndTheDoorByTheirDefaultWithTheTerminalBack) {
    const struct {
        int signo;
        const char* name;
    } cases[] = {
        {SIGUSR1, "SIGUSR1"}, {SIGALRM, "SIGALRM"}, {SIGTRAP, "SIGTRAP"}, {SIGRTMIN + 2, "SIGRTMIN+2"},
    };
    for (const auto& c : cases) {
        Board board;
        board.write_all();
        DoorRun o;
        o.signo = c.signo;
        const DoorEnd r = run_door(board, o);
        expect_terminal_given_back(r, c.name);
        EXPECT_EQ(r.term_signal, c.signo) << c.name << " exit " << r.exit_code;
        EXPECT_EQ(board.door_err(), "") << c.name;
    }
}

// A remote caller on COM1 with a 19200 connect.
void make_remote_board(Board& board) {
    board.dat_lines[52] = "COM1";
    board_fixture::PcbSysSpec caller;
    caller.connect_speed = "19200";
    caller.port_speed = "19200";
    board.pcboard_sys = board_fixture::make_pcboard_sys(caller);
    board.write_all();
}

// Sends each kind of signal to a remote session on a line of that kind.
void expect_line_given_back(LineKind kind) {
    const struct {
        int signo;
        const char* name;
        int exit_code;   // -1: ended by the signal
    } cases[] = {
        {SIGSEGV, "SIGSEGV", 99}, {SIGABRT, "SIGABRT", 99}, {SIGTERM, "SIGTERM", 0},
        {SIGINT, "SIGINT", 0},    {SIGUSR1, "SIGUSR1", -1},
    };
    const char* kind_name = kind == LineKind::stdio_socket ? "stdio socket" : "pty device";
    {
        for (const auto& c : cases) {
            Board board;
            make_remote_board(board);
            DoorRun o;
            o.args = Board::door_args();
            o.line = kind;
            o.signo = c.signo;
            const DoorEnd r = run_door(board, o);
            expect_terminal_given_back(r, c.name);
            if (c.exit_code >= 0) EXPECT_EQ(r.exit_code, c.exit_code) << kind_name << " " << c.name << "\n" << r.errors;
            else EXPECT_EQ(r.term_signal, c.signo) << kind_name << " " << c.name;
            EXPECT_NE(r.line.find(MENU_PROMPT), std::string::npos) << kind_name << " " << c.name;
            if (kind == LineKind::stdio_socket) {
                EXPECT_TRUE(r.line_blocking) << c.name << ": the shared descriptor left non-blocking";
            } else {
                EXPECT_TRUE(r.line_was_raw) << c.name;
                EXPECT_TRUE(r.line_modes_kept) << c.name << ": the tty line left raw";
            }
        }
    }
}

TEST(Signals, AStdioSocketLineIsBlockingAgainAfterEachKindOfSignal) { expect_line_given_back(LineKind::stdio_socket); }

TEST(Signals, ATtyLineHasItsSettingsBackAfterEachKindOfSignal) { expect_line_given_back(LineKind::pty_device); }

// The calls strace saw from the signal's arrival to the end.
std::string calls_after_signal(const std::string& trace, const std::string& signal_name) {
    std::size_t at = trace.find("--- " + signal_name + " ");
    return at == std::string::npos ? "" : trace.substr(at);
}

TEST(Signals, AFaultSignalsHandlerOnlyRestoresWritesAndExits) {
    if (run_host_command("command -v strace").empty()) GTEST_SKIP() << "strace is not installed";
    Board board;
    board.write_all();
    DoorRun o;
    o.signo = SIGSEGV;
    o.strace = true;
    const DoorEnd r = run_door(board, o);
    ASSERT_TRUE(r.signal_sent);
    EXPECT_EQ(r.exit_code, 99);
    const std::string after = calls_after_signal(r.trace, "SIGSEGV");
    if (after.empty() && r.trace.empty()) GTEST_SKIP() << "strace could not attach here";
    ASSERT_FALSE(after.empty()) << r.trace;
    EXPECT_NE(after.find("exit_group(99)"), std::string::npos) << after;
    // The handler's own calls end with the caller log's close; what a
    // sanitizer's runtime does on the way out after that is not the door's.
    const std::size_t log_open = after.find("/PCB/CALLER");
    ASSERT_NE(log_open, std::string::npos) << after;
    const std::size_t log_close = after.find("close(", log_open);
    ASSERT_NE(log_close, std::string::npos) << after;
    const std::string calls = after.substr(0, after.find('\n', log_close));
    // No heap growth, no directory scans, no waiting, no other file.
    for (const char* call : {"brk(", "mmap(", "munmap(", "getdents", "nanosleep(", "clock_nanosleep(", "poll(",
                             "ppoll(", "select(", "stat(", "statx(", "newfstatat("})
        EXPECT_EQ(calls.find(call), std::string::npos) << call << "\n" << calls;
    std::size_t opens = 0;
    for (std::size_t at = calls.find("open"); at != std::string::npos; at = calls.find("open", at + 1)) {
        const std::size_t end = calls.find('\n', at);
        const std::string call = calls.substr(at, end - at);
        EXPECT_TRUE(call.find("$door.err") != std::string::npos || call.find("/PCB/CALLER") != std::string::npos)
            << call;
        ++opens;
    }
    EXPECT_EQ(opens, 2u) << calls;
}

TEST(Signals, ADoorStartedWithSigchldIgnoredTakesItBackAndRunsItsPrograms) {
    if (run_host_command("command -v zip").empty()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    Board board;
    board.write_all();
    // A pkzip ahead of contrib's that notes the signals it was started with.
    const fs::path bin = board.root / "bin";
    fs::create_directories(bin);
    Board::write_file(bin / "pkzip", "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > \"" + (board.root / "pkzip.sigs").string() +
                                         "\"\nexec \"" + CONTRIB + "/pkzip\" \"$@\"\n");
    fs::permissions(bin / "pkzip", fs::perms::owner_all);
    DoorRun o;
    o.args = Board::door_args();
    o.ignore_sigchld = true;
    o.env["PATH"] = bin.string() + ":" + CONTRIB + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    o.env["DOSCLOCK"] = "1992-06-05 21:30:00 x10";
    o.more_keys = "C\rB;Z\r\rQ\r";   // the listing of both, packed and sent (to nobody: a local caller)
    const DoorEnd r = run_door(board, o);
    ASSERT_FALSE(r.timed_out) << r.console;
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    const unsigned long sigchld_bit = 1UL << (SIGCHLD - 1);
    ASSERT_FALSE(r.sig_ignored.empty());
    EXPECT_EQ(std::stoul(r.sig_ignored, nullptr, 16) & sigchld_bit, 0u) << "door's SigIgn " << r.sig_ignored;
    const std::string child_sigs = Board::read_file(board.root / "pkzip.sigs");
    ASSERT_FALSE(child_sigs.empty()) << "pkzip never ran\n" << r.console;
    EXPECT_EQ(std::stoul(child_sigs.substr(7), nullptr, 16) & sigchld_bit, 0u) << child_sigs;
    EXPECT_NE(run_host_command("unzip -t '" + (board.root / "KSX-01.ZIP").string() + "' 2>&1").find("No errors detected"),
              std::string::npos);
}

TEST(Signals, AHeadlessDoorTellsItsStandardErrorWhatItWritesToStandardOutput) {
    const struct {
        const char* what;
        std::function<void(Board&)> arrange;
        std::vector<std::string> args;
        int signo;
        std::string signal_on_errors;
        int exit_code;
        std::vector<std::string> lines;   // each on standard error, as plain text
    } cases[] = {
        {"no parameters", [](Board&) {}, {}, 0, "", 99,
         {"\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\nExample: daruzo daruzo.cnf c:\\pcb2 LOCAL\n",
          " in DarUzo 3.40 of 04-01-91\nError:  Invalid command parameters\n",
          "(15 second delay) Press (Enter): "}},
        {"PCBOARD.DAT of another version",
         [](Board& b) {
             b.dat_lines[1] = "*** PCBoard Version 15.0 data file ***";
             b.write_all();
         },
         Board::door_args({"LOCAL"}), SIGTERM, "Warning: not tested", 0,
         {"Warning: not tested with this version of PCBoard!\n"}},
        {"PCBOARD.DAT missing",
         [](Board& b) {
             b.write_all();
             fs::remove(b.path("PCBOARD.DAT"));
         },
         Board::door_args(), 0, "", 99, {"Error: [108] Can't open: C:\\PCB\\PCBOARD.DAT\n"}},
        {"PCBOARD.DAT a directory",
         [](Board& b) {
             b.write_all();
             fs::remove(b.path("PCBOARD.DAT"));
             fs::create_directory(b.path("PCBOARD.DAT"));
         },
         Board::door_args(), 0, "", 99, {" DOS error [", "] on file [C:\\PCB\\PCBOARD.DAT] during ["}},
        {"a fault signal",
         [](Board& b) {
             b.dat_lines[1] = "*** PCBoard Version 15.0 data file ***";
             b.write_all();
         },
         Board::door_args({"LOCAL"}), SIGSEGV, "Warning: not tested", 99,
         {"\n06-05-92 21:30 (1) SYSOP in ", " 3.40 of 04-01-91\nRuntime error: 216 PC=0000:0000\n"}},
    };
    for (const auto& c : cases) {
        Board board;
        c.arrange(board);
        DoorRun o;
        o.pty_console = false;
        o.args = c.args;
        o.env["DOSCLOCK"] = "1992-06-05 21:30:00 x1000";
        o.signo = c.signo;
        o.signal_on_errors = c.signal_on_errors;
        const DoorEnd r = run_door(board, o);
        ASSERT_FALSE(r.timed_out) << c.what << "\n" << r.errors;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.errors;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.errors.find(line), std::string::npos) << c.what << ": " << line << "\nstandard error:\n" << r.errors;
        for (char control : {'\r', '\a', '\x1b'})
            EXPECT_EQ(r.errors.find(control), std::string::npos) << c.what << ": plain text only\n" << r.errors;
    }
}

TEST(Signals, AHeadlessDoorWhoseStandardErrorIsTheCallersLineKeepsItsLinesOffTheLine) {
    Board board;
    DoorRun o;
    o.pty_console = false;
    o.args = {};
    o.line = LineKind::stdio_and_stderr;
    o.env["DOSCLOCK"] = "1992-06-05 21:30:00 x1000";
    const DoorEnd r = run_door(board, o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(r.line, "");   // neither the usage nor the fatal exit's lines reached the caller
    EXPECT_NE(board.door_err().find("Error:  Invalid command parameters"), std::string::npos);
}

}  // namespace
