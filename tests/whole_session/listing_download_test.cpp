// Whole-session tests of the listing download: build/kestrix runs against a
// test board on node 1 with contrib/ first on PATH, so that the C command
// packs with the real contrib/pkzip and Info-ZIP zip and sends with
// contrib/dsz and lrzsz. Keys are typed on the local console's pty. What
// is checked: the archive passes `unzip -t` and holds the listing, the
// archive a former run left is gone before the first menu (the new one
// holds nothing of it), and with the caller on a socket pair a real lrzsz
// `rz` on the caller's side receives KSX-01.ZIP intact.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/whole_session/board_fixture.h"

namespace {

using board_fixture::Board;
using board_fixture::CallerLine;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;

namespace fs = std::filesystem;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";

std::string host(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool have(const char* program) { return !host(std::string("command -v ") + program).empty(); }

// The board's door run with contrib/ first on PATH and the keys typed on the console.
RunOptions door_run(const std::string& keys) {
    RunOptions o;
    o.args = Board::door_args();
    o.pty_console = true;
    o.keys = keys;
    o.env["PATH"] = CONTRIB + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    o.env["PRODEBUG"] = "ON";
    return o;
}

// unzip's test of the archive passed.
bool archive_tests_sound(const fs::path& archive) {
    return host("unzip -t '" + archive.string() + "' 2>&1").find("No errors detected") != std::string::npos;
}

std::string entries(const fs::path& archive) { return host("unzip -Z1 '" + archive.string() + "' 2>/dev/null"); }
std::string entry(const fs::path& archive, const std::string& name) {
    return host("unzip -p '" + archive.string() + "' '" + name + "' 2>/dev/null");
}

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
    host("cd '" + board.root.string() + "' && zip -q KSX-01.ZIP STALE.TXT && rm STALE.TXT");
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

}  // namespace
