// Whole-session tests of the chat and the node file: build/kestrix runs
// against a test board with a pty as the local console, on which the
// sysop's keys are typed as a terminal sends them, and, where a caller is
// needed, a socket pair as the caller's line. The F10 chat with its two
// colours, the word wrap, the caller's ESC that does not end it and the
// sysop's that does, a carrier lost during it; the Alt-M node list; the
// chat-request poll on node 3, and node files of odd lengths.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "tests/fixtures/text_checks.h"
#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"
#include "tests/sysop/node_record_text.h"
#include "tests/harness/board.h"

namespace {

using board_fixture::Board;
using board_fixture::CallerLine;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;
using board_fixture::TerminalScreen;

using Clock = std::chrono::steady_clock;

// These are the bytes a terminal sends for the keys: F10 is an escape sequence of five bytes, and
// Alt with a letter is ESC followed by that letter.
const std::string F10 = "\033[21~";
const std::string ALT_M = "\033m";
// Both colour strings start with a reset (0), so each sets the whole attribute whatever came
// before. The tests search for a colour directly followed by one character, which holds only while
// the door sends the sequence anew before each typed character.
const std::string WHITE = "\033[0;1;37m";
const std::string GREEN = "\033[0;1;32m";

// A board of several nodes, this one node 3, whose node file is polled
// at every input line.
void make_network_board(Board& board, const std::string& nodes) {
    board.dat_lines[41] = "C:\\PCB\\NODES.DAT";
    board.dat_lines[90] = "-1";
    board.dat_lines[91] = "3";
    // Tests that want another value here set it after this call and must then call write_all()
    // again, since the call below has already written the configuration.
    board.dat_lines[93] = "10";
    board.write_all();
    Board::write_file(board.path("NODES.DAT"), nodes);
}

// The door running, driven step by step: the sysop types on the console
// pty and the caller on the socket, each waiting for what the other side
// shows.
struct LiveDoor {
    // Only a reference is kept, so the board must outlive the door.
    const Board& board;
    // The slave end stays open in the test as well, so reads from the master do not start failing
    // the moment the door closes its console.
    int master = -1, slave = -1;
    // Greater than zero only while the child has not been reaped. wait_exit() sets it back to -1,
    // so the destructor cannot signal a process number that the system has since given to another
    // process.
    pid_t pid = -1;
    // Everything received since the start, never trimmed. A test notes size() before an action and
    // searches from there, so older output cannot satisfy a new wait.
    std::string console, caller;
    // Not owned. Null means a local run without a caller; then caller stays empty, and
    // caller_types() and hang_up() must not be used.
    CallerLine* line = nullptr;
    int exit_code = -1;

    LiveDoor(const Board& b, CallerLine* l, std::vector<std::string> extra_args = {}) : board(b), line(l) {
        harness::open_console_pty(master, slave);
        harness::DoorChild child;
        child.env = harness::door_env(b.root, "1992-06-05 21:30:00", ::ttyname(slave));
        child.env["PRODEBUG"] = "ON";
        if (l) {
            child.env["COMDEV"] = "fd:" + std::to_string(l->door_fd());
            child.inherit_fd = l->door_fd();
        }
        child.args = Board::door_args(std::move(extra_args));
        pid = harness::start_door(b.root, "/dev/null", child);
        if (l) {
            ::close(l->fds[1]);
            l->fds[1] = -1;
        }
    }
    ~LiveDoor() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(master);
        ::close(slave);
    }
    void pump() {
        char buf[4096];
        for (long n; (n = ::read(master, buf, sizeof buf)) > 0;) console.append(buf, static_cast<std::size_t>(n));
        if (line && line->fds[0] >= 0) caller += line->received();
    }
    // Waits until text stands on the sysop's terminal screen.
    bool wait_for_screen(const std::string& text, int timeout_ms = 5000) {
        return harness::wait_until([&] {
            pump();
            return TerminalScreen(console).text().find(text) != std::string::npos;
        }, timeout_ms);
    }
    // Waits until text stands on the sysop's terminal screen somewhere after first.
    bool wait_for_screen_after(const std::string& first, const std::string& text, int timeout_ms = 5000) {
        return harness::wait_until([&] {
            pump();
            const std::string screen = TerminalScreen(console).text();
            const std::size_t at = screen.find(first);
            return at != std::string::npos && screen.find(text, at + first.size()) != std::string::npos;
        }, timeout_ms);
    }
    // Waits until text shows in what (console or caller) after from; true when it did.
    bool wait_for(const std::string& which, const std::string& text, std::size_t from = 0, int timeout_ms = 5000) {
        return harness::wait_until([&] {
            pump();
            return (which == "caller" ? caller : console).find(text, from) != std::string::npos;
        }, timeout_ms, 2);
    }
    // Waits until the door has read every key typed on both keyboards, all
    // it drew and sent has been read here, and it waits at its key wait.
    bool idle(int timeout_ms = 10000) {
        return harness::wait_door_idle(pid, [&] {
            const std::size_t had = console.size() + caller.size();
            pump();
            return console.size() + caller.size() == had && harness::bytes_not_taken(master) == 0 &&
                   (!line || line->fds[0] < 0 || harness::bytes_not_taken(line->fds[0]) == 0);
        }, timeout_ms);
    }
    void sysop_types(const std::string& keys) const { (void)!::write(master, keys.data(), keys.size()); }
    void caller_types(const std::string& keys) const { (void)!::write(line->fds[0], keys.data(), keys.size()); }
    void hang_up() {
        ::close(line->fds[0]);
        line->fds[0] = -1;
    }
    // Waits for the door to end; its exit code, or -1 after the time-out.
    int wait_exit(int timeout_ms = 10000) {
        int status = 0;
        bool ended = false;
        if (!harness::wait_child_reading(pid, status, ended, timeout_ms, [&] { pump(); return false; })) {
            pid = -1;
            return -1;
        }
        pid = -1;
        pump();
        return exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A remote caller on the socket, at the menu prompt.
struct RemoteCaller {
    // The order of these members matters: they are destroyed in reverse, so the door is killed
    // before the line and the board it refers to go away.
    Board board;
    CallerLine line;
    std::unique_ptr<LiveDoor> door;

    // With a PROCHAT screen, shown when the chat starts, when prochat is not empty.
    explicit RemoteCaller(const std::string& prochat = "") {
        board.pcboard_sys = board_fixture::make_pcboard_sys(PcbSysSpec{.connect_speed = "9600", .port_speed = "9600"});
        board.dat_lines[52] = "COM1";
        board.write_all();
        if (!prochat.empty()) Board::write_file(board.root / "PROCHAT", prochat + "\r\n");
        door = std::make_unique<LiveDoor>(board, &line);
    }
    // Meant to be called once, right after the start: both waits search the caller's stream from
    // its beginning.
    bool at_menu() {
        if (!door->wait_for("caller", "Press (Enter)")) return false;
        door->caller_types("\r");
        return door->wait_for("caller", "Command?");
    }
};

TEST(ChatSession, BothKeyboardsInTheirColoursUntilTheSysopsEsc) {
    RemoteCaller s("The sysop breaks in");
    ASSERT_TRUE(s.at_menu()) << s.door->caller;
    LiveDoor& d = *s.door;

    std::size_t start = d.caller.size();
    d.sysop_types(F10);
    ASSERT_TRUE(d.wait_for("caller", "Sysop CHAT active at", start)) << d.caller.substr(start);
    // Searching from the position of the opening line, not from start, proves the order of the two
    // texts.
    ASSERT_TRUE(d.wait_for("caller", "The sysop breaks in", d.caller.find("Sysop CHAT active at", start)))
        << "the PROCHAT screen follows the opening line";
    ASSERT_TRUE(d.wait_for_screen("Press (ESC) to exit chat mode.")) << "on the local screen";
    EXPECT_EQ(d.caller.find("Press (ESC)"), std::string::npos) << "the local screen's alone";

    std::size_t from = d.caller.size();
    d.caller_types("hello");
    // Waiting for the last letter makes sure that the whole word has passed through the chat.
    ASSERT_TRUE(d.wait_for("caller", WHITE + "o", from)) << d.caller.substr(from);
    d.caller_types("\033");   // the caller's ESC does not end the chat
    // Bytes on the line keep their order, so once the "!" has come back the ESC before it must
    // have been handled. Only then does the missing closing line mean anything.
    d.caller_types("!");
    ASSERT_TRUE(d.wait_for("caller", WHITE + "!", from)) << d.caller.substr(from);
    EXPECT_EQ(d.caller.find("Sysop CHAT ended", from), std::string::npos);

    // The leading carriage return starts a new line, so that "hi there" stands by itself on the
    // screen.
    d.sysop_types("\rhi there");
    ASSERT_TRUE(d.wait_for("caller", GREEN + "e", from)) << d.caller.substr(from);
    ASSERT_TRUE(d.wait_for_screen("hi there"));
    std::string chat = d.caller.substr(from);
    for (char c : std::string("hello!"))
        EXPECT_NE(chat.find(WHITE + c), std::string::npos) << "caller's " << c << " in white";
    // The blank is left out here, so the test makes no demand on how it is coloured.
    for (char c : std::string("hithere")) EXPECT_NE(chat.find(GREEN + c), std::string::npos) << "sysop's " << c << " in green";

    d.sysop_types("\033");
    ASSERT_TRUE(d.wait_for("caller", "Sysop CHAT ended at", from)) << d.caller.substr(from);
    ASSERT_TRUE(d.wait_for("caller", "Command?", d.caller.find("Sysop CHAT ended at", from)));
    d.caller_types("q\r");
    EXPECT_EQ(d.wait_exit(), 0);
    std::string log = s.board.caller_log();
    EXPECT_NE(log.find("Sysop CHAT active at"), std::string::npos) << log;
    EXPECT_NE(log.find("Sysop CHAT ended at"), std::string::npos) << log;
}

TEST(ChatSession, TheWordWrapKeepsWordsWholeAtColumn68And78) {
    RemoteCaller s;
    ASSERT_TRUE(s.at_menu()) << s.door->caller;
    LiveDoor& d = *s.door;
    d.sysop_types(F10);
    ASSERT_TRUE(d.wait_for("caller", "Sysop CHAT active at"));
    std::size_t from = d.caller.size();
    // Words of five letters (a blank after each), then an unbroken run.
    std::string words;
    for (int i = 0; i < 20; ++i) words += std::string(5, static_cast<char>('a' + i)) + " ";
    d.caller_types(words + std::string(100, 'z') + "\r");
    // Every z shown, and the line after the last one ended: the wrap's own
    // line end comes first, so a wait for one line end would stop short.
    auto all_shown = [&] {
        const std::string t = d.caller.substr(from);
        const std::size_t last_z = t.rfind('z');
        return std::count(t.begin(), t.end(), 'z') >= 100 && t.find("\r\n", last_z) != std::string::npos;
    };
    ASSERT_TRUE(harness::wait_until([&] {
        d.pump();
        return all_shown();
    }, 8000, 2)) << d.caller.substr(from);
    std::string plain;
    for (std::size_t i = from; i < d.caller.size(); ++i) {
        if (d.caller.compare(i, WHITE.size(), WHITE) == 0) { i += WHITE.size() - 1; continue; }
        plain += d.caller[i];
    }
    // Each line of the chat: no word cut, none longer than 78.
    std::vector<std::string> lines;
    for (std::size_t p = 0, q; p < plain.size(); p = q + 2) {
        q = plain.find("\r\n", p);
        if (q == std::string::npos) break;
        lines.push_back(plain.substr(p, q - p));
    }
    ASSERT_GE(lines.size(), 3u) << plain;
    for (const std::string& l : lines) EXPECT_LE(l.size(), 78u) << l;
    // The wrap came after a blank beyond column 68: the first line ends with a whole word.
    EXPECT_EQ(lines[0].size() % 6, 0u) << lines[0];
    EXPECT_GT(lines[0].size(), 66u) << lines[0];
    std::size_t z_line = 0;
    while (z_line < lines.size() && lines[z_line].find('z') == std::string::npos) ++z_line;
    ASSERT_LT(z_line + 1, lines.size());
    EXPECT_EQ(lines[z_line + 1], std::string(lines[z_line + 1].size(), 'z')) << "the run goes on on the next line";
    d.sysop_types("\033");
    ASSERT_TRUE(d.wait_for("caller", "Sysop CHAT ended at", from));
    d.caller_types("q\r");
    EXPECT_EQ(d.wait_exit(), 0);
}

TEST(ChatSession, ACarrierLostDuringTheChatEndsItWithTheClosingLine) {
    RemoteCaller s;
    ASSERT_TRUE(s.at_menu()) << s.door->caller;
    LiveDoor& d = *s.door;
    d.sysop_types(F10);
    ASSERT_TRUE(d.wait_for("caller", "Sysop CHAT active at"));
    d.caller_types("bye");
    // Makes sure the door is inside the chat and reading the caller before the line drops.
    ASSERT_TRUE(d.wait_for_screen("bye"));
    d.hang_up();
    EXPECT_EQ(d.wait_exit(), 0);
    std::string log = s.board.caller_log();
    EXPECT_NE(log.find("Sysop CHAT ended at"), std::string::npos) << log;
    // Nothing can be received on the closed line any more, so the closing line is looked for in
    // the log and in the door's capture file.
    std::string sent = Board::read_file(s.board.root / "DEBUG.OUT");
    EXPECT_NE(sent.find("Sysop CHAT ended at"), std::string::npos);
}

// The chat in a real terminal: the door runs in a tmux pane that is its
// console, the sysop's keys sent by tmux, the caller on a pty named as the
// line.
class ChatInTmux : public ::testing::Test {
protected:
    harness::TmuxPane pane{"chat", "chat"};
    int caller = -1, caller_slave = -1;
    std::string from_door;

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_EQ(::openpty(&caller, &caller_slave, nullptr, nullptr, nullptr), 0);
        struct termios raw;
        ::tcgetattr(caller_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(caller_slave, TCSANOW, &raw);
        ::fcntl(caller, F_SETFL, ::fcntl(caller, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        if (caller >= 0) ::close(caller);
        if (caller_slave >= 0) ::close(caller_slave);
    }
    std::string capture(bool colours) const { return pane.capture(colours); }
    void keys(const std::string& k) const { pane.keys(k); }
    bool shows(const std::string& text, int seconds = 10) const { return pane.shows(text, seconds); }
    bool caller_sees(const std::string& text, std::size_t from = 0, int seconds = 10) {
        return harness::wait_until([&] {
            harness::read_available(caller, 0, from_door);
            return from_door.find(text, from) != std::string::npos;
        }, seconds * 1000);
    }
    void caller_types(const std::string& k) const { (void)!::write(caller, k.data(), k.size()); }
};

TEST_F(ChatInTmux, TheCallersKeysInWhiteAndTheSysopsInGreenOnBothSides) {
    Board board;
    board.pcboard_sys = board_fixture::make_pcboard_sys(PcbSysSpec{.connect_speed = "9600", .port_speed = "9600"});
    board.dat_lines[52] = "COM1";
    board.write_all();
    const std::string command = "env -u LOCALCON -u PRODEBUG -u CAPFILE DOSDRIVE_C='" + board.root.string() +
                                "' COMDEV='" + ::ttyname(caller_slave) + "' DOSCLOCK='1992-06-05 21:30:00' '" +
                                KESTRIX_BINARY + "' 'C:\\PCB\\KESTRIX.CFG' 'C:\\PCB'; echo EXIT=$?";
    ASSERT_TRUE(pane.start("cd '" + board.root.string() + "' && " + command));
    ASSERT_TRUE(caller_sees("Press (Enter)")) << capture(false);
    caller_types("\r");
    ASSERT_TRUE(caller_sees("Command?")) << capture(false);

    keys("F10");
    ASSERT_TRUE(shows("Press (ESC) to exit chat mode.")) << capture(false);
    std::size_t from = from_door.size();
    caller_types("abc");
    ASSERT_TRUE(shows("abc")) << capture(false);
    keys("-l xyz");
    ASSERT_TRUE(shows("abcxyz")) << capture(false);
    ASSERT_TRUE(caller_sees(GREEN + "z", from));
    EXPECT_NE(from_door.find(WHITE + "a" + WHITE + "b" + WHITE + "c" + GREEN + "x" + GREEN + "y", from),
              std::string::npos);

    auto rows = harness::parse_pane(capture(true));
    bool found = false;
    for (const auto& row : rows) {
        std::string text;
        for (const harness::PaneCell& c : row) text += c.ch;
        std::size_t at = text.find("abcxyz");
        if (at == std::string::npos) continue;
        found = true;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(harness::pc_attribute(row[at + i]), 0x0F) << "the caller's in bright white";
        for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(harness::pc_attribute(row[at + i]), 0x0A) << "the sysop's in bright green";
    }
    EXPECT_TRUE(found) << capture(false);
    EXPECT_TRUE(shows(" 7 (Home)=Help")) << "the chat's activity code: " << capture(false);

    keys("Escape");
    ASSERT_TRUE(caller_sees("Sysop CHAT ended at", from)) << capture(false);
    ASSERT_TRUE(caller_sees("Command?", from_door.find("Sysop CHAT ended at", from)));
    EXPECT_TRUE(shows(" 0 (Home)=Help")) << "the code from before the chat: " << capture(false);
    caller_types("q\r");
    ASSERT_TRUE(shows("EXIT=0")) << capture(false);
}

const std::string NODE_LIST_HEAD = "Node          Status                     Caller";

// From the title's pause of a LOCAL run on node 3: on to the menu, Alt-M,
// and Q once the prompt stands again below the list; sent is then what
// the run sent (its capture file), the list's heading in it.
void list_at_the_menu(LiveDoor& d, std::string& sent) {
    ASSERT_TRUE(d.wait_for("console", "Press (Enter)"));
    d.sysop_types("\r");
    ASSERT_TRUE(d.wait_for("console", "Command?"));
    std::size_t from = d.console.size();
    d.sysop_types(ALT_M);
    ASSERT_TRUE(d.wait_for("console", "No Caller this Node", from)) << d.console.substr(from);
    // The prompt drawn again below the list, on the screen: the stream also
    // repaints the old prompt as the screen scrolls, and keys typed before
    // the editor redraws its line are forgotten with the typeahead.
    ASSERT_TRUE(d.wait_for_screen_after("No Caller this Node", "Command?")) << TerminalScreen(d.console).text();
    d.sysop_types("q\r");
    EXPECT_EQ(d.wait_exit(), 0) << TerminalScreen(d.console).text();
    sent = Board::read_file(d.board.root / "DEBUG3.OUT");
    ASSERT_NE(sent.find(NODE_LIST_HEAD), std::string::npos) << sent;
}

TEST(NodeList, AltMListsTheNodeFile) {
    Board board;
    make_network_board(board, node_record("A", "1", "JOHN DOE") + node_record("U", "2", "MARY ROE", "BOSTON, MA") +
                                  node_record(" ", " ", "") + node_record("C", "4", "ANN LEE", "DALLAS, TX") +
                                  node_record(" ", "5", ""));
    LiveDoor d(board, nullptr, {"LOCAL"});
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(list_at_the_menu(d, sent));
    TerminalScreen list(sent.substr(sent.find(NODE_LIST_HEAD)));
    EXPECT_EQ(list.line(1), "----   ---------------------   -------------------------");
    EXPECT_EQ(list.line(2), " 1     Available for Chat      JOHN DOE");
    EXPECT_EQ(list.line(3), " 2     Unavailable for Chat    MARY ROE - BOSTON, MA");
    EXPECT_EQ(list.line(4), " 4     Chatting with Node      ANN LEE - DALLAS, TX");
    EXPECT_EQ(list.line(5), " 5     No Caller this Node");
}

// A board of the 15.x generation keeps its node file in the newer form:
// on node 3 the node that pages this one is announced, and Alt-M lists the
// nodes that are up with their whole names, one row each.
TEST(NodeList, TheNewerFormWithANodePagingThisOne) {
    Board board;
    make_network_board(board, wide_node_file({{'A', 0, "JOHN DOE", "SPRINGFIELD, IL"},
                                              {0, 0, "", ""},
                                              {'A', 0, "SYSOP", ""},
                                              {'R', 3, "ANNABELLE VON HOHENZOLLERN", "DALLAS, TX"},
                                              {'R', 1, "BOB", ""},
                                              {' ', 0, "", ""}}));
    board.dat_lines[93] = "0";   // polled at every input line
    board.write_all();
    LiveDoor d(board, nullptr, {"LOCAL"});
    ASSERT_TRUE(d.wait_for_screen("wants to CHAT with you!")) << TerminalScreen(d.console).text();
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(list_at_the_menu(d, sent));
    EXPECT_EQ(count_of(sent, "wants to CHAT with you!"), 1) << sent;
    EXPECT_NE(sent.find("(ANNABELLE VON HOHENZOLLERN) on node (4) wants to CHAT with you!"), std::string::npos) << sent;
    TerminalScreen list(sent.substr(sent.find(NODE_LIST_HEAD)));
    EXPECT_EQ(list.line(2), " 1     Available for Chat      JOHN DOE - SPRINGFIELD, IL");
    EXPECT_EQ(list.line(3), " 3     Available for Chat      SYSOP");
    EXPECT_EQ(list.line(4), " 4     Chat Request Sent       ANNABELLE VON HOHENZOLLERN - DALLAS, TX");
    EXPECT_EQ(list.line(5), " 5     Chat Request Sent       BOB");
    EXPECT_EQ(list.line(6), " 6     No Caller this Node");
}

TEST(NodeList, ANodeFileRewrittenByAnotherProcessWhileListedGivesWholeLines) {
    Board board;
    const int records = 60;
    std::string a, b;
    for (int n = 1; n <= records; ++n) {
        a += node_record("A", std::to_string(n), "AAAAAAAAAAAAAAAAAAAAAAAAA", "CITY A");
        b += node_record("U", std::to_string(n), "BBBBBBBBBB");
    }
    make_network_board(board, a);
    board.dat_lines[93] = "0";   // the poll reads the file at every prompt, too
    board.write_all();
    LiveDoor d(board, nullptr, {"LOCAL"});
    ASSERT_TRUE(d.wait_for_screen("Press (Enter)"));
    d.sysop_types("\r");
    ASSERT_TRUE(d.wait_for_screen("Command?"));
    pid_t writer = ::fork();
    if (writer == 0) {
        for (bool flip = false;; flip = !flip) Board::write_file(board.path("NODES.DAT"), flip ? a : b.substr(0, 53 * 7 + 20));
    }
    for (int i = 0; i < 10; ++i) {
        d.sysop_types(ALT_M);
        ASSERT_TRUE(d.idle()) << TerminalScreen(d.console).text();
        d.sysop_types("\r");
        ASSERT_TRUE(d.idle()) << TerminalScreen(d.console).text();
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    d.sysop_types("q\r");
    EXPECT_EQ(d.wait_exit(), 0);
    std::string sent = Board::read_file(board.root / "DEBUG3.OUT");
    const std::string head = "Node          Status                     Caller";
    int listings = 0;
    for (std::size_t p = sent.find(head); p != std::string::npos; p = sent.find(head, p + 1)) {
        ++listings;
        std::size_t end = sent.find(head, p + 1);
        std::string listing = sent.substr(p, end == std::string::npos ? std::string::npos : end - p);
        int lines = count_of(listing, "Available for Chat") + count_of(listing, "Unavailable for Chat");
        EXPECT_LE(lines, records) << listing;
    }
    EXPECT_GE(listings, 5) << sent.substr(0, 3000);
}

// The chat-request poll: runs the door LOCAL on node 3, polling at every
// input line, through several prompts; what it sent. Keys are typed only
// once the door waits, since an announcement drops what was typed ahead.
std::string poll_run(Board& board, const std::string& nodes, bool request, int* exit_code) {
    make_network_board(board, nodes);
    board.dat_lines[93] = "0";
    board.write_all();
    Board::write_file(board.root / "PROREQ", std::string("Press F10 at your node to answer\r\n"));
    LiveDoor d(board, nullptr, {"LOCAL"});
    EXPECT_TRUE(request ? d.wait_for_screen("wants to CHAT with you!") : d.wait_for_screen("Press (Enter)"))
        << TerminalScreen(d.console).text();
    for (const char* keys : {"\r", "z\r", "z\r", "z\r", "q\r"}) {
        EXPECT_TRUE(d.idle()) << TerminalScreen(d.console).text();
        d.sysop_types(keys);
    }
    *exit_code = d.wait_exit();
    return Board::read_file(board.root / "DEBUG3.OUT");
}

TEST(ChatRequestPoll, OnNode3TheRequestOfNode5IsAnnouncedOncePerRun) {
    Board board;
    std::string nodes;
    for (int n = 1; n <= 4; ++n) nodes += node_record("A", std::to_string(n), "CALLER " + std::to_string(n));
    // The status R followed by 3 is node 5's request to node 3, the node this board runs as; the
    // records before it ask for nothing.
    nodes += node_record("R3", "5", "ANN", "DALLAS, TX");
    int code = -1;
    std::string sent = poll_run(board, nodes, true, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(count_of(sent, "(ANN) on node (5) wants to CHAT with you!"), 1) << sent;
    EXPECT_EQ(count_of(sent, "Press F10 at your node to answer"), 1) << "PROREQ, once";
    EXPECT_LT(sent.find("wants to CHAT with you!"), sent.find("Press F10 at your node to answer"));
    EXPECT_EQ(count_of(sent, "Command?"), 4) << "later prompts polled again and said nothing\n" << sent;
    EXPECT_EQ(count_of(sent, "NODES.DAT)? -> TRUE"), 1) << "the poll is disarmed once it announced";
}

TEST(ChatRequestPoll, NodeFilesOfOddLengthsEndNoRun) {
    const std::string one = node_record("A", "1", "ANN");
    std::string ten_mb;
    while (ten_mb.size() + 53 <= (10u << 20)) ten_mb += one;
    // Whole records fill the file up to 28 bytes short of 10 MB. The rest is filled with R, the
    // letter of a request, so a broken last record that looks like one must not be announced.
    ten_mb.resize(10u << 20, 'R');
    // The garbage case gives its length of 9 explicitly, because its first byte is a zero that
    // would otherwise end the string at once.
    struct Case {
        const char* name;
        std::string nodes;
    } cases[] = {
        {"empty", ""},
        {"not a multiple of 53", one + one + one.substr(0, 30)},
        {"binary garbage", std::string("\x00\xff\x1b[2J\r\n\x9b", 9) + std::string(300, '\x1b')},
        {"10 MB", ten_mb},
    };
    for (const Case& c : cases) {
        // A new board for each case, so no capture file is carried over from the one before.
        Board board;
        int code = -1;
        std::string sent = poll_run(board, c.nodes, false, &code);
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_EQ(count_of(sent, "wants to CHAT with you!"), 0) << c.name;
        // Reaching the menu shows that the run got past the poll, not merely that it ended with
        // code 0.
        EXPECT_NE(sent.find("Command?"), std::string::npos) << c.name;
    }
}

}  // namespace
