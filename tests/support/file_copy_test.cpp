// File copy and move, and the empty marker file: whole copies, short reads
// in the middle, failed reads, a full disk (one told only at the close),
// no buffer, and moves by rename or by copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/dos_fault.h"
#include "platform/dos_memory.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "tests/support/dos_layer_fixture.h"

namespace {

std::vector<std::string> messages;
void collect_message(std::string_view m) { messages.emplace_back(m); }

// The real files behind a disk that hands out at most 1000 bytes a read,
// as a network drive may in the middle of a file.
long short_read(int fd, void* buf, unsigned long n) {
    return dos_real_backend.read(fd, buf, n < 1000 ? n : 1000);
}
const DosFileBackend short_read_backend = [] {
    DosFileBackend b = dos_real_backend;
    b.name = "short reads";
    b.read = short_read;
    return b;
}();

// The real files behind a network drive that tells of a write it could
// not keep only when the file is closed, as NFS does with a full server.
int close_reporting_lost_write(int fd) {
    dos_real_backend.close(fd);
    return -ENOSPC;
}
const DosFileBackend lost_write_backend = [] {
    DosFileBackend b = dos_real_backend;
    b.name = "close reports a lost write";
    b.close = close_reporting_lost_write;
    return b;
}();

std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class FileCopy : public DosLayerTest {
protected:
    void SetUp() override {
        DosLayerTest::SetUp();
        messages.clear();
        set_record_files_reporter(collect_message);
        dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
    }
    void TearDown() override {
        DosLayerTest::TearDown();
        EXPECT_EQ(dos_memavail(), DOS_DEFAULT_POOL_BYTES) << "a block was not given back";
        dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
        set_record_files_reporter(nullptr);
    }
};

TEST_F(FileCopy, CopiesWholeFilesOfEverySize) {
    const std::size_t sizes[] = {0, 1, 32767, 32768, 65536, 100000};
    for (std::size_t n : sizes) {
        dir.put("SRC.DAT", pattern_bytes(n));
        EXPECT_TRUE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT"))) << n;
        EXPECT_EQ(dir.get("DST.DAT"), pattern_bytes(n)) << n;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileCopy, ASmallPoolGivesASmallerBuffer) {
    dos_mem_set_pool(10000);
    dir.put("SRC.DAT", pattern_bytes(50000));
    EXPECT_TRUE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT")));
    EXPECT_EQ(dir.get("DST.DAT"), pattern_bytes(50000));
    dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
}

TEST_F(FileCopy, MissingSourceOrDestinationGivesFalse) {
    EXPECT_FALSE(copy_file(dir.name("NONE.DAT"), dir.name("DST.DAT")));
    EXPECT_FALSE(dir.has("DST.DAT"));
    dir.put("SRC.DAT", "x");
    EXPECT_FALSE(copy_file(dir.name("SRC.DAT"), dir.name("NODIR\\DST.DAT")));
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileCopy, AFullDiskDeletesThePartialCopy) {
    dir.put("SRC.DAT", pattern_bytes(70000));
    dos_use_backend(&dos_fault_backend);
    dos_fault_disk_full(40000);
    EXPECT_FALSE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT")));
    dos_use_backend(nullptr);
    EXPECT_FALSE(dir.has("DST.DAT"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Sorry, no disk space for " + dir.name("DST.DAT"));
    EXPECT_TRUE(debug_lines.empty());
}

TEST_F(FileCopy, AFailedReadIsNoSuccess) {
    dir.put("SRC.DAT", pattern_bytes(70000));
    dos_use_backend(&dos_fault_backend);
    dos_fault_fail(DOS_FAULT_READ, 2, DOS_READ_FAULT);
    EXPECT_FALSE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT")));
    dos_use_backend(nullptr);
    EXPECT_FALSE(dir.has("DST.DAT"));
    EXPECT_EQ(debug_lines.size(), 1u);  // the layer named the read
}

TEST_F(FileCopy, AShortReadInTheMiddleIsNotTheEnd) {
    dir.put("SRC.DAT", pattern_bytes(70000));
    dos_use_backend(&short_read_backend);
    EXPECT_TRUE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT")));
    dos_use_backend(nullptr);
    EXPECT_EQ(dir.get("DST.DAT"), pattern_bytes(70000));
    EXPECT_TRUE(messages.empty());
}

// A read that fails anywhere in the source (the first, one in the middle,
// the empty one at the end) fails the copy and leaves no partial copy.
TEST_F(FileCopy, AFailedReadAnywhereFailsTheCopy) {
    for (int nth : {1, 2, 3}) {
        dir.put("SRC.DAT", pattern_bytes(65536));  // two full reads, then the empty one
        dos_use_backend(&dos_fault_backend);
        dos_fault_reset();
        dos_fault_fail(DOS_FAULT_READ, nth, DOS_READ_FAULT);
        EXPECT_FALSE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT"))) << nth;
        dos_use_backend(nullptr);
        EXPECT_FALSE(dir.has("DST.DAT")) << nth;
        EXPECT_EQ(dir.get("SRC.DAT"), pattern_bytes(65536)) << nth;
    }
    EXPECT_TRUE(messages.empty()) << "no disk-space message for a failed read";
}

TEST_F(FileCopy, NoRoomForABuffer) {
    dir.put("SRC.DAT", "x");
    dos_mem_set_pool(2048);
    EXPECT_FALSE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Can't allocate COPY_FILE buffer!");
    EXPECT_FALSE(dir.has("DST.DAT"));
    dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
}

TEST_F(FileCopy, MessagesGoToTheDiagnosticOutputUntilAReporterIsSet) {
    set_record_files_reporter(nullptr);
    dir.put("SRC.DAT", "x");
    dos_mem_set_pool(1024);
    EXPECT_FALSE(copy_file(dir.name("SRC.DAT"), dir.name("DST.DAT")));
    EXPECT_EQ(debug_lines, std::vector<std::string>{"Can't allocate COPY_FILE buffer!"});
    dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
}

TEST_F(FileCopy, MoveRenamesAndStampsTheFile) {
    dir.put("EVENT.SYS", "@echo event\r\n");
    auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(dir.root / "EVENT.SYS", old_time);
    EXPECT_EQ(move_file(dir.name("EVENT.SYS"), dir.name("EVENT.BAT")), 0);
    EXPECT_FALSE(dir.has("EVENT.SYS"));
    EXPECT_EQ(dir.get("EVENT.BAT"), "@echo event\r\n");
    auto stamped = std::filesystem::last_write_time(dir.root / "EVENT.BAT");
    EXPECT_GT(stamped, old_time + std::chrono::hours(24 * 360));
}

TEST_F(FileCopy, MoveOntoAnExistingFileCopiesOverIt) {
    dir.put("EVENT.SYS", "new");
    dir.put("EVENT.BAT", "old contents");
    EXPECT_EQ(move_file(dir.name("EVENT.SYS"), dir.name("EVENT.BAT")), 0);
    EXPECT_FALSE(dir.has("EVENT.SYS"));
    EXPECT_EQ(dir.get("EVENT.BAT"), "new");
}

TEST_F(FileCopy, MoveOfAMissingOrEmptySource) {
    EXPECT_NE(move_file(dir.name("EVENT.SYS"), dir.name("EVENT.BAT")), 0);
    EXPECT_FALSE(dir.has("EVENT.BAT"));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(debug_lines.empty());
    dir.put("EMPTY.SYS", "");
    EXPECT_EQ(move_file(dir.name("EMPTY.SYS"), dir.name("EMPTY.BAT")), 0);
    EXPECT_TRUE(dir.has("EMPTY.BAT"));
    EXPECT_FALSE(dir.has("EMPTY.SYS"));
}

TEST_F(FileCopy, MoveKeepsTheSourceWhenTheCopyFails) {
    dir.put("EVENT.SYS", pattern_bytes(1000));
    dir.put("EVENT.BAT", "old");
    dos_use_backend(&dos_fault_backend);
    dos_fault_disk_full(10);
    EXPECT_NE(move_file(dir.name("EVENT.SYS"), dir.name("EVENT.BAT")), 0);
    dos_use_backend(nullptr);
    EXPECT_EQ(dir.get("EVENT.SYS"), pattern_bytes(1000));
}

// A move whose rename is refused (the destination exists) falls back to
// copying; a read that fails in the middle of that copy keeps the source.
TEST_F(FileCopy, MoveKeepsTheSourceWhenAReadFailsMidCopy) {
    dir.put("EVENT.SYS", pattern_bytes(100000));
    dir.put("EVENT.BAT", "old");
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_fail(DOS_FAULT_READ, 2, DOS_READ_FAULT);
    EXPECT_NE(move_file(dir.name("EVENT.SYS"), dir.name("EVENT.BAT")), 0);
    dos_use_backend(nullptr);
    EXPECT_EQ(dir.get("EVENT.SYS"), pattern_bytes(100000));
    EXPECT_FALSE(dir.has("EVENT.BAT")) << "no partial copy";
}

// The copy's close of the destination tells that its writes were not kept:
// the copy is no success, and the move keeps its source.
TEST_F(FileCopy, MoveKeepsTheSourceWhenClosingTheCopyReportsALostWrite) {
    dir.put("EVENT.SYS", pattern_bytes(1000));
    dir.put("EVENT.BAT", "old");
    dos_use_backend(&lost_write_backend);
    EXPECT_NE(move_file(dir.name("EVENT.SYS"), dir.name("EVENT.BAT")), 0);
    dos_use_backend(nullptr);
    EXPECT_EQ(dir.get("EVENT.SYS"), pattern_bytes(1000));
    EXPECT_FALSE(dir.has("EVENT.BAT")) << "no copy that may be partial";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Sorry, no disk space for "), std::string::npos) << messages[0];
}

TEST_F(FileCopy, EmptyMarkerFile) {
    create_empty_file(dir.name("ENDPCB"));
    EXPECT_TRUE(dir.has("ENDPCB"));
    EXPECT_EQ(dir.get("ENDPCB"), "");
    dir.put("ENDPCB", "stale");
    create_empty_file(dir.name("ENDPCB"));
    EXPECT_EQ(dir.get("ENDPCB"), "");
}

}  // namespace
