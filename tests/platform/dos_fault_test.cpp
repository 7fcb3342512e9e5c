// Tests of the fault-injecting file backend behind the DOS file services:
// the Nth open, create, read or write failing with a chosen code, short
// writes and a full disk, denied names, and everything else passing through.
#include "platform/dos_fault.h"
#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "platform/find_first.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/fixtures/file_test_dir.h"

namespace {

// The ordinary DOS file services run here over a backend that counts calls and injects failures,
// with drive C laid on a scratch directory. Each test arms a fault, calls the services as a
// program would, and checks both the returned counts or codes and the bytes that reached the host
// file. The backend in force, the armed faults and the drive variable are shared by the whole
// process. SetUp therefore starts from a reset state, and TearDown closes handles, drops the
// faults and puts the real backend back.
class FaultDrive : public ::testing::Test {
protected:
    FileTestDir dir;

    void SetUp() override {
        dir.put("pcb/pcboard.sys", "0123456789");
        setenv("DOSDRIVE_C", dir.root.c_str(), 1);
        dos_use_backend(&dos_fault_backend);
        dos_fault_reset();
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early with handles still open, so the whole range is
        // closed here, while the backend they were opened through is still in force.
        for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h) dos_file_close(h);
        dos_fault_reset();
        dos_use_backend(nullptr);
        unsetenv("DOSDRIVE_C");
    }
};

TEST_F(FaultDrive, UseBackendAnswersTheOneInForce) {
    EXPECT_EQ(dos_backend_in_force(), &dos_fault_backend);
    // The call returns the backend it replaces, and null selects the real one. A caller can thus
    // keep the answer and hand it back later to restore what was there.
    EXPECT_EQ(dos_use_backend(nullptr), &dos_fault_backend);
    EXPECT_EQ(dos_backend_in_force(), &dos_real_backend);
    EXPECT_EQ(dos_use_backend(&dos_fault_backend), &dos_real_backend);
}

TEST_F(FaultDrive, NthCallFailsWithTheChosenCode) {
    struct Case { DosFaultOp op; int nth; int code; };
    const Case cases[] = {
        {DOS_FAULT_OPEN, 1, DOS_ACCESS_DENIED},
        {DOS_FAULT_OPEN, 3, 32},
        {DOS_FAULT_CREATE, 2, DOS_DISK_FULL},
        {DOS_FAULT_READ, 2, DOS_READ_FAULT},
        {DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT},
    };
    for (const Case& c : cases) {
        dos_fault_reset();
        dos_fault_fail(c.op, c.nth, c.code);
        char buf[4];
        // Four calls go past the largest nth in the table, 3, so each row also shows that the
        // calls after the failure succeed again.
        for (int call = 1; call <= 4; ++call) {
            long got = 0;
            int h = -1;
            switch (c.op) {
            case DOS_FAULT_OPEN: got = h = dos_file_open("C:\\PCB\\PCBOARD.SYS", DOS_OPEN_READ); break;
            case DOS_FAULT_CREATE: got = h = dos_file_create("C:\\PCB\\NEW.DAT", 0); break;
            default:
                // Reads and writes need an open handle first. That open belongs to another
                // operation, so it doesn't use up the count armed for this one.
                h = dos_file_open("C:\\PCB\\PCBOARD.SYS", DOS_OPEN_READ_WRITE);
                ASSERT_GE(h, 0);
                got = c.op == DOS_FAULT_READ ? dos_file_read(h, buf, 4) : dos_file_write(h, "abcd", 4);
            }
            if (call == c.nth) {
                EXPECT_EQ(got, -c.code) << "op " << c.op << " call " << call;
            } else {
                EXPECT_GE(got, 0) << "op " << c.op << " call " << call;
            }
            if (h >= 0) dos_file_close(h);
        }
        // The failed call is counted along with the three that passed.
        EXPECT_EQ(dos_fault_calls(c.op), 4);
    }
}

TEST_F(FaultDrive, CountingStartsWhenArmed) {
    int h = dos_file_open("C:\\PCB\\PCBOARD.SYS", DOS_OPEN_READ);
    char buf[2];
    EXPECT_EQ(dos_file_read(h, buf, 2), 2);
    EXPECT_EQ(dos_file_read(h, buf, 2), 2);
    // The nth call is reckoned from this moment, so 1 means the third read of the test. The
    // running total isn't restarted by arming, which is why it ends at 4.
    dos_fault_fail(DOS_FAULT_READ, 1, DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_file_read(h, buf, 2), -DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_file_read(h, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "45");  // the failed read took nothing
    EXPECT_EQ(dos_fault_calls(DOS_FAULT_READ), 4);
}

TEST_F(FaultDrive, TimesSetsHowManyCallsFail) {
    int h = dos_file_open("C:\\PCB\\PCBOARD.SYS", DOS_OPEN_READ);
    char buf[1];
    // The last argument is the number of calls that fail in a row: starting at 2 with a length of
    // 2, reads 2 and 3 answer -5 and read 4 succeeds.
    dos_fault_fail(DOS_FAULT_READ, 2, DOS_ACCESS_DENIED, 2);
    long want[] = {1, -5, -5, 1, 1};
    for (long w : want) EXPECT_EQ(dos_file_read(h, buf, 1), w);
    // Arming again replaces the spent fault, and a length of 0 means no end until the reset.
    dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT, 0);  // from now on
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dos_file_read(h, buf, 1), -DOS_READ_FAULT);
    dos_fault_reset();
    EXPECT_EQ(dos_file_read(h, buf, 1), 1);
}

TEST_F(FaultDrive, ShortWritePutsOutTheFirstBytes) {
    int h = dos_file_create("C:\\PCB\\TORN.SYS", 0);
    ASSERT_GE(h, 0);
    // The second write puts out 3 bytes and reports 3, a short count and not a negative code.
    // "tail-bytes" leaves "tai", and the third write carries on straight after it.
    dos_fault_short_write(2, 3);
    EXPECT_EQ(dos_file_write(h, "head-", 5), 5);
    EXPECT_EQ(dos_file_write(h, "tail-bytes", 10), 3);
    EXPECT_EQ(dos_file_write(h, "!", 1), 1);
    dos_file_close(h);
    EXPECT_EQ(dir.get("pcb/TORN.SYS"), "head-tai!");
}

TEST_F(FaultDrive, FullDiskGivesShortCountsThenNothing) {
    int h = dos_file_create("C:\\PCB\\CALLER.LOG", 0);
    ASSERT_GE(h, 0);
    // The limit is a budget shared by the writes that follow: 8 of the 12 bytes go to the first,
    // the second gets the remaining 4, and the third gets 0 without an error code.
    dos_fault_disk_full(12);
    EXPECT_EQ(dos_file_write(h, "12345678", 8), 8);
    EXPECT_EQ(dos_file_write(h, "abcdefgh", 8), 4);
    EXPECT_EQ(dos_file_write(h, "more", 4), 0);
    EXPECT_EQ(dos_file_write(h, "", 0), 0);  // truncating still works
    // A negative amount lifts the limit, and the next write lands right after the 12 bytes already
    // out.
    dos_fault_disk_full(-1);
    EXPECT_EQ(dos_file_write(h, "ok", 2), 2);
    dos_file_close(h);
    EXPECT_EQ(dir.get("pcb/CALLER.LOG"), "12345678abcdok");
}

TEST_F(FaultDrive, DeniedNamesRefuseEveryOpen) {
    dos_fault_deny("C:\\PCB\\PCBOARD.SYS");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dos_file_open("C:\\PCB\\PCBOARD.SYS", DOS_OPEN_READ), -DOS_ACCESS_DENIED);
        // The denied name is matched without regard to case, and the refusal has no count that
        // runs out.
        EXPECT_EQ(dos_file_open("c:\\pcb\\pcboard.sys", DOS_OPEN_READ_WRITE), -DOS_ACCESS_DENIED);
        EXPECT_EQ(dos_file_create("C:\\PCB\\PCBOARD.SYS", 0), -DOS_ACCESS_DENIED);
    }
    EXPECT_EQ(dir.get("pcb/pcboard.sys"), "0123456789");  // the refused create cut nothing
    int h = dos_file_create("C:\\PCB\\OTHER.SYS", 0);
    EXPECT_GE(h, 0);
    // Three rounds of two opens make 6. Refused opens are counted, and creates are kept in a count
    // of their own.
    EXPECT_EQ(dos_fault_calls(DOS_FAULT_OPEN), 6);
    dos_fault_reset();
    h = dos_file_open("C:\\PCB\\PCBOARD.SYS", DOS_OPEN_READ);
    EXPECT_GE(h, 0);
}

TEST_F(FaultDrive, MissingFilesStillAnswerAsOnTheHost) {
    EXPECT_EQ(dos_file_open("C:\\PCB\\MISSING.DAT", DOS_OPEN_READ), -DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_file_open("C:\\NODIR\\MISSING.DAT", DOS_OPEN_READ), -DOS_PATH_NOT_FOUND);
    DosFindRecord found{};
    EXPECT_EQ(dos_find_first("C:\\PCB\\PCBOARD.SYS", 0x3F, &found), 0);
    // The rename supplies the file that the delete below removes, so the order of these two
    // matters.
    EXPECT_EQ(dos_file_rename("C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\PCBOARD.OLD"), 0);
    EXPECT_EQ(dos_file_delete("C:\\PCB\\PCBOARD.OLD"), 0);
}

}  // namespace
