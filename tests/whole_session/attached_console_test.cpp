// The sysop's console attached to a headless door: build/kestrix runs with
// LOCALCON=listen:PATH and a remote caller on a socket (COMDEV=fd:N), and
// "kestrix --attach PATH" runs in a tmux pane of 80 by 25 on its own tmux
// server as the sysop's terminal, its keys typed with tmux send-keys. The
// pane's shell attaches in a loop: after each attach it prints the
// client's exit code, whether the terminal's settings are the ones it had
// before (stty -g) and the main cooked modes as stty -a reads them, then
// waits for Enter to attach again.
//
// Covered: an attach in the middle of a session shows the caller's menu and
// the status rows, also through a node's default socket found by its
// number; the time keys, the chat and Alt-N from the attached console;
// Ctrl-] gives the terminal back and the session goes on, and the next
// attach shows the screen as it is then; one console at a time, and a
// take-over; a peer of another user (a real second user id, since the tests
// run as root) refused and logged; the sysop's shell on a pty relayed to the
// console, and the screen drawn again after it; a console that stops
// reading during a listing gets the whole screen when it reads again, and
// one that goes away during it is let go while the listing goes on. Bad
// input on the console socket, spoken to directly: random bytes and cut
// escape sequences, a thousand connections closed at once, a paste of a
// megabyte; the caller's session goes on. Skipped where tmux is not
// installed.
#include <grp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/attach_client.h"
#include "platform/console_protocol.h"
#include "tests/fixtures/host_command.h"
#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"
#include "tests/harness/console_socket.h"
#include "tests/harness/remote_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace remote_fixture;
using Clock = std::chrono::steady_clock;
using namespace console_socket;

constexpr int STEP_SECONDS = 10;      // a step that takes longer has failed
constexpr int PASTE_SECONDS = 8;      // longest time the paste is sent for
const std::string HELLO = hello();

// Bytes that type no command and no sysop key at "Command?": printable
// ones other than letters, control bytes but CR, LF and ESC, and bytes with
// bit 7 set; cut escape sequences among them.
std::string random_console_bytes(std::mt19937& random, int count) {
    static const std::string safe = "0123456789;:<=>?!\"#%&'()*+,-./[]^_`{|}~ ";
    static const std::string other = std::string("\x00\x01\x02\x07\x08\x09\x0c\x0e\x10\x15\x1c\x1f\x7f", 13) +
                                     "\x80\x9b\xa0\xbf\xc0\xdb\xdf\xe0\xfb\xfe\xff";
    static const std::vector<std::string> halves = {"\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\x1b[2", "\x1b[1;2", "\x1b"};
    std::string out;
    for (int i = 0; i < count; ++i) {
        const unsigned r = random();
        if (r % 5 == 0) out += halves[random() % halves.size()];
        else if (r % 3 == 0) out += other[random() % other.size()];
        else out += safe[random() % safe.size()];
    }
    return out;
}

// Descriptors the process has open.
int open_descriptors(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

class AttachedConsole : public ::testing::Test {
protected:
    Board board;
    std::map<std::string, std::unique_ptr<harness::TmuxPane>> panes;   // by session name
    std::string console_path;
    std::unique_ptr<RemoteDoor> door;

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        console_path = (board.root / "run" / "node1.sock").string();
    }
    // The pane of session name, each on a tmux server of its own.
    harness::TmuxPane& pane(const std::string& name) {
        auto& p = panes[name];
        if (!p) p = std::make_unique<harness::TmuxPane>("attach", name);
        return *p;
    }

    // The door on a remote call, headless with its console at console_path,
    // taken past the title to "Command?".
    void start_door(std::map<std::string, std::string> env = {}) {
        make_remote(board);
        if (env.empty()) env = {{"LOCALCON", "listen:" + console_path}};
        env["COMSPEC"] = "/bin/sh";
        door = std::make_unique<RemoteDoor>(board, LINE_SOCKET, env);
        ASSERT_TRUE(door->wait_for("continue:")) << door->seen << door->errors();
        door->type("\r");
        ASSERT_TRUE(door->wait_for("Command?")) << door->seen << door->errors();
        ASSERT_TRUE(until([&] { return fs::exists(console_path); })) << "no socket at " << console_path;
    }

    // Starts "kestrix --attach" in tmux session name, in a loop as the file's
    // opening says; env (VAR=value words) is set for it.
    void attach(const std::string& name = "k", const std::string& options = "", const std::string& env = "",
                const std::string& target = "", int columns = 80, int rows = 25) {
        const std::string script = board.root.string() + "/attach-" + name + ".sh";
        std::string text = "cd '" + board.root.string() + "'\n";
        text += "while :; do\n";
        text += "  before=$(stty -g)\n";
        text += "  " + env + " '" + std::string(KESTRIX_BINARY) + "' --attach '" + (target.empty() ? console_path : target) +
                "' " + options + "\n";
        text += "  echo ATTACH-EXIT=$?\n";
        text += "  [ \"$(stty -g)\" = \"$before\" ] && echo TTY=SAME || echo TTY=CHANGED\n";
        text += "  echo MODES: $(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo -e isig -e opost -e icrnl | sort)\n";
        text += "  read again || exit\n";
        text += "done\n";
        ASSERT_TRUE(pane(name).start_script(script, text, columns, rows));
    }

    std::string capture(const std::string& name = "k") { return pane(name).capture(); }
    // Row y (0-based) of the pane, trailing blanks removed.
    std::string row(int y, const std::string& name = "k") {
        const std::string all = capture(name);
        std::size_t at = 0;
        for (int i = 0; i < y && at != std::string::npos; ++i) {
            at = all.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) return "";
        std::string line = all.substr(at, all.find('\n', at) - at);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    void keys(const std::string& k, const std::string& name = "k") { pane(name).keys(k); }

    // The sysop's shell stands at its prompt on the console: a line after
    // the door's note that ends in "#" or "$" (the pane drops trailing blanks).
    bool shell_prompt_shows(const std::string& name = "k") {
        return until([&] {
            const std::string all = capture(name);
            const std::size_t note = all.rfind("Type EXIT to return to");
            if (note == std::string::npos) return false;
            for (std::size_t at = all.find('\n', note); at != std::string::npos && at > 0; at = all.find('\n', at + 1))
                if (all[at - 1] == '#' || all[at - 1] == '$') return true;
            return false;
        });
    }

    // Polls done, reading the caller's line meanwhile, until it holds.
    bool until(const std::function<bool()>& done, int seconds = STEP_SECONDS) {
        return harness::wait_until([&] {
            if (done()) return true;
            if (door) door->pump(0);
            return false;
        }, seconds * 1000, 20);
    }
    bool shows(const std::string& text, const std::string& name = "k") {
        return until([&] { return capture(name).find(text) != std::string::npos; });
    }
    // The attached screen: the caller's prompt and the status rows with his name.
    bool shows_session(const std::string& name = "k") {
        return until([&] {
            const std::string all = capture(name);
            return all.find("Command?") != std::string::npos && row(23, name).find("JOHN DOE") != std::string::npos &&
                   !row(24, name).empty();
        });
    }
    // The caller sees text after his mark (which moves past it).
    bool caller_sees(const std::string& text) { return door->wait_for(text, STEP_SECONDS * 1000); }

    // The caller types Q: the door ends with 0.
    void caller_quits() {
        door->type("Q\r");
        EXPECT_EQ(door->finish(), 0) << door->errors();
        EXPECT_EQ(door->errors().find("runtime error"), std::string::npos) << door->errors();
        EXPECT_FALSE(fs::exists(console_path)) << "the socket is removed at the end";
    }
    // The caller's session goes on: a menu asked for is shown to him.
    void caller_goes_on() {
        door->type("?\r");
        EXPECT_TRUE(caller_sees("KESTRIX MAIN MENU")) << door->seen.substr(door->mark);
        EXPECT_TRUE(caller_sees("Command?")) << door->seen.substr(door->mark);
        EXPECT_FALSE(door->exited());
    }
};

TEST_F(AttachedConsole, AttachMidSessionShowsTheMenuAndTheStatusRows) {
    start_door();
    struct stat st {};
    ASSERT_EQ(::stat(console_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the socket is the owner's only";
    ASSERT_EQ(::stat(fs::path(console_path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "and so is the directory made for it";
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    EXPECT_TRUE(shows("KESTRIX MAIN MENU")) << capture();
    EXPECT_NE(row(23).find("9600"), std::string::npos) << "the caller's speed on the status row: " << row(23);
    caller_quits();
    EXPECT_TRUE(shows("ATTACH-EXIT=")) << "the console is let go when the door ends: " << capture();
}

// The default path, with the node in it, found by the node's number alone.
TEST_F(AttachedConsole, NodeNumberFindsTheDefaultSocket) {
    const std::string runtime = (board.root / "xdg").string();
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    console_path = runtime + "/kestrix/node1.sock";
    start_door({{"LOCALCON", "listen:"}, {"XDG_RUNTIME_DIR", runtime}});
    attach("k", "", "XDG_RUNTIME_DIR='" + runtime + "'", "1");
    ASSERT_TRUE(shows_session()) << capture();
    caller_quits();
}

TEST_F(AttachedConsole, UpAddsFiveMinutesAndTheCallersPromptShowsIt) {
    start_door();
    EXPECT_NE(door->seen.rfind("50 left"), std::string::npos) << door->seen;
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    keys("Up");
    // The caller's Enter draws the prompt again, until it shows the key's minutes.
    EXPECT_TRUE(until([&] {
        door->type("\r");
        return door->wait_for("55 left", 200);
    })) << door->seen.substr(door->mark);
    EXPECT_EQ(door->seen.find("60 left"), std::string::npos) << "one key, five minutes";
    caller_quits();
}

TEST_F(AttachedConsole, ChatFromTheConsoleBothSidesTypeAndEscOnTheConsoleEndsIt) {
    start_door();
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    keys("F10");
    ASSERT_TRUE(caller_sees("Sysop CHAT active at")) << door->seen;
    ASSERT_TRUE(shows("Press (ESC) to exit chat mode.")) << capture();
    door->type("abc");
    ASSERT_TRUE(shows("abc")) << "the caller's typing on the console: " << capture();
    keys("-l xyz");
    ASSERT_TRUE(shows("abcxyz")) << capture();
    EXPECT_TRUE(caller_sees("z")) << "the sysop's typing reaches the caller";
    door->type("\x1b");
    ASSERT_TRUE(door->idle()) << door->seen.substr(door->mark);
    EXPECT_EQ(door->seen.find("Sysop CHAT ended at"), std::string::npos) << "the caller's ESC does not end it";
    keys("Escape");
    ASSERT_TRUE(caller_sees("Sysop CHAT ended at")) << door->seen.substr(door->mark);
    ASSERT_TRUE(caller_sees("Command?"));
    ASSERT_TRUE(shows("Sysop CHAT ended at")) << capture();
    caller_quits();
}

TEST_F(AttachedConsole, AltNFromTheConsoleIsWrittenBackAsN) {
    start_door();
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    ASSERT_NE(Board::read_bytes(board.path("PCBOARD.SYS"))[8], 'N');
    keys("M-n");
    ASSERT_TRUE(until([&] { return row(23).find("21:20N21:3") != std::string::npos; })) << row(23);
    caller_quits();
    EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS"))[8], 'N') << "the sysop-next flag written back";
}

TEST_F(AttachedConsole, DetachGivesTheTerminalBackTheSessionGoesOnAndAttachAgainShowsTheCurrentScreen) {
    start_door();
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    keys("C-]");
    ASSERT_TRUE(shows("ATTACH-EXIT=" + std::to_string(ATTACH_DETACHED))) << capture();
    EXPECT_TRUE(shows("TTY=SAME")) << "the pane's terminal has its own settings again: " << capture();
    EXPECT_TRUE(shows("MODES: echo icanon icrnl isig opost")) << "and they are cooked: " << capture();
    caller_goes_on();
    // Something new for the next attach to show: the caller's I command.
    door->type("I\r");
    ASSERT_TRUE(caller_sees(" Version ")) << door->seen.substr(door->mark);
    keys("Enter");
    ASSERT_TRUE(until([&] {
        const std::string all = capture();
        return all.find(" Version ") != std::string::npos && all.find("Command?") == std::string::npos &&
               row(23).find("JOHN DOE") != std::string::npos;
    })) << "the screen as it is now, not as it was: " << capture();
    door->type("\r");
    ASSERT_TRUE(caller_sees("Command?"));
    ASSERT_TRUE(shows_session()) << capture();
    caller_quits();
}

TEST_F(AttachedConsole, SecondAttachIsRefusedAndTakeoverDetachesTheFirst) {
    start_door();
    attach("k");
    ASSERT_TRUE(shows_session("k")) << capture("k");
    attach("k2");
    ASSERT_TRUE(until([&] { return capture("k2").find("ATTACH-EXIT=") != std::string::npos; })) << capture("k2");
    const std::string refused = capture("k2");
    EXPECT_NE(refused.find("ATTACH-EXIT=" + std::to_string(ATTACH_REFUSED)), std::string::npos) << refused;
    EXPECT_NE(refused.find("ode 1"), std::string::npos) << "the refusal names the node: " << refused;
    EXPECT_EQ(capture("k").find("ATTACH-EXIT="), std::string::npos) << "the first console stays: " << capture("k");

    pane("k2").kill_session();
    attach("k2", "--takeover");
    ASSERT_TRUE(shows_session("k2")) << capture("k2");
    ASSERT_TRUE(shows("ATTACH-EXIT=" + std::to_string(ATTACH_SENT_AWAY), "k"))
        << "the first console is sent away: " << capture("k");
    EXPECT_NE(capture("k").find(CONSOLE_BYE_MARK), std::string::npos) << "and told why: " << capture("k");
    EXPECT_TRUE(shows("TTY=SAME", "k")) << capture("k");
    keys("M-n", "k2");
    ASSERT_TRUE(until([&] { return row(23, "k2").find("21:20N21:3") != std::string::npos; }))
        << "the new console's keys work: " << row(23, "k2");
    caller_quits();
}

TEST_F(AttachedConsole, PeerOfAnotherUserIsRefusedAndLogged) {
    if (!can_become_other_user()) GTEST_SKIP() << "needs root to connect as a second user";
    start_door();
    // Let the other user reach the socket, so that only the door's own check stands in his way.
    fs::permissions(board.root, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(fs::path(console_path).parent_path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(console_path, fs::perms::all);
    const HostUser other = other_host_user();
    const std::string why_not = why_user_cannot_reach(other, console_path, W_OK);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    const std::string log_before = board.caller_log();
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        std::string answer = "no connection";
        if (become_host_user(other)) {
            const int fd = connect_console(console_path);
            if (fd >= 0) {
                send_all(fd, HELLO);
                answer = answer_line(fd);
            }
        } else {
            answer = "could not change user";
        }
        (void)!::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(answer.rfind(CONSOLE_REFUSE_WORD, 0), 0u) << answer;
    EXPECT_GT(answer.size(), std::string(CONSOLE_REFUSE_WORD).size() + 1) << "the refusal says why: " << answer;
    ASSERT_TRUE(until([&] { return board.caller_log().size() > log_before.size(); })) << "logged";
    const std::string logged = board.caller_log().substr(log_before.size());
    EXPECT_NE(logged.find(std::to_string(other.uid)), std::string::npos) << "the log names the peer's user: " << logged;

    // The door's own user is still let in, and the caller never noticed.
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    caller_goes_on();
    caller_quits();
}

// On a console larger than the door's screen and of another terminal type
// than the door's, so that the shell's window and TERM are seen to be the
// console's own; the shell holds none of the door's sockets (the
// listening one, the console's).
TEST_F(AttachedConsole, ShellFromTheConsoleRunsOnARelayedPtyAndTheScreenIsDrawnAgain) {
    start_door({{"LOCALCON", "listen:" + console_path}, {"TERM", "linux"}});
    attach("k", "", "TERM=vt220", "", 100, 30);
    ASSERT_TRUE(shows_session()) << capture();
    keys("F5");
    ASSERT_TRUE(shell_prompt_shows()) << capture();
    keys("-l 'tty; echo size-$(stty size) term-$TERM; echo sockets-$(ls -l /proc/$$/fd | grep -c socket:)-; echo reply-$((40+2))'");
    keys("Enter");
    ASSERT_TRUE(shows("reply-42")) << "the shell answers on the console: " << capture();
    EXPECT_TRUE(shows("/dev/pts/")) << "its terminal is a pty: " << capture();
    EXPECT_TRUE(shows("size-30 100")) << "with the console's window: " << capture();
    EXPECT_TRUE(shows("term-vt220")) << "and the console's terminal type, not the door's: " << capture();
    EXPECT_TRUE(shows("sockets-0-")) << "it holds none of the door's sockets: " << capture();
    keys("-l exit");
    keys("Enter");
    ASSERT_TRUE(caller_sees("Sysop back from DOS at")) << door->seen.substr(door->mark);
    ASSERT_TRUE(until([&] {
        const std::string all = capture();
        return all.find("reply-42") == std::string::npos && all.find("Command?") != std::string::npos &&
               row(23).find("JOHN DOE") != std::string::npos;
    })) << "the door's screen drawn again: " << capture();
    caller_goes_on();
    caller_quits();
}

// A console that stops reading while the caller's listing runs: once it
// reads again, what it got draws the door's screen as it is, the one a
// console attached anew is shown (whatever the door had to drop meanwhile).
TEST_F(AttachedConsole, AConsoleThatStopsReadingGetsTheWholeScreenWhenItReadsAgain) {
    fill_transfer_log(board, 5000);
    start_door();
    const int fd = attach_console(console_path);
    ASSERT_GE(fd, 0);
    std::string drawn;
    ASSERT_TRUE(until([&] {
        read_available(fd, drawn);
        return TerminalScreen(drawn).text().find("Command?") != std::string::npos;
    }));
    door->type("D NS\r");
    ASSERT_TRUE(caller_sees("Total Files Scanned")) << "the caller's listing is not held up";
    ASSERT_TRUE(caller_sees("continue:"));
    // Reads again: what the socket held, then the door's screen as it is.
    const auto settled = [&] {
        read_available(fd, drawn);
        const TerminalScreen screen(drawn);
        return screen.text().find("continue:") != std::string::npos && screen.line(23).find("JOHN DOE") != std::string::npos;
    };
    EXPECT_TRUE(until(settled)) << TerminalScreen(drawn).text();
    ::close(fd);
    int fresh = -1;
    ASSERT_TRUE(until([&] { return (fresh = attach_console(console_path)) >= 0; })) << "the next console is let in";
    std::string fresh_drawn;
    EXPECT_TRUE(until([&] {
        read_available(fresh, fresh_drawn);
        return TerminalScreen(fresh_drawn).text() == TerminalScreen(drawn).text();
    })) << "the stalled console shows:\n" << TerminalScreen(drawn).text() << "a new one:\n" << TerminalScreen(fresh_drawn).text();
    ::close(fresh);
    door->type("\r");
    ASSERT_TRUE(caller_sees("Command?"));
    caller_quits();
}

// The console detached while the shell runs: the shell's terminal hangs
// up, the shell ends, and the caller's session goes on.
TEST_F(AttachedConsole, DetachDuringTheShellEndsItAndTheSessionGoesOn) {
    start_door();
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    keys("F5");
    ASSERT_TRUE(shell_prompt_shows()) << capture();
    keys("-l 'echo in-the-shell'");
    keys("Enter");
    ASSERT_TRUE(shows("in-the-shell")) << capture();
    keys("C-]");
    ASSERT_TRUE(shows("ATTACH-EXIT=" + std::to_string(ATTACH_DETACHED))) << capture();
    EXPECT_TRUE(shows("TTY=SAME")) << capture();
    ASSERT_TRUE(caller_sees("Sysop back from DOS at")) << "the shell ended: " << door->seen.substr(door->mark);
    caller_goes_on();
    keys("Enter");
    ASSERT_TRUE(shows_session()) << "the next console is let in: " << capture();
    caller_quits();
}

// Ctrl-C typed at the console reaches a program the shell runs: the pty
// is the shell's controlling terminal, as a terminal of its own would be.
TEST_F(AttachedConsole, CtrlCInTheShellStopsTheProgramItRuns) {
    start_door();
    attach();
    ASSERT_TRUE(shows_session()) << capture();
    keys("F5");
    ASSERT_TRUE(shell_prompt_shows()) << capture();
    EXPECT_EQ(capture().find("can't access tty"), std::string::npos) << "the shell has a controlling terminal";
    keys("-l 'echo started-$((3+4)); sleep 60; echo after-$((2+3))'");
    keys("Enter");
    ASSERT_TRUE(shows("started-7")) << capture();
    keys("C-c");
    keys("-l 'echo back-$((1+1))'");
    keys("Enter");
    EXPECT_TRUE(shows("back-2")) << "the shell answers again at once: " << capture();
    EXPECT_EQ(capture().find("after-5"), std::string::npos) << "the list after the sleep is not run: " << capture();
    keys("-l exit");
    keys("Enter");
    ASSERT_TRUE(caller_sees("Sysop back from DOS at")) << door->seen.substr(door->mark);
    caller_quits();
}

TEST_F(AttachedConsole, ASmallTerminalIsToldSoAndShowsTheTopLeft) {
    start_door();
    attach("k", "", "", "", 60, 20);
    ASSERT_TRUE(shows("KESTRIX MAIN MENU")) << capture();
    // The notice came before the screen, which cleared it off the pane into its history.
    const std::string history = run_host_command(pane("k").tmux("capture-pane -p -S -200 -t k"));
    EXPECT_NE(history.find("smaller than the door's 80x25"), std::string::npos) << history;
    EXPECT_EQ(capture().find("Help"), std::string::npos) << "the status rows' right end is cut off: " << capture();
    caller_quits();
}

// A console that goes away while the door draws a listing on it: the
// door lets it go, the caller's listing runs to its end, and the next
// console is let in.
TEST_F(AttachedConsole, AConsoleThatVanishesMidListingIsLetGo) {
    fill_transfer_log(board, 50000);
    start_door();
    const int fd = attach_console(console_path);
    ASSERT_GE(fd, 0);
    door->type("D NS\r");
    ASSERT_TRUE(caller_sees("F000100.ZIP"));
    ::close(fd);
    EXPECT_EQ(door->seen.find("Total Files Scanned"), std::string::npos) << "gone in the middle of the listing";
    ASSERT_TRUE(caller_sees("Total Files Scanned")) << "the listing runs to its end";
    EXPECT_NE(door->seen.find("F050000.ZIP"), std::string::npos);
    ASSERT_TRUE(caller_sees("continue:"));
    door->type("\r");
    ASSERT_TRUE(caller_sees("Command?"));
    attach();
    ASSERT_TRUE(shows_session()) << "the next console is let in: " << capture();
    caller_quits();
}

TEST_F(AttachedConsole, RandomBytesAndCutSequencesFromTheConsoleLeaveTheSessionGoing) {
    start_door();
    const int fd = connect_console(console_path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, HELLO));
    ASSERT_EQ(answer_line(fd).rfind(CONSOLE_ACCEPT_WORD, 0), 0u);
    std::mt19937 random(12);
    for (int round = 0; round < 50; ++round) {
        send_all(fd, random_console_bytes(random, 40));
        door->pump(2);
        char sink[65536];
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(fd);
    // Whatever the bytes left on the prompt line, Enter takes it.
    door->type("\r");
    ASSERT_TRUE(caller_sees("Command?")) << door->seen.substr(door->mark);
    caller_goes_on();
    caller_quits();
}

TEST_F(AttachedConsole, AThousandConsolesThatConnectAndCloseAtOnce) {
    start_door();
    const int descriptors = open_descriptors(door->pid);
    int connected = 0;
    const auto end = Clock::now() + std::chrono::seconds(STEP_SECONDS);
    for (int i = 0; i < 1000 && Clock::now() < end; ++i) {
        int fd;
        while ((fd = connect_console(console_path, true)) < 0 && Clock::now() < end) door->pump(1);
        if (fd < 0) break;
        if (i % 2 == 1) send_all(fd, HELLO);  // half of them say hello first
        ::close(fd);
        ++connected;
        if (i % 50 == 0) door->pump(0);
    }
    EXPECT_EQ(connected, 1000) << "the door took every connection";
    caller_goes_on();
    EXPECT_TRUE(until([&] { return open_descriptors(door->pid) <= descriptors; }))
        << "no descriptor left behind: " << open_descriptors(door->pid) << " open, " << descriptors << " before";
    attach();
    ASSERT_TRUE(shows_session()) << "a console is still let in: " << capture();
    caller_quits();
}

TEST_F(AttachedConsole, AMegabytePasteFromTheConsole) {
    start_door();
    const int fd = connect_console(console_path, true);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, HELLO));
    ASSERT_EQ(answer_line(fd).rfind(CONSOLE_ACCEPT_WORD, 0), 0u);
    // Digits and blanks: a paste of text that is no command and no sysop key.
    std::string paste;
    while (paste.size() < (1u << 20)) paste += "0123456789 ";
    paste.resize(1u << 20);
    // Sent as fast as the door takes it: the door reads on, whatever it
    // makes of the keys, and the caller is answered after it.
    std::size_t sent = 0;
    const auto end = Clock::now() + std::chrono::seconds(PASTE_SECONDS);
    while (sent < paste.size() && Clock::now() < end) {
        const ssize_t n = ::send(fd, paste.data() + sent, paste.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        char sink[65536];
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        door->pump(1);
    }
    EXPECT_FALSE(door->exited()) << door->errors();
    EXPECT_EQ(sent, paste.size()) << "the door took the whole paste";
    ::close(fd);
    door->type("\r");
    ASSERT_TRUE(caller_sees("Command?")) << door->seen.substr(door->seen.size() > 500 ? door->seen.size() - 500 : 0);
    caller_goes_on();
    caller_quits();
}

}  // namespace
