// DOS memory blocks: paragraph rounding, zeroing, freeing, and the plain
// out-of-memory exit, which gives back the terminal and the line too.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/dos_memory.h"
#include "platform/host_exit.h"
#include "platform/host_line.h"
#include "platform/local_console.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "tests/fixtures/child_process.h"

namespace {

// The pool goes back to its full size before and after each test, so a test that shrinks it leaves
// the next one's byte counts alone.
class DosMemoryBlocks : public ::testing::Test {
protected:
    void SetUp() override { dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES); }
    void TearDown() override { dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES); }
};

TEST_F(DosMemoryBlocks, SizesRoundUpToParagraphs) {
    // A paragraph is 16 bytes: 17 needs two of them and takes 32, and a request for 0 still takes
    // one. 65520 is 4095 paragraphs, the largest multiple of 16 that a 16-bit size can hold.
    struct Case { std::uint16_t size; std::uint32_t taken; } cases[] = {{1, 16}, {16, 16}, {17, 32}, {0, 16}, {65520, 65520}};
    for (const auto& c : cases) {
        std::uint32_t before = dos_memavail();
        DosBlock b;
        dos_getmem(b, c.size);
        EXPECT_FALSE(b.null());
        EXPECT_EQ(b.offset, 0);
        EXPECT_EQ(before - dos_memavail(), c.taken) << c.size;
        dos_freemem(b);
        EXPECT_TRUE(b.null());
        EXPECT_EQ(dos_memavail(), before);
    }
    EXPECT_EQ(dos_memavail(), DOS_DEFAULT_POOL_BYTES);
}

TEST_F(DosMemoryBlocks, BlocksComeZeroedAndFreeingNullDoesNothing) {
    DosBlock b;
    dos_getmem(b, 4096);
    // Dirties the whole block first, so that if the same memory is handed out again, the zeros
    // found below must come from the allocation itself.
    for (int i = 0; i < 4096; ++i) b.bytes()[i] = 0xA5;
    dos_freemem(b);
    dos_getmem(b, 4096);
    int dirty = 0;
    for (int i = 0; i < 4096; ++i) dirty += b.bytes()[i] != 0;
    EXPECT_EQ(dirty, 0);
    dos_freemem(b);
    DosBlock none;
    EXPECT_EQ(none.bytes(), nullptr);
    dos_freemem(none);
    EXPECT_TRUE(none.null());
}

// The death test matches its pattern against the child's stderr, so both the message and the exit
// marker must be written there.
void write_to_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }
void say_restored() { std::fputs("[restored]", stderr); }

TEST_F(DosMemoryBlocks, OutOfMemoryEndsTheProgramPlainly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 2000 bytes cannot come from a pool of 1024, and the untouched pool is one free block, hence
    // the 1024 in the message. The pattern wants the marker after the message, which shows that
    // the exit handler ran once the text was out.
    EXPECT_EXIT(
        {
            set_standard_output(write_to_stderr);
            host_at_exit(say_restored);
            dos_mem_set_pool(1024);
            DosBlock b;
            dos_getmem(b, 2000);
        },
        ::testing::ExitedWithCode(99),
        "dos_getmem: Can't allocate 2000 bytes\\.\r\nLargest available block is 1024 bytes\\..*\\[restored\\]");
}

// Compares the flag words and control characters one by one; other members of termios do not
// count.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The sysop's terminal (LOCALCON) and the caller's line (COMDEV) are two
// ptys; a child takes both, then runs out of DOS memory.
TEST_F(DosMemoryBlocks, OutOfMemoryGivesBackTheTerminalAndTheLine) {
    int con_master, con_slave, line_master, line_slave;
    char con_name[128], line_name[128];
    ASSERT_EQ(openpty(&con_master, &con_slave, con_name, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&line_master, &line_slave, line_name, nullptr, nullptr), 0);
    termios con_before{}, line_before{};
    ASSERT_EQ(tcgetattr(con_slave, &con_before), 0);
    ASSERT_EQ(tcgetattr(line_slave, &line_before), 0);
    int status = 0;
    // The child's exit code tells how far it got: 3 when a device would not open, 4 when the
    // allocation returned, 99 for the out-of-memory exit.
    const std::string got = run_in_child(
        [&] {
            setenv("LOCALCON", con_name, 1);
            setenv("COMDEV", line_name, 1);
            if (!local_console_open() || !host_line_open(1)) _exit(3);
            // Settings belong to the device, not the descriptor, so the inherited slaves show what
            // the opens changed. Without this check, the comparison at the end would also pass if
            // raw mode had never been set.
            termios con_raw{}, line_raw{};
            tcgetattr(con_slave, &con_raw);
            tcgetattr(line_slave, &line_raw);
            child_report((con_raw.c_lflag & ICANON) || (line_raw.c_lflag & ICANON) ? "cooked|" : "raw|");
            set_standard_output(child_report);
            dos_mem_set_pool(1024);
            DosBlock b;
            dos_getmem(b, 2000);
            _exit(4);
        },
        status);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << "status " << status;
    EXPECT_EQ(got.substr(0, 4), "raw|") << got;
    EXPECT_NE(got.find("dos_getmem: Can't allocate 2000 bytes."), std::string::npos) << got;
    termios con_after{}, line_after{};
    ASSERT_EQ(tcgetattr(con_slave, &con_after), 0);
    ASSERT_EQ(tcgetattr(line_slave, &line_after), 0);
    EXPECT_TRUE(same_settings(con_after, con_before)) << "the terminal's settings given back";
    EXPECT_TRUE(same_settings(line_after, line_before)) << "the line's settings given back";
    for (int fd : {con_master, con_slave, line_master, line_slave}) close(fd);
}

}  // namespace
