// build/kestrix started as the BBS starts a door, against boards built
// here: the usage and the fatal reports of a start that can't go on, a
// LOCAL run and a door run that end normally and write the session back,
// and the capture file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/harness/board.h"

namespace {

using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::CallerLine;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;
using board_fixture::TerminalScreen;
using board_fixture::make_pcboard_sys;

namespace fs = std::filesystem;

// Each test gets its own Board, written out by SetUp before the body runs. A test that changes the
// board's members afterwards must call write_all() again, or the door still reads the old files.
struct StartupTest : ::testing::Test {
    Board board;
    void SetUp() override { board.write_all(); }
    // Gives the door no console pty and no keys, so a session started here gets no answer at its
    // prompts and is never quit by its caller. A test that needs the screen or typed keys fills in
    // RunOptions and calls board.run() itself.
    RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        RunOptions o;
        o.args = std::move(args);
        o.env = std::move(env);
        return board.run(o);
    }
    // "$door.err" holds exactly its two lines: the header (date, time,
    // node, caller, program and version), then a blank, "Error: " and the
    // message, which contains message.
    void expect_door_err(const std::string& message, const std::string& program = "DarUzo") {
        // The header is checked by position: the date and a blank fill columns 0 to 8, the hour 9
        // and 10, and the colon stands at 11. The time's digits are not compared.
        std::string log = board.door_err();
        std::size_t first_end = log.find("\r\n");
        ASSERT_NE(first_end, std::string::npos) << log;
        std::string header = log.substr(0, first_end);
        EXPECT_EQ(header.substr(0, 9), "06-05-92 ") << log;
        EXPECT_EQ(header.substr(11, 1), ":") << log;
        std::string tail = " in " + program + " 3.40 of 04-01-91";
        // The tail is compared from the right, because the node and caller before it vary in
        // length. The size test keeps the unsigned subtraction from wrapping, which would make
        // substr throw on a short header.
        EXPECT_EQ(header.substr(header.size() < tail.size() ? 0 : header.size() - tail.size()), tail) << log;
        EXPECT_EQ(log.substr(first_end + 2, 8), " Error: ") << log;
        // The search starts behind the header, so text there can't satisfy it. A message passed
        // with its own "\r\n" also pins the end of the line, so that "U=0\r\n" would not accept
        // extra digits.
        EXPECT_NE(log.find(message, first_end), std::string::npos) << log;
        // The second line end must be the last two bytes of the log. A second report in the same
        // file would fail here, which is why loops using this helper remove "$door.err" before
        // each run.
        EXPECT_EQ(log.find("\r\n", first_end + 2), log.size() - 2) << "two lines: " << log;
    }
    // Sets the file's modification time far back, so that a test sees whether a run rewrote it.
    static void age(const fs::path& p) {
        // Must come after write_all() and before the run: a file just written is new enough to
        // pass for rewritten.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    }
    // The limit of one day lies far from both cases: an aged file is a year old, one the door
    // wrote is seconds old. Both times are the host's, not the session's date of 1992.
    static bool rewritten(const fs::path& p) {
        return fs::last_write_time(p) > fs::file_time_type::clock::now() - std::chrono::hours(24);
    }
};

TEST_F(StartupTest, NoParametersShowsTheUsageAndEndsFatally) {
    RunOptions o;
    o.pty_console = true;
    RunResult r = board.run(o);
    EXPECT_EQ(r.exit_code, 99);
    TerminalScreen screen(r.console);
    int usage_row = -1;
    for (int y = 0; y < 25; ++y)
        if (screen.line(y) == "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]") usage_row = y;
    // Row 0 is refused as well as -1 (not found), since the next check reads the row above the
    // usage.
    ASSERT_GT(usage_row, 0) << screen.text();
    EXPECT_EQ(screen.line(usage_row - 1), "") << "an empty line first\n" << screen.text();
    EXPECT_EQ(screen.line(usage_row + 1), "Example: daruzo daruzo.cnf c:\\pcb2 LOCAL") << screen.text();
    // Then the fatal error: its bells, the header, the message and the pause.
    std::string rest;
    // The rows are joined so that the message and the pause are found wherever they stand below
    // the example.
    for (int y = usage_row + 2; y < 25; ++y) rest += screen.line(y) + "\n";
    EXPECT_NE(rest.find("Error:  Invalid command parameters"), std::string::npos) << screen.text();
    EXPECT_NE(rest.find("(15 second delay) Press (Enter):"), std::string::npos) << screen.text();
    // The two blanks are one from the log's " Error: " and one that opens the message itself; the
    // next test looks for the message with its leading blank alone.
    expect_door_err("Error:  Invalid command parameters");
    // Nothing has been read that could give the node or the caller.
    EXPECT_NE(board.door_err().find(" ($NODE$)  in DarUzo"), std::string::npos) << board.door_err();
}

// A configuration file without the system directory is still short of the two parameters the usage
// asks for.
TEST_F(StartupTest, OneParameterIsNotEnough) {
    RunResult r = run({"C:\\PCB\\KESTRIX.CFG"});
    EXPECT_EQ(r.exit_code, 99);
    expect_door_err(" Invalid command parameters");
}

TEST_F(StartupTest, FilesThatWontOpen) {
    struct Case { const char* remove; std::vector<std::string> extra; const char* report; } cases[] = {
        {"PCBOARD.DAT", {"LOCAL"}, "[108] Can't open: C:\\PCB\\PCBOARD.DAT"},
        {"PCBOARD.DAT", {}, "[108] Can't open: C:\\PCB\\PCBOARD.DAT"},
        {"PCBOARD.SYS", {}, "[9990] Can't open: C:\\PCB\\PCBOARD.SYS"},
        {"KESTRIX.CFG", {}, "[10000] Can't open: C:\\PCB\\KESTRIX.CFG"},
        {"USERS", {"LOCAL"}, "[9999] Can't open: C:\\PCB\\USERS"},
    };
    for (const Case& c : cases) {
        // Puts back the file the case before removed, so that each run misses just one.
        board.write_all();
        fs::remove(board.path(c.remove));
        fs::remove(board.root / "$door.err");
        RunOptions o;
        o.args = Board::door_args(c.extra);
        o.pty_console = true;
        RunResult r = board.run(o);
        EXPECT_EQ(r.exit_code, 99) << c.report;
        expect_door_err(c.report);
        // The closing parenthesis and line end are part of the text sought, so nothing may follow
        // the errno note in the log. The checks below want the same message on the screen without
        // that note.
        EXPECT_NE(board.door_err().find(std::string(c.report) + " (errno 2: No such file or directory)\r\n"),
                  std::string::npos) << "the host's error beside the message\n" << board.door_err();
        std::string screen = TerminalScreen(r.console).text();
        EXPECT_NE(screen.find(std::string("Error: ") + c.report), std::string::npos) << screen;
        EXPECT_EQ(screen.find("(errno"), std::string::npos) << "the screen's message stands as it was\n" << screen;
        EXPECT_EQ(screen.find("DOS error"), std::string::npos) << "a missing file is not a DOS error\n" << screen;
    }
}

// The low byte comes first: "-1" is 45 + 49 * 256 = 12,589 and two blanks are 32 + 32 * 256 =
// 8,224. The cases also cover which modes remove $DOOR.BAT; of those tried, only G leaves it.
TEST_F(StartupTest, NobodyLoggedIn) {
    // The report shows the two bytes as the 16-bit number they make.
    struct Case { const char* number; const char* mode; bool removes; const char* u; } cases[] = {
        {"-1", nullptr, true, "U=12,589"}, {"  ", nullptr, true, "U=8,224"}, {"-1", "-", true, "U=12,589"},
        {"  ", "N", true, "U=8,224"},      {"-1", "R", true, "U=12,589"},    {"-1", "G", false, "U=12,589"},
    };
    for (const Case& c : cases) {
        PcbSysSpec spec;
        spec.user_number_bytes = c.number;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        // Made anew for each case, as an earlier run may have removed it; otherwise the check for
        // its removal would pass without the door doing anything.
        Board::write_file(board.path("$DOOR.BAT"), std::string("door\r\n"));
        fs::remove(board.root / "$door.err");
        RunResult r = run(c.mode ? Board::door_args({c.mode}) : Board::door_args());
        EXPECT_EQ(r.exit_code, 99);
        expect_door_err(std::string("Not Logged In or Invalid User Number in PCBOARD.SYS! ") + c.u + "\r\n");
        EXPECT_EQ(!fs::exists(board.path("$DOOR.BAT")), c.removes) << c.number << " " << (c.mode ? c.mode : "");
    }
}

// Records count from 0, so user 9 is N=8, while EOF=3 is the number of records in the board's
// users file.
TEST_F(StartupTest, UserNumberBeyondTheUsersFile) {
    PcbSysSpec spec;
    spec.user_number = 9;
    board.pcboard_sys = make_pcboard_sys(spec);
    board.write_all();
    RunResult r = run(Board::door_args());
    EXPECT_EQ(r.exit_code, 99);
    expect_door_err("ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=8 EOF=3");
}

TEST_F(StartupTest, FatalReportReachesTheCallerLog) {
    // SetUp has already written the board, so the removal from disk stands; a write_all() after it
    // would bring the file back.
    fs::remove(board.path("USERS"));
    RunResult r = run(Board::door_args({"LOCAL"}));
    EXPECT_EQ(r.exit_code, 99);
    std::string log = board.caller_log();
    EXPECT_NE(log.find("      Error: [9999] Can't open: C:\\PCB\\USERS"), std::string::npos) << log;
    // The caller log is made of 64-byte records, so a report must be padded to a full one or every
    // later record would be out of step.
    EXPECT_EQ(log.size() % 64, 0u) << log;
}

TEST_F(StartupTest, LocalRunWritesBackOnlyTheSysopsRecord) {
    // A users file of the sysop's record alone: the LOCAL run is user 1.
    board.users.resize(1);
    board.write_all();
    // The bytes and the file time are checked together: equal bytes alone would also hold if the
    // door never wrote, and a new time alone would not show that the content survived.
    Bytes users_before = Board::read_bytes(board.path("USERS"));
    Bytes sys_before = board.pcboard_sys;
    age(board.path("USERS"));
    age(board.path("PCBOARD.SYS"));
    RunResult r = run(Board::door_args({"LOCAL"}), {{"PRODEBUG", "ON"}});
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    EXPECT_FALSE(fs::exists(board.root / "$door.err"));
    EXPECT_TRUE(rewritten(board.path("USERS")));
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
    EXPECT_FALSE(rewritten(board.path("PCBOARD.SYS")));   // a LOCAL run writes none
    EXPECT_TRUE(Board::read_bytes(board.path("PCBOARD.SYS")) == sys_before);
    EXPECT_EQ(board.first_line("DEBUG.OUT"), "06-05-92 21:30 (Local) SYSOP\r\n");

    // Nor does it make one where there is none.
    fs::remove(board.path("PCBOARD.SYS"));
    r = run(Board::door_args({"LOCAL"}));
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    EXPECT_FALSE(fs::exists(board.path("PCBOARD.SYS")));
}

TEST_F(StartupTest, OnlyALastParameterLocalInCapitalsMakesALocalRun) {
    struct Case { std::vector<std::string> extra; const char* caller; bool door_run; } cases[] = {
        {{"LOCAL"}, "SYSOP", false},
        {{"local"}, "JOHN DOE", true},
        {{"-", "LOCAL"}, "SYSOP", false},
        {{"LOCAL", "-"}, "JOHN DOE", true},
    };
    for (const Case& c : cases) {
        board.write_all();
        age(board.path("PCBOARD.SYS"));
        // Removed so that the first line read below can only come from this case's run.
        fs::remove(board.root / "DEBUG.OUT");
        RunResult r = run(Board::door_args(c.extra), {{"PRODEBUG", "ON"}});
        EXPECT_EQ(r.exit_code, 0) << c.caller << "\n" << board.door_err();
        EXPECT_EQ(board.first_line("DEBUG.OUT"), std::string("06-05-92 21:30 (Local) ") + c.caller + "\r\n");
        // The caller's name shows which user the door took, and the file time shows whether it ran
        // as a door, since only a door run writes PCBOARD.SYS back.
        EXPECT_EQ(rewritten(board.path("PCBOARD.SYS")), c.door_run) << c.caller;
    }
}

TEST_F(StartupTest, DoorRunWritesBothBackAtTheirOwnLengths) {
    // 128 ends before the conference number at bytes 142 and 143, 144 ends right behind it, and
    // 1200 goes well past it. The door must keep whichever length it found.
    for (std::size_t length : {128u, 144u, 1200u}) {
        PcbSysSpec spec;
        spec.length = length;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        age(board.path("USERS"));
        Bytes sys_before = board.pcboard_sys;
        Bytes users_before = Board::read_bytes(board.path("USERS"));
        // The caller quits: a session that ends by time-out gets the logoff work.
        RunResult r = board.run({.args = Board::door_args(), .env = {{"PRODEBUG", "ON"}}, .pty_console = true,
                                 .keys = "\rQ\r"});
        EXPECT_EQ(r.exit_code, 0) << board.door_err();
        Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
        ASSERT_EQ(sys_after.size(), length);
        // The expected file is the old one with the permitted changes put in. The i < length tests
        // skip fields that a short file doesn't hold: at 128 bytes this loop does nothing.
        for (std::size_t i = 142; i < 144 && i < length; ++i) sys_before[i] = 0;   // the conference number
        // Taken from the result because the test can't foretell it; the comparison therefore says
        // nothing about these two bytes, and everything outside the two fields must match.
        for (std::size_t i = 109; i < 111 && i < length; ++i) sys_before[i] = sys_after[i];   // the time left, as computed
        EXPECT_TRUE(sys_after == sys_before) << length;
        EXPECT_TRUE(rewritten(board.path("USERS"))) << length;
        EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before) << length;
        // Neither working name may stay behind once PCBOARD.SYS has been replaced.
        EXPECT_FALSE(fs::exists(board.path("PCBOARD.NEW")));
        EXPECT_FALSE(fs::exists(board.path("PCBOARD.OLD")));
        EXPECT_EQ(board.first_line("DEBUG.OUT"), "06-05-92 21:30 (Local) JOHN DOE\r\n");
        fs::remove(board.root / "DEBUG.OUT");
    }
}

// A door run for a caller on a socket the BBS handed over, who types
// nothing: he receives the title and its pause in ANSI, byte for byte, then
// the keyboard time-out and the farewell, and nothing of the sysop's status
// line. A relayed line carries the call even when PCBOARD.SYS says "Local".
TEST_F(StartupTest, DoorRunForARemoteCaller) {
    const std::string title = "\x1b[2J\x1b[H \x1b[0;30;41m Kestrix Version 2.0a                  Compiled 06/09/92"
                              "                      \x1b[0;1m\r\n\r\n\r\n"
                              "\x1b[0;1;33mPress (Enter) to continue: \x1b[0;1;32m\x1b[0;37m";
    for (const char* speed : {"9600", "Local"}) {
        PcbSysSpec spec;
        spec.connect_speed = speed;
        board.pcboard_sys = make_pcboard_sys(spec);
        // The index is the line number in PCBOARD.DAT; element 0 stands for no line.
        board.dat_lines[52] = "COM1";
        board.write_all();
        CallerLine line;
        RunOptions o;
        o.args = Board::door_args();
        o.env = {{"PRODEBUG", "ON"}};
        o.line_fd = line.door_fd();
        RunResult r = board.run(o);
        EXPECT_EQ(r.exit_code, 0) << speed << ": " << board.door_err();
        EXPECT_EQ(board.first_line("DEBUG.OUT"), "06-05-92 21:30 (" + std::string(speed) + ") JOHN DOE\r\n");
        const std::string got = line.received();
        EXPECT_EQ(got.substr(0, title.size()), title) << speed;
        // The search begins behind the title, already compared byte for byte. The farewell is
        // sought from the start instead, and the comparison of the two positions proves the order.
        const std::size_t expired = got.find("\x07\r\n\x1b[0;1;37mKeyboard Time Expired!\r\n", title.size());
        EXPECT_NE(expired, std::string::npos) << speed << ": " << got;
        const std::size_t farewell = got.find("\r\n \x1b[0;1;33mNow Returning To \x1b[0;1mTest Board \x1b[0;35m...\r\n");
        EXPECT_NE(farewell, std::string::npos) << speed << ": " << got;
        EXPECT_LT(expired, farewell) << speed;
        EXPECT_NE(got.find("\x1b[0;1;37mMinutes Used: ", farewell), std::string::npos) << speed << ": " << got;
        EXPECT_EQ(got.find("(Home)=Help"), std::string::npos) << speed << ": the status line stays local";
        std::filesystem::remove(board.root / "DEBUG.OUT");
    }
}

TEST_F(StartupTest, CaptureFileOnANetworkBoardCarriesTheNode) {
    // With these two lines set the node number, 3, goes into the capture file's name: DEBUG3.OUT
    // in place of DEBUG.OUT.
    board.dat_lines[90] = "-1";
    board.dat_lines[91] = "3";
    board.write_all();
    struct Case { const char* prodebug; const char* file; bool made; } cases[] = {
        {"ON", "DEBUG3.OUT", true}, {"on", "DEBUG3.OUT", false},
    };
    // The second case shows that PRODEBUG counts only in capitals: "on" makes no capture file.
    for (const Case& c : cases) {
        fs::remove(board.root / c.file);
        RunResult r = run(Board::door_args({"LOCAL"}), {{"PRODEBUG", c.prodebug}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(fs::exists(board.root / c.file), c.made) << c.prodebug;
        if (c.made) {
            EXPECT_EQ(board.first_line(c.file), "06-05-92 21:30 (Local) SYSOP\r\n");
        }
        EXPECT_FALSE(fs::exists(board.root / "DEBUG.OUT"));
    }
}

TEST_F(StartupTest, ANewFileThatCantBeMadeAtTheEndMeansARewriteInPlace) {
    PcbSysSpec spec;
    spec.connect_speed = "9600";
    board.pcboard_sys = make_pcboard_sys(spec);
    board.write_all();
    // A directory of that name makes creating the file fail whatever rights the test runs with,
    // which file permissions would not do for root.
    fs::create_directory(board.path("PCBOARD.NEW"));   // the new file can't be made
    age(board.path("USERS"));
    Bytes sys_before = board.pcboard_sys;
    RunResult r = run(Board::door_args());
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), sys_before.size());
    // With no key typed the session gets the logoff work, whose blanks in PCBOARD.SYS prove that
    // the rewrite in place happened. Bytes 0 to 8 are left out of the check.
    for (std::size_t i = 9; i < 128; ++i) EXPECT_EQ(sys_after[i], ' ') << "blanked at logoff, byte " << i;
    EXPECT_TRUE(rewritten(board.path("USERS")));
    EXPECT_TRUE(fs::is_directory(board.path("PCBOARD.NEW")));
    // Falling back is no error to the door: the exit code stays 0 and the caller log carries no
    // report of the file that couldn't be made.
    EXPECT_EQ(board.caller_log().find("Can't open"), std::string::npos) << board.caller_log();
}

TEST_F(StartupTest, CapfileNamesTheCaptureFile) {
    // The DOS path is mapped into the board's directory, so C:\PCB\NODE.CAP is found as
    // PCB/NODE.CAP under its root.
    RunResult r = run(Board::door_args({"LOCAL"}), {{"PRODEBUG", "ON"}, {"CAPFILE", "C:\\PCB\\NODE.CAP"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(board.first_line("PCB/NODE.CAP"), "06-05-92 21:30 (Local) SYSOP\r\n");
}

TEST_F(StartupTest, DamagedBoardFilesEndInTheDefinedResultNeverACrash) {
    // A PCBOARD.DAT that ends early names the users file by the Ctrl-Z text.
    struct Case { const char* what; void (*spoil)(Board&); const char* report; } cases[] = {
        {"PCBOARD.DAT ends after line 10", [](Board& b) { b.dat_lines.resize(11); }, "[9999] Can't open: "},
        {"numbers with letters", [](Board& b) { b.dat_lines[93] = "1O"; b.dat_lines[114] = "x5"; }, nullptr},
        {"empty users file", [](Board& b) { b.users.clear(); },
         "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=0 EOF=0"},
        {"half a user record", [](Board& b) { b.users.resize(1); b.users[0].resize(200); },
         "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=0 EOF=0"},
        {"empty PCBOARD.DAT", [](Board& b) { b.dat_lines.resize(1); }, "[9999] Can't open: "},
    };
    // A case without a report must end normally with 0. Half a record, 200 bytes of 400, counts as
    // none, hence EOF=0 just as for the empty file.
    for (const Case& c : cases) {
        // A new board for each case, since the damage is done to its members and would carry over;
        // it has to be done before write_all() to reach the disk.
        Board fresh;
        c.spoil(fresh);
        fresh.write_all();
        RunOptions o;
        o.args = Board::door_args({"LOCAL"});
        RunResult r = fresh.run(o);
        EXPECT_EQ(r.exit_code, c.report ? 99 : 0) << c.what << "\n" << fresh.door_err() << r.errors;
        if (c.report) {
            EXPECT_NE(fresh.door_err().find(c.report), std::string::npos) << c.what << "\n" << fresh.door_err();
        }
    }
}

TEST_F(StartupTest, PcboardSysOfEveryOddLength) {
    // Too short to hold the caller's number and name: nobody logged in; a
    // name cut short is not the name of the caller's record.
    struct Case { std::size_t length; const char* report; } cases[] = {
        {0, "U=0\r\n"}, {1, "U=0\r\n"}, {84, "U=2\r\n"}, {85, "names"}, {109, nullptr}, {143, nullptr}, {200, nullptr},
    };
    // The name begins at byte 84: a file of 84 bytes gives user 2 but no name, 85 gives "J", and
    // 109 holds the whole field. 143 cuts the conference number in half and must still end
    // normally.
    for (const Case& c : cases) {
        PcbSysSpec spec;
        spec.length = c.length;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        fs::remove(board.root / "$door.err");
        RunResult r = run(Board::door_args());
        EXPECT_EQ(r.exit_code, c.report ? 99 : 0) << c.length << "\n" << board.door_err();
        // "names" is a marker for the other message, not text to look for. The string_view makes
        // this a comparison of characters; two plain pointers would compare addresses.
        if (c.report && std::string_view(c.report) == "names") {
            expect_door_err("User Record 2 Is Not The Caller's: PCBOARD.SYS Names \"J\", USERS \"JOHN DOE\"");
        } else if (c.report) {
            expect_door_err(std::string("Not Logged In or Invalid User Number in PCBOARD.SYS! ") + c.report);
        } else {
            // The file written back must be neither padded nor cut, even where its length splits a
            // field.
            EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS")).size(), c.length);
        }
    }
}

}  // namespace
