// The DOS file services by name and by handle (interrupt 21h, functions
// 3Ch-42h, 41h, 56h, 68h) as the platform offers them, carried out on host
// paths: every call answers a value >= 0 on success or minus a DOS error
// code (dos_errors.h) on failure. The names are mapped in dos_names.h, the
// handles kept in file_handles.h, the locks taken in file_locks.h, and the
// host reached through the backend of dos_file_backend.h. Find first is
// find_first.h, the door's work files work_files.h. Stands in for DOS's
// file functions; calls the backend in force and those pieces.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_errors.h"

// Open access modes (low bits of AL for function 3Dh) and sharing bits.
enum : int {
    DOS_OPEN_READ = 0,
    DOS_OPEN_WRITE = 1,
    DOS_OPEN_READ_WRITE = 2,
    DOS_SHARE_DENY_NONE = 0x40,
};

// Seek methods (AL for function 42h).
enum : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// File attributes (find first, create).
enum : std::uint8_t {
    DOS_ATTR_READONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};

int dos_file_open(std::string_view dos_name, int mode);          // 3Dh: handle or -code
int dos_file_create(std::string_view dos_name, std::uint8_t attribute);  // 3Ch: handle or -code
// Opens for reading and writing (for writing only when reading is denied),
// creating the file when missing, for dos_file_append (in the host's
// append mode unless the test setting below turns it off): handle or -code.
int dos_file_open_append(std::string_view dos_name);
long dos_file_read(int handle, void* buf, std::uint16_t count);      // 3Fh: bytes or -code
// A read of count bytes (more than a DOS read's 64 KB if need be) at
// offset, under one shared lock over them, without a seek: bytes or -code.
// The handle's position is left where it was, except on a FIFO, socket or
// device, which has none and is read as dos_file_read reads it.
long dos_file_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count);
// 40h: bytes or -code; 0 bytes truncates at the position; a full disk shows
// as a short count, as on DOS.
long dos_file_write(int handle, const void* buf, std::uint16_t count);
long long dos_file_seek(int handle, std::int32_t offset, int method); // 42h: new position or -code
int dos_file_close(int handle);                                 // 3Eh: 0 or -code
int dos_file_delete(std::string_view dos_name);                 // 41h: 0 or -code
int dos_file_rename(std::string_view from, std::string_view to); // 56h: 0 or -code; 5 when the destination exists
// Renames over the destination in one step, as the host's rename does, so
// that a file put in place this way is at every instant either the old
// one or the new one: 0 or -code.
int dos_file_replace(std::string_view from, std::string_view to);
// 68h, commit file: the handle's data flushed to the disk; 0 or -code.
int dos_file_commit(int handle);
// Flushes the entries of the directory that holds the named file (so that
// a rename into it survives a crash); 0 or -code.
int dos_dir_commit(std::string_view dos_name);
// Creates a file with no name yet in the directory that would hold the
// named file, open for reading and writing: until dos_file_link names it,
// nobody else sees it, and it vanishes with its handle or with a killed
// process. Handle or -code; code 1 (invalid function) where the host's
// file system cannot hold unnamed files.
int dos_file_create_unnamed(std::string_view dos_name);
// Gives the unnamed file open on handle its name, whole as it is at that
// instant: 0 or -code; 5 when the name exists.
int dos_file_link(int handle, std::string_view dos_name);
// Appends count bytes as one piece, as DOS text files are appended: under
// an exclusive lock on the whole file, at the start of the run of Ctrl-Z
// (1Ah) end marks that ends the file when there is one, overwriting it,
// else at the end, in the host's append mode as well, so that a writer
// who takes no lock cannot land in the middle of it. A write the disk
// takes only part of is taken back before the lock is given up (the file
// is cut where the write began) and answered as its short count, so the
// file keeps whole pieces. Bytes or -code; 5 when the file stays locked
// past the wait. Counts as one write among the file service calls.
long dos_file_append(int handle, const void* buf, std::uint16_t count);
// KESTRIX_NO_APPEND_MODE=1 (tests) makes appends use no host append mode,
// as a network file system without atomic appends behaves: only the lock
// keeps them whole.
bool dos_append_mode_on();
