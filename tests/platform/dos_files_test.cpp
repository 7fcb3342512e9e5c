// Tests of the DOS file services: name mapping onto a drive in a scratch
// directory, the DOS codes for missing files, missing directories and
// refusals, the handle table, rename, delete and find first.
#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/file_handles.h"
#include "platform/find_first.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host_exit.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_test_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A drive C in a fresh scratch directory holding a small board tree; the
// current directory and the drive variables are put back afterwards.
class DosDrive : public ::testing::Test {
protected:
    FileTestDir dir;
    // This is an alias into dir, so dir has to stay declared above it and be constructed first.
    const fs::path& root = dir.root;
    fs::path old_cwd;

    void SetUp() override {
        // Tests move into the scratch tree, so the starting directory is saved before anything
        // else and restored in TearDown.
        old_cwd = fs::current_path();
        write_host_file(root / "pcb" / "pcboard.dat", "board\r\n");
        // The capitals in Gen/Users make sure the lookup finds the real spelling on the host
        // instead of merely lowering the case of the DOS name.
        write_host_file(root / "Gen" / "Users", "users");
        write_host_file(root / "work" / "a.lst", "aaa");
        write_host_file(root / "work" / "b.lst", "bbbb");
        write_host_file(root / "work" / "notes.txt", "n");
        setenv("DOSDRIVE_C", root.c_str(), 1);
        // D must have no directory of its own, whatever the environment of the test run holds,
        // because the mapping test expects D names to start at the host root.
        unsetenv("DOSDRIVE_D");
        // Null puts the real backend in force, so these tests see the host's own answers.
        dos_use_backend(nullptr);
    }
    void TearDown() override {
        // Handles left by a test that stopped early would shift the numbers the next test expects,
        // since handles are given out from the lowest free one.
        for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h) dos_file_close(h);
        fs::current_path(old_cwd);
        unsetenv("DOSDRIVE_C");
    }
    std::string host(const std::string& rel) const { return (root / rel).string(); }
};

TEST_F(DosDrive, NamesMapOntoTheDriveAsDosWould) {
    // Names without a leading backslash start from here, so PCBOARD.DAT means pcb/pcboard.dat and
    // "..\GEN\USERS" climbs one level to Gen/Users.
    fs::current_path(root / "pcb");
    struct Case { const char* dos; std::string want; };
    const Case cases[] = {
        {"C:\\PCB\\PCBOARD.DAT", host("pcb/pcboard.dat")},
        {"c:\\pCb\\PcBoArD.dAt", host("pcb/pcboard.dat")},
        {"\\PCB\\PCBOARD.DAT", host("pcb/pcboard.dat")},
        {"C:\\GEN\\USERS", host("Gen/Users")},
        {"C:\\PCB\\..\\PCB\\.\\PCBOARD.DAT", host("pcb/pcboard.dat")},
        {"C:\\..\\..\\PCB\\PCBOARD.DAT", host("pcb/pcboard.dat")},   // ".." stays at the drive root
        {"C:\\PCB\\\\PCBOARD.DAT\\", host("pcb/pcboard.dat")},
        {"C:\\PCB\\NEW.TXT", host("pcb/NEW.TXT")},                    // missing: kept as written
        {"C:\\NODIR\\X.TXT", host("NODIR/X.TXT")},
        {"C:\\", root.string()},
        {"PCBOARD.DAT", host("pcb/pcboard.dat")},                     // relative to the current directory
        {"..\\GEN\\USERS", host("Gen/Users")},
        {"C:PCBOARD.DAT", host("pcb/pcboard.dat")},
        {"D:\\X\\Y.TXT", "/X/Y.TXT"},                                 // no DOSDRIVE_D: the host root
        {"D:..\\..\\ETC", "/etc"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_host_path(c.dos), c.want) << c.dos;
    std::string host_name = host("pcb/pcboard.dat");
    EXPECT_EQ(dos_host_path(host_name), host_name);  // a host path as it stands
}

TEST_F(DosDrive, UnusableNamesMapToNothingAndGiveCode3) {
    // The explicit length 9 keeps the zero byte inside the string; built from the literal alone,
    // it would end after "PCB". The other names are empty, blank or hold control characters.
    const std::string names[] = {"", "   ", std::string("PCB\0X.DAT", 9), "PCB\x01.DAT", "C:\\PCB\\\x1b[2J", "\t"};
    for (const std::string& n : names) {
        EXPECT_EQ(dos_host_path(n), "") << n;
        EXPECT_EQ(dos_file_open(n, DOS_OPEN_READ), -DOS_PATH_NOT_FOUND) << n;
        EXPECT_EQ(dos_file_create(n, 0), -DOS_PATH_NOT_FOUND) << n;
        // No record is passed, since only the refusal code is of interest here.
        EXPECT_EQ(dos_find_first(n, 0x3F, nullptr), -DOS_PATH_NOT_FOUND) << n;
    }
}

TEST_F(DosDrive, LongNamesAndOddDrivesNeverCrash) {
    fs::current_path(root);
    // The first part is longer than the 255 bytes common host file systems allow for one name, and
    // the second alone exceeds Linux's usual path limit of 4096. Both services must answer with
    // the DOS path code.
    std::string longname = "C:\\" + std::string(300, 'A') + "\\" + std::string(5000, 'B');
    EXPECT_EQ(dos_file_open(longname, DOS_OPEN_READ), -DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_file_create(longname, 0), -DOS_PATH_NOT_FOUND);
    // Only "." and ".." have a meaning as directories; seventy dots are a plain name and stay as
    // written.
    EXPECT_EQ(dos_host_path(std::string(70, '.')), host(std::string(70, '.')));
    // A digit is no drive letter, so "1:" stays in the path as a directory name under the current
    // directory.
    EXPECT_EQ(dos_host_path("1:\\X"), host("1:/X"));
    EXPECT_EQ(dos_host_path(":"), host(":"));
}

TEST_F(DosDrive, ExactComponentWinsOverOtherCase) {
    // Two files that differ only in case need a case-sensitive host file system. Without the
    // preference for an exact match, both names could lead to whichever file the directory listed
    // first.
    write_host_file(root / "work" / "Mixed.TXT", "1");
    write_host_file(root / "work" / "MIXED.TXT", "2");
    EXPECT_EQ(dos_host_path("C:\\WORK\\MIXED.TXT"), host("work/MIXED.TXT"));
    EXPECT_EQ(dos_host_path("C:\\WORK\\Mixed.TXT"), host("work/Mixed.TXT"));
}

TEST_F(DosDrive, RelativeNamesOutsideTheDriveFollowTheHostDirectory) {
    fs::create_directories(root / "elsewhere");
    setenv("DOSDRIVE_C", (root / "pcb").c_str(), 1);
    // The current directory now lies beside the drive's root, not under it. A relative name climbs
    // from there to root/work, while a name with a leading backslash still starts at the drive
    // root, pcb.
    fs::current_path(root / "elsewhere");
    EXPECT_EQ(dos_host_path("..\\WORK\\A.LST"), host("work/a.lst"));
    EXPECT_EQ(dos_host_path("\\PCBOARD.DAT"), host("pcb/pcboard.dat"));
}

TEST_F(DosDrive, OpenAnswersTheDosCodes) {
    struct Case { const char* name; int mode; long want; };
    // The last row expects the first file handle, which holds only because refused opens take no
    // handle and the loop closes successful ones.
    const Case cases[] = {
        {"C:\\PCB\\MISSING.DAT", DOS_OPEN_READ, -DOS_FILE_NOT_FOUND},
        {"C:\\NODIR\\PCBOARD.DAT", DOS_OPEN_READ, -DOS_PATH_NOT_FOUND},
        {"C:\\PCB\\PCBOARD.DAT\\X", DOS_OPEN_READ, -DOS_PATH_NOT_FOUND},  // a file used as a directory
        {"C:\\PCB", DOS_OPEN_READ, -DOS_ACCESS_DENIED},                   // a directory is no file
        {"C:\\PCB\\PCBOARD.DAT", 3, -DOS_INVALID_ACCESS},
        {"C:\\PCB\\PCBOARD.DAT", DOS_OPEN_READ | DOS_SHARE_DENY_NONE, DOS_FIRST_FILE_HANDLE},
    };
    for (const Case& c : cases) {
        int h = dos_file_open(c.name, c.mode);
        EXPECT_EQ(h, c.want) << c.name;
        if (h >= 0) dos_file_close(h);
    }
    EXPECT_EQ(dos_file_create("C:\\NODIR\\NEW.DAT", 0), -DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_file_create("C:\\PCB", 0), -DOS_ACCESS_DENIED);
    // A refusal, including the two creates above, must not leave a slot taken in the handle table.
    EXPECT_EQ(dos_open_handles(), 0);
}

TEST_F(DosDrive, ReadWriteSeekAndTruncateByHandle) {
    int h = dos_file_create("C:\\WORK\\NEW.DAT", 0);
    ASSERT_EQ(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(dos_file_write(h, "0123456789", 10), 10);
    EXPECT_EQ(dos_file_seek(h, 4, DOS_SEEK_SET), 4);
    // The position is 4 when the empty write comes, so the file shrinks from 10 bytes to 4. The
    // end is then at 4, two back is 2, and the read that asks for 16 bytes gets only "23".
    EXPECT_EQ(dos_file_write(h, "", 0), 0);  // count 0 cuts the file here
    EXPECT_EQ(dos_file_seek(h, 0, DOS_SEEK_END), 4);
    EXPECT_EQ(dos_file_seek(h, -2, DOS_SEEK_CUR), 2);
    char buf[16] = {};
    EXPECT_EQ(dos_file_read(h, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(dos_file_read(h, buf, sizeof buf), 0);
    // A position before the start and an unknown origin give different codes, and neither closes
    // the handle, as the successful close below shows.
    EXPECT_EQ(dos_file_seek(h, -10, DOS_SEEK_SET), -DOS_SEEK_ERROR);
    EXPECT_EQ(dos_file_seek(h, 0, 3), -DOS_EINVAL_FUNCTION);
    EXPECT_EQ(dos_file_close(h), 0);
    EXPECT_EQ(read_host_file(root / "work" / "NEW.DAT"), "0123");

    h = dos_file_create("C:\\WORK\\A.LST", 0);  // create truncates
    ASSERT_GE(h, 0);
    dos_file_close(h);
    // The DOS name A.LST had to reach the existing a.lst; if create had made a second file in
    // capitals, this one would still hold "aaa".
    EXPECT_EQ(read_host_file(root / "work" / "a.lst"), "");
}

TEST_F(DosDrive, AccessModesAndBadHandlesAreRefused) {
    int r = dos_file_open("C:\\WORK\\B.LST", DOS_OPEN_READ);
    int w = dos_file_open("C:\\WORK\\NOTES.TXT", DOS_OPEN_WRITE);
    ASSERT_GE(r, 0);
    ASSERT_GE(w, 0);
    char buf[4];
    // The access mode given at open is enforced on each handle: a write through a read handle and
    // a read through a write handle are both refused as access denied.
    EXPECT_EQ(dos_file_write(r, "x", 1), -DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_file_read(w, buf, 4), -DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_file_write(w, "xy", 2), 2);
    EXPECT_EQ(dos_file_close(r), 0);
    EXPECT_EQ(dos_file_close(r), -DOS_INVALID_HANDLE);  // closed twice
    // These numbers cover a negative one, small ones, the first past the end of the table and one
    // far beyond it. None of them is open, and the services have to say so instead of reaching
    // outside the table.
    for (int h : {-1, 0, 1, 2, 4, int{DOS_MAX_HANDLES}, 1000}) {
        EXPECT_EQ(dos_file_read(h, buf, 4), -DOS_INVALID_HANDLE) << h;
        EXPECT_EQ(dos_file_write(h, buf, 4), -DOS_INVALID_HANDLE) << h;
        EXPECT_EQ(dos_file_seek(h, 0, DOS_SEEK_SET), -DOS_INVALID_HANDLE) << h;
        EXPECT_EQ(dos_file_close(h), -DOS_INVALID_HANDLE) << h;
    }
}

TEST_F(DosDrive, FullHandleTableGivesCode4) {
    // Each open must return exactly the next number, which pins the rule that the lowest free
    // handle is used. The same file can be open many times over.
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        ASSERT_EQ(dos_file_open("C:\\WORK\\A.LST", DOS_OPEN_READ), h);
    EXPECT_EQ(dos_open_handles(), DOS_MAX_HANDLES - DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(dos_file_open("C:\\WORK\\A.LST", DOS_OPEN_READ), -DOS_TOO_MANY_FILES);
    EXPECT_EQ(dos_file_create("C:\\WORK\\C.LST", 0), -DOS_TOO_MANY_FILES);
    // The refused create must not leave an empty file behind, so a full table has to stop it
    // before the host file is made.
    EXPECT_FALSE(fs::exists(root / "work" / "C.LST"));
    // A handle from the middle of the range is freed, to show that the table is searched for gaps
    // and not just extended at its end.
    dos_file_close(9);
    EXPECT_EQ(dos_file_open("C:\\WORK\\A.LST", DOS_OPEN_READ), 9);  // the freed handle comes back
}

TEST_F(DosDrive, RenameRefusesAnExistingDestination) {
    struct Case { const char* from; const char* to; int want; };
    // The rows run in order on one tree. The refusals come first because they need a.lst in place,
    // and the last row moves it away. The second row shows that a destination differing only in
    // case still counts as existing.
    const Case cases[] = {
        {"C:\\WORK\\A.LST", "C:\\WORK\\B.LST", -DOS_ACCESS_DENIED},
        {"C:\\WORK\\A.LST", "C:\\WORK\\b.lst", -DOS_ACCESS_DENIED},
        {"C:\\WORK\\GONE.LST", "C:\\WORK\\X.LST", -DOS_FILE_NOT_FOUND},
        {"C:\\NODIR\\A.LST", "C:\\WORK\\X.LST", -DOS_PATH_NOT_FOUND},
        {"C:\\WORK\\A.LST", "C:\\NODIR\\X.LST", -DOS_PATH_NOT_FOUND},
        {"C:\\WORK\\A.LST", "C:\\PCB\\MOVED.LST", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_file_rename(c.from, c.to), c.want) << c.from << " " << c.to;
    EXPECT_EQ(read_host_file(root / "pcb" / "MOVED.LST"), "aaa");
    // The refused renames must have left the destination's own contents alone.
    EXPECT_EQ(read_host_file(root / "work" / "b.lst"), "bbbb");
    EXPECT_FALSE(fs::exists(root / "work" / "a.lst"));
}

TEST_F(DosDrive, DeleteAnswersTheDosCodes) {
    EXPECT_EQ(dos_file_delete("C:\\WORK\\A.LST"), 0);
    EXPECT_FALSE(fs::exists(root / "work" / "a.lst"));
    // The same name is deleted again, so the answer changes from 0 to file not found; a missing
    // directory on the way gives the path code instead.
    EXPECT_EQ(dos_file_delete("C:\\WORK\\A.LST"), -DOS_FILE_NOT_FOUND);
    EXPECT_EQ(dos_file_delete("C:\\NODIR\\A.LST"), -DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_file_delete("C:\\WORK"), -DOS_ACCESS_DENIED);
}

TEST_F(DosDrive, FindFirstHonoursTheAttributeMask) {
    struct Case { const char* name; std::uint8_t attr; int want; const char* found; };
    // Directories are found only when the mask has their bit. A plain name that isn't found gives
    // DOS_FILE_NOT_FOUND, while a pattern without a match gives DOS_NO_MORE_FILES. A mask of the
    // volume bit alone doesn't find the ordinary file B.LST. For *.LST both a.lst and b.lst fit,
    // and a.lst is the one expected.
    const Case cases[] = {
        {"C:\\WORK\\B.LST", 0, 0, "b.lst"},
        {"C:\\WORK\\B.LST", 0x3F, 0, "b.lst"},
        {"C:\\WORK", 0, -DOS_FILE_NOT_FOUND, ""},
        {"C:\\WORK", DOS_ATTR_DIRECTORY, 0, "work"},
        {"C:\\WORK", 0x3F, 0, "work"},
        {"C:\\WORK\\MISSING", 0x3F, -DOS_FILE_NOT_FOUND, ""},
        {"C:\\NODIR\\B.LST", 0x3F, -DOS_PATH_NOT_FOUND, ""},
        {"C:\\WORK\\*.LST", 0, 0, "a.lst"},
        {"C:\\WORK\\?.L*", 0, 0, "a.lst"},
        {"C:\\WORK\\*.ZIP", 0, -DOS_NO_MORE_FILES, ""},
        {"C:\\*", 0, -DOS_NO_MORE_FILES, ""},   // only directories there
        {"C:\\G*", 0x3F, 0, "Gen"},
        {"C:\\WORK\\B.LST", DOS_ATTR_VOLUME, -DOS_NO_MORE_FILES, ""},
    };
    for (const Case& c : cases) {
        DosFindRecord found{};
        EXPECT_EQ(dos_find_first(c.name, c.attr, &found), c.want) << c.name;
        // The record's name is compared only after a success, so what a failed search leaves in it
        // isn't pinned down.
        if (c.want == 0) {
            EXPECT_STREQ(found.name, c.found) << c.name;
        }
    }
    DosFindRecord found{};
    ASSERT_EQ(dos_find_first("C:\\WORK\\B.LST", 0, &found), 0);
    // SetUp wrote "bbbb" to this file, hence 4 bytes.
    EXPECT_EQ(found.size, 4u);
    EXPECT_EQ(found.attribute, DOS_ATTR_ARCHIVE);
    // A DOS date keeps the years since 1980 in its top seven bits, so the shift leaves the year:
    // 2020 would give 40.
    EXPECT_GE(found.date >> 9, 2020 - 1980);  // stamped just now
    ASSERT_EQ(dos_find_first("C:\\WORK", 0x10, &found), 0);
    EXPECT_EQ(found.attribute, DOS_ATTR_DIRECTORY);
}

TEST_F(DosDrive, FindFirstCutsLongNames) {
    write_host_file(root / "work" / "a-rather-long-name.txt", "x");
    DosFindRecord found{};
    ASSERT_EQ(dos_find_first("C:\\WORK\\A-RATHER-LONG-NAME.TXT", 0, &found), 0);
    // A DOS name has room for 12 characters, eight, a dot and three. The search matches the full
    // host name first and only the returned copy is cut.
    EXPECT_STREQ(found.name, "a-rather-lon");
}

TEST(DosErrorFromErrno, MapsHostErrorsToDosCodes) {
    struct Case { int err; int want; };
    // Several host errors share one DOS code, such as the many that become 5, access denied.
    // EINVAL has no DOS code of its own here and comes back unchanged. An error built as
    // DOS_ERRNO_DOS_CODE plus a number already carries a DOS code, so the offset is taken off
    // again: plus 32 gives 32.
    const Case cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
        {EACCES, 5}, {EPERM, 5}, {EISDIR, 5}, {EROFS, 5}, {EAGAIN, 5}, {EEXIST, 5},
        {EBADF, 6}, {EXDEV, 17}, {EIO, 31}, {ENOSPC, 39}, {EINVAL, EINVAL},
        {DOS_ERRNO_DOS_CODE + 32, 32},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_error_from_errno(c.err), c.want) << c.err;
}

}  // namespace

namespace {

// A FIFO at a file's name: it opens at once without a writer (and reads as
// empty); with a writer who never writes, a read waits until a stop signal
// ends it, as the end of the data.
TEST(DosFilesFifo, AFifoOpensAtOnceAndAStopSignalEndsItsRead) {
    FileTestDir dir;
    const std::string fifo = dir.name("DOWNLOAD.TXT");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary blocking open for reading would wait here until some writer appeared, and the
    // test would hang on this call.
    int handle = dos_file_open(fifo, DOS_OPEN_READ);
    ASSERT_GE(handle, DOS_FIRST_FILE_HANDLE);
    char buf[16];
    EXPECT_EQ(dos_file_read(handle, buf, sizeof buf), 0) << "no writer: the end of the data";
    dos_file_close(handle);

    int status = 0;
    // The second half runs in a child process, because it installs signal handlers, gets a stop
    // signal and ends with exit, none of which should touch the test runner.
    const std::string got = run_in_child(
        [fifo] {
            // The handlers must be in place before the signal is sent, since SIGHUP would by
            // default end the child and the second report would never come.
            host_install_signal_handlers([] {}, nullptr);
            // Opening the FIFO for both reading and writing doesn't block on Linux, and holding it
            // open keeps a writer present. The second read therefore waits for data instead of
            // seeing the end at once.
            int writer = ::open(fifo.c_str(), O_RDWR);
            int h = dos_file_open(fifo, DOS_OPEN_READ);
            if (writer < 0 || h < 0) _exit(2);
            if (::write(writer, "ab", 2) != 2) _exit(2);
            char b[16];
            child_report(dos_file_read(h, b, sizeof b) == 2 ? "2" : "?");
            // The process number is taken before the fork, so the new process signals the reader
            // and not itself.
            const pid_t me = getpid();
            if (fork() == 0) {
                // The pause of 50 milliseconds lets the parent get into its second read before the
                // signal arrives.
                usleep(50000);
                kill(me, SIGHUP);
                _exit(0);
            }
            child_report(dos_file_read(h, b, sizeof b) == 0 ? "0" : "?");
            exit(0);
        },
        status);
    // "2" comes from the read that found "ab" and "0" from the one the signal ended, so the text
    // proves both results and their order.
    EXPECT_EQ(got, "20");
}

}  // namespace
