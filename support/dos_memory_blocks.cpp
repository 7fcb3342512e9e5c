// DOS memory blocks: buffers taken straight from the DOS memory pool rather
// than the program's heap (record-file buffers, the copy buffer, the large
// text-file buffers). Running out of DOS memory ends the program with a
// plain message on the local screen and exit code 99, after giving back
// what the door took (the line's settings, the port, the terminal). Calls
// the platform's memory and exit services.
#include <cstdlib>
#include <cstring>

#include "platform/dos_memory.h"
#include "platform/host_exit.h"
#include "support/dos_file_layer.h"
#include "support/number_text.h"
#include "support/record_files.h"

std::uint8_t* DosBlock::bytes() const {
    return segment ? dos_block_address(segment) + offset : nullptr;
}

// Takes a block of size bytes (whole paragraphs, at most DOS's 65535 of
// them), zeroed; ends the program when DOS has no block that large.
void dos_getmem(DosBlock& block, std::uint32_t size) {
    if (size > DOS_BLOCK_MAX_BYTES) size = DOS_BLOCK_MAX_BYTES;
    std::uint16_t paragraphs = static_cast<std::uint16_t>((size + 15u) / 16u);
    if (paragraphs == 0) paragraphs = 1;
    std::uint16_t largest = 0;
    long segment = dos_mem_alloc(paragraphs, &largest);
    if (segment <= 0) {
        Str255 text("\r\ndos_getmem: Can't allocate ");
        text += long_str(static_cast<std::int32_t>(size));
        text += " bytes.\r\nLargest available block is ";
        text += long_str(static_cast<std::int32_t>(largest) * 16);
        text += " bytes.\r\n";
        standard_output(text);
        host_run_exit_actions();
        std::exit(99);
    }
    block.segment = static_cast<std::uint16_t>(segment);
    block.offset = 0;
    std::memset(block.bytes(), 0, size);
}

// Gives the block back; the reference becomes null.
void dos_freemem(DosBlock& block) {
    if (block.null()) return;
    dos_mem_free(block.segment);
    block.segment = 0;
    block.offset = 0;
}

// The largest free block in bytes.
std::uint32_t dos_memavail() {
    return dos_mem_largest() * 16u;
}
