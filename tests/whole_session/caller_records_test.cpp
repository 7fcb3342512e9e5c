// Who the caller is, and his record at the end, over whole sessions: the
// sysop is the users file's first record whatever way the host counts (a
// host counting from 0 numbers him 0 and the second caller 1); on a board
// left at its set-up defaults (PCBOARD.DAT line 4 off) the BBS names him
// "SYSOP" in PCBOARD.SYS and in the transfer log while his record holds
// his real name, and his scans take both, in a door run and in LOCAL; a
// board of more than 65,534 users names the record past the head of a
// 150-byte PCBOARD.SYS. At the end the record gets the door's changes and
// no more: a comment the sysop changed during the call stays, and a record
// given to someone else meanwhile is left alone and reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/remote_fixture.h"
#include "tests/whole_session/host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace remote_fixture;
using host_files::to_menu;

// A test clock fast enough that the fatal exit's 15-second pause passes
// at once, and slow enough that the call's 40 minutes outlast the test.
constexpr const char* FAST_CLOCK = "1992-06-05 21:30:00 x100";

// What the door sent since the last "Command?" it had sent before now.
std::string since_last_prompt(const RemoteDoor& door) {
    std::size_t at = door.seen.rfind("Command?");
    return at == std::string::npos ? door.seen : door.seen.substr(at);
}

// ---- The sysop is the first record -------------------------------------------

// A host that counts from 0: SYSOP is number 0 and JOHN DOE, the second
// record, number 1, which a board counting from 1 gives its sysop.
TEST(CallerRecords, OnABoardCountingFromZeroTheSysopIsNumberZeroAndNumberOneIsNot) {
    struct Case { int number; const char* first; const char* name; bool sysop; } cases[] = {
        {1, "JOHN", "JOHN DOE", false},
        {0, "SYSOP", "SYSOP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        make_remote_call(board, {.user_number = c.number, .first_name = c.first, .full_name = c.name, .connect_speed = "9600"});
        RemoteDoor door(board, LINE_SOCKET);
        ASSERT_NO_FATAL_FAILURE(to_menu(door));
        const std::string menu = door.seen;
        EXPECT_EQ(menu.find("SYSOP COMMANDS") != std::string::npos, c.sysop) << menu;
        EXPECT_EQ(menu.find("Scan By User Name") != std::string::npos, c.sysop) << menu;

        door.type("N\r");
        if (c.sysop) {
            ASSERT_TRUE(door.wait_for("Enter The Username To Scan For:")) << door.seen;
            door.type("JOHN DOE\r");
            ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
            EXPECT_NE(since_last_prompt(door).find("PKZ204G.EXE"), std::string::npos) << door.seen;
            ASSERT_NO_FATAL_FAILURE(to_menu(door));
        } else {
            ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
            EXPECT_EQ(door.seen.find("Enter The Username"), std::string::npos) << "N is no command of his";
            EXPECT_EQ(door.seen.find("SYSOP COMMANDS"), std::string::npos) << door.seen;
        }
        door.type("Q\r");
        EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    }
}

// ---- The sysop at the board's defaults --------------------------------------

// A board whose sysop's record holds his real name, with his transfers
// logged both as "SYSOP" (at the defaults) and under that name.
void make_sysop_board(Board& board) {
    board.users[0] = make_user_record({.name = "JANE ADMIN", .security = 110});
    board.download_txt = {
        "(D) SYSOP,06-02-1992,22:40,DSZ0920.ZIP,Y,0,1650",
        "(U) SYSOP,06-02-1992,22:45,SYSUP.ZIP,Z,0,1700",
        "(D) JANE ADMIN,06-03-1992,10:00,REALDL.ZIP,Z,0,1800",
        "(U) JANE ADMIN,06-03-1992,10:05,REALUP.ZIP,Z,0,1900",
        "(U) JOHN DOE,06-03-1992,18:30,MYPROG.ZIP,G,0,2280",
        "(D) JOHN DOE,06-03-1992,18:38,PKZ204G.EXE,X,2,960",
    };
}

// The two scans' rows as the sysop gets them, by the door's keys: D, then U.
struct SysopScans {
    std::string downloads, uploads;
};
void expect_his_rows(const SysopScans& s) {
    for (const char* f : {"DSZ0920.ZIP", "REALDL.ZIP"}) EXPECT_NE(s.downloads.find(f), std::string::npos) << f << s.downloads;
    for (const char* f : {"SYSUP.ZIP", "REALUP.ZIP", "PKZ204G.EXE"})
        EXPECT_EQ(s.downloads.find(f), std::string::npos) << f << s.downloads;
    for (const char* f : {"SYSUP.ZIP", "REALUP.ZIP"}) EXPECT_NE(s.uploads.find(f), std::string::npos) << f << s.uploads;
    for (const char* f : {"DSZ0920.ZIP", "REALDL.ZIP", "MYPROG.ZIP"})
        EXPECT_EQ(s.uploads.find(f), std::string::npos) << f << s.uploads;
}

TEST(CallerRecords, TheSysopAtTheDefaultsIsSysopInPcboardSysAndHisScansTakeBothNames) {
    Board board;
    make_sysop_board(board);
    make_remote_call(board, {.user_number = 1, .first_name = "SYSOP", .full_name = "SYSOP", .connect_speed = "9600"});
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_NE(door.seen.find("SYSOP COMMANDS"), std::string::npos) << door.seen;
    SysopScans scans;
    door.type("D\r");
    ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    scans.downloads = since_last_prompt(door);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("U\r");
    ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    scans.uploads = since_last_prompt(door);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    expect_his_rows(scans);
    EXPECT_EQ(board.door_err(), "");
}

// Another record named "SYSOP" on such a board is a caller like any other:
// the lines logged as "SYSOP" are the sysop's, never his.
TEST(CallerRecords, AnotherRecordNamedSysopGetsNoneOfTheSysopsLines) {
    Board board;
    make_sysop_board(board);
    board.users.push_back(make_user_record({.name = "SYSOP"}));   // number 4
    make_remote_call(board, {.user_number = 4, .first_name = "SYSOP", .full_name = "SYSOP", .connect_speed = "9600"});
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_EQ(door.seen.find("SYSOP COMMANDS"), std::string::npos) << door.seen;
    door.type("A\r");
    ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    const std::string rows = since_last_prompt(door);
    for (const char* f : {"DSZ0920.ZIP", "SYSUP.ZIP", "REALDL.ZIP", "MYPROG.ZIP"})
        EXPECT_EQ(rows.find(f), std::string::npos) << f << rows;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
}

TEST(CallerRecords, TheSysopAtTheDefaultsInALocalRunGetsBothNamesInHisScans) {
    Board board;
    make_sysop_board(board);
    board.write_all();
    RemoteDoor door(board, LINE_SOCKET, {}, Board::door_args({"LOCAL"}), true);
    auto console_shows = [&](const std::string& text, std::size_t from = 0) { return door.console_shows(text, from); };
    auto keys = [&](const std::string& k) { ASSERT_EQ(::write(door.console_master, k.data(), k.size()), static_cast<long>(k.size())); };
    ASSERT_TRUE(console_shows("continue:", 0)) << door.console;
    keys("\r");
    ASSERT_TRUE(console_shows("Command?", 0)) << door.console;
    SysopScans scans;
    for (std::string* into : {&scans.downloads, &scans.uploads}) {
        const std::size_t from = door.console.size();
        keys(into == &scans.downloads ? "D\r" : "U\r");
        ASSERT_TRUE(console_shows("Total Files Scanned", from)) << door.console.substr(from);
        ASSERT_TRUE(console_shows("continue:", from)) << door.console.substr(from);
        // The screen as the sysop sees it: the console draws only the cells that change.
        *into = TerminalScreen(door.console).text();
        const std::size_t menu = door.console.size();
        keys("\r");
        ASSERT_TRUE(console_shows("Command?", menu)) << door.console.substr(menu);
    }
    keys("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    expect_his_rows(scans);
}

// With the real name in use (line 4 on), "SYSOP" is a name like any other:
// a record that holds another is not his.
TEST(CallerRecords, WithTheRealNameInUseSysopInPcboardSysMustMatchTheRecord) {
    Board board;
    make_sysop_board(board);
    board.dat_lines[4] = "-1";
    make_remote_call(board, {.user_number = 1, .first_name = "SYSOP", .full_name = "SYSOP", .connect_speed = "9600"});
    const Bytes users_before = users_file(board);
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", FAST_CLOCK}});
    EXPECT_EQ(door.finish(), 99) << door.errors();
    EXPECT_NE(board.door_err().find("User Record 1 Is Not The Caller's: PCBOARD.SYS Names \"SYSOP\", USERS \"JANE ADMIN\""),
              std::string::npos) << board.door_err();
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
}

// ---- A board of more than 65,534 users ---------------------------------------

TEST(CallerRecords, A150BytePcboardSysNamesTheRecordPastTheHead) {
    Board board;
    const std::uint32_t number = 70000;   // the record at 69,999 from 0
    Bytes sys = make_pcboard_sys({.user_number = 65535, .first_name = "ANNA", .full_name = "ANNA BIGBOARD",
                                  .connect_speed = "9600", .length = 150});
    put_u16(sys, 144, 1);   // the node
    for (int i = 0; i < 4; ++i) sys[146 + i] = static_cast<std::uint8_t>(number >> (8 * i));
    board.download_txt.push_back("(D) ANNA BIGBOARD,06-04-1992,12:00,BIGDL.ZIP,Z,0,1650");
    make_remote_call(board, {});
    board.pcboard_sys = sys;
    Board::write_file(board.path("PCBOARD.SYS"), sys);
    // The users file as long as such a board's, a sparse file but for the
    // first records and hers.
    const Bytes anna = make_user_record({.name = "ANNA BIGBOARD"});
    {
        std::fstream f(board.path("USERS"), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(number - 1) * 400);
        f.write(reinterpret_cast<const char*>(anna.data()), 400);
    }
    const Bytes first_before = users_file(board);

    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_EQ(door.seen.find("SYSOP COMMANDS"), std::string::npos) << door.seen;
    door.type("A\r");
    ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    const std::string scan = since_last_prompt(door);
    EXPECT_NE(scan.find("BIGDL.ZIP"), std::string::npos) << scan;
    EXPECT_EQ(scan.find("PKZ204G.EXE"), std::string::npos) << scan;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.hang_up();   // the logoff work updates her record
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    const Bytes users = Board::read_bytes(board.path("USERS"));
    ASSERT_EQ(users.size(), std::size_t{number} * 400);
    EXPECT_TRUE(Bytes(users.begin(), users.begin() + 1200) == first_before) << "the first records untouched";
    const Bytes hers(users.end() - 400, users.end());
    EXPECT_EQ(get_text(hers, 0, 25), "ANNA BIGBOARD");
    EXPECT_EQ(get_text(hers, 87, 6), "920605") << "the date of this call";
    const Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), 150u);
    EXPECT_TRUE(Bytes(sys_after.begin() + 144, sys_after.end()) == Bytes(sys.begin() + 144, sys.end()))
        << "the node and the number kept";
}

// ---- The record at the end ----------------------------------------------------

// Rewrites bytes of JOHN DOE's record (the second) in the users file, as
// the sysop's editor or the BBS does while he is in the door.
void change_his_record(const Board& board, std::size_t offset, const std::string& text) {
    std::fstream f(board.path("USERS"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(400 + offset));
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
}
Bytes his_record(const Board& board) {
    const Bytes users = Board::read_bytes(board.path("USERS"));
    return Bytes(users.begin() + 400, users.begin() + 800);
}

TEST(CallerRecords, ACommentChangedDuringTheCallSurvivesTheWriteBack) {
    Board board;
    make_remote_call(board, {.connect_speed = "9600"});
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    change_his_record(board, 123, "PAID UNTIL 1993" + std::string(15, ' '));
    door.hang_up();   // the logoff work changes his date, time and minutes
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    const Bytes rec = his_record(board);
    EXPECT_EQ(get_text(rec, 123, 30), "PAID UNTIL 1993") << "the sysop's comment kept";
    EXPECT_EQ(get_text(rec, 153, 30), "comment two");
    EXPECT_EQ(get_text(rec, 87, 6), "920605") << "the door's change written";
    EXPECT_EQ(get_text(rec, 93, 5), "21:20");
    const Bytes users = Board::read_bytes(board.path("USERS"));
    EXPECT_TRUE(Bytes(users.begin(), users.begin() + 400) == board.users[0]);
    EXPECT_TRUE(Bytes(users.begin() + 800, users.end()) == board.users[2]);
}

TEST(CallerRecords, ARecordGivenToAnotherUserDuringTheCallIsLeftAloneAndReported) {
    Board board;
    make_remote_call(board, {.connect_speed = "9600"});
    RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", FAST_CLOCK}});
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    Bytes reused = make_user_record({.name = "NEW CALLER", .city = "Newtown"});
    {
        std::fstream f(board.path("USERS"), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(400);
        f.write(reinterpret_cast<const char*>(reused.data()), 400);
    }
    door.hang_up();
    EXPECT_EQ(door.finish(), 99) << door.errors();
    EXPECT_TRUE(his_record(board) == reused) << "nothing of the caller's written into it";
    EXPECT_NE(board.door_err().find("User Record 2 Is Not The Caller's: PCBOARD.SYS Names \"JOHN DOE\", USERS \"NEW CALLER\""),
              std::string::npos) << board.door_err();
}

}  // namespace
