// Whole-session tests of the programs the door runs for the listing
// download, with the caller on his line: the child finds no descriptor of
// the door's but its console and the line it is handed (while the capture
// file, the printer file and the line are open in the door); on two pipes
// as standard input and output (COMDEV=stdio) the child gets both
// directions, and contrib/dsz hands them to the transfer program, whose
// echo reaches the caller. Besides, a move of the scheduled event's file
// that falls back to copying and meets a failed read keeps its source.
// Small programs in the board's bin/, first on PATH, stand in for pkzip,
// dsz and lrzsz's sz.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;
namespace fs = std::filesystem;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";

// After the transfer: the pause, then Q at the menu.
void after_the_download(RemoteDoor& door) {
    if (door.wait_for("Press (Enter) to continue:", 20000)) door.type("\r");
    if (door.wait_for("Command?")) door.type("Q\r");
}

// "N -> target" per descriptor of an `ls -l /proc/self/fd` listing,
// without ls's own handle on the directory it lists.
std::map<int, std::string> descriptors(const std::string& listing) {
    std::map<int, std::string> fds;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        std::size_t start = line.rfind(' ', arrow - 1);
        std::string target = line.substr(arrow + 4);
        if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.compare(target.size() - 3, 3, "/fd") == 0)
            continue;
        fds[std::atoi(line.c_str() + start + 1)] = target;
    }
    return fds;
}

// The dsz the door runs lists its descriptors and its COMDEV, with the
// capture file (PRODEBUG), the printer file (PRINTER, Alt-P at the
// console), the console's pty and the caller's socket open in the door:
// it finds the console at 0, 1 and 2 and the line at 3, nothing else.
TEST(ChildPrograms, AChildFindsNoDescriptorButItsLine) {
    Board board;
    board.dat_lines[119] = "1";   // the printer on LPT1
    make_remote(board);
    const std::string fds_file = (board.root / "fds.txt").string();
    program(board, "pkzip", "printf made > \"$3\"");
    program(board, "dsz", "echo \"$COMDEV\" > '" + fds_file + "'; ls -l /proc/self/fd >> '" + fds_file + "'");
    const std::string printer = (board.root / "printer.out").string();
    RemoteDoor door(board, LINE_SOCKET,
                    {{"PATH", (board.root / "bin").string() + ":" + host_path_env()},
                     {"PRODEBUG", "ON"},
                     {"PRINTER", printer}},
                    Board::door_args(), true);
    ASSERT_TRUE(to_the_download(door, "\x1bp")) << door.seen;
    after_the_download(door);
    EXPECT_EQ(door.finish(), 0) << door.errors();

    EXPECT_TRUE(fs::exists(board.root / "DEBUG.OUT")) << "the capture file was open";
    EXPECT_FALSE(Board::read_file(printer).empty()) << "the printer file was open";
    const std::string listing = Board::read_file(fds_file);
    ASSERT_EQ(listing.substr(0, 5), "fd:3\n") << listing;
    std::map<int, std::string> fds = descriptors(listing);
    std::set<int> numbers;
    for (const auto& [fd, target] : fds) numbers.insert(fd);
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3})) << listing;
    EXPECT_EQ(fds[0].rfind("/dev/pts/", 0), 0u) << listing;
    EXPECT_EQ(fds[2], fds[0]) << listing;
    EXPECT_EQ(fds[3].rfind("socket:", 0), 0u) << listing;
}

// The caller's line is two pipes, the door's standard input and output
// (COMDEV=stdio). The real contrib/dsz runs an sz that says "ready",
// reads a line and echoes it: the caller's own words come back to him
// over the pipes, and the door has its line back afterwards.
TEST(ChildPrograms, PipesCarryAChildsEcho) {
    Board board;
    make_remote(board);
    const std::string comdev_file = (board.root / "comdev.txt").string();
    program(board, "pkzip", "printf made > \"$3\"");
    program(board, "sz", "echo \"$COMDEV\" > '" + comdev_file + "'; printf 'ready\\r\\n'; read line; printf 'echo:%s\\n' \"$line\"");
    RemoteDoor door(board, LINE_STDIO_PIPES,
                    {{"PATH", CONTRIB + ":" + (board.root / "bin").string() + ":" + host_path_env()}});
    ASSERT_TRUE(to_the_download(door)) << door.seen;
    ASSERT_TRUE(door.wait_for("ready\r\n")) << door.seen;
    door.type("ping\n");
    EXPECT_TRUE(door.wait_for("echo:ping\n")) << door.seen;
    after_the_download(door);
    EXPECT_EQ(door.finish(), 0) << door.errors();
    EXPECT_EQ(Board::read_file(comdev_file), "fd:3,4\n");
    EXPECT_NE(door.seen.find("Returning To"), std::string::npos) << "the door spoke on its line again: " << door.seen;
}

// The lines of a file-service trace ("N service what"), as service and what.
std::vector<std::pair<std::string, std::string>> trace_calls(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> calls;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string n, service, what;
        words >> n >> service;
        std::getline(words, what);
        if (!what.empty() && what[0] == ' ') what.erase(0, 1);
        calls.emplace_back(service, what);
    }
    return calls;
}

// A board whose scheduled event is due at the caller's logoff, with an
// EVENT.BAT in place so that the move of EVENT.SYS must copy.
void make_event_board(Board& board, const std::string& event_sys) {
    make_remote(board);
    board.dat_lines[112] = "-1";
    board.dat_lines[113] = "21:30";
    board.dat_lines[114] = "5";
    board.dat_lines[116] = "-1";   // the event waits for the caller
    board.write_all();
    Board::write_file(board.path("EVENT.SYS"), event_sys);
    Board::write_file(board.path("EVENT.BAT"), std::string("old\r\n"));
}

// The caller hangs up at the menu; the logoff moves EVENT.SYS to EVENT.BAT.
int call_and_hang_up(const Board& board, std::map<std::string, std::string> env) {
    env["DOSCLOCK"] = "1992-06-05 21:30:00 x100";
    RemoteDoor door(board, LINE_SOCKET, env);
    if (door.wait_for("Press (Enter) to continue:")) door.type("\r");
    door.wait_for("Command?");
    door.hang_up();
    return door.finish(30000);
}

// The move of EVENT.SYS cannot rename over EVENT.BAT and copies it; the
// second read of the copy fails with an I/O error. The copy is no
// success: EVENT.SYS stays whole where it was, and no partial EVENT.BAT
// is left for the BBS to run.
TEST(ChildPrograms, AFailingCopyKeepsItsSource) {
    std::string event(100000, '\0');
    for (std::size_t i = 0; i < event.size(); ++i) event[i] = static_cast<char>('A' + i % 23);

    // A counted run: which call is the copy's second read of EVENT.SYS.
    long second_read = 0;
    {
        Board board;
        make_event_board(board, event);
        const std::string trace = board.root.string() + ".trace";
        ASSERT_EQ(call_and_hang_up(board, {{"KESTRIX_FILE_OP_TRACE", trace}}), 0);
        EXPECT_EQ(Board::read_file(board.path("EVENT.BAT")), event) << "the copy, when nothing fails";
        auto calls = trace_calls(Board::read_file(trace));
        fs::remove(trace);
        // After the refused rename: the copy's open of EVENT.SYS, whose
        // handle the next read names, then that handle's second read.
        std::size_t i = 0;
        while (i < calls.size() && !(calls[i].first == "rename" && calls[i].second.find("EVENT.SYS") != std::string::npos)) ++i;
        while (i < calls.size() && !(calls[i].first == "open" && calls[i].second.find("EVENT.SYS") != std::string::npos)) ++i;
        std::string handle;
        int reads = 0;
        for (++i; i < calls.size() && !second_read; ++i) {
            if (calls[i].first != "read") continue;
            if (handle.empty()) handle = calls[i].second;
            if (calls[i].second == handle && ++reads == 2) second_read = static_cast<long>(i + 1);
        }
        ASSERT_GT(second_read, 0) << "no second read of EVENT.SYS in the trace";
    }

    Board board;
    make_event_board(board, event);
    const std::string trace = board.root.string() + ".trace";
    EXPECT_EQ(call_and_hang_up(board, {{"KESTRIX_FAIL_AT_FILE_OP", std::to_string(second_read) + ":io"},
                                       {"KESTRIX_FILE_OP_TRACE", trace}}),
              0);
    auto calls = trace_calls(Board::read_file(trace));
    fs::remove(trace);
    ASSERT_GE(calls.size(), static_cast<std::size_t>(second_read));
    EXPECT_EQ(calls[second_read - 1].first, "read");
    EXPECT_NE(calls[second_read - 1].second.find(" fault"), std::string::npos) << "the failed call is the copy's read";
    EXPECT_EQ(Board::read_file(board.path("EVENT.SYS")), event) << "the source stays";
    EXPECT_FALSE(fs::exists(board.path("EVENT.BAT"))) << "no partial copy";
}

}  // namespace
