// DOS memory blocks (interrupt 21h, functions 48h and 49h) over a bounded
// pool, 640 KB unless a test sets another size, so that the "can't
// allocate" paths can be reached. Blocks are paragraphs (16 bytes) and are
// named by a segment number; dos_block_address gives the host address.
// Blocks are handed out first fit and carry no header paragraph, so a pool
// of N paragraphs holds exactly N paragraphs of blocks; freed neighbours
// merge. Memory is not cleared on allocation, as on DOS.
#pragma once

#include <cstddef>
#include <cstdint>

enum : std::uint32_t {
    DOS_FIRST_SEGMENT = 0x1000,          // segment of the pool's first paragraph
    DOS_LAST_SEGMENT = 0xFFFF,           // so a pool holds at most 61440 paragraphs
    DOS_DEFAULT_POOL_BYTES = 640 * 1024,
};
enum : int { DOS_MEM_NO_MEMORY = 8, DOS_MEM_BAD_BLOCK = 9 };

// 48h: allocates paragraphs (0 counts as 1); answers the segment, or -8
// with *largest (when given) set to the largest free block in paragraphs.
long dos_mem_alloc(std::uint16_t paragraphs, std::uint16_t* largest);
// 49h: frees the block at segment; 0, or -9 for a segment that is not a block.
int dos_mem_free(std::uint16_t segment);
// Largest free block in paragraphs.
std::uint32_t dos_mem_largest();
// The host address of a block's first byte (nullptr for segment 0).
std::uint8_t* dos_block_address(std::uint16_t segment);
// Sets the pool size in bytes (rounded down to paragraphs, at most 61440
// of them); frees every block.
void dos_mem_set_pool(std::size_t bytes);
// Blocks in use (tests).
int dos_mem_blocks();
