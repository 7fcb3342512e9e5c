// DOS memory blocks: paragraph rounding, zeroing, freeing, and the plain
// out-of-memory exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dos_memory.h"
#include "platform/host_exit.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"

namespace {

class DosMemoryBlocks : public ::testing::Test {
protected:
    void SetUp() override { dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES); }
    void TearDown() override { dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES); }
};

TEST_F(DosMemoryBlocks, SizesRoundUpToParagraphs) {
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

void write_to_stderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }
void say_restored() { std::fputs("[restored]", stderr); }

TEST_F(DosMemoryBlocks, OutOfMemoryEndsTheProgramPlainly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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

}  // namespace
