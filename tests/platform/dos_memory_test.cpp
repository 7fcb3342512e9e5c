// Tests of the DOS memory pool: first fit, the largest free block, refusal
// when the pool is spent, merging on release and the pool size tests set.
#include "platform/dos_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class DosPool : public ::testing::Test {
protected:
    void SetUp() override { dos_mem_set_pool(1000 * 16); }
    void TearDown() override { dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES); }
    static std::uint16_t alloc(std::uint16_t paragraphs) {
        long seg = dos_mem_alloc(paragraphs, nullptr);
        EXPECT_GT(seg, 0);
        return static_cast<std::uint16_t>(seg);
    }
};

TEST(DosPoolDefault, Holds640KInSegmentsAboveZero) {
    dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
    EXPECT_EQ(dos_mem_largest(), 40960u);
    long seg = dos_mem_alloc(1, nullptr);
    EXPECT_EQ(seg, long{DOS_FIRST_SEGMENT});
    EXPECT_EQ(dos_block_address(0), nullptr);
    EXPECT_EQ(dos_mem_free(static_cast<std::uint16_t>(seg)), 0);
}

TEST_F(DosPool, FirstFitAndLargestBlock) {
    std::uint16_t a = alloc(100), b = alloc(200), c = alloc(300);
    EXPECT_EQ(b, a + 100);
    EXPECT_EQ(c, b + 200);
    EXPECT_EQ(dos_mem_largest(), 400u);
    EXPECT_EQ(dos_mem_free(b), 0);
    EXPECT_EQ(dos_mem_largest(), 400u);
    EXPECT_EQ(alloc(150), b);       // the first hole that fits
    EXPECT_EQ(alloc(250), c + 300);  // too big for the rest of the hole
    EXPECT_EQ(dos_mem_blocks(), 4);
}

TEST_F(DosPool, RefusalReportsTheLargestBlock) {
    alloc(600);
    std::uint16_t largest = 0;
    EXPECT_EQ(dos_mem_alloc(401, &largest), -DOS_MEM_NO_MEMORY);
    EXPECT_EQ(largest, 400);
    EXPECT_EQ(dos_mem_alloc(0xFFFF, &largest), -DOS_MEM_NO_MEMORY);  // how the largest block is asked for
    EXPECT_EQ(largest, 400);
    EXPECT_GT(dos_mem_alloc(400, nullptr), 0);
    EXPECT_EQ(dos_mem_alloc(1, &largest), -DOS_MEM_NO_MEMORY);
    EXPECT_EQ(largest, 0);
}

TEST_F(DosPool, FreeingMergesNeighbours) {
    std::uint16_t a = alloc(250), b = alloc(250), c = alloc(250), d = alloc(250);
    EXPECT_EQ(dos_mem_largest(), 0u);
    dos_mem_free(a);
    dos_mem_free(c);
    EXPECT_EQ(dos_mem_largest(), 250u);
    dos_mem_free(b);  // joins a and c
    EXPECT_EQ(dos_mem_largest(), 750u);
    dos_mem_free(d);
    EXPECT_EQ(dos_mem_largest(), 1000u);
    EXPECT_EQ(dos_mem_blocks(), 0);
}

TEST_F(DosPool, OnlyBlockSegmentsCanBeFreed) {
    std::uint16_t a = alloc(10);
    for (std::uint16_t bad : {std::uint16_t{0}, std::uint16_t(a + 1), std::uint16_t(a + 10), std::uint16_t{0xFFFF}})
        EXPECT_EQ(dos_mem_free(bad), -DOS_MEM_BAD_BLOCK) << bad;
    EXPECT_EQ(dos_mem_free(a), 0);
    EXPECT_EQ(dos_mem_free(a), -DOS_MEM_BAD_BLOCK);  // freed twice
}

TEST_F(DosPool, BlocksAreSeparateUsableMemory) {
    std::uint16_t a = alloc(1), b = alloc(4);
    std::memset(dos_block_address(a), 0xAA, 16);
    std::memset(dos_block_address(b), 0x55, 64);
    EXPECT_EQ(dos_block_address(a)[15], 0xAA);
    EXPECT_EQ(dos_block_address(b), dos_block_address(a) + 16);
    EXPECT_EQ(alloc(0), b + 4);  // a block of nothing still gets a segment of its own
}

TEST_F(DosPool, PoolSizeIsCutToParagraphsAndToTheSegmentRange) {
    dos_mem_set_pool(100);
    EXPECT_EQ(dos_mem_largest(), 6u);
    dos_mem_set_pool(0);
    EXPECT_EQ(dos_mem_largest(), 0u);
    EXPECT_EQ(dos_mem_alloc(1, nullptr), -DOS_MEM_NO_MEMORY);
    dos_mem_set_pool(std::size_t{4} << 20);
    EXPECT_EQ(dos_mem_largest(), DOS_LAST_SEGMENT - DOS_FIRST_SEGMENT + 1);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
namespace {

// Under AddressSanitizer a block used after its release, or written past
// its end into free memory, stops the program.
TEST(DosPoolSanitized, FreedAndFreeMemoryIsPoisoned) {
    dos_mem_set_pool(100 * 16);
    long seg = dos_mem_alloc(2, nullptr);
    ASSERT_GT(seg, 0);
    std::uint8_t* p = dos_block_address(static_cast<std::uint16_t>(seg));
    p[31] = 1;
    EXPECT_DEATH(p[32] = 1, "use-after-poison");
    dos_mem_free(static_cast<std::uint16_t>(seg));
    EXPECT_DEATH(p[0] = 1, "use-after-poison");
    dos_mem_set_pool(DOS_DEFAULT_POOL_BYTES);
}

}  // namespace
#endif
