// The DOS file layer: silent and reported failures with their pauses on
// the test clock, retries, odd names, register results, and the read-ahead
// under the layer's reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "platform/file_handles.h"
#include "support/dos_file_layer.h"
#include "tests/support/dos_layer_fixture.h"

namespace {

// Calls the DOS file layer and compares what each call leaves behind: its result, the register
// image, the diagnostic lines and the time the clock moved. Failures come from odd or missing
// names in a scratch directory, or from a backend swapped in under the layer to refuse or shorten
// host calls. Retry count, trace switch, backend and armed faults are globals that the fixture
// sets anew before each test. A test must close its handles, since teardown expects none open.
class DosLayer : public DosLayerTest {
protected:
    std::int32_t start_ms = 0;

    // The base set-up must come first: it starts the manual clock, and a start time taken before
    // it would be the host's.
    void SetUp() override {
        DosLayerTest::SetUp();
        start_ms = clock_millis_of_day();
    }
    // A plain difference, which holds because the fixture starts at noon and the pauses here never
    // reach midnight.
    std::int32_t elapsed_ms() const { return clock_millis_of_day() - start_ms; }
    // The report line; host_errno, when the failure came from the host, is
    // told after it with the host's own text.
    std::string report(const char* reason, const std::string& name, const char* op, int host_errno = 0) const {
        std::string line = std::string(" DOS error [") + reason + "] on file [" + name + "] during [" + op + "]";
        if (host_errno) line += " (errno " + std::to_string(host_errno) + ": " + std::strerror(host_errno) + ")";
        return line;
    }
};

TEST_F(DosLayer, MissingFileOnOpenIsSilent) {
    EXPECT_EQ(dos_open(dir.name("NONE.TXT"), 0), -1);
    EXPECT_TRUE(debug_lines.empty());
    // A pause would add about 3000 ms; the limit of 100 leaves room for a few 10 ms clock steps.
    EXPECT_LT(elapsed_ms(), 100);
    // A failed open leaves the DOS error code in AX, here 2 for file not found, with carry set.
    EXPECT_EQ(dos_regs.ax, 2);
    EXPECT_TRUE(dos_regs.flags & CARRY_FLAG);
}

TEST_F(DosLayer, MissingDirectoryOnOpenGivesOneLineAndOnePause) {
    dir.put("FILE.TXT", "x");
    // Drive C: stands for the scratch directory, so the missing directory is met both by host path
    // and by DOS name.
    setenv("DOSDRIVE_C", dir.root.c_str(), 1);
    struct Case { std::string name; int host_errno; } cases[] = {
        {dir.name("NODIR\\X.TXT"), ENOENT},
        {"C:\\NODIR\\X.TXT", ENOENT},
        {"C:\\FILE.TXT\\X.TXT", ENOTDIR},  // a file where a directory should be
    };
    for (const auto& [name, host_errno] : cases) {
        debug_lines.clear();
        std::int32_t before = clock_millis_of_day();
        EXPECT_EQ(dos_open(name, 0), -1) << name;
        ASSERT_EQ(debug_lines.size(), 1u) << name;
        EXPECT_EQ(debug_lines[0], report("DIR NOT FOUND", name, "OPEN", host_errno));
        std::int32_t paused = clock_millis_of_day() - before;
        EXPECT_GE(paused, 2900) << name;
        EXPECT_LE(paused, 3100) << name;
        // ENOENT gives code 3, path not found, when the directory is missing, but code 2 when only
        // the file is; ENOTDIR gives 3 as well.
        EXPECT_EQ(last_dos_error, 3) << name;
    }
    // The environment outlives the test, so a mapping left set would steer the C: names of later
    // ones.
    unsetenv("DOSDRIVE_C");
}

TEST_F(DosLayer, DeniedFileIsTriedRetryCountTimes) {
    dir.put("LOCKED.DAT", "x");
    std::string name = dir.name("LOCKED.DAT");
    // RETRY_COUNT as the sysop sets it (null: unset), read at start.
    struct Case { const char* env; std::int16_t tries; } cases[] = {{nullptr, 5}, {"2", 2}, {"1", 1}, {"0", 5}};
    for (const auto& c : cases) {
        debug_lines.clear();
        dos_use_backend(&dos_fault_backend);
        // Clears the open count as well as the last case's faults, so that the count below belongs
        // to this case alone.
        dos_fault_reset();
        dos_fault_deny(name);
        if (c.env) setenv("RETRY_COUNT", c.env, 1);
        else unsetenv("RETRY_COUNT");
        // Takes the count from the environment, so the variable must be set before this call and
        // can go right after it.
        init_dos_file_layer();
        unsetenv("RETRY_COUNT");
        std::int32_t before = clock_millis_of_day();
        EXPECT_EQ(dos_open(name, 2), -1);
        EXPECT_EQ(dos_fault_calls(DOS_FAULT_OPEN), c.tries);
        ASSERT_EQ(debug_lines.size(), static_cast<std::size_t>(c.tries));
        for (const auto& line : debug_lines) EXPECT_EQ(line, report("ACCESS DENIED", name, "OPEN", EACCES));
        std::int32_t paused = clock_millis_of_day() - before;
        // Each failed try is followed by a pause, the last one too: two tries take about 6000 ms,
        // accepted from 5800 to 6200.
        EXPECT_GE(paused, 2900 * c.tries);
        EXPECT_LE(paused, 3100 * c.tries);
    }
}

// The quiet look: a file that will not open, for whatever reason, answers
// false at once, with no report, no pause and at most one try.
TEST_F(DosLayer, QuietOpenAsksOnceAndSaysNothing) {
    dir.put("HERE.TXT", "x");
    dir.put("LOCKED.DAT", "x");
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_deny(dir.name("LOCKED.DAT"));
    struct Case { std::string name; bool opens; } cases[] = {
        {dir.name("HERE.TXT"), true},
        {dir.name("NONE.TXT"), false},
        {dir.name("NODIR\\X.TXT"), false},
        {dir.name("LOCKED.DAT"), false},
    };
    for (const auto& c : cases) {
        debug_lines.clear();
        // The faults are reset once, before the loop, so the open count runs on over the cases and
        // only its growth tells this one's tries.
        const int opens = dos_fault_calls(DOS_FAULT_OPEN);
        std::int32_t before = clock_millis_of_day();
        EXPECT_EQ(dos_opens_quietly(c.name), c.opens) << c.name;
        EXPECT_TRUE(debug_lines.empty()) << c.name;
        EXPECT_LT(clock_millis_of_day() - before, 100) << c.name;
        EXPECT_LE(dos_fault_calls(DOS_FAULT_OPEN) - opens, 1) << c.name;
    }
}

TEST_F(DosLayer, BusyFileOpensOnALaterTry) {
    dir.put("BUSY.DAT", "x");
    dos_use_backend(&dos_fault_backend);
    // The first two opens are denied, each leaving a line, and the third goes through, within the
    // fixture's five tries.
    dos_fault_fail(DOS_FAULT_OPEN, 1, DOS_ACCESS_DENIED, 2);
    int h = dos_open(dir.name("BUSY.DAT"), 0);
    EXPECT_GE(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(debug_lines.size(), 2u);
    dos_close(h);
}

TEST_F(DosLayer, CodeWithoutANameIsShownAsItsNumber) {
    dir.put("F.DAT", "x");
    dos_use_backend(&dos_fault_backend);
    dos_fault_fail(DOS_FAULT_OPEN, 1, DOS_TOO_MANY_FILES, 0);
    retry_count = 1;
    EXPECT_EQ(dos_open(dir.name("F.DAT"), 0), -1);
    ASSERT_EQ(debug_lines.size(), 1u);
    EXPECT_EQ(debug_lines[0], report("4", dir.name("F.DAT"), "OPEN"));
}

// A host whose every open is refused as on a disk mounted read-only.
int read_only_open(const char*, int, int) { return -EROFS; }

// DOS code 5 stands for a read-only disk, a file the door may not touch and
// a lock alike; the host's error told after the report tells them apart, and
// a code that came from no host error (a fault planted as a DOS code) has
// none, even right after one that had.
TEST_F(DosLayer, TheReportTellsTheHostsErrorBesideTheDosCode) {
    dir.put("F.DAT", "x");
    retry_count = 1;
    // Static, because the layer is handed its address and the fixture switches back only after the
    // test body has ended, even when an ASSERT leaves early.
    static DosFileBackend read_only = dos_real_backend;
    read_only.open = read_only_open;
    dos_use_backend(&read_only);
    EXPECT_EQ(dos_open(dir.name("F.DAT"), 2), -1);
    // A create meets the same refusal though only open was replaced, so it reaches the host
    // through that entry too.
    EXPECT_EQ(dos_create(dir.name("NEW.DAT")), -1);
    ASSERT_EQ(debug_lines.size(), 2u);
    // Spelled out rather than built by the helper, to pin the wording itself; 30 and its text are
    // Linux's for EROFS.
    EXPECT_EQ(debug_lines[0], " DOS error [ACCESS DENIED] on file [" + dir.name("F.DAT") +
                                  "] during [OPEN] (errno 30: Read-only file system)");
    EXPECT_EQ(debug_lines[1], report("ACCESS DENIED", dir.name("NEW.DAT"), "CREAT", EROFS));
    EXPECT_EQ(last_host_errno, EROFS);

    debug_lines.clear();
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_deny(dir.name("F.DAT"));
    // Denying a name acts as a host EACCES, while this plants a bare DOS code with no host error
    // behind it.
    dos_fault_fail(DOS_FAULT_CREATE, 1, DOS_ACCESS_DENIED);
    EXPECT_EQ(dos_open(dir.name("F.DAT"), 2), -1);
    EXPECT_EQ(dos_create(dir.name("NEW.DAT")), -1);
    ASSERT_EQ(debug_lines.size(), 2u);
    EXPECT_EQ(debug_lines[0], report("ACCESS DENIED", dir.name("F.DAT"), "OPEN", EACCES));
    EXPECT_EQ(debug_lines[1], report("ACCESS DENIED", dir.name("NEW.DAT"), "CREAT"));
    EXPECT_EQ(last_host_errno, 0);

    // Nor has a code the services answer themselves (a handle not open).
    debug_lines.clear();
    // Fails on purpose, to leave an EACCES behind that the next failure must clear.
    EXPECT_EQ(dos_open(dir.name("F.DAT"), 2), -1);
    char byte = 0;
    // No file is open on the highest handle, so the answer is code 6, invalid handle, reported
    // under the last file named.
    EXPECT_EQ(dos_read(DOS_MAX_HANDLES - 1, &byte, 1), -1);
    ASSERT_EQ(debug_lines.size(), 2u);
    EXPECT_EQ(debug_lines[1], report("6", dir.name("F.DAT"), "READ"));
    EXPECT_EQ(last_host_errno, 0);

    // A call that works leaves no host error behind it.
    dir.put("G.DAT", "x");
    EXPECT_EQ(dos_open(dir.name("F.DAT"), 2), -1);
    EXPECT_EQ(last_host_errno, EACCES);
    int h = dos_open(dir.name("G.DAT"), 0);
    ASSERT_GE(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(last_host_errno, 0);
    dos_close(h);
}

TEST_F(DosLayer, RetryCountBelowOneOpensNothing) {
    dir.put("F.DAT", "x");
    // With no tries allowed there is no failure to report, only the -1. Text from the environment
    // does not lead here: 0 becomes 5 and -1 becomes 1.
    retry_count = 0;
    EXPECT_EQ(dos_open(dir.name("F.DAT"), 0), -1);
    EXPECT_TRUE(debug_lines.empty());
}

TEST_F(DosLayer, DosNamesMapThroughTheDrive) {
    std::filesystem::create_directories(dir.root / "pcb");
    dir.put("pcb/pcboard.dat", "board");
    setenv("DOSDRIVE_C", dir.root.c_str(), 1);
    // The upper-case DOS path finds lower-case host names. The mapping matters only for the open;
    // the read and close go by handle.
    int h = dos_open("C:\\PCB\\PCBOARD.DAT", 0);
    unsetenv("DOSDRIVE_C");
    ASSERT_GE(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(handle_names[h], "C:\\PCB\\PCBOARD.DAT");
    char buf[16] = {};
    EXPECT_EQ(dos_read(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "board");
    dos_close(h);
}

TEST_F(DosLayer, OddNamesGiveMinusOneOrFalseQuietly) {
    // Two of the names below would become this one if their control or zero byte were dropped, so
    // it must survive the deletes.
    dir.put("AB", "x");
    // The literal is split after \x01 because the hex escape would take the B as another digit;
    // the zero byte is added as a string of one, since a plain literal would be cut there.
    const std::string names[] = {
        "", "   ", "\t\r\n", dir.name("A\x01" "B"), dir.name("A") + std::string(1, '\0') + "B",
        dir.name("A\x1B[2JB"),
    };
    for (const auto& name : names) {
        debug_lines.clear();
        EXPECT_EQ(dos_open(name, 0), -1);
        EXPECT_EQ(dos_create(name), -1);
        EXPECT_FALSE(dos_exists(name));
        EXPECT_FALSE(dos_rename(name, dir.name("Z")));
        dos_delete(name);
        EXPECT_TRUE(debug_lines.empty());
    }
    EXPECT_TRUE(dir.has("AB"));
    EXPECT_LT(elapsed_ms(), 100);
}

TEST_F(DosLayer, TrailingBlanksAndControlsAreTrimmedAndLongNamesKeptWhole) {
    dir.put("T.TXT", "x");
    int h = dos_open(dir.name("T.TXT") + "  \r\n", 0);
    EXPECT_GE(h, 0);
    EXPECT_EQ(current_file, dir.name("T.TXT"));
    dos_close(h);
    // A long name is the file it names, never the one its first 64 characters name.
    std::string long_name = dir.name(std::string(200, 'L'));
    std::string cut = long_name.substr(0, 64);
    // The helper takes a name within the directory, so the root and its separator are cut off. The
    // root must be well under 64 characters, or substr throws.
    dir.put(cut.substr(dir.root.string().size() + 1), "cut");
    // Only the shortened name exists so far, so a layer that cut names would answer true.
    EXPECT_FALSE(dos_exists(long_name));
    EXPECT_EQ(current_file, long_name);
    dir.put(long_name.substr(dir.root.string().size() + 1), "whole");
    h = dos_open(long_name, 0);
    ASSERT_GE(h, 0);
    char buf[8] = {};
    // Five bytes mean the whole file; the decoy under the cut name holds three.
    EXPECT_EQ(dos_read(h, buf, sizeof buf), 5);
    EXPECT_EQ(handle_names[h], long_name);
    dos_close(h);
    // Opening through a text file record must keep the long name whole too.
    TextFileRecord f;
    assign_text_file(f, long_name);
    ASSERT_EQ(text_reset(f), 0);
    EXPECT_EQ(read_text_line(f, 255), "whole");
    text_close_file(f);
}

TEST_F(DosLayer, DotDotResolvesAsDosWould) {
    std::filesystem::create_directories(dir.root / "sub");
    dir.put("TOP.TXT", "x");
    EXPECT_TRUE(dos_exists(dir.name("SUB\\..\\TOP.TXT")));
}

TEST_F(DosLayer, ExistsCountsDirectoriesAndTraces) {
    std::filesystem::create_directories(dir.root / "work");
    EXPECT_TRUE(dos_exists(dir.name("WORK")));
    EXPECT_FALSE(dos_exists(dir.name("NONE")));
    EXPECT_TRUE(debug_lines.empty());
    debug_trace = true;
    EXPECT_TRUE(dos_exists(dir.name("WORK")));
    EXPECT_FALSE(dos_exists(dir.name("NONE")));
    ASSERT_EQ(debug_lines.size(), 2u);
    EXPECT_EQ(debug_lines[0], "dos_exists(" + dir.name("WORK") + ")? -> TRUE");
    EXPECT_EQ(debug_lines[1], "dos_exists(" + dir.name("NONE") + ")? -> FALSE");
}

TEST_F(DosLayer, TheTraceNamesANetworkFileSystemOnceForEachDirectory) {
    dir.put("PCBOARD.DAT", "x");
    dos_use_backend(&dos_fault_backend);
    dos_fault_file_system(0x6969);   // the board's directory on NFS
    // This untraced call must not use up the one naming of the directory, or the traced call below
    // would leave it out.
    EXPECT_TRUE(dos_exists(dir.name("PCBOARD.DAT")));
    EXPECT_TRUE(debug_lines.empty()) << "nothing without the trace";
    debug_trace = true;
    EXPECT_TRUE(dos_exists(dir.name("PCBOARD.DAT")));
    // The file is missing but its directory is the one already named, so only the answer is
    // traced.
    EXPECT_FALSE(dos_exists(dir.name("USERS")));
    std::vector<std::string> want = {
        "dos_exists(" + dir.name("PCBOARD.DAT") + ")? -> TRUE",
        "file system of [" + dir.root.string() + "/]: NFS",
        "dos_exists(" + dir.name("USERS") + ")? -> FALSE",
    };
    EXPECT_EQ(debug_lines, want);
}

TEST_F(DosLayer, CreateWriteSeekReadAndRegisters) {
    int h = dos_create(dir.name("REC.DAT"));
    ASSERT_GE(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(handle_names[h], dir.name("REC.DAT"));
    dos_write(h, "0123456789", 10);
    EXPECT_FALSE(write_short);
    EXPECT_EQ(dos_regs.ax, 10);
    dos_lseek(h, 0, 2);
    EXPECT_EQ(dos_position(), 10u);
    // Goes to 2 times 3, byte 6, counted from the start.
    dos_rseek(h, 2, 3, 0);
    EXPECT_EQ(dos_position(), 6u);
    char buf[8] = {};
    // Eight bytes are asked for and four are left from byte 6: a short count, and then 0 at the
    // end, with no report for either.
    EXPECT_EQ(dos_read(h, buf, 8), 4);
    EXPECT_STREQ(buf, "6789");
    EXPECT_EQ(dos_read(h, buf, 8), 0);
    dos_lseek(h, 4, 0);
    dos_write(h, nullptr, 0);  // a write of nothing cuts the file there
    dos_close(h);
    EXPECT_EQ(dir.get("REC.DAT"), "0123");
    EXPECT_TRUE(debug_lines.empty());
}

TEST_F(DosLayer, ShortAndFailedWrites) {
    int h = dos_create(dir.name("W.DAT"));
    // Swapped in after the create, so only the writes and the second create meet it; the open
    // handle goes on working.
    dos_use_backend(&dos_fault_backend);
    dos_fault_short_write(1, 3);
    dos_write(h, "abcdef", 6);
    EXPECT_TRUE(write_short);
    EXPECT_EQ(dos_regs.ax, 3);
    EXPECT_TRUE(debug_lines.empty());  // a full disk shows only as a short count
    int other = dos_create(dir.name("OTHER.DAT"));  // the last name the layer saw
    dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT);
    dos_write(h, "xyz", 3);
    EXPECT_TRUE(write_short);
    // A failed write leaves -1 as 16 bits in AX, unlike a failed open, which leaves the error code
    // there.
    EXPECT_EQ(dos_regs.ax, 0xFFFF);
    ASSERT_EQ(debug_lines.size(), 1u);
    EXPECT_EQ(debug_lines[0], report("29", dir.name("W.DAT"), "WRITE"));  // the handle's own file
    dos_close(other);
    dos_close(h);
    dos_use_backend(nullptr);
    // The short write kept three of its six bytes, and the failed one added nothing.
    EXPECT_EQ(dir.get("W.DAT"), "abc");
}

TEST_F(DosLayer, ReadsAreRetriedOnlyForALockedRegion) {
    dir.put("R.DAT", "data");
    int h = dos_open(dir.name("R.DAT"), 0);
    dos_use_backend(&dos_fault_backend);
    // Denied is how a locked region shows: the first two reads fail with a line each, and the
    // third returns the data.
    dos_fault_fail(DOS_FAULT_READ, 1, DOS_ACCESS_DENIED, 2);
    char buf[8] = {};
    EXPECT_EQ(dos_read(h, buf, 8), 4);
    EXPECT_EQ(debug_lines.size(), 2u);
    EXPECT_EQ(debug_lines[0], report("ACCESS DENIED", dir.name("R.DAT"), "READ"));
    debug_lines.clear();
    dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT, 0);
    // The file was read to its end above, so -1 rather than 0 tells a failure from the end.
    EXPECT_EQ(dos_read(h, buf, 8), -1);
    EXPECT_EQ(debug_lines.size(), 1u);
    dos_close(h);
}

TEST_F(DosLayer, CreateFailureIsReportedOnce) {
    dos_use_backend(&dos_fault_backend);
    dos_fault_deny(dir.name("NO.DAT"));
    // One line although five tries are allowed: a denied create is not retried, unlike a denied
    // open.
    EXPECT_EQ(dos_create(dir.name("NO.DAT")), -1);
    ASSERT_EQ(debug_lines.size(), 1u);
    EXPECT_EQ(debug_lines[0], report("ACCESS DENIED", dir.name("NO.DAT"), "CREAT", EACCES));
}

TEST_F(DosLayer, RenameRefusesAnExistingDestination) {
    dir.put("A.TXT", "a");
    dir.put("B.TXT", "b");
    EXPECT_FALSE(dos_rename(dir.name("A.TXT"), dir.name("B.TXT")));
    EXPECT_TRUE(dos_rename(dir.name("A.TXT"), dir.name("C.TXT")));
    EXPECT_EQ(dir.get("C.TXT"), "a");
    dos_delete(dir.name("C.TXT"));
    EXPECT_FALSE(dir.has("C.TXT"));
    EXPECT_TRUE(debug_lines.empty());
}

TEST(RetryCount, FromText) {
    // Leading spaces, then a sign, then $ for hexadecimal are taken in that order. A stray
    // character, even a trailing blank, or a value outside 16 bits gives the default 5, as does 0;
    // a negative value gives 1. So $7FFF is 32767, but $8000, being 32768, gives 5, while -32768
    // still fits and gives 1.
    struct Case { const char* text; std::int16_t want; } cases[] = {
        {"", 5}, {"0", 5}, {"2", 2}, {"  3", 3}, {"+4", 4}, {"$A", 10}, {"$a", 10}, {"-1", 1},
        {"x", 5}, {"3x", 5}, {"99999", 5}, {"32767", 32767}, {"$", 5}, {" ", 5},
        {"32768", 5}, {"-32768", 1}, {"-32769", 5}, {"$8000", 5}, {"$7FFF", 32767}, {"-$A", 1}, {"$-1", 5},
        {"--1", 5}, {"+-1", 5}, {" +$ff", 255}, {"1 ", 5}, {"\t1", 5}, {"$0x1", 5}, {"99999999999999999999", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(retry_count_from_text(c.text), c.want) << '"' << c.text << '"';
}

TEST(RetryCount, ReadFromTheEnvironmentAtStart) {
    setenv("RETRY_COUNT", "2", 1);
    setenv("PRODEBUG", "ON", 1);
    init_dos_file_layer();
    EXPECT_EQ(retry_count, 2);
    EXPECT_TRUE(debug_trace);
    unsetenv("RETRY_COUNT");
    setenv("PRODEBUG", "on", 1);
    init_dos_file_layer();
    EXPECT_EQ(retry_count, 5);
    EXPECT_FALSE(debug_trace);  // exactly "ON"
    unsetenv("PRODEBUG");
    // With both variables gone, this also leaves the globals at their defaults, as no fixture does
    // it for this test.
    init_dos_file_layer();
    EXPECT_FALSE(debug_trace);
}

// The read-ahead must leave every DOS-level answer as it was without it.
TEST_F(DosLayer, ReadAheadKeepsPositionsAndSeesWrites) {
    std::string bytes;
    // The pattern repeats every 26 bytes, which divides neither 128 nor 100, so a block read twice
    // or skipped shows up.
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('A' + i % 26);
    dir.put("BIG.TXT", bytes);
    int h = dos_open(dir.name("BIG.TXT"), 0);
    char buf[200];
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(dos_read(h, buf, 128), 128);
        EXPECT_EQ(std::string(buf, 128), bytes.substr(i * 128, 128));
    }
    // Five reads of 128 make 640; the answer must be the reader's own position, however far ahead
    // the host file was read.
    dos_lseek(h, 0, 1);  // from the current position
    EXPECT_EQ(dos_position(), 640u);
    // Another handle changes bytes just ahead: the reader sees the change.
    int w = dos_open(dir.name("BIG.TXT"), 2);
    // Moves the reader from 640 to 940 with small reads, so that bytes ahead may already be held
    // when the other handle writes.
    for (int i = 0; i < 3; ++i) dos_read(h, buf, 100);
    // Bytes 1000 to 1009 lie inside the reader's next block, 940 to 1039, so stale held bytes
    // would fail the comparison.
    dos_lseek(w, 1000, 0);
    dos_write(w, "0123456789", 10);
    dos_close(w);
    ASSERT_EQ(dos_read(h, buf, 100), 100);
    bytes.replace(1000, 10, "0123456789");
    EXPECT_EQ(std::string(buf, 100), bytes.substr(940, 100));
    // A large read after small ones still returns the whole count.
    dos_lseek(h, 99000, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dos_read(h, buf, 100), 100);
    static char large[8192];
    // Three reads of 100 from 99000 end at 99300, so 700 of the 100000 bytes are left; held bytes
    // and the rest must come back as one count.
    EXPECT_EQ(dos_read(h, large, sizeof large), 700);
    EXPECT_EQ(std::string(large, 700), bytes.substr(99300));
    EXPECT_EQ(dos_read(h, buf, 100), 0);
    dos_close(h);
}

}  // namespace
