// The door speaking telnet on the caller's own connection (COMDEV=telnet:fd:N,
// and telnet:stdio as inetd runs it, here on two pipes):
// a test peer that sends telnet commands, subnegotiations, IAC IAC and CR NUL
// among the keys it types, with binary agreed and refused; the real telnet
// client on a pty in tmux connecting to a listening socket whose accepted
// descriptor the door gets; and the listing downloaded by Zmodem through
// the telnet line to lrzsz rz behind a telnet-decoding relay, the archive
// whole with 255 bytes in it.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "platform/telnet_line.h"
#include "tests/fixtures/host_command.h"
#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"
#include "tests/harness/handed_line.h"
#include "tests/harness/remote_fixture.h"

namespace {

using namespace handed_line;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";
const std::string IAC = "\xff";

std::string cmd(char verb, char option) { return IAC + verb + option; }

// A remote call on COM1 with the interrupt driver.
void make_remote(Board& board, const std::string& connect_speed = "9600", const std::string& port_speed = "19200") {
    board.dat_lines[52] = "COM1";
    PcbSysSpec spec;
    spec.connect_speed = connect_speed;
    spec.port_speed = port_speed;
    board.pcboard_sys = make_pcboard_sys(spec);
    board.door_config[0] = "INTERRUPT";
    board.write_all();
}

// The caller's side of the telnet line: what the door sent, decoded, and the answers sent back.
struct TelnetCaller {
    HandedDoor& door;
    CallerTelnet telnet;
    std::string data;            // the door's data, decoded
    std::size_t decoded_up_to = 0;
    std::size_t data_mark = 0;

    // Decodes what came since the last look and answers what the door asked.
    void decode() {
        std::string reply;
        data += telnet.decode(door.seen.substr(decoded_up_to), reply);
        decoded_up_to = door.seen.size();
        if (!reply.empty()) door.type(reply);
    }
    // Waits for text in the decoded data after the mark (which moves past it).
    bool wait_for(const std::string& text, int timeout_ms = 10000) {
        decode();
        return harness::wait_for_text(data, data_mark, text, timeout_ms, [&](int ms) {
            const bool more = door.pump(ms) || !door.exited();
            decode();
            return more;
        });
    }
};

class TelnetPeer : public ::testing::TestWithParam<bool> {};

TEST_P(TelnetPeer, TheDoorSeesOnlyTheTypedKeys) {
    const bool binary = GetParam();
    Board board;
    make_remote(board);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    HandedDoor door(board, "telnet:fd:" + std::to_string(sv[1]), sv[1], sv[0]);
    TelnetCaller caller{door, CallerTelnet{}, "", 0, 0};
    caller.telnet.binary = binary;

    ASSERT_TRUE(caller.wait_for("continue:")) << door.seen << door.errors();
    const std::string opening = cmd('\xfb', 1) + cmd('\xfb', 3) + cmd('\xfb', 0) + cmd('\xfd', 0) + cmd('\xfd', 31);
    EXPECT_EQ(door.seen.compare(0, opening.size(), opening), 0) << "the offers come before anything else";
    door.type(IAC + "\xf1" + "\r" + std::string(1, '\0'));
    ASSERT_TRUE(caller.wait_for("Command?")) << caller.data;
    const std::size_t raw_after_answers = door.seen.size();

    // D with a command, a window size and an option request inside, then CR LF.
    door.type("D" + IAC + "\xf6" + IAC + "\xfa\x1f" + std::string("\0\x50\0\x19", 4) + IAC + "\xf0" +
              cmd('\xfd', 24) + "\r\n");
    ASSERT_TRUE(caller.wait_for("PKZ204G.EXE")) << caller.data;
    ASSERT_TRUE(caller.wait_for("continue:")) << caller.data;
    door.type("\r" + std::string(1, '\0'));
    ASSERT_TRUE(caller.wait_for("Command?")) << caller.data;
    // A 255 key (IAC IAC) at the prompt, rubbed out, then Q with a subnegotiation in the middle.
    door.type(IAC + IAC + "\b" + "Q" + IAC + "\xfa\x18" + "\x01xterm" + IAC + "\xf0" + "\r" + std::string(1, '\0'));
    EXPECT_EQ(door.finish(), 0) << door.errors();
    caller.decode();
    EXPECT_NE(caller.data.find("Now Returning To"), std::string::npos) << caller.data;
    EXPECT_EQ(caller.data.find("Invalid"), std::string::npos) << caller.data;
    std::string log = board.caller_log();
    EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;

    // Each request answered once: one refusal of option 24, and no more talk than that.
    const std::string& c = caller.telnet.commands;
    std::size_t refusal = c.find(cmd('\xfc', 24));
    EXPECT_NE(refusal, std::string::npos) << "unsupported option refused";
    EXPECT_EQ(c.find(cmd('\xfc', 24), refusal + 1), std::string::npos);
    EXPECT_LE(c.size(), 30u) << "no negotiation storm";

    // Line ends after the caller's answers: CR NUL unless binary was agreed.
    std::string later = door.seen.substr(raw_after_answers);
    if (binary) {
        EXPECT_EQ(later.find(std::string("\r\0", 2)), std::string::npos);
        EXPECT_NE(later.find("\r\n"), std::string::npos);
    } else {
        EXPECT_NE(later.find(std::string("\r\0\n", 3)), std::string::npos);
        EXPECT_EQ(door.seen.find("\r\n"), std::string::npos) << "every CR padded";
    }
}

// Ten thousand option requests at the menu, a refused option and an
// option turned on and off among them: a handful of answers, and the door
// goes on with the keys that follow.
TEST(TelnetFlood, TenThousandOptionRequestsGetAHandfulOfAnswers) {
    Board board;
    make_remote(board);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    HandedDoor door(board, "telnet:fd:" + std::to_string(sv[1]), sv[1], sv[0]);
    TelnetCaller caller{door, CallerTelnet{}, "", 0, 0};
    ASSERT_TRUE(caller.wait_for("continue:")) << door.errors();
    door.type("\r");
    ASSERT_TRUE(caller.wait_for("Command?"));
    const std::size_t before = caller.telnet.commands.size();
    std::string flood;
    for (int i = 0; i < 2500; ++i) flood += cmd('\xfd', 24) + cmd('\xfb', 24) + cmd('\xfe', 1) + cmd('\xfd', 1);
    door.type(flood + "Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    caller.decode();
    EXPECT_NE(caller.data.find("Now Returning To"), std::string::npos);
    const std::size_t answered = caller.telnet.commands.size() - before;
    EXPECT_EQ(answered % 3, 0u);
    EXPECT_LE(answered / 3, 2u + 2 * TELNET_CHANGES_MAX) << "no negotiation storm";
}

INSTANTIATE_TEST_SUITE_P(Binary, TelnetPeer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "binary_agreed" : "binary_refused"; });

// inetd's way: the door's standard input and output are the connection.
TEST(TelnetStdio, TheSessionRunsOnTheDoorsOwnInputAndOutput) {
    Board board;
    make_remote(board);
    remote_fixture::RemoteDoor door(board, remote_fixture::LINE_STDIO_PIPES, {{"COMDEV", "telnet:stdio"}});
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen << door.errors();
    EXPECT_EQ(door.seen.compare(0, 3, cmd('\xfb', 1)), 0) << "the offers first";
    door.type(cmd('\xfd', 1) + cmd('\xfd', 3) + cmd('\xfd', 0) + cmd('\xfb', 0) + IAC + "\xf1" + "\r\n");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("D" + IAC + "\xf6" + "\r" + std::string(1, '\0'));
    ASSERT_TRUE(door.wait_for("PKZ204G.EXE")) << door.seen;
    ASSERT_TRUE(door.wait_for("continue:"));
    door.type("\r\n");
    ASSERT_TRUE(door.wait_for("Command?"));
    door.type("Q\r\n");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_NE(door.seen.find("Now Returning To"), std::string::npos);
}

// The real telnet program in a tmux pane, connected to a listening socket;
// the door gets the accepted descriptor.
class TelnetClient : public ::testing::Test {
protected:
    harness::TmuxPane terminal{"telnet", "caller"};
    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        if (std::system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "telnet is not installed";
    }
    std::string pane() const { return terminal.capture(); }
    void keys(const std::string& k) const { terminal.keys(k); }
    // Waits until the pane shows text; the pane's last look.
    std::string wait_for(const std::string& text, int timeout_ms = 10000) const {
        std::string shown;
        harness::wait_until([&] {
            shown = pane();
            return shown.find(text) != std::string::npos;
        }, timeout_ms, 20);
        return shown;
    }
};

TEST_F(TelnetClient, TheMenuDrawsCommandsWorkAndQEnds) {
    Board board;
    make_remote(board);
    int port = 0;
    int listener = listen_on_loopback(port);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(terminal.start("telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60"));
    int accepted = accept_within(listener, 10000);
    ::close(listener);
    ASSERT_GE(accepted, 0) << pane();
    HandedDoor door(board, "telnet:fd:" + std::to_string(accepted), accepted, -1);

    std::string shown = wait_for("continue:");
    ASSERT_NE(shown.find("continue:"), std::string::npos) << shown << door.errors();
    keys("Enter");
    shown = wait_for("Command?");
    ASSERT_NE(shown.find("KESTRIX MAIN MENU"), std::string::npos) << shown;
    keys("D Enter");
    shown = wait_for("Total Files Scanned");
    ASSERT_NE(shown.find("PKZ204G.EXE"), std::string::npos) << shown;
    keys("Enter");
    wait_for("Command?");
    keys("Q Enter");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    shown = wait_for("Connection closed");
    EXPECT_NE(shown.find("Connection closed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Now Returning To"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("^@"), std::string::npos) << "no stray NUL shown";
}

// --- The listing by Zmodem through the telnet line ---

// Transfer-log rows of the caller's with names of high bytes (a fixed
// seed), so that the packed listing is full of bytes that telnet escapes.
std::vector<std::string> high_byte_rows(int rows) {
    std::mt19937 random(11);
    std::vector<std::string> lines;
    for (int i = 0; i < rows; ++i) {
        std::string name;
        for (int k = 0; k < 8; ++k) name += static_cast<char>(0x80 + random() % 128);
        lines.push_back("(D) JOHN DOE,06-03-1992,18:38," + name + ".ZIP,Z,0,1650");
    }
    return lines;
}

bool archive_sound(const fs::path& archive) {
    return run_host_command("unzip -t '" + archive.string() + "' 2>&1").find("No errors detected") != std::string::npos;
}

// Relays between the door's telnet line and rz (Zmodem, or Ymodem) until
// it ends: first is what came for it before it started, left what came
// after it had ended. Its exit code.
int relay_to_rz(TelnetCaller& caller, const fs::path& into, const std::string& first, bool ymodem, std::string& left) {
    const std::vector<std::string> options =
        ymodem ? std::vector<std::string>{"-q", "--ymodem"} : std::vector<std::string>{"-q"};
    return relay_telnet_to_rz(caller.door.caller, caller.telnet, into, first, options, left);
}

struct DownloadCase {
    const char* name;
    char protocol;           // Z or Y: Ymodem sends its blocks unescaped, 255s and all
    bool binary;
    const char* connect_speed;
    const char* port_speed;
};

class TelnetDownload : public ::testing::TestWithParam<DownloadCase> {};

// The caller types C D;Z NS (or D;Y); at "Begin Your Download" rz starts
// behind the relay, and contrib/dsz's sz (or sb) sends through the door's
// own relay.
TEST_P(TelnetDownload, TheListingArrivesWhole) {
    for (const char* program : {"zip", "unzip", "rz", "sz"})
        if (run_host_command(std::string("command -v ") + program).empty()) GTEST_SKIP() << program << " is not installed";
    const DownloadCase& c = GetParam();
    Board board;
    for (const std::string& row : high_byte_rows(400)) board.download_txt.push_back(row);
    make_remote(board, c.connect_speed, c.port_speed);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string path = CONTRIB + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    HandedDoor door(board, "telnet:fd:" + std::to_string(sv[1]), sv[1], sv[0], {{"PATH", path}});
    TelnetCaller caller{door, CallerTelnet{}, "", 0, 0};
    caller.telnet.binary = c.binary;

    ASSERT_TRUE(caller.wait_for("continue:")) << caller.data << door.errors();
    door.type(caller.telnet.encode("\r"));
    ASSERT_TRUE(caller.wait_for("Command?")) << caller.data;
    door.type(caller.telnet.encode(std::string("C D;") + c.protocol + " NS\r"));
    ASSERT_TRUE(caller.wait_for("continue:", 20000)) << caller.data;
    door.type(caller.telnet.encode("\r"));
    ASSERT_TRUE(caller.wait_for("Begin Your Download", 20000)) << caller.data.substr(caller.data.size() - 500);
    fs::path into = board.root.string() + ".caller";
    fs::create_directories(into);
    std::string left;
    int rz_code = relay_to_rz(caller, into, caller.data.substr(caller.data_mark), c.protocol == 'Y', left);
    caller.data_mark = caller.data.size();
    caller.data += left;
    caller.decoded_up_to = door.seen.size();
    // The pause after the transfer; the receiver may have read its text
    // with the last bytes, and then the Enter goes ahead of it.
    caller.wait_for("continue:", 2000);
    door.type(caller.telnet.encode("\r"));
    ASSERT_TRUE(caller.wait_for("Command?", 20000)) << "receiver " << rz_code << " " << door.errors() << caller.data.substr(caller.data.size() > 300 ? caller.data.size() - 300 : 0);
    door.type(caller.telnet.encode("Q\r"));
    EXPECT_EQ(door.finish(), 0) << door.errors();

    EXPECT_EQ(rz_code, 0);
    std::string sent = Board::read_file(board.root / "KSX-01.ZIP");
    std::string got = Board::read_file(into / "KSX-01.ZIP");
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.find('\xff'), std::string::npos) << "the archive has 255 bytes in it";
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(archive_sound(into / "KSX-01.ZIP"));
    std::error_code ec;
    fs::remove_all(into, ec);
}

INSTANTIATE_TEST_SUITE_P(Lines, TelnetDownload,
                         ::testing::Values(DownloadCase{"zmodem", 'Z', true, "9600", "19200"},
                                           DownloadCase{"zmodem_binary_refused", 'Z', false, "9600", "19200"},
                                           DownloadCase{"ymodem", 'Y', true, "9600", "19200"},
                                           DownloadCase{"ymodem_binary_refused", 'Y', false, "9600", "19200"},
                                           DownloadCase{"zmodem_local_speed", 'Z', true, "Local", "Local"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
