// The checked file I/O: opens, reads and writes that end in the fatal exit
// when DOS refuses them or moves fewer bytes than asked, and the records
// of a file read and written by number. A failed call's report carries the
// host's error behind it (last_host_errno) into "$door.err". Calls the DOS
// file layer and the fatal exit.
#include "support/checked_file_io.h"

#include "platform/dos_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/short_string.h"

namespace {

// Closes the handle and reports the record that lies past the file's end.
[[noreturn]] void beyond_eof(int handle, std::string_view what, std::uint32_t record, std::uint32_t records) {
    name_file_param(handle);
    dos_close(handle);
    session.macro.param_word5 = static_cast<std::uint16_t>(record);
    session.macro.param_word6 = static_cast<std::uint16_t>(records);
    Str255 message("ATTEMPTED ");
    message += what;
    message += " BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$";
    fatal_error(message);
}

// Whole records of size in the open file (its position is left at the end).
std::uint32_t records_in(int handle, std::uint16_t record_size) {
    dos_lseek(handle, 0, DOS_SEEK_END);
    return record_size ? dos_position() / record_size : 0;
}

}  // namespace

int open_or_fail(std::string_view name, int mode, std::uint16_t code) {
    int handle = dos_open(name, mode);
    if (handle == -1) cant_open(code);
    return handle;
}

void name_file_param(int handle) {
    if (handle >= 2 && handle <= 10) current_file = handle_names[handle];
    session.macro.param_text4 = current_file;
}

void write_or_fail(int handle, const void* buffer, std::uint16_t count) {
    dos_write(handle, buffer, count);
    if (!write_short) return;
    name_file_param(handle);
    session.macro.param_word5 = (dos_regs.flags & CARRY_FLAG) ? 65535 : dos_regs.ax;
    session.macro.param_word6 = count;
    fatal_file_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$", last_host_errno);
}

void read_or_fail(int handle, void* buffer, std::uint16_t count) {
    session.macro.param_long7 = static_cast<std::int32_t>(dos_position());
    int n = dos_read(handle, buffer, count);
    if (n == count) return;
    name_file_param(handle);
    session.macro.param_word5 = count;
    session.macro.param_word6 = n < 0 ? 65535 : static_cast<std::uint16_t>(n);
    fatal_file_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$", last_host_errno);
}

void read_record(std::string_view name, std::uint32_t record, void* buffer, std::uint16_t record_size) {
    int handle = open_or_fail(name, DOS_OPEN_READ, CANT_OPEN_READ_RECORD);
    std::uint32_t records = records_in(handle, record_size);
    if (record >= records) beyond_eof(handle, "READ", record, records);
    dos_rseek(handle, record, record_size, DOS_SEEK_SET);
    read_or_fail(handle, buffer, record_size);
    dos_close(handle);
}

void write_record(std::string_view name, std::uint32_t record, const void* buffer, std::uint16_t record_size) {
    int handle = open_or_fail(name, DOS_OPEN_READ_WRITE, CANT_OPEN_WRITE_RECORD);
    write_record_at(handle, record, buffer, record_size);
    dos_close(handle);
}

void write_record_at(int handle, std::uint32_t record, const void* buffer, std::uint16_t record_size) {
    replace_record_at(handle, record, buffer, nullptr, record_size);
}

bool restore_record_at(int handle, std::uint32_t record, const void* former, std::uint16_t record_size) {
    dos_rseek(handle, record, record_size, DOS_SEEK_SET);
    if (dos_regs.flags & CARRY_FLAG) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(former);
    std::uint16_t done = 0;
    while (done < record_size) {
        dos_write(handle, bytes + done, static_cast<std::uint16_t>(record_size - done));
        if ((dos_regs.flags & CARRY_FLAG) || dos_regs.ax == 0) return false;
        done = static_cast<std::uint16_t>(done + dos_regs.ax);
    }
    return true;
}

void replace_record_at(int handle, std::uint32_t record, const void* buffer, const void* former,
                       std::uint16_t record_size) {
    std::uint32_t records = records_in(handle, record_size);
    if (record > records) beyond_eof(handle, "WRITE", record, records);
    dos_rseek(handle, record, record_size, DOS_SEEK_SET);
    if (dos_regs.flags & CARRY_FLAG) {
        // Not at the record: a write now would land on another one.
        name_file_param(handle);
        session.macro.param_word5 = 65535;
        session.macro.param_word6 = record_size;
        fatal_file_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$", last_host_errno);
    }
    dos_write(handle, buffer, record_size);
    if (!write_short) return;
    name_file_param(handle);
    session.macro.param_word5 = (dos_regs.flags & CARRY_FLAG) ? 65535 : dos_regs.ax;
    session.macro.param_word6 = record_size;
    const int host_errno = last_host_errno;   // the write's, before the putting back
    if (former && record < records) restore_record_at(handle, record, former, record_size);
    fatal_file_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$", host_errno);
}
