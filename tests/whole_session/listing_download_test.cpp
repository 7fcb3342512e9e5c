// Whole-session tests of the listing download: build/kestrix runs against a
// test board on node 1 with contrib/ first on PATH, so that the C command
// packs with the real contrib/pkzip and Info-ZIP zip and sends with
// contrib/dsz and lrzsz. Keys are typed on the local console's pty. What
// is checked: the archive passes `unzip -t` and holds the listing, the
// archive a former run left is gone before the first menu (the new one
// holds nothing of it), and with the caller on a socket pair a real lrzsz
// `rz` on the caller's side receives KSX-01.ZIP intact. Besides, with
// recorders in place of pkzip and dsz: the words each program gets for the
// node, port speed and protocol, and the dialogue's texts in colour.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/fixtures/text_checks.h"
#include "tests/fixtures/host_command.h"
#include "tests/harness/board.h"
#include "tests/whole_session/report_colours.h"

namespace {

using board_fixture::Board;
using board_fixture::CallerLine;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;
using board_fixture::start_rz;
using report_colours::ansi;

namespace fs = std::filesystem;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";

bool have(const char* program) { return !run_host_command(std::string("command -v ") + program).empty(); }

// The board's door run with contrib/ first on PATH and the keys typed on the console.
RunOptions door_run(const std::string& keys) {
    RunOptions o;
    o.args = Board::door_args();
    o.pty_console = true;
    o.keys = keys;
    o.env["PATH"] = CONTRIB + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    o.env["PRODEBUG"] = "ON";
    // Ten times real time: the caller's hour lasts six minutes, far beyond
    // a run, and nothing here waits on the clock.
    o.env["DOSCLOCK"] = "1992-06-05 21:30:00 x10";
    return o;
}

// unzip's test of the archive passed.
bool archive_tests_sound(const fs::path& archive) {
    return run_host_command("unzip -t '" + archive.string() + "' 2>&1").find("No errors detected") != std::string::npos;
}

std::string entries(const fs::path& archive) { return run_host_command("unzip -Z1 '" + archive.string() + "' 2>/dev/null"); }
std::string entry(const fs::path& archive, const std::string& name) {
    return run_host_command("unzip -p '" + archive.string() + "' '" + name + "' 2>/dev/null");
}

// The door run in a thread of its own while the test plays the caller on
// the line: ended is set once the run is over.
struct DoorInThread {
    RunResult r;
    std::atomic<bool> ended{false};
    std::thread door;

    DoorInThread(const Board& board, const RunOptions& o)
        : door([this, &board, o] {
              r = board.run(o);
              ended = true;
          }) {}
    // Reads the rest of the session into seen, so that the door never
    // waits on a full line, and waits for the thread.
    void read_to_end(CallerLine& line, std::string& seen) {
        while (!ended) {
            seen += line.received();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        door.join();
    }
};

class ListingDownloadSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("zip") || !have("unzip")) GTEST_SKIP() << "Info-ZIP zip and unzip are not installed";
    }
};

// An older listing offered after an unlisted letter, and an archive a
// former run left: had it not been removed at the start, zip would have
// added the listing to it and its entry would still be there.
TEST_F(ListingDownloadSession, TheFormerArchiveIsGoneAndTheNewOneHoldsTheListing) {
    Board board;
    board.write_all();
    const std::string listing = "  an older listing of JOHN DOE's transfers\r\n";
    Board::write_file(board.root / "KSX-01.LST", listing);
    Board::write_file(board.root / "STALE.TXT", "left by a former run\r\n");
    run_host_command("cd '" + board.root.string() + "' && zip -q KSX-01.ZIP STALE.TXT && rm STALE.TXT");
    ASSERT_EQ(entries(board.root / "KSX-01.ZIP"), "STALE.TXT\n");

    RunResult r = board.run(door_run("\rC\rX\rZ\r\rQ\r"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    std::string sent = Board::read_file(board.root / "DEBUG.OUT");
    EXPECT_NE(sent.find("Creating Archive File. Please Stand By..."), std::string::npos);
    EXPECT_NE(sent.find("Begin Your Download Or Press CTRL-X Several Times To Abort..."), std::string::npos);

    fs::path archive = board.root / "KSX-01.ZIP";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_TRUE(archive_tests_sound(archive));
    EXPECT_EQ(entries(archive), "KSX-01.LST\n");
    EXPECT_EQ(entry(archive, "KSX-01.LST"), listing);
}

TEST_F(ListingDownloadSession, AStaleArchiveIsRemovedEvenWhenNothingIsPacked) {
    Board board;
    board.write_all();
    Board::write_file(board.root / "KSX-01.ZIP", "PK stale");
    RunResult r = board.run(door_run("\rQ\r"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(board.root / "KSX-01.ZIP"));
}

// D at the first question: the download scan writes KSX-01.LST, which the
// archive then holds; the uploads are not in it.
TEST_F(ListingDownloadSession, TheDownloadScansListingIsWhatTheArchiveHolds) {
    Board board;
    board.download_txt.push_back("(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650");
    board.write_all();
    RunResult r = board.run(door_run("\rC\rD\r\rZ\r\rQ\r"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    std::string listing = Board::read_file(board.root / "KSX-01.LST");
    EXPECT_NE(listing.find("PKZ204G.EXE"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TEST.ZIP"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("MYPROG.ZIP"), std::string::npos) << "an upload is not a download";
    EXPECT_EQ(listing.find("DSZ0920.ZIP"), std::string::npos) << "another caller's";
    fs::path archive = board.root / "KSX-01.ZIP";
    EXPECT_TRUE(archive_tests_sound(archive));
    EXPECT_EQ(entries(archive), "KSX-01.LST\n");
    EXPECT_EQ(entry(archive, "KSX-01.LST"), listing);
}

// Recorders named pkzip and dsz in the board's bin/, put first on PATH:
// each appends its name and its words ("[word]") to calls.txt in the
// board's root, and pkzip makes the archive its third word names.
RunOptions recorder_run(const Board& board, const std::string& keys) {
    fs::create_directories(board.root / "bin");
    const std::string calls = (board.root / "calls.txt").string();
    for (const char* name : {"pkzip", "dsz"}) {
        fs::path program = board.root / "bin" / name;
        Board::write_file(program, "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for a do printf ' [%s]' \"$a\"; done; echo; } >> '" +
                                       calls + "'\n" + (std::string(name) == "pkzip" ? "printf made > \"$3\"\n" : ""));
        fs::permissions(program, fs::perms::owner_all);
    }
    RunOptions o = door_run(keys);
    o.env["PATH"] = (board.root / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    return o;
}

// The programs the C command runs for each node, port speed and answer.
// The parameter texts themselves, blanks included, are the app tests'
// (run_program splits them at blanks, so two blanks before "ha" arrive as
// one word break here).
TEST(ListingDownloadPrograms, TheWordsPkzipAndDszGet) {
    struct Case {
        const char* why;
        int node;
        const char* port_speed;
        const char* keys;
        std::vector<std::string> calls;
    } cases[] = {
        {"node 1 at 19200, Zmodem", 1, "19200", "\rC\rD\r\rZ\r\rQ\r",
         {"pkzip [-!] [-EX] [KSX-01.ZIP] [KSX-01.LST]",
          "dsz [speed] [19200] [ha] [bo] [pB4096] [z] [sz] [-mrr] [KSX-01.ZIP]"}},
        {"a speed of 2400 and a blank", 1, "2400 ", "\rC\rD\r\rZ\r\rQ\r",
         {"pkzip [-!] [-EX] [KSX-01.ZIP] [KSX-01.LST]",
          "dsz [speed] [2400] [ha] [bo] [pB4096] [z] [sz] [-mrr] [KSX-01.ZIP]"}},
        {"node 12, Xmodem", 12, "38400", "\rC\rB\r\rX\r\rQ\r",
         {"pkzip [-!] [-EX] [KSX-12.ZIP] [KSX-12.LST]", "dsz [speed] [38400] [ha] [bo] [pB4096] [sx] [KSX-12.ZIP]"}},
        {"node 1, Ymodem", 1, "19200", "\rC\rU\r\rY\r\rQ\r",
         {"pkzip [-!] [-EX] [KSX-01.ZIP] [KSX-01.LST]", "dsz [speed] [19200] [ha] [bo] [pB4096] [sb] [KSX-01.ZIP]"}},
        {"N at the protocol question packs nothing", 1, "19200", "\rC\rD\r\rN\rQ\r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Board board;
        PcbSysSpec spec;
        spec.node_number = c.node;
        spec.port_speed = c.port_speed;
        board.pcboard_sys = board_fixture::make_pcboard_sys(spec);
        board.write_all();
        RunResult r = board.run(recorder_run(board, c.keys));
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        std::string calls = Board::read_file(board.root / "calls.txt"), expected;
        for (const std::string& call : c.calls) expected += call + "\n";
        EXPECT_EQ(calls, expected);
        const std::string node = c.node < 10 ? "0" + std::to_string(c.node) : std::to_string(c.node);
        EXPECT_TRUE(fs::exists(board.root / ("KSX-" + node + ".LST"))) << "the scan wrote the listing";
        EXPECT_EQ(fs::exists(board.root / ("KSX-" + node + ".ZIP")), !c.calls.empty());
    }
}

// What the caller is shown from the first question to the pause after the
// transfer, colours included, in this order.
TEST(ListingDownloadPrograms, TheDialoguesTextsInColour) {
    Board board;
    board.write_all();
    RunResult r = board.run(recorder_run(board, "\rC\rD\r\rZ\r\rQ\r"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    const std::string sent = Board::read_file(board.root / "DEBUG.OUT");
    EXPECT_TRUE(appear_in_order(sent, {
        "@X0EScan By @X0F(U)@X0Eploads, @X0F(D)@X0Eownloads Or @X0F(B)@X0Eoth? @X0F\r\n",
        "@X0ECommand? @X0F",
        "Scanning DOWNLOAD.TXT By Downloads...",
        "Press (Enter) to continue:",
        "\r\n@X0ESelect A Protocol To Download With:\r\n@X0FX..Xmodem\r\n@X0FY..Ymodem\r\n@X0FZ..Zmodem\r\n"
        "@X0FN..None, Abort Download\r\n",
        "@X0EProtocol? @X0F",
        "\r\n@X0ECreating Archive File. Please Stand By...\r\n",
        "\r\n@X0DBegin Your Download Or Press CTRL-X Several Times To Abort...\r\n\r\n",
        "Press (Enter) to continue:",
    }, ansi));
}

// The caller on a socket pair answers the title's pause and waits for the
// first "Command?": by then the archive a former run left on this node is
// gone, and another node's is not touched.
TEST(ListingDownloadPrograms, TheFormerArchiveIsGoneBeforeTheMenuFirstShows) {
    Board board;
    PcbSysSpec caller;
    caller.connect_speed = "19200";
    board.pcboard_sys = board_fixture::make_pcboard_sys(caller);
    board.dat_lines[52] = "COM1";
    board.write_all();
    Board::write_file(board.root / "KSX-01.ZIP", "PK left by a former run");
    Board::write_file(board.root / "KSX-02.ZIP", "PK node 2's");
    CallerLine line;
    RunOptions o = door_run("");
    o.pty_console = false;
    o.line_fd = line.door_fd();

    DoorInThread run(board, o);
    const RunResult& r = run.r;
    std::string seen;
    bool answered_title = false, at_menu = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!run.ended && std::chrono::steady_clock::now() < until) {
        seen += line.received();
        if (seen.find("Command?") != std::string::npos) {
            at_menu = true;
            break;
        }
        if (!answered_title && seen.find("Press (Enter) to continue:") != std::string::npos)
            answered_title = ::write(line.fds[0], "\r", 1) == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool own_gone = !fs::exists(board.root / "KSX-01.ZIP");
    const bool other_kept = fs::exists(board.root / "KSX-02.ZIP");
    if (at_menu) (void)!::write(line.fds[0], "Q\r", 2);
    run.read_to_end(line, seen);
    ASSERT_TRUE(at_menu) << seen;
    EXPECT_TRUE(own_gone);
    EXPECT_TRUE(other_kept);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.errors;
}

// The child's exit code, or -1 when it had to be killed after 30 seconds.
int finish(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The caller on a socket pair (COMDEV=fd:N) answers D;Z at the first
// question; when the door asks him to begin his download he starts lrzsz
// rz, which receives the archive that contrib/dsz sends with sz. With
// either serial driver: in direct mode the door's own last lines must have
// left its transmit ring before sz gets the line. A port speed that a
// shell would have run changes nothing: programs named rm and x wait on
// PATH to show that they never run.
TEST_F(ListingDownloadSession, ZmodemDeliversTheArchiveToTheCallersRz) {
    if (!have("rz") || !have("sz")) GTEST_SKIP() << "lrzsz is not installed";
    struct Case { const char* driver; const char* port_speed; };
    const Case cases[] = {{"BIOS", "19200"}, {"INTERRUPT", "19200"}, {"INTERRUPT", "$(x)"}, {"BIOS", "1;rm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + c.port_speed);
        Board board;
        PcbSysSpec caller;
        caller.connect_speed = "19200";
        caller.port_speed = c.port_speed;
        board.pcboard_sys = board_fixture::make_pcboard_sys(caller);
        fs::create_directories(board.root / "bin");
        for (const char* name : {"rm", "x"}) {
            fs::path program = board.root / "bin" / name;
            Board::write_file(program, "#!/bin/sh\necho ran > '" + (board.root / "RAN").string() + "'\n");
            fs::permissions(program, fs::perms::owner_all);
        }
        board.dat_lines[52] = "COM1";
        board.door_config[0] = c.driver;
        board.write_all();
        CallerLine line;
        RunOptions o = door_run("\rC\rD;Z\r\r\rQ\r");
        o.env["PATH"] = CONTRIB + ":" + (board.root / "bin").string() + ":" + o.env["PATH"].substr(CONTRIB.size() + 1);
        o.line_fd = line.door_fd();
        o.timeout_ms = 60000;

        DoorInThread run(board, o);
        const RunResult& r = run.r;
        std::string seen;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.find("Begin Your Download") == std::string::npos && !run.ended &&
               std::chrono::steady_clock::now() < until) {
            seen += line.received();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int rz_code = -2;
        fs::path into = board.root / "caller";
        fs::create_directories(into);
        if (seen.find("Begin Your Download") != std::string::npos) {
            int caller_fd = line.fds[0];
            ::fcntl(caller_fd, F_SETFL, ::fcntl(caller_fd, F_GETFL) & ~O_NONBLOCK);
            rz_code = finish(start_rz(into, caller_fd));
            ::fcntl(caller_fd, F_SETFL, ::fcntl(caller_fd, F_GETFL) | O_NONBLOCK);
        }
        run.read_to_end(line, seen);

        ASSERT_NE(seen.find("Begin Your Download"), std::string::npos) << "the caller never got there:\n" << seen;
        EXPECT_EQ(seen.find("Select A Protocol"), std::string::npos) << "D;Z needs no protocol list";
        std::size_t asked = seen.find("Scan By "), begin = seen.find("Begin Your Download");
        ASSERT_NE(asked, std::string::npos);
        std::size_t paused = seen.find("Press (Enter) to continue:", asked);
        EXPECT_LT(paused, begin) << "the scan paused before the transfer";
        EXPECT_EQ(rz_code, 0);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        std::string sent = Board::read_file(board.root / "KSX-01.ZIP");
        std::string got = Board::read_file(into / "KSX-01.ZIP");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(got, sent);
        EXPECT_TRUE(archive_tests_sound(into / "KSX-01.ZIP"));
        std::string listing = Board::read_file(board.root / "KSX-01.LST");
        EXPECT_NE(listing.find("PKZ204G.EXE"), std::string::npos);
        EXPECT_EQ(entry(into / "KSX-01.ZIP", "KSX-01.LST"), listing);
        EXPECT_FALSE(fs::exists(board.root / "RAN")) << "a program named in the port speed ran";
    }
}

}  // namespace
