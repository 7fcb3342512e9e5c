// build/kestrix started as the BBS starts a door, against boards built
// here: the usage and the fatal reports of a start that can't go on, a
// LOCAL run and a door run that end normally and write the session back,
// and the capture file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/whole_session/board_fixture.h"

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

struct StartupTest : ::testing::Test {
    Board board;
    void SetUp() override { board.write_all(); }
    RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        RunOptions o;
        o.args = std::move(args);
        o.env = std::move(env);
        return board.run(o);
    }
    // The two lines of "$door.err", the second without its leading blank.
    void expect_door_err(const std::string& message) {
        std::string log = board.door_err();
        std::size_t first_end = log.find("\r\n");
        ASSERT_NE(first_end, std::string::npos) << log;
        EXPECT_NE(log.substr(0, first_end).find("in DarUzo 3.40 of 04-01-91"), std::string::npos) << log;
        EXPECT_EQ(log.substr(first_end + 2, 8), " Error: ") << log;
        EXPECT_NE(log.find(message, first_end), std::string::npos) << log;
        EXPECT_EQ(log.size() >= 4 ? log.substr(log.size() - 2) : "", "\r\n");
    }
};

TEST_F(StartupTest, NoParametersShowsTheUsageAndEndsFatally) {
    RunOptions o;
    o.pty_console = true;
    RunResult r = board.run(o);
    EXPECT_EQ(r.exit_code, 99);
    std::string screen = TerminalScreen(r.console).text();
    EXPECT_NE(screen.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Example: daruzo daruzo.cnf c:\\pcb2 LOCAL"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Invalid command parameters"), std::string::npos) << screen;
    expect_door_err("Error:  Invalid command parameters");
}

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
        board.write_all();
        fs::remove(board.path(c.remove));
        fs::remove(board.root / "$door.err");
        RunResult r = run(Board::door_args(c.extra));
        EXPECT_EQ(r.exit_code, 99) << c.report;
        expect_door_err(c.report);
    }
}

TEST_F(StartupTest, NobodyLoggedIn) {
    struct Case { const char* number; const char* mode; bool removes; } cases[] = {
        {"-1", nullptr, true}, {"  ", nullptr, true}, {"-1", "G", false},
    };
    for (const Case& c : cases) {
        PcbSysSpec spec;
        spec.user_number_bytes = c.number;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        Board::write_file(board.path("$DOOR.BAT"), std::string("door\r\n"));
        fs::remove(board.root / "$door.err");
        RunResult r = run(c.mode ? Board::door_args({c.mode}) : Board::door_args());
        EXPECT_EQ(r.exit_code, 99);
        expect_door_err("Not Logged In or Invalid User Number in PCBOARD.SYS! U=");
        EXPECT_EQ(!fs::exists(board.path("$DOOR.BAT")), c.removes) << c.number;
    }
}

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
    fs::remove(board.path("USERS"));
    RunResult r = run(Board::door_args({"LOCAL"}));
    EXPECT_EQ(r.exit_code, 99);
    std::string log = board.caller_log();
    EXPECT_NE(log.find("      Error: [9999] Can't open: C:\\PCB\\USERS"), std::string::npos) << log;
    EXPECT_EQ(log.size() % 64, 0u) << log;
}

TEST_F(StartupTest, LocalRunWritesBackOnlyTheSysopsRecord) {
    fs::remove(board.path("PCBOARD.SYS"));
    Bytes users_before = Board::read_bytes(board.path("USERS"));
    RunResult r = run(Board::door_args({"LOCAL"}), {{"PRODEBUG", "ON"}});
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    EXPECT_FALSE(fs::exists(board.root / "$door.err"));
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
    EXPECT_FALSE(fs::exists(board.path("PCBOARD.SYS")));   // a LOCAL run writes none
    EXPECT_EQ(board.first_line("DEBUG.OUT"), "06-05-92 21:30 (Local) SYSOP\r\n");
}

TEST_F(StartupTest, DoorRunWritesBothBackAtTheirOwnLengths) {
    for (std::size_t length : {128u, 144u, 1200u}) {
        PcbSysSpec spec;
        spec.length = length;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        Bytes sys_before = board.pcboard_sys;
        Bytes users_before = Board::read_bytes(board.path("USERS"));
        RunResult r = run(Board::door_args(), {{"PRODEBUG", "ON"}});
        EXPECT_EQ(r.exit_code, 0) << board.door_err();
        Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
        ASSERT_EQ(sys_after.size(), length);
        for (std::size_t i = 142; i < 144 && i < length; ++i) sys_before[i] = 0;   // the conference number
        for (std::size_t i = 109; i < 111 && i < length; ++i) sys_before[i] = sys_after[i];   // the time left, as computed
        EXPECT_TRUE(sys_after == sys_before) << length;
        EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before) << length;
        EXPECT_FALSE(fs::exists(board.path("PCBOARD.NEW")));
        EXPECT_FALSE(fs::exists(board.path("PCBOARD.OLD")));
        fs::remove(board.root / "DEBUG.OUT");
    }
}

TEST_F(StartupTest, DoorRunForARemoteCaller) {
    PcbSysSpec spec;
    spec.connect_speed = "9600";
    board.pcboard_sys = make_pcboard_sys(spec);
    board.dat_lines[52] = "COM1";
    board.write_all();
    CallerLine line;
    RunOptions o;
    o.args = Board::door_args();
    o.env = {{"PRODEBUG", "ON"}};
    o.line_fd = line.door_fd();
    RunResult r = board.run(o);
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    EXPECT_EQ(board.first_line("DEBUG.OUT"), "06-05-92 21:30 (9600) JOHN DOE\r\n");
}

TEST_F(StartupTest, CaptureFileOnANetworkBoardCarriesTheNode) {
    board.dat_lines[90] = "-1";
    board.dat_lines[91] = "3";
    board.write_all();
    struct Case { const char* prodebug; const char* file; bool made; } cases[] = {
        {"ON", "DEBUG3.OUT", true}, {"on", "DEBUG3.OUT", false},
    };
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

TEST_F(StartupTest, CapfileNamesTheCaptureFile) {
    RunResult r = run(Board::door_args({"LOCAL"}), {{"PRODEBUG", "ON"}, {"CAPFILE", "C:\\PCB\\NODE.CAP"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(board.first_line("PCB/NODE.CAP"), "06-05-92 21:30 (Local) SYSOP\r\n");
}

TEST_F(StartupTest, DamagedBoardFilesEndInTheDefinedResultNeverACrash) {
    struct Case { const char* what; void (*spoil)(Board&); int exit_code; } cases[] = {
        {"PCBOARD.DAT ends after line 10", [](Board& b) { b.dat_lines.resize(11); }, 99},
        {"numbers with letters", [](Board& b) { b.dat_lines[93] = "1O"; b.dat_lines[114] = "x5"; }, 0},
        {"empty users file", [](Board& b) { b.users.clear(); }, 99},
        {"half a user record", [](Board& b) { b.users.resize(1); b.users[0].resize(200); }, 99},
        {"empty PCBOARD.DAT", [](Board& b) { b.dat_lines.resize(1); }, 99},
    };
    for (const Case& c : cases) {
        Board fresh;
        c.spoil(fresh);
        fresh.write_all();
        RunOptions o;
        o.args = Board::door_args({"LOCAL"});
        RunResult r = fresh.run(o);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << fresh.door_err() << r.errors;
    }
}

TEST_F(StartupTest, PcboardSysOfEveryOddLength) {
    for (std::size_t length : {0u, 1u, 143u, 200u}) {
        PcbSysSpec spec;
        spec.length = length;
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        fs::remove(board.root / "$door.err");
        RunResult r = run(Board::door_args());
        // Too short to hold the caller's number and name: nobody logged in.
        int expected = length >= 109 ? 0 : 99;
        EXPECT_EQ(r.exit_code, expected) << length << "\n" << board.door_err();
        if (expected == 0) {
            EXPECT_EQ(Board::read_bytes(board.path("PCBOARD.SYS")).size(), length);
        }
    }
}

}  // namespace
