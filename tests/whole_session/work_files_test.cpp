// Whole-session tests of the door's own work files when another local user
// has put links at their names first: a KSX-nn.LST link leaves its target
// untouched while the caller's listing is written to a fresh file of the
// door's own, a dangling KSX-nn.ZIP link is removed at start without its
// target being made, and the capture file and "$door.err" are written
// beside the files their links lead to, never into them. A FIFO at the
// listing's name is refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/remote_fixture.h"

namespace {

using namespace remote_fixture;
namespace fs = std::filesystem;

const std::string PRECIOUS = "another user's file\r\n";

bool is_link(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

TEST(WorkFilesSession, AListingLinkLeavesItsTargetUntouched) {
    Board board;
    make_remote(board);
    Board::write_file(board.root / "victim.txt", PRECIOUS);
    fs::create_symlink(board.root / "victim.txt", board.root / "KSX-01.LST");
    fs::create_symlink(board.root / "made-by-pkzip.zip", board.root / "KSX-01.ZIP");

    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.root / "KSX-01.ZIP"))) << "the stale archive's link is gone";
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("C\r");
    ASSERT_TRUE(door.wait_for("oth? ")) << door.seen;
    door.type("B\r");
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Protocol?")) << door.seen;
    door.type("N\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();

    EXPECT_EQ(Board::read_file(board.root / "victim.txt"), PRECIOUS);
    EXPECT_FALSE(is_link(board.root / "KSX-01.LST"));
    const std::string listing = Board::read_file(board.root / "KSX-01.LST");
    EXPECT_NE(listing.find(" ACTION: "), std::string::npos) << listing;
    EXPECT_NE(listing.find("MYPROG.ZIP"), std::string::npos) << listing;
    EXPECT_FALSE(fs::exists(board.root / "made-by-pkzip.zip"));
}

// The capture file (PRODEBUG=ON, a run that quits) and "$door.err" (a
// run whose command line is short, a fatal end) each find a link at their
// name: the door writes its own file there, and the link's target keeps
// what it held.
TEST(WorkFilesSession, TheCaptureFileAndTheErrorLogAreNeverWrittenThroughALink) {
    struct Case { const char* file; std::vector<std::string> args; int exit_code; const char* wrote; } cases[] = {
        {"DEBUG.OUT", Board::door_args(), 0, "(Local) JOHN DOE"},
        {"$door.err", {"C:\\PCB\\KESTRIX.CFG"}, 99, "Invalid command parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Board board;
        board.write_all();
        Board::write_file(board.root / "victim.txt", PRECIOUS);
        fs::create_symlink(board.root / "victim.txt", board.root / c.file);
        RunResult r = board.run({.args = c.args, .env = {{"PRODEBUG", "ON"}}, .pty_console = true, .keys = "\rQ\r"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_EQ(Board::read_file(board.root / "victim.txt"), PRECIOUS);
        EXPECT_FALSE(is_link(board.root / c.file));
        EXPECT_NE(Board::read_file(board.root / c.file).find(c.wrote), std::string::npos)
            << Board::read_file(board.root / c.file);
    }
}

// A FIFO put at the listing's name (another user's reader behind it) gets
// no byte of the caller's listing: the door refuses the name and ends by
// its run-time error path, with the reason in "$door.err".
TEST(WorkFilesSession, AListingNameThatIsNoFileIsRefused) {
    Board board;
    make_remote(board);
    ASSERT_EQ(::mkfifo((board.root / "KSX-01.LST").c_str(), 0600), 0);
    int reader = ::open((board.root / "KSX-01.LST").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A fast clock, so that the fatal end's pause passes at once.
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x100"}});
    ASSERT_TRUE(door.wait_for("Press (Enter) to continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("C\r");
    ASSERT_TRUE(door.wait_for("oth? ")) << door.seen;
    door.type("B\r");
    EXPECT_EQ(door.finish(), 99) << door.errors();
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the listing went into the FIFO";
    ::close(reader);
    EXPECT_FALSE(board.door_err().empty());
}

}  // namespace
