// The checked file I/O that ends in the fatal exit rather than return an
// error: opens that must succeed, reads and writes that must move every
// byte, and whole records of a file read and written by number, with a
// write that comes out short putting the former record back. The reports
// name the file (through the parameter texts of the macro expansion) and
// carry the host's error behind the failed call into "$door.err". Calls
// the DOS file layer and the fatal exit.
#pragma once

#include <cstdint>
#include <string_view>

// dos_open, fatal with code when it gives -1; returns the handle.
int open_or_fail(std::string_view name, int mode, std::uint16_t code);
// Names the handle's file in current_file (handles 2 to 10) and param_text4.
void name_file_param(int handle);
// dos_write, fatal "WRITE FAILURE" when it wrote short.
void write_or_fail(int handle, const void* buffer, std::uint16_t count);
// dos_read, fatal "READ FAILURE" unless exactly count bytes came.
void read_or_fail(int handle, void* buffer, std::uint16_t count);
// Reads record number (from 0) of the named file; fatal past its end.
void read_record(std::string_view name, std::uint32_t record, void* buffer, std::uint16_t record_size);
// Writes record number of the named file (one past the end appends).
void write_record(std::string_view name, std::uint32_t record, const void* buffer, std::uint16_t record_size);
// The same on an open handle; fatal when the record lies beyond one past the end.
void write_record_at(int handle, std::uint32_t record, const void* buffer, std::uint16_t record_size);
// As write_record_at, but a write that comes out short first puts the
// record's former bytes back (when former is given and the record is not
// a new one at the end), as many writes as that takes, so that the file is
// left with the old record rather than a torn one.
void replace_record_at(int handle, std::uint32_t record, const void* buffer, const void* former,
                       std::uint16_t record_size);
// Puts former back as record number record, every byte of it, as far as the
// disk lets it; true when all of it went out.
bool restore_record_at(int handle, std::uint32_t record, const void* former, std::uint16_t record_size);

