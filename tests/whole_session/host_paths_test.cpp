// Whole-session tests of host paths given on the command line and in the
// environment: a system directory of 120 characters holds the BBS's
// PCBOARD.SYS and PCBOARD.DAT and the session runs and writes back there;
// a CAPFILE of over 50 characters is written under its whole name; a name
// longer than the host takes (given, or once mapped from a DOS name) ends
// the run with a fatal report that names the setting, and no file is made
// under a cut name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/harness/board.h"

namespace {

using board_fixture::Board;
using board_fixture::RunOptions;
using board_fixture::RunResult;
namespace fs = std::filesystem;

// The names in the board's root and below, relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(e.path(), root).string());
    return names;
}

// A session at the console: the title's pause, then Q at the menu.
RunOptions console_session(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    RunOptions o;
    o.args = std::move(args);
    o.env = std::move(env);
    o.pty_console = true;
    o.keys = "\rQ\r";
    return o;
}

// The system directory a host path of exactly 120 characters, in mixed
// case: PCBOARD.SYS and PCBOARD.DAT are there (the users file and the
// caller log stay where PCBOARD.DAT names them, C:\PCB). The session runs
// to its end, and PCBOARD.SYS is written back in that directory.
TEST(HostPaths, ASystemDirectoryOf120CharactersWorks) {
    Board board;
    board.write_all();
    std::string dir = board.root.string() + "/Long-System-Dir";
    while (dir.size() < 120) dir += dir.size() % 30 == 0 ? '/' : static_cast<char>('a' + dir.size() % 26);
    ASSERT_EQ(dir.size(), 120u);
    fs::create_directories(dir);
    for (const char* name : {"PCBOARD.SYS", "PCBOARD.DAT"}) fs::rename(board.path(name), fs::path(dir) / name);
    const auto sys_before = Board::read_bytes(fs::path(dir) / "PCBOARD.SYS");

    RunResult r = board.run(console_session({"C:\\PCB\\KESTRIX.CFG", dir}));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << board.door_err() << r.errors;
    EXPECT_FALSE(fs::exists(board.root / "$door.err")) << board.door_err();
    const auto sys_after = Board::read_bytes(fs::path(dir) / "PCBOARD.SYS");
    EXPECT_EQ(sys_after.size(), sys_before.size());
    EXPECT_NE(sys_after, sys_before) << "written back for the BBS";
    EXPECT_FALSE(fs::exists(board.path("PCBOARD.SYS"))) << "nowhere else";
    EXPECT_NE(board_fixture::TerminalScreen(r.console).text().find("Now Returning To"), std::string::npos)
        << "the session ran to the farewell: " << board_fixture::TerminalScreen(r.console).text();
}

// CAPFILE a host path of 100 characters: the capture file is written under
// that whole name, its first line the session's, and under no cut name.
TEST(HostPaths, ACaptureFileOfOver50CharactersKeepsItsName) {
    Board board;
    board.write_all();
    std::string capfile = board.root.string() + "/capture-";
    while (capfile.size() < 96) capfile += static_cast<char>('a' + capfile.size() % 26);
    capfile += ".OUT";
    ASSERT_EQ(capfile.size(), 100u);
    const std::set<std::string> before = files_under(board.root);

    RunResult r = board.run(console_session(Board::door_args({"LOCAL"}), {{"PRODEBUG", "ON"}, {"CAPFILE", capfile}}));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << board.door_err() << r.errors;
    ASSERT_TRUE(fs::exists(capfile));
    EXPECT_EQ(Board::read_file(capfile).substr(0, 30), "06-05-92 21:30 (Local) SYSOP\r\n");
    std::set<std::string> made;
    for (const std::string& name : files_under(board.root))
        if (!before.count(name)) made.insert(name);
    made.erase("PCB/CALLER");
    EXPECT_EQ(made, std::set<std::string>{fs::path(capfile).filename().string()});
}

// Names longer than the host takes, on the command line, in the
// environment or once a DOS name is mapped onto its drive: each run ends
// at once with exit code 99 and the fatal report names the setting.
TEST(HostPaths, ANameLongerThanTheHostTakesIsAFatalReport) {
    const std::string too_long = "/tmp/" + std::string(4200, 'x');
    struct Case {
        const char* setting;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"SYSTEM_DIR", {"C:\\PCB\\KESTRIX.CFG", too_long}, {}},
        {"SYSTEM_DIR", {"C:\\PCB\\KESTRIX.CFG", "C:\\" + std::string(4090, 'P')}, {}},   // long once mapped
        {"CONFIG_FILE", {too_long, "C:\\PCB"}, {}},
        {"CAPFILE", Board::door_args({"LOCAL"}), {{"PRODEBUG", "ON"}, {"CAPFILE", too_long}}},
        {"COMSPEC", Board::door_args(), {{"COMSPEC", too_long}}},
        {"DOSDRIVE_D", Board::door_args(), {{"DOSDRIVE_D", too_long}}},
    };
    for (const Case& c : cases) {
        Board board;
        board.write_all();
        const std::set<std::string> before = files_under(board.root);
        RunOptions o;
        o.args = c.args;
        o.env = c.env;
        RunResult r = board.run(o);
        ASSERT_FALSE(r.timed_out) << c.setting;
        EXPECT_EQ(r.exit_code, 99) << c.setting;
        EXPECT_EQ(board.door_err().substr(0, 9), "06-05-92 ") << c.setting << ": the whole report, its date expanded";
        EXPECT_NE(board.door_err().find("\r\n Error: Host path too long (over 4095 characters): " + std::string(c.setting)),
                  std::string::npos)
            << c.setting << ": " << board.door_err();
        std::set<std::string> made;
        for (const std::string& name : files_under(board.root))
            if (!before.count(name)) made.insert(name);
        made.erase("PCB/CALLER");
        EXPECT_EQ(made, std::set<std::string>{"$door.err"}) << c.setting;
    }
}

}  // namespace
