// File copy and move over the DOS file layer, and the empty marker file.
// The copy goes through a DOS memory block as large as DOS memory allows
// (up to 32768 bytes, keeping 2048 free); a copy cut short by a full disk
// is deleted and named. Messages go through the caller-log layer's
// display_and_log once it has installed itself, until then to the
// diagnostic output. Calls the DOS file layer and the DOS memory blocks.
#include "support/dos_file_layer.h"
#include "support/path_text.h"
#include "support/record_files.h"

namespace {

void (*message_reporter)(std::string_view message) = nullptr;

void report(std::string_view message) {
    if (message_reporter) message_reporter(message);
    else debug_line(message);
}

constexpr std::uint32_t COPY_BUFFER_BYTES = 32768;
constexpr std::uint32_t COPY_MEMORY_KEPT = 2048;

}  // namespace

void set_record_files_reporter(void (*display_and_log)(std::string_view message)) {
    message_reporter = display_and_log;
}

// Leaves the file with length 0 (creating it, or truncating it).
void create_empty_file(std::string_view name) {
    int handle = dos_create(name);
    if (handle >= 0) dos_close(handle);
}

// Copies source to dest; true when dest holds the whole source. A copy
// that fails after dest was made (a failed read, a full disk, a close of
// dest that reports a lost write) leaves no partial dest behind.
bool copy_file(std::string_view source, std::string_view dest) {
    PathText src_name(source), dst_name(dest);
    int src = dos_open(src_name, 0);
    if (src < 0) return false;
    int dst = dos_create(dst_name);
    if (dst < 0) {
        dos_close(src);
        return false;
    }
    std::uint32_t avail = dos_memavail();
    std::uint32_t size = avail > COPY_MEMORY_KEPT ? avail - COPY_MEMORY_KEPT : 0;
    if (size > COPY_BUFFER_BYTES) size = COPY_BUFFER_BYTES;
    if (size == 0) {
        report("Can't allocate COPY_FILE buffer!");
        dos_close(src);
        dos_close(dst);
        dos_delete(dst_name);
        return false;
    }
    DosBlock buffer;
    dos_getmem(buffer, static_cast<std::uint16_t>(size));
    // Only an empty read is the end of the source: a short one may come
    // from anywhere in the file, and a failed one ends the copy as a failure.
    bool read_failed = false, disk_full = false;
    for (;;) {
        int got = dos_read(src, buffer.bytes(), static_cast<std::uint16_t>(size));
        if (got < 0) {
            read_failed = true;
            break;
        }
        if (got == 0) break;
        dos_write(dst, buffer.bytes(), static_cast<std::uint16_t>(got));
        if (dos_regs.ax != static_cast<std::uint16_t>(got)) {  // FFFFh after a reported failure
            disk_full = true;
            break;
        }
    }
    dos_freemem(buffer);
    dos_close(src);
    dos_close(dst);
    // A network drive may tell of a write it could not keep (no room, most
    // often) only when dest is closed.
    if (dos_regs.flags & CARRY_FLAG) disk_full = true;
    if (read_failed) {
        dos_delete(dst_name);  // the read was named by the DOS layer
        return false;
    }
    if (!disk_full) return true;
    dos_delete(dst_name);
    Str255 message("Sorry, no disk space for ");
    message += dst_name;
    report(message);
    return false;
}

// Moves source to dest: renamed where DOS can (then stamped with the
// current time), otherwise copied and the source deleted once the copy is
// whole. 0 when moved; otherwise the DOS code that refused the rename, and
// the source stays.
int move_file(std::string_view source, std::string_view dest) {
    PathText src_name(source), dst_name(dest);
    if (!dos_rename(src_name, dst_name)) {
        int refused = dos_regs.ax ? dos_regs.ax : 1;
        if (!copy_file(src_name, dst_name)) return refused;
        dos_delete(src_name);
        return 0;
    }
    int handle = dos_open(dst_name, 2);
    if (handle < 0) return dos_regs.ax ? dos_regs.ax : 1;
    std::uint8_t first = 0;
    int got = dos_read(handle, &first, 1);
    int result = 0;
    if (got == 1) {
        dos_lseek(handle, 0, 0);
        dos_write(handle, &first, 1);
        if (write_short) result = TEXT_IO_WRITE_FAILED;
    } else if (got < 0) {
        result = dos_regs.ax;
    }
    dos_close(handle);
    return result;
}
