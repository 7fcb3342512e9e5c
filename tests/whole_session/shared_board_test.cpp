// A board shared with other programs that take the same locks: build/kestrix
// runs for JOHN DOE, user 2, while a helper process works on the users
// file through the platform's own file services.
//   - The helper holds an exclusive lock on the caller's record: the door's
//     read at start is refused, reported "ACCESS DENIED" and retried after
//     the pause; given up (or the helper killed) while the door retries, the
//     door reads the record and goes on; held past the retries, the run
//     ends through the fatal path with its READ FAILURE, never a hang.
//   - The helper rewrites record 1 and reads record 2 in a loop while the
//     door writes record 2 back at logoff: every read of either record is
//     whole, the old bytes or the new ones, though the helper reads record
//     2 in two pieces.
// And a caller log that a DOS tool left ending in a Ctrl-Z gets the door's
// lines over the mark, where a DOS reader sees them.
// The helper follows the door's file calls through KESTRIX_FILE_OP_TRACE,
// so it acts at the door's second try, whatever the machine's speed. The
// session: Enter at the title, then the keyboard time-out (one minute on a
// clock a hundred times fast) logs the caller off and writes his record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/file_locks.h"
#include "tests/harness/board.h"

namespace {

namespace fs = std::filesystem;
using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::RunOptions;
using board_fixture::enter_on_console_run;
using board_fixture::RunResult;

constexpr int RECORD = 400;

// The helper's read of the caller's record as a network file system may
// make it: in two pieces with a pause between, so that a write-back that
// does not wait for the helper's lock lands in the middle of it (the
// logoff changes bytes on both sides of the cut).
constexpr unsigned long READ_CUT = 150;
long read_in_two_pieces(int fd, void* buf, unsigned long n) {
    if (n <= READ_CUT) return dos_real_backend.read(fd, buf, n);
    long first = dos_real_backend.read(fd, buf, READ_CUT);
    if (first != static_cast<long>(READ_CUT)) return first;
    usleep(1000);
    long second = dos_real_backend.read(fd, static_cast<char*>(buf) + READ_CUT, n - READ_CUT);
    return second < 0 ? first : first + second;
}

enum class Helper { release_at_retry, die_at_retry, hold };

struct SharedBoard : ::testing::Test {
    Board board;
    std::string trace = board.root.string() + ".trace";
    void SetUp() override {
        board.dat_lines[89] = "1";   // the keyboard time-out, in minutes
        board.write_all();
    }
    void TearDown() override { fs::remove(trace); }
    std::string users() const { return board.path("USERS").string(); }

    RunResult run(std::map<std::string, std::string> env) {
        RunOptions o = enter_on_console_run(std::move(env));
        o.env["KESTRIX_FILE_OP_TRACE"] = trace;
        return board.run(o);
    }

    // How many reads the door has begun on the handle it opened the users
    // file on (the trace's lines "N open C:\PCB\USERS", then "N read H").
    static int users_reads(const std::string& trace_text) {
        std::istringstream in(trace_text);
        std::string handle;
        bool opened = false;
        int reads = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string n, service, what;
            words >> n >> service >> what;
            if (service == "open" && !opened) opened = what.size() >= 5 && what.substr(what.size() - 5) == "USERS";
            else if (service == "read" && opened && handle.empty()) handle = what;
            if (service == "read" && !handle.empty() && what == handle) ++reads;
        }
        return reads;
    }

    // Starts the helper: it locks the caller's record (record 2), says so,
    // and at the door's second read gives the lock up or dies, or holds it
    // until it is killed.
    pid_t start_holder(Helper mode) {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            int h = dos_file_open(users(), DOS_OPEN_READ_WRITE);
            char ok = h >= 0 && dos_file_lock(h, RECORD, RECORD, DOS_LOCK_EXCLUSIVE) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            close(ready[1]);
            for (;;) {
                usleep(2000);
                if (mode == Helper::hold || users_reads(Board::read_file(trace)) < 2) continue;
                if (mode == Helper::die_at_retry) raise(SIGKILL);
                dos_file_close(h);   // the lock goes with the handle
                for (;;) pause();
            }
        }
        close(ready[1]);
        char ok = 0;
        bool locked = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
        EXPECT_TRUE(locked) << "the helper could not lock the record";
        return pid;
    }
    static void stop(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// The report lines of refused reads of the users file on the console. Only
// the cells that change are drawn, word by word, so the words are looked
// for with the cursor moves and blanks between them taken out.
int denied_reads(const std::string& console) {
    std::string words;
    for (std::size_t i = 0; i < console.size(); ++i) {
        if (console[i] == '\033' && i + 1 < console.size() && console[i + 1] == '[') {
            i += 2;
            while (i < console.size() && (console[i] < 0x40 || console[i] > 0x7E)) ++i;
        } else if (console[i] != ' ') {
            words += console[i];
        }
    }
    return SharedBoard::count(words, "DOSerror[ACCESSDENIED]onfile[C:\\PCB\\USERS]during[READ]");
}

TEST_F(SharedBoard, ARecordLockGivenUpOrFreedByADeathWithinTheRetriesLetsTheDoorGoOn) {
    for (Helper mode : {Helper::release_at_retry, Helper::die_at_retry}) {
        board.write_all();
        fs::remove(trace);
        Bytes before = Board::read_bytes(board.path("USERS"));
        pid_t helper = start_holder(mode);
        RunResult r = run({{"KESTRIX_LOCK_WAIT_MS", "1000"}, {"RETRY_COUNT", "5"}});
        stop(helper);
        const char* what = mode == Helper::release_at_retry ? "released" : "killed";
        EXPECT_EQ(r.exit_code, 0) << what << "\n" << board.door_err();
        EXPECT_FALSE(r.timed_out) << what;
        EXPECT_EQ(denied_reads(r.console), 1) << what << ": one refused try, then the record\n" << r.console;
        Bytes after = Board::read_bytes(board.path("USERS"));
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(Bytes(after.begin() + RECORD, after.begin() + 2 * RECORD),
                  Bytes(before.begin() + RECORD, before.begin() + 2 * RECORD))
            << what << ": the caller's record was written back at logoff";
        EXPECT_NE(board.caller_log().find("JOHN DOE Off"), std::string::npos) << what << "\n" << board.caller_log();
    }
}

TEST_F(SharedBoard, ARecordLockHeldPastTheRetriesEndsTheRunThroughTheFatalPath) {
    Bytes before = Board::read_bytes(board.path("USERS"));
    pid_t helper = start_holder(Helper::hold);
    RunResult r = run({{"KESTRIX_LOCK_WAIT_MS", "100"}, {"RETRY_COUNT", "3"}});
    stop(helper);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 99);
    EXPECT_EQ(denied_reads(r.console), 3) << r.console;
    EXPECT_NE(board.door_err().find("READ FAILURE, FN=C:\\PCB\\USERS B=400 N=65,535"), std::string::npos)
        << board.door_err();
    EXPECT_EQ(Board::read_bytes(board.path("USERS")), before) << "nothing written";
}

TEST_F(SharedBoard, AHelperRewritingRecordOneAndReadingRecordTwoReadsBothWholeWhileTheDoorWritesBack) {
    Bytes initial = Board::read_bytes(board.path("USERS"));
    std::string old2(initial.begin() + RECORD, initial.begin() + 2 * RECORD);
    const std::string seen_file = board.root.string() + ".seen";
    int stop_pipe[2];
    ASSERT_EQ(pipe(stop_pipe), 0);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        close(stop_pipe[1]);
        fcntl(stop_pipe[0], F_SETFL, O_NONBLOCK);
        std::set<std::string> seen2;   // every form of record 2 it read
        std::string mine(initial.begin(), initial.begin() + RECORD), got(RECORD, '\0');
        static DosFileBackend pieces = dos_real_backend;
        pieces.read = read_in_two_pieces;
        int torn1 = 0;
        for (long round = 0;; ++round) {
            mine[30 + round % 20] = static_cast<char>('A' + round % 26);
            int h = dos_file_open(users(), DOS_OPEN_READ_WRITE);
            if (h < 0) _exit(4);
            // Record 1 written and read back, record 2 read, each as one
            // call, each under the lock the services take.
            long w = dos_file_seek(h, 0, DOS_SEEK_SET) == 0 ? dos_file_write(h, mine.data(), RECORD) : -1;
            long r1 = dos_file_seek(h, 0, DOS_SEEK_SET) == 0 ? dos_file_read(h, got.data(), RECORD) : -1;
            if (w == RECORD && r1 == RECORD && got != mine) ++torn1;
            dos_use_backend(&pieces);
            long r2 = dos_file_seek(h, RECORD, DOS_SEEK_SET) == RECORD ? dos_file_read(h, got.data(), RECORD) : -1;
            dos_use_backend(nullptr);
            if (r2 == RECORD) seen2.insert(got);
            dos_file_close(h);
            usleep(300);   // room for the door's write between two rounds
            char c;
            if (round % 8 == 0 && read(stop_pipe[0], &c, 1) == 0) break;
        }
        std::string all;
        for (const std::string& s : seen2) all += s;
        Board::write_file(seen_file, all);
        _exit(torn1 == 0 ? 0 : 3);
    }
    close(stop_pipe[0]);
    RunResult r = run({});
    close(stop_pipe[1]);
    int status = 0;
    waitpid(helper, &status, 0);
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: record 1 read back torn";

    Bytes after = Board::read_bytes(board.path("USERS"));
    ASSERT_EQ(after.size(), initial.size());
    std::string new2(after.begin() + RECORD, after.begin() + 2 * RECORD);
    EXPECT_NE(new2, old2) << "the door wrote the record back";
    EXPECT_EQ(Bytes(after.begin() + 2 * RECORD, after.end()), Bytes(initial.begin() + 2 * RECORD, initial.end()));
    std::string seen = Board::read_file(seen_file);
    fs::remove(seen_file);
    ASSERT_EQ(seen.size() % RECORD, 0u);
    ASSERT_GE(seen.size(), static_cast<std::size_t>(RECORD));
    for (std::size_t at = 0; at < seen.size(); at += RECORD) {
        std::string form = seen.substr(at, RECORD);
        EXPECT_TRUE(form == old2 || form == new2) << "record 2 read torn, at form " << at / RECORD;
    }
    EXPECT_EQ(count(r.console, "DOS error"), 0) << r.console;
}

TEST_F(SharedBoard, ACallerLogEndedByACtrlZGetsTheDoorsLinesOverTheMark) {
    const std::string before = std::string(62, 'B') + "\r\n";
    Board::write_file(board.path("CALLER"), before + "\x1a");
    RunResult r = run({});
    EXPECT_EQ(r.exit_code, 0) << board.door_err();
    std::string log = board.caller_log();
    ASSERT_GT(log.size(), before.size());
    EXPECT_EQ(log.substr(0, before.size()), before);
    EXPECT_EQ(log.find('\x1a'), std::string::npos) << "no end mark left before the door's lines";
    EXPECT_EQ(log.size() % 64, 0u) << "whole lines only";
    EXPECT_NE(log.find("JOHN DOE Off"), std::string::npos) << log;
}

}  // namespace
