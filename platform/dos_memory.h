// DOS memory blocks (interrupt 21h, functions 48h and 49h) over a bounded
// pool, 640 KB unless a test sets another size, so that the "can't
// allocate" paths can be reached. Blocks are paragraphs (16 bytes) and are
// named by a segment number; dos_block_address gives the host address.
#pragma once

#include <cstddef>
#include <cstdint>

// 48h: allocates paragraphs; answers the segment, or -8 with *largest set
// to the largest free block in paragraphs.
long dos_mem_alloc(std::uint16_t paragraphs, std::uint16_t* largest);
// 49h: frees the block at segment; 0, or -9 for a segment that is not a block.
int dos_mem_free(std::uint16_t segment);
// Largest free block in paragraphs.
std::uint32_t dos_mem_largest();
// The host address of a block's first byte (nullptr for segment 0).
std::uint8_t* dos_block_address(std::uint16_t segment);
// Sets the pool size in bytes (rounded down to paragraphs); frees every block.
void dos_mem_set_pool(std::size_t bytes);
