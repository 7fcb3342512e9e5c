// Whole sessions from a DOOR32.SYS and from a DOOR.SYS, with no
// PCBOARD.SYS, no PCBOARD.DAT and no users file on the board: a
// Synchronet-style door32.sys (CR LF, lower case, comm type 2 with the
// socket's descriptor, COMDEV unset, so that descriptor is the line), and
// a WWIV-style door.sys (LF, 52 lines) named by the second parameter
// itself, on the door's standard input and output. Each checks what the
// caller sees of his own rows in U, D and A of a DOWNLOAD.TXT-form log
// that mixes two callers' sessions, the minutes he is given, whether the
// sysop's commands are his, the caller log, and that no file of the
// host's changed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/harness/handed_line.h"
#include "tests/whole_session/host_files.h"
#include "tests/harness/remote_fixture.h"

namespace {

namespace fs = std::filesystem;
using board_fixture::Board;
using namespace host_files;

// A board as a host other than PCBoard leaves it: the door's
// configuration, the transfer log of two callers, the given drop file,
// and none of PCBoard's own files.
void make_host_board(Board& board, const std::string& drop_name, const std::string& drop_text,
                     const std::vector<std::string>& settings) {
    board.door_config = {"BIOS", "", "Test Board", "", "", "C:\\PCB\\DOWNLOAD.TXT"};
    board.door_config.insert(board.door_config.end(), settings.begin(), settings.end());
    board.download_txt = {
        "(D) SYSOP,06-02-1992,22:40,DSZ0920.ZIP,Y,0,1650",
        "(U) JOHN DOE,06-03-1992,18:30,MYPROG.ZIP,G,0,2280",
        "(D) MARY SMITH,06-03-1992,18:31,MARYS.ZIP,Z,0,1800",
        "(D) JOHN DOE,06-03-1992,18:38,PKZ204G.EXE,X,2,960",
        "(U) MARY SMITH,06-04-1992,09:12,MARYUP.ZIP,Z,0,2100",
    };
    board.write_all();
    for (const char* name : {"PCBOARD.SYS", "PCBOARD.DAT", "USERS"}) fs::remove(board.path(name));
    Board::write_file(board.path(drop_name), drop_text);
}

TEST(DropFileSessions, Door32SysOnTheSocketItHandsOverGivesTheCallerHisOwnRows) {
    Board board;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::vector<std::string> door32 = {
        "2", std::to_string(pair[1]), "115200", "Synchronet BBS for Linux  Version 3.22a", "5", "John Doe", "JOHN DOE",
        "50", "45", "1", "3",
    };
    make_host_board(board, "door32.sys", joined(door32, "\r\n"), {"CALLER_LOG=C:\\PCB\\CALLER", "NETWORK=N"});
    fs::remove(board.path("CALLER"));
    const auto before = files_under(board.pcb());

    handed_line::HandedDoor door(board, harness::UNSET, pair[1], pair[0]);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_TRUE(has(door.seen, "45 left")) << door.seen;
    EXPECT_FALSE(has(door.seen, "SYSOP COMMANDS")) << "level 50 is no Synchronet sysop\n" << door.seen;

    const std::string both = scan(door, "A");
    EXPECT_TRUE(has(both, "MYPROG.ZIP")) << both;
    EXPECT_TRUE(has(both, "PKZ204G.EXE")) << both;
    for (const char* other : {"DSZ0920.ZIP", "MARYS.ZIP", "MARYUP.ZIP"}) EXPECT_FALSE(has(both, other)) << other << "\n" << both;
    EXPECT_TRUE(has(both, "06-03-1992")) << both;
    const std::string ups = scan(door, "U");
    EXPECT_TRUE(has(ups, "MYPROG.ZIP") && !has(ups, "PKZ204G.EXE")) << ups;
    const std::string downs = scan(door, "D");
    EXPECT_TRUE(has(downs, "PKZ204G.EXE") && !has(downs, "MYPROG.ZIP")) << downs;

    // The caller hangs up: the logoff goes to the caller log CALLER_LOG names.
    door.hang_up();
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    auto after = files_under(board.pcb());
    ASSERT_TRUE(after.count("CALLER")) << "the caller log CALLER_LOG names\n" << door.seen << door.errors();
    EXPECT_TRUE(has(after["CALLER"], "JOHN DOE Off")) << after["CALLER"];
    after.erase("CALLER");
    EXPECT_EQ(after, before) << "no file of the host's changed, none was added but the caller log";
}

// door.sys as WWIV writes it: 52 lines, LF, "COM1" without its colon, the
// real name on line 10 (and 13), seconds and minutes on 18 and 19, the
// alias on 36.
std::vector<std::string> wwiv_door_sys(const std::string& name, int level, int minutes) {
    std::vector<std::string> l(52, "");
    l[0] = "COM1";
    l[1] = "38400";
    l[2] = "8";
    l[3] = "2";
    l[4] = "38400";
    l[5] = l[6] = l[7] = l[8] = "Y";
    l[9] = name;
    l[10] = "Springfield, IL";
    l[11] = "555-1234";
    l[12] = name;
    l[13] = "X";
    l[14] = std::to_string(level);
    l[15] = "12";
    l[16] = "06/04/92";
    l[17] = std::to_string(minutes * 60);
    l[18] = std::to_string(minutes);
    l[19] = "GR";
    l[20] = "24";
    l[21] = "Y";
    l[22] = "1,2,3";
    l[24] = "12/31/99";
    l[25] = "7";
    l[26] = "Y";
    l[29] = l[30] = "0";
    l[35] = "Mary";
    l[36] = "00:01";
    l[43] = "21:30";
    l[44] = "00:01";
    l[45] = "99";
    return l;
}

TEST(DropFileSessions, DoorSysNamedItselfMakesAWwivSysopWhoSearchesEveryonesFiles) {
    Board board;
    make_host_board(board, "door.sys", joined(wwiv_door_sys("MARY SMITH", 255, 30), "\n"),
                    {"HOST=wwiv", "CALLER_LOG=C:\\PCB\\CALLER", "NETWORK=N"});
    fs::remove(board.path("CALLER"));
    const auto before = files_under(board.pcb());

    remote_fixture::RemoteDoor door(board, remote_fixture::LINE_STDIO_PIPES, {},
                                    {"C:\\PCB\\KESTRIX.CFG", "C:\\PCB\\door.sys"});
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_TRUE(has(door.seen, "30 left")) << door.seen;
    EXPECT_TRUE(has(door.seen, "SYSOP COMMANDS")) << "WWIV's level 255 is its sysop\n" << door.seen;

    const std::string both = scan(door, "A");
    EXPECT_TRUE(has(both, "MARYS.ZIP") && has(both, "MARYUP.ZIP")) << both;
    EXPECT_FALSE(has(both, "MYPROG.ZIP") || has(both, "PKZ204G.EXE") || has(both, "DSZ0920.ZIP")) << both;
    const std::string ups = scan(door, "U");
    EXPECT_TRUE(has(ups, "MARYUP.ZIP") && !has(ups, "MARYS.ZIP")) << ups;
    const std::string downs = scan(door, "D");
    EXPECT_TRUE(has(downs, "MARYS.ZIP") && !has(downs, "MARYUP.ZIP")) << downs;

    door.type("F\r");
    ASSERT_TRUE(door.wait_for("Filename To Scan For:")) << door.seen;
    door.type("PKZ204G.EXE\r");
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    const std::string found = door.seen.substr(door.seen.rfind("ACTION:"));
    EXPECT_TRUE(has(found, "JOHN DOE")) << "another caller's file\n" << found;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;

    // Back to the BBS: no logoff, so nothing at all is written.
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    EXPECT_EQ(files_under(board.pcb()), before) << "no file of the host's changed, none was added";
}

}  // namespace

namespace {

TEST(DropFileSessions, ATooShortDoor32SysEndsTheRunNamingItAndWritesNothingOfTheHosts) {
    Board board;
    make_host_board(board, "door32.sys", "2\r\n-1\r\n115200\r\n", {"CALLER_LOG=C:\\PCB\\CALLER"});
    const auto before = files_under(board.pcb());
    board_fixture::RunOptions o;
    o.args = Board::door_args();
    board_fixture::RunResult r = board.run(o);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_TRUE(has(board.door_err(), "Drop File Too Short (3 Lines, 11 Needed): C:\\PCB\\DOOR32.SYS")) << board.door_err();
    EXPECT_EQ(files_under(board.pcb()), before) << "nothing of the host's written";
}

}  // namespace
