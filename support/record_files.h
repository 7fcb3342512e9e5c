// Buffered record files over the DOS file layer, DOS memory blocks, and
// file copy and move. Calls the DOS file layer and the platform's memory.
// (record_files.cpp, dos_memory_blocks.cpp, file_copy.cpp)
#pragma once

#include <cstdint>
#include <string_view>

#include "support/path_text.h"
#include "support/short_string.h"

// A DOS memory block: segment with offset 0; null when nothing is held.
struct DosBlock {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    std::uint8_t* bytes() const;
    bool null() const { return segment == 0; }
};

// The largest block DOS hands out: 65535 paragraphs.
inline constexpr std::uint32_t DOS_BLOCK_MAX_BYTES = 0xFFFFu * 16u;

// A zeroed block of size bytes (whole paragraphs, cut to the largest
// block); when DOS has none that large, the plain message on standard
// output and exit code 99.
void dos_getmem(DosBlock& block, std::uint32_t size);
void dos_freemem(DosBlock& block);   // null afterwards
std::uint32_t dos_memavail();        // the largest free block in bytes

struct RecordFile {
    PathText name;   // whole: a host path in PCBOARD.DAT may be longer than DOS's 64
    std::int16_t handle = -1;
    std::uint16_t buffer_records = 0;
    std::uint16_t record_size = 0;
    std::uint16_t buffer_bytes = 0;
    DosBlock buffer;
    std::uint16_t base = 0;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
    bool backward = false;
    std::uint32_t first_offset = 0;   // where record 0 starts: a header may stand before the records
};
// True after an rf_attach that has no file to read, and after an rf_read
// that delivered no record.
extern bool rf_status;

void rf_open(RecordFile& f, std::string_view name, std::uint16_t buffer_records, std::uint16_t record_size);
// The buffer holds at most 65024 bytes; a record size of 0 or above that
// is refused as a failed open is.
void rf_attach(RecordFile& f, int handle, std::uint16_t buffer_records, std::uint16_t record_size);
// After rf_attach: record 0 starts at byte offset, behind a header of that length.
void rf_skip_header(RecordFile& f, std::uint32_t offset);
void rf_seek(RecordFile& f, std::uint16_t record);
std::uint16_t rf_position(const RecordFile& f);   // the record the next rf_read delivers
void rf_read(RecordFile& f, void* dest);         // record_size bytes, or dest untouched
void rf_close(RecordFile& f);                    // also after a failed open

void create_empty_file(std::string_view name);   // length 0 afterwards
// True when dest holds the whole source; a failed copy leaves no dest.
bool copy_file(std::string_view source, std::string_view dest);
// 0 when moved (renamed, or copied and the source deleted); otherwise the
// DOS code that refused the rename, and the source stays.
int move_file(std::string_view source, std::string_view dest);

// How copy_file shows and logs its messages (set by the caller-log layer;
// until then they go to the diagnostic output).
void set_record_files_reporter(void (*display_and_log)(std::string_view message));
