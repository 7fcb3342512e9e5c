// The door killed (SIGKILL) at each file operation of its end in turn, and
// what that leaves the BBS: PCBOARD.SYS whole, the old file or the new one
// byte for byte; the user record old or new; the caller log in whole lines.
// The kill point is KESTRIX_KILL_AT_FILE_OP, the file layer's count of its
// calls; KESTRIX_FILE_OP_TRACE lists a full run's calls, from which the
// operations of the session's end are found. The session: Enter at the
// title, then nothing, so that the keyboard time-out (one minute, on a
// clock a hundred times fast) logs the caller off, writing the caller log,
// the user record, and PCBOARD.SYS blanked. Then a users file whose record
// at PCBOARD.SYS's number is someone else's: the run ends naming both and
// writes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/board.h"

namespace {

namespace fs = std::filesystem;
using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::enter_on_console_run;
using board_fixture::RunResult;
using board_fixture::make_pcboard_sys;
using board_fixture::make_user_record;

struct KillRun : ::testing::Test {
    Board board;
    void SetUp() override {
        board.dat_lines[89] = "1";   // the keyboard time-out, in minutes
        board.pcboard_sys = make_pcboard_sys(PcbSysSpec{.length = 200});
    }
    RunResult run(std::map<std::string, std::string> env) {
        board.write_all();
        fs::remove(board.path("CALLER"));
        fs::remove(board.path("PCBOARD.NEW"));
        return board.run(enter_on_console_run(std::move(env)));
    }
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// PCBOARD.SYS as the logoff writes it back: bytes 9 to 127 blanked, the
// conference number (0) at 142.
Bytes blanked(Bytes sys) {
    for (std::size_t i = 9; i < 128; ++i) sys[i] = ' ';
    sys[142] = sys[143] = 0;
    return sys;
}

TEST_F(KillRun, EveryFileOperationOfTheEndLeavesWholeFiles) {
    const fs::path trace = board.root.string() + ".trace";
    fs::remove(trace);
    RunResult full = run({{"KESTRIX_FILE_OP_TRACE", trace.string()}});
    ASSERT_FALSE(full.timed_out);
    ASSERT_EQ(full.exit_code, 0) << board.door_err();
    const Bytes sys_old = board.pcboard_sys;
    const Bytes sys_new = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_TRUE(sys_new == blanked(sys_old));
    Bytes users_old;
    for (const Bytes& u : board.users) users_old.insert(users_old.end(), u.begin(), u.end());
    const Bytes users_new = Board::read_bytes(board.path("USERS"));
    ASSERT_FALSE(users_new == users_old);
    const std::vector<std::string> log_lines = lines_of(board.caller_log());
    ASSERT_GE(log_lines.size(), 2u);

    // The end starts with the first call that changes a file.
    std::vector<std::string> calls = lines_of(Board::read_file(trace));
    fs::remove(trace);
    long first = 0;
    for (const std::string& c : calls) {
        std::istringstream in(c);
        long n = 0;
        std::string service;
        in >> n >> service;
        if (first == 0 && (service == "append" || service == "create" || service == "write" ||
                           service == "replace" || service == "rename" || service == "delete"))
            first = n;
    }
    const long last = static_cast<long>(calls.size());
    ASSERT_GT(first, 0);
    ASSERT_GE(last - first, 10) << "the end's calls: the caller log, the user record and PCBOARD.SYS";

    int old_sys = 0, new_sys = 0;
    for (long k = first; k <= last; ++k) {
        SCOPED_TRACE("killed at call " + std::to_string(k) + ": " + calls[static_cast<std::size_t>(k - 1)]);
        RunResult r = run({{"KESTRIX_KILL_AT_FILE_OP", std::to_string(k)}});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, -1) << "not killed";
        ASSERT_TRUE(fs::exists(board.path("PCBOARD.SYS")));
        Bytes sys = Board::read_bytes(board.path("PCBOARD.SYS"));
        EXPECT_TRUE(sys == sys_old || sys == sys_new);
        (sys == sys_old ? old_sys : new_sys)++;
        Bytes users = Board::read_bytes(board.path("USERS"));
        EXPECT_TRUE(users == users_old || users == users_new);
        std::string log = board.caller_log();
        EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << log;
        std::vector<std::string> got = lines_of(log);
        ASSERT_LE(got.size(), log_lines.size()) << log;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], log_lines[i]) << i;
    }
    EXPECT_GT(old_sys, 0);
    EXPECT_GT(new_sys, 0);   // the kill after the rename, at the directory's flush
    RecordProperty("kill_points", static_cast<int>(last - first + 1));
}

TEST_F(KillRun, AnotherCallersRecordEndsTheRunNamingBothAndWritesNothing) {
    struct Case { int number; std::string name; const char* owner; } cases[] = {
        {1, "MARY SMITH", "SYSOP"},        // neither record 1 nor the next, as a host counting from 0 means
        {3, "JOHN DOE", "MARY SMITH"},
    };
    for (const Case& c : cases) {
        board.pcboard_sys = make_pcboard_sys(PcbSysSpec{.user_number = c.number, .full_name = c.name});
        fs::remove(board.root / "$door.err");
        RunResult r = run({});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 99);
        std::string err = board.door_err();
        EXPECT_NE(err.find("User Record " + std::to_string(c.number) + " Is Not The Caller's: PCBOARD.SYS Names \"" +
                           c.name + "\", USERS \"" + c.owner + "\""),
                  std::string::npos)
            << err;
        Bytes users_old;
        for (const Bytes& u : board.users) users_old.insert(users_old.end(), u.begin(), u.end());
        EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_old) << c.number;
        EXPECT_TRUE(Board::read_bytes(board.path("PCBOARD.SYS")) == board.pcboard_sys) << c.number;
    }
}

TEST_F(KillRun, TheNameMatchesWithoutCaseOrTrailingBlanks) {
    Bytes sys = make_pcboard_sys(PcbSysSpec{.full_name = "john doe"});
    board.pcboard_sys = sys;
    RunResult r = run({});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
}

}  // namespace
