// Records of shared files under the locks of the DOS file layer: a record
// read meets another's exclusive lock on it as a busy file, with the
// "ACCESS DENIED" report line, the pause and the retries, and goes on when
// the lock is given up between two tries; a lock held past the retries
// answers -1; a node-file window waits for a writer the same way; and a
// helper process that rewrites one record and reads the next in a loop,
// while this one writes that next record over and over, reads it whole
// every time, though both sides write and read in two pieces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_locks.h"
#include "support/checked_file_io.h"
#include "support/fatal_error.h"
#include "support/record_files.h"
#include "tests/support/dos_layer_fixture.h"

namespace {

constexpr int RECORD = 400;

// The host files as a network file system may take a write or a read: in
// two pieces with a short pause between, so that another process that
// does not wait for the lock meets the record half written or half read.
long write_in_two_pieces(int fd, const void* buf, unsigned long n) {
    unsigned long half = n / 2;
    long first = dos_real_backend.write(fd, buf, half);
    if (first != static_cast<long>(half) || n - half == 0) return first;
    usleep(50);
    long second = dos_real_backend.write(fd, static_cast<const char*>(buf) + half, n - half);
    return second < 0 ? first : first + second;
}
long read_in_two_pieces(int fd, void* buf, unsigned long n) {
    unsigned long half = n / 2;
    long first = dos_real_backend.read(fd, buf, half);
    if (first != static_cast<long>(half) || n - half == 0) return first;
    usleep(50);
    long second = dos_real_backend.read(fd, static_cast<char*>(buf) + half, n - half);
    return second < 0 ? first : first + second;
}
DosFileBackend two_piece_backend() {
    DosFileBackend b = dos_real_backend;
    b.name = "two pieces";
    b.write = write_in_two_pieces;
    b.read = read_in_two_pieces;
    return b;
}

// The report line of a read refused by a lock: the host's EAGAIN beside
// code 5 tells it from a file the door may not read.
std::string denied_read(const std::string& name) {
    return " DOS error [ACCESS DENIED] on file [" + name + "] during [READ] (errno " + std::to_string(EAGAIN) + ": " +
           std::strerror(EAGAIN) + ")";
}

// The handle whose lock the diagnostic sink gives up at the first report line.
int release_on_report = -1;
void release_at_first_line(std::string_view line) {
    collect_layer_debug_line(line);
    if (release_on_report >= 0) {
        dos_file_lock(release_on_report, 0, 0, DOS_UNLOCK);
        release_on_report = -1;
    }
}

struct RecordLocks : DosLayerTest {
    std::string users = dir.name("USERS");
    void SetUp() override {
        DosLayerTest::SetUp();
        setenv("KESTRIX_LOCK_WAIT_MS", "20", 1);
        dir.put("USERS", std::string(RECORD, '1') + std::string(RECORD, '2') + std::string(RECORD, '3'));
    }
    void TearDown() override {
        unsetenv("KESTRIX_LOCK_WAIT_MS");
        release_on_report = -1;
        DosLayerTest::TearDown();
    }
    // Another program's handle holding an exclusive lock on record (from 0).
    int hold_record(int record) {
        int h = dos_file_open(users, DOS_OPEN_READ_WRITE);
        EXPECT_EQ(dos_file_lock(h, static_cast<std::uint32_t>(record * RECORD), RECORD, DOS_LOCK_EXCLUSIVE), 0);
        return h;
    }
    int read_second(std::string& got) {
        int h = dos_open(users, DOS_OPEN_READ);
        dos_rseek(h, 1, RECORD, DOS_SEEK_SET);
        got.assign(RECORD, '\0');
        int n = dos_read(h, got.data(), RECORD);
        dos_close(h);
        return n;
    }
};

TEST_F(RecordLocks, ARecordLockedPastTheRetriesIsReportedAtEachTryAndReadsAsMinusOne) {
    retry_count = 3;
    int holder = hold_record(1);
    std::string got;
    EXPECT_EQ(read_second(got), -1);
    EXPECT_EQ(last_dos_error, DOS_ACCESS_DENIED);
    EXPECT_EQ(debug_lines, std::vector<std::string>(3, denied_read(users)));
    dos_file_close(holder);
}

TEST_F(RecordLocks, ARecordLockGivenUpWithinTheRetriesIsReadAfterOneReport) {
    int holder = hold_record(1);
    release_on_report = holder;
    set_debug_output(release_at_first_line);
    std::string got;
    EXPECT_EQ(read_second(got), RECORD);
    EXPECT_EQ(got, std::string(RECORD, '2'));
    EXPECT_EQ(debug_lines, std::vector<std::string>{denied_read(users)});
    dos_file_close(holder);
}

TEST_F(RecordLocks, TheRecordsBesideALockedOneAreReadAtOnce) {
    int holder = hold_record(1);
    std::string first(RECORD, '\0');
    read_record(users, 0, first.data(), RECORD);
    EXPECT_EQ(first, std::string(RECORD, '1'));
    read_record(users, 2, first.data(), RECORD);
    EXPECT_EQ(first, std::string(RECORD, '3'));
    EXPECT_TRUE(debug_lines.empty());
    dos_file_close(holder);
}

TEST_F(RecordLocks, ANodeFileWindowWaitsForAWriterOfOneOfItsRecords) {
    constexpr int NODE = 53;
    std::string nodes;
    for (int i = 0; i < 10; ++i) nodes += std::string(NODE, static_cast<char>('a' + i));
    dir.put("NODES", nodes);
    int writer = dos_file_open(dir.name("NODES"), DOS_OPEN_READ_WRITE);
    ASSERT_EQ(dos_file_lock(writer, 4 * NODE, NODE, DOS_LOCK_EXCLUSIVE), 0);
    release_on_report = writer;
    set_debug_output(release_at_first_line);
    RecordFile f;
    rf_open(f, dir.name("NODES"), 20, NODE);
    char record[NODE];
    for (int i = 0; i < 10; ++i) {
        rf_read(f, record);
        ASSERT_FALSE(rf_status) << i;
        EXPECT_EQ(std::string(record, NODE), std::string(NODE, static_cast<char>('a' + i)));
    }
    rf_close(f);
    EXPECT_EQ(debug_lines, std::vector<std::string>{denied_read(dir.name("NODES"))});
    dos_file_close(writer);
}

TEST_F(RecordLocks, AHelperReadingTheRecordBeingWrittenBackReadsItWholeEveryTime) {
    // Both sides write and read in two pieces: only the locks keep the
    // records whole.
    static const DosFileBackend pieces = two_piece_backend();
    dos_use_backend(&pieces);
    // The wait a door has, and more: on a loaded machine a helper put off
    // while it holds the record can keep it past the fixture's short wait,
    // and that is not what this test is about.
    setenv("KESTRIX_LOCK_WAIT_MS", "5000", 1);
    const std::string old2(RECORD, '2');
    std::string patterns[2] = {std::string(RECORD, 'X'), std::string(RECORD, 'Y')};
    for (int i = 0; i < RECORD; i += 2) patterns[1][i] = 'Z';   // no pattern is a run of one byte
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);   // end of file once the writer is done
        std::string mine(RECORD, 'h'), got(RECORD, '\0');
        long rounds = 0;
        for (;;) {
            mine[rounds % RECORD] = static_cast<char>('a' + rounds % 26);
            write_record(users, 0, mine.data(), RECORD);
            read_record(users, 0, got.data(), RECORD);
            if (got != mine) _exit(2);
            read_record(users, 1, got.data(), RECORD);
            if (got != old2 && got != patterns[0] && got != patterns[1]) _exit(3);
            ++rounds;
            char c;
            if (rounds % 16 == 0 && read(stop[0], &c, 1) == 0) break;
        }
        _exit(rounds > 0 ? 0 : 4);
    }
    close(stop[0]);
    int h = dos_open(users, DOS_OPEN_READ_WRITE);
    for (int i = 0; i < 1000; ++i) {
        const std::string& next = patterns[i % 2];
        replace_record_at(h, 1, next.data(), old2.data(), RECORD);
        usleep(100);   // a door writes its record now and then, not without end
    }
    dos_close(h);
    close(stop[1]);
    int status = 0;
    waitpid(helper, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    dos_use_backend(nullptr);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: its own record torn, 3: the one written back torn";
    std::string all = dir.get("USERS");
    EXPECT_EQ(all.substr(RECORD, RECORD), patterns[1]);
    EXPECT_EQ(all.substr(2 * RECORD), std::string(RECORD, '3'));
    EXPECT_TRUE(debug_lines.empty());
}

}  // namespace
