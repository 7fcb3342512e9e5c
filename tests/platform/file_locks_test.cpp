// The locks of the DOS file services: reads and writes in place hold a
// lock on their bytes and meet another's lock with code 5 after the short
// wait; the lock of a process that dies is freed with it; a file system
// that refuses locks is used without them; the append goes over a
// trailing run of Ctrl-Z end marks and nowhere else, with or without the
// host's append mode; every DOS file is closed on exec; and the file
// systems the diagnostics name are told apart.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dos_fault.h"
#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "platform/file_locks.h"
#include "platform/file_system_kind.h"
#include "tests/fixtures/file_test_dir.h"

namespace {

// Drives the DOS file services on a 1200-byte file of three 400-byte records, filled with A, B and
// C. In the lock tests one handle or process holds a range while another reads, writes or appends,
// and a refusal shows as -5. Other tests switch to dos_fault_backend to make chosen calls fail, or
// check the bytes an append leaves. The backend, its faults and the environment outlast a test, so
// SetUp and TearDown both set them back, and TearDown also checks that no DOS handle is left open.
struct FileLocks : testing::Test {
    FileTestDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string file = dir.name("USERS");
    void SetUp() override {
        dos_use_backend(nullptr);
        dos_fault_reset();
        setenv("KESTRIX_LOCK_WAIT_MS", "50", 1);   // the waits that must end unmet end soon
        dir.put("USERS", std::string(400, 'A') + std::string(400, 'B') + std::string(400, 'C'));
    }
    void TearDown() override {
        dos_use_backend(nullptr);
        dos_fault_reset();
        unsetenv("KESTRIX_NO_APPEND_MODE");
        unsetenv("KESTRIX_LOCK_WAIT_MS");
        // A test that an ASSERT ends early also skips its closes, so this line may fail as well
        // and is then only a consequence.
        EXPECT_EQ(dos_open_handles(), 0) << "a test left a handle open";
    }
    int open_rw() { return dos_file_open(file, DOS_OPEN_READ_WRITE); }
    // Reads count bytes at offset through handle: the bytes, or "-code".
    static std::string read_at(int handle, long offset, int count) {
        // The word "seek" can be neither a code nor record contents, so a failed seek is told
        // apart from a refused read in the test's output.
        if (dos_file_seek(handle, static_cast<std::int32_t>(offset), DOS_SEEK_SET) < 0) return "seek";
        std::string got(static_cast<std::size_t>(count), '\0');
        long n = dos_file_read(handle, got.data(), static_cast<std::uint16_t>(count));
        if (n < 0) return std::to_string(n);
        // Cut to the bytes that came, so a short read compares as a shorter string and not as one
        // padded with zeros.
        got.resize(static_cast<std::size_t>(n));
        return got;
    }
};

TEST_F(FileLocks, AnotherHandlesLockOnARecordRefusesItsReadsAndWritesWithCodeFive) {
    // Open-file-description locks: two handles of one process exclude
    // each other as two processes do.
    int holder = open_rw(), door = open_rw();
    ASSERT_GE(holder, 0);
    ASSERT_GE(door, 0);
    // Offset 400 and length 400 cover bytes 400 to 799, the B record. The reads at 0 and 800 below
    // end and start right at the edges of that range, so a lock one byte too wide would refuse one
    // of them.
    ASSERT_EQ(dos_file_lock(holder, 400, 400, DOS_LOCK_EXCLUSIVE), 0);

    EXPECT_EQ(read_at(door, 400, 400), "-5") << "the locked record";
    EXPECT_EQ(read_at(door, 0, 400), std::string(400, 'A')) << "the record before it is free";
    EXPECT_EQ(read_at(door, 800, 400), std::string(400, 'C')) << "and the one after";
    // Sets the position again, so that the write below aims at the locked record whatever the
    // reads before it left.
    ASSERT_GE(dos_file_seek(door, 400, DOS_SEEK_SET), 0);
    EXPECT_EQ(dos_file_write(door, std::string(400, 'X').data(), 400), -5);
    EXPECT_EQ(dir.get("USERS").substr(400, 400), std::string(400, 'B')) << "nothing written";

    ASSERT_EQ(dos_file_lock(holder, 400, 400, DOS_UNLOCK), 0);
    EXPECT_EQ(read_at(door, 400, 400), std::string(400, 'B'));
    dos_file_close(holder);
    dos_file_close(door);
}

TEST_F(FileLocks, ASharedLockLetsOthersReadButNotWrite) {
    int reader = open_rw(), door = open_rw();
    ASSERT_EQ(dos_file_lock(reader, 0, 0, DOS_LOCK_SHARED), 0);   // the whole file
    EXPECT_EQ(read_at(door, 400, 400), std::string(400, 'B'));
    ASSERT_GE(dos_file_seek(door, 0, DOS_SEEK_SET), 0);
    EXPECT_EQ(dos_file_write(door, "x", 1), -5);
    // A DOS write of no bytes sets the file's length to the current position. The position is 0
    // here, so if the lock did not stop it the file would be emptied, and the size check below
    // would see 0 instead of 1200.
    EXPECT_EQ(dos_file_write(door, "x", 0), -5) << "nor cut it";
    EXPECT_EQ(dir.get("USERS").size(), 1200u);
    // The holder's own reads and writes are not held up by its lock.
    EXPECT_EQ(read_at(reader, 0, 3), "AAA");
    dos_file_lock(reader, 0, 0, DOS_UNLOCK);
    dos_file_close(reader);
    dos_file_close(door);
}

TEST_F(FileLocks, AProcessKilledWhileHoldingALockFreesIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        // Opened after the fork, so the open file description belongs to the helper alone. One
        // inherited from the test's process would still be open there after the helper's death,
        // and the lock would stay with it.
        int h = dos_file_open(file, DOS_OPEN_READ_WRITE);
        char ok = dos_file_lock(h, 400, 400, DOS_LOCK_EXCLUSIVE) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // The helper never unlocks or closes anything itself, so only its death can free the lock.
        for (;;) pause();
    }
    char ok = 0;
    // Blocks until the helper has tried its lock, so the read through door cannot come too early.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    int door = open_rw();
    EXPECT_EQ(read_at(door, 400, 400), "-5") << "held by the helper";
    kill(helper, SIGKILL);
    // Once waitpid returns, the helper's descriptors are closed and its lock is gone, so the next
    // read needs no delay.
    waitpid(helper, nullptr, 0);
    EXPECT_EQ(read_at(door, 400, 400), std::string(400, 'B')) << "freed with the helper";
    dos_file_close(door);
    close(ready[0]);
    close(ready[1]);
}

// A BBS that takes classic POSIX record locks (fcntl F_SETLK, lockf) meets
// the door's locks and the door meets its; flock locks are another kind on
// a local disk and meet nothing.
TEST_F(FileLocks, AnotherProcesssClassicRecordLockIsMetAndMeetsTheDoors) {
    // One pipe carries requests to the helper and the other its answers, so both processes go step
    // by step without sleeps.
    int ask[2], answer[2];
    ASSERT_EQ(pipe(ask), 0);
    ASSERT_EQ(pipe(answer), 0);
    pid_t bbs = fork();
    ASSERT_GE(bbs, 0);
    if (bbs == 0) {
        // Each request byte: 'w' write-lock record 1, 'u' unlock it, 'r' try
        // a read lock on it, 'f' flock the whole file, 'g' give the flock up;
        // the answer is 'y' or 'n'.
        close(ask[1]);
        close(answer[0]);
        int fd = open(file.c_str(), O_RDWR);
        // The loop ends when read finds no write end of ask open any more. That is why the helper
        // closed its own copy of ask[1] above, and why the test closes the other before waitpid;
        // with either left open, waitpid would hang.
        for (char c; read(ask[0], &c, 1) == 1;) {
            struct flock fl {};
            fl.l_whence = SEEK_SET;
            fl.l_start = 400;
            fl.l_len = 400;
            // The requests 'f' and 'g' get F_UNLCK here too, but they go to flock below and never
            // use fl.
            fl.l_type = c == 'w' ? F_WRLCK : c == 'r' ? F_RDLCK : F_UNLCK;
            bool ok = c == 'f' ? flock(fd, LOCK_EX | LOCK_NB) == 0
                    : c == 'g' ? flock(fd, LOCK_UN) == 0
                               : fcntl(fd, F_SETLK, &fl) == 0;
            // A read lock that was granted is given back at once, so 'r' only asks whether the
            // record is free and leaves nothing behind for the next step.
            if (c == 'r' && ok) {
                fl.l_type = F_UNLCK;
                fcntl(fd, F_SETLK, &fl);
            }
            char a = ok ? 'y' : 'n';
            (void)!write(answer[1], &a, 1);
        }
        // _exit keeps the helper from running the exit handlers and flushing the buffers it
        // inherited from the test program.
        _exit(0);
    }
    // Sends one request and waits for its answer. False means a refused lock or a broken pipe, so
    // the EXPECT_FALSE below relies on the ASSERTs around it to show that the helper still
    // answers.
    auto tell = [&](char c) {
        char a = 0;
        return write(ask[1], &c, 1) == 1 && read(answer[0], &a, 1) == 1 && a == 'y';
    };
    int door = open_rw();
    ASSERT_TRUE(tell('w'));
    EXPECT_EQ(read_at(door, 400, 400), "-5") << "the BBS's classic lock on the record";
    EXPECT_EQ(read_at(door, 0, 400), std::string(400, 'A'));
    ASSERT_TRUE(tell('u'));
    EXPECT_EQ(read_at(door, 400, 400), std::string(400, 'B'));

    ASSERT_EQ(dos_file_lock(door, 400, 400, DOS_LOCK_EXCLUSIVE), 0);
    EXPECT_FALSE(tell('r')) << "the door's lock refuses the BBS's";
    ASSERT_EQ(dos_file_lock(door, 400, 400, DOS_UNLOCK), 0);
    EXPECT_TRUE(tell('r'));

    ASSERT_TRUE(tell('f'));
    EXPECT_EQ(read_at(door, 400, 400), std::string(400, 'B')) << "a flock is not seen";
    ASSERT_TRUE(tell('g'));
    close(ask[1]);
    waitpid(bbs, nullptr, 0);
    close(ask[0]);
    close(answer[0]);
    close(answer[1]);
    dos_file_close(door);
}

TEST_F(FileLocks, AFileSystemThatRefusesLocksIsUsedWithoutThem) {
    for (int refusal : {ENOLCK, EINVAL, EOPNOTSUPP}) {
        dos_use_backend(&dos_fault_backend);
        dos_fault_reset();
        dos_fault_refuse_locks(refusal);
        // The count of refusals carries over between rounds, so each round compares it with where
        // it began.
        long before = dos_lock_refusals();
        int a = open_rw(), b = open_rw();
        EXPECT_EQ(dos_file_lock(a, 400, 400, DOS_LOCK_EXCLUSIVE), -DOS_EINVAL_FUNCTION) << refusal;
        EXPECT_EQ(read_at(b, 400, 400), std::string(400, 'B')) << refusal;
        ASSERT_GE(dos_file_seek(b, 0, DOS_SEEK_SET), 0);
        EXPECT_EQ(dos_file_write(b, "Z", 1), 1) << refusal;
        EXPECT_EQ(dos_file_append(b, "END", 3), 3) << refusal;
        // Taken after b has read, written and appended; one more read must not add a single lock
        // call.
        int asked = dos_fault_calls(DOS_FAULT_LOCK);
        EXPECT_EQ(read_at(b, 0, 1), "Z");
        EXPECT_EQ(dos_fault_calls(DOS_FAULT_LOCK), asked) << "a handle refused once asks no more";
        // Handle a met its refusal in the explicit lock call, and b in its first read.
        EXPECT_EQ(dos_lock_refusals() - before, 2) << "one refusal for each handle";
        dos_file_close(a);
        dos_file_close(b);
        EXPECT_EQ(dir.get("USERS").substr(1200), "END");
        // Takes back the Z and the END. Otherwise the next round would append at 1203, and the
        // text from 1200 on would be ENDEND.
        dir.put("USERS", std::string(400, 'A') + std::string(400, 'B') + std::string(400, 'C'));
    }
}

TEST_F(FileLocks, AnAppendWaitsForAnotherHandlesLockAndAnswersFivePastIt) {
    int holder = open_rw();
    // The lock is only shared and covers bytes 1100 to 1109, while the new line would go to 1200.
    // The append is refused all the same, so it has to exclude others from more than the bytes it
    // adds.
    ASSERT_EQ(dos_file_lock(holder, 1100, 10, DOS_LOCK_SHARED), 0);
    int log = dos_file_open_append(file);
    ASSERT_GE(log, 0);
    EXPECT_EQ(dos_file_append(log, "LINE", 4), -5);
    EXPECT_EQ(dir.get("USERS").size(), 1200u);
    dos_file_lock(holder, 1100, 10, DOS_UNLOCK);
    EXPECT_EQ(dos_file_append(log, "LINE", 4), 4);
    EXPECT_EQ(dir.get("USERS").substr(1200), "LINE");
    dos_file_close(log);
    dos_file_close(holder);
}

TEST_F(FileLocks, EveryFailedReadWriteOrAppendGivesItsLockBack) {
    // Each case arms one fault and then makes the one call that meets it; the loop checks the lock
    // through a second handle.
    struct Case {
        const char* what;
        void (*arm)();
        long (*call)(int handle);
    } cases[] = {
        {"failed read", [] { dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT); },
         [](int h) { char b[400]; return dos_file_read(h, b, 400); }},
        {"failed write", [] { dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT); },
         [](int h) { return dos_file_write(h, std::string(400, 'X').data(), 400); }},
        {"short write", [] { dos_fault_short_write(1, 100); },
         [](int h) { return dos_file_write(h, std::string(400, 'X').data(), 400); }},
        {"full disk", [] { dos_fault_disk_full(0); },
         [](int h) { return dos_file_write(h, std::string(400, 'X').data(), 400); }},
        {"failed append", [] { dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT); },
         [](int h) { return dos_file_append(h, "LINE\r\n", 6); }},
        {"short append", [] { dos_fault_short_write(1, 2); }, [](int h) { return dos_file_append(h, "LINE\r\n", 6); }},
    };
    setenv("KESTRIX_LOCK_WAIT_MS", "0", 1);   // a lock left behind refuses the other at once
    dos_use_backend(&dos_fault_backend);
    for (const Case& c : cases) {
        dos_fault_reset();
        int door = open_rw(), other = open_rw();
        ASSERT_GE(dos_file_seek(door, 400, DOS_SEEK_SET), 0);
        c.arm();
        EXPECT_NE(c.call(door), 400) << c.what << " did not fail";
        // The faults are cleared first, so a refusal of the lock below can only come from a lock
        // the failed call left.
        dos_fault_reset();
        // Offset 0 and length 0 ask for the whole file, so a lock left on any part of it is found.
        EXPECT_EQ(dos_file_lock(other, 0, 0, DOS_LOCK_EXCLUSIVE), 0) << c.what << " left a lock held";
        dos_file_lock(other, 0, 0, DOS_UNLOCK);
        dos_file_close(door);
        dos_file_close(other);
    }
}

TEST_F(FileLocks, AnAppendOverwritesOnlyATrailingRunOfEndMarks) {
    const std::string z = "\x1a", lines = "NEW\r\nTWO\r\n";
    auto marks = [](std::size_t n) { return std::string(n, '\x1a'); };
    // Each append starts at the first mark of the run that ends the file. With 20 marks after OLD,
    // the first 5 bytes replace marks 1 to 5 and the next 5 replace marks 6 to 10, which leaves 10
    // marks after the lines. A mark followed by other text is not part of such a run and stays.
    struct Case {
        const char* what;
        std::string before, after;   // after two appends of 5 bytes
    } cases[] = {
        {"empty file", "", lines},
        {"no mark", "OLD\r\n", "OLD\r\n" + lines},
        {"one mark at the end", "OLD\r\n" + z, "OLD\r\n" + lines},
        {"a run of marks longer than the lines", "OLD\r\n" + marks(20), "OLD\r\n" + lines + marks(10)},
        {"marks filling the last blocks", std::string(100, 'T') + marks(300), std::string(100, 'T') + lines + marks(290)},
        {"a mark with a line after it", "OLD\r\n" + z + "BBS\r\n", "OLD\r\n" + z + "BBS\r\n" + lines},
        {"only marks", z + z, lines},
    };
    // The whole table is run both ways against the same expected contents, so the two ways of
    // appending may not differ in a single byte.
    for (bool append_mode : {true, false}) {
        if (append_mode) unsetenv("KESTRIX_NO_APPEND_MODE");
        else setenv("KESTRIX_NO_APPEND_MODE", "1", 1);
        for (const Case& c : cases) {
            dir.put("CALLER", c.before);
            int h = dos_file_open_append(dir.name("CALLER"));
            ASSERT_GE(h, 0);
            EXPECT_EQ(dos_file_append(h, "NEW\r\n", 5), 5) << c.what;
            EXPECT_EQ(dos_file_append(h, "TWO\r\n", 5), 5) << c.what;
            dos_file_close(h);
            EXPECT_EQ(dir.get("CALLER"), c.after) << c.what << (append_mode ? "" : ", append mode off");
        }
    }
}

TEST_F(FileLocks, AnAppendTheDiskTakesOnlyPartOfIsTakenBack) {
    dos_use_backend(&dos_fault_backend);
    // The second text ends in a mark at offset 5, where the append starts. Three bytes bring the
    // file to 8, and the cut goes back to 5, so the mark is gone too and both texts end up the
    // same.
    for (std::string before : {std::string("OLD\r\n"), std::string("OLD\r\n\x1a")}) {
        dir.put("CALLER", before);
        int h = dos_file_open_append(dir.name("CALLER"));
        dos_fault_short_write(1, 3);
        // The answer is the count the disk took, 3 of 10, though none of those bytes stay in the
        // file. A caller sees the failure by a count below what it asked for.
        EXPECT_EQ(dos_file_append(h, "NEW LINE\r\n", 10), 3);
        dos_file_close(h);
        EXPECT_EQ(dir.get("CALLER"), "OLD\r\n") << "the part that went out is cut off again";
    }
}

TEST_F(FileLocks, AFileThatMayBeWrittenButNotReadIsAppendedAtItsEnd) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    dir.put("CALLER", "OLD\r\n\x1a");
    // With write permission only, the append cannot look for end marks, so the mark stays and the
    // line goes after it.
    std::filesystem::permissions(dir.root / "CALLER", std::filesystem::perms::owner_write);
    int h = dos_file_open_append(dir.name("CALLER"));
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_file_append(h, "NEW\r\n", 5), 5);
    dos_file_close(h);
    // Read permission has to come back before the test can look at the contents.
    std::filesystem::permissions(dir.root / "CALLER", std::filesystem::perms::owner_all);
    EXPECT_EQ(dir.get("CALLER"), "OLD\r\n\x1aNEW\r\n");
}

// The host descriptors of this process open on path, and whether each is
// closed on exec.
std::vector<bool> close_on_exec_of(const std::string& path) {
    std::vector<bool> found;
    DIR* d = opendir("/proc/self/fd");
    // An empty list is no silent pass: the caller compares its size with the number of handles it
    // opened.
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        char link[4096];
        std::string entry = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminating zero, so one byte of the buffer is kept free for it.
        ssize_t n = readlink(entry.c_str(), link, sizeof link - 1);
        // The entries "." and ".." are directories and not links, so readlink fails on them and
        // they are passed over.
        if (n <= 0) continue;
        link[n] = 0;
        std::string target = link;
        // Matches by prefix, so a caller can give a directory and get every descriptor open on
        // something beneath it.
        if (target.rfind(path, 0) != 0) continue;
        int flags = fcntl(std::atoi(e->d_name), F_GETFD);
        found.push_back(flags >= 0 && (flags & FD_CLOEXEC));
    }
    closedir(d);
    return found;
}

TEST_F(FileLocks, EveryDosFileIsClosedOnExec) {
    int handles[] = {
        dos_file_open(file, DOS_OPEN_READ),
        dos_file_open(file, DOS_OPEN_WRITE),
        dos_file_open(file, DOS_OPEN_READ_WRITE),
        dos_file_create(dir.name("NEW.TXT"), 0),
        dos_file_open_append(dir.name("CALLER")),
        dos_file_create_unnamed(dir.name("PCBOARD.SYS")),
    };
    // Files that could not be opened are left out of the count. The comparison below then wants
    // one descriptor found for each handle that was opened, so none escapes the close-on-exec
    // check.
    int opened = 0;
    for (int h : handles) opened += h >= 0;
    std::vector<bool> seen = close_on_exec_of(dir.root.string());
    EXPECT_EQ(static_cast<int>(seen.size()), opened);
    for (bool cloexec : seen) EXPECT_TRUE(cloexec);
    for (int h : handles)
        if (h >= 0) dos_file_close(h);
}

TEST_F(FileLocks, TheFileSystemsTheDiagnosticsNameAreToldApart) {
    struct Case {
        long long magic;
        DosFileSystem kind;
        const char* name;
    } cases[] = {
        {0x6969, DOS_FS_NFS, "NFS"},          {0x517B, DOS_FS_SMB, "SMB"},   {0xFE534D42, DOS_FS_SMB, "SMB"},
        {0xFF534D42, DOS_FS_CIFS, "CIFS"},    {0x65735546, DOS_FS_FUSE, "FUSE"},
        {0xEF53, DOS_FS_LOCAL, "local"},      {0x01021994, DOS_FS_LOCAL, "local"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_file_system_of_magic(c.magic), c.kind) << std::hex << c.magic;
        EXPECT_STREQ(dos_file_system_name(dos_file_system_of_magic(c.magic)), c.name);
    }
    dos_use_backend(&dos_fault_backend);
    dos_fault_file_system(0x6969);
    EXPECT_EQ(dos_file_system(file), DOS_FS_NFS);
    EXPECT_EQ(dos_file_system(dir.name("MISSING.TXT")), DOS_FS_NFS) << "a missing file: its directory";
    // With the number set to 0 the same file must no longer come out as NFS, which shows that the
    // answer is asked for anew and not kept from the earlier call.
    dos_fault_file_system(0);
    EXPECT_NE(dos_file_system(file), DOS_FS_NFS);
}

}  // namespace
