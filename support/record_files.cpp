// Buffered record files: fixed-size records of a shared file (the node
// file) read many at a time into a window held in a DOS memory block. A
// walk backwards loads a window that starts a quarter of the buffer before
// the wanted record, so the records before it are at hand too. Every
// refill reads from the window's first record on, so the buffer always
// holds whole records, whatever another node has written meanwhile; a
// partial last record is never handed out. Calls the DOS file layer and
// the DOS memory blocks.
#include <cstring>

#include "support/dos_file_layer.h"
#include "support/record_files.h"

bool rf_status = false;

namespace {

constexpr std::uint16_t MAX_BUFFER_BYTES = 65024;

// Puts the file's position at the start of the record.
void seek_record(RecordFile& f, std::uint16_t record) {
    if (f.first_offset == 0) dos_rseek(f.handle, record, f.record_size, 0);
    else dos_lseek(f.handle, static_cast<std::int32_t>(f.first_offset + std::uint32_t{record} * f.record_size), 0);
}

// Reads the window from record base on; the whole records that came in.
std::uint16_t read_window(RecordFile& f) {
    seek_record(f, f.base);
    int got = dos_read(f.handle, f.buffer.bytes(), f.buffer_bytes);
    if (got <= 0) return 0;  // a failed read holds no records
    return static_cast<std::uint16_t>(got / f.record_size);
}

// Makes sure a record waits at index, refilling the buffer if need be.
void rf_fill(RecordFile& f) {
    if (f.index < f.count) return;
    if (f.backward && f.count == 0) {
        std::uint16_t target = f.base;
        std::uint16_t quarter = static_cast<std::uint16_t>(f.buffer_records / 4);
        rf_seek(f, target <= quarter ? 0 : static_cast<std::uint16_t>(target - quarter));
        f.index = 0;
        f.count = read_window(f);
        rf_seek(f, target);
    } else {
        f.base = static_cast<std::uint16_t>(f.base + f.count);
        f.index = 0;
        f.count = read_window(f);
    }
}

}  // namespace

void rf_open(RecordFile& f, std::string_view name, std::uint16_t buffer_records, std::uint16_t record_size) {
    f.name = name;
    rf_attach(f, dos_open(f.name, 2), buffer_records, record_size);
}

// Binds an open handle (or -1) to the record file and takes its buffer of
// at most 65024 bytes; rf_status tells whether there is no file to read.
void rf_attach(RecordFile& f, int handle, std::uint16_t buffer_records, std::uint16_t record_size) {
    f.handle = static_cast<std::int16_t>(handle < 0 ? -1 : handle);
    f.record_size = record_size;
    std::uint16_t most = record_size ? static_cast<std::uint16_t>(MAX_BUFFER_BYTES / record_size) : 0;
    if (buffer_records > most) buffer_records = most;
    if (buffer_records == 0 && most) buffer_records = 1;
    f.buffer_records = buffer_records;
    f.buffer_bytes = static_cast<std::uint16_t>(buffer_records * record_size);
    f.base = f.index = f.count = 0;
    f.backward = true;
    f.first_offset = 0;
    f.buffer = DosBlock{};
    // A record size of 0, or one larger than a buffer can hold, leaves
    // nothing to read, as a failed open does.
    rf_status = f.handle == -1 || f.buffer_records == 0;
    if (!rf_status) dos_getmem(f.buffer, f.buffer_bytes);
}

void rf_skip_header(RecordFile& f, std::uint32_t offset) {
    f.first_offset = offset;
    f.base = f.index = f.count = 0;
    f.backward = true;
}

// Positions at the given record: inside the buffer (or just after it) without a
// DOS call, otherwise by dropping the buffer.
void rf_seek(RecordFile& f, std::uint16_t record) {
    if (record >= f.base && record <= f.base + f.count) {
        f.index = static_cast<std::uint16_t>(record - f.base);
        return;
    }
    f.backward = record < f.base;
    f.base = record;
    f.index = 0;
    f.count = 0;
    seek_record(f, record);
}

std::uint16_t rf_position(const RecordFile& f) {
    return static_cast<std::uint16_t>(f.base + f.index);
}

// Copies the next record to dest; rf_status is true when there was none
// (dest is then untouched).
void rf_read(RecordFile& f, void* dest) {
    if (f.buffer.null()) {
        rf_status = true;
        return;
    }
    rf_fill(f);
    rf_status = !(f.index < f.count);
    if (rf_status) return;
    std::memcpy(dest, f.buffer.bytes() + static_cast<std::size_t>(f.index) * f.record_size, f.record_size);
    ++f.index;
}

void rf_close(RecordFile& f) {
    if (f.handle != -1) dos_close(f.handle);
    f.handle = -1;
    dos_freemem(f.buffer);
}
