// The kind of file system that holds a file. Stands in for DOS's check of a
// network drive. Calls the backend in force and the names.
#pragma once

#include <string_view>

// The kinds of file system the diagnostics name: boards shared between
// machines live on the network ones.
enum DosFileSystem : int { DOS_FS_LOCAL, DOS_FS_NFS, DOS_FS_SMB, DOS_FS_CIFS, DOS_FS_FUSE };
// The kind behind a statfs type number.
DosFileSystem dos_file_system_of_magic(long long magic);
// The file system holding the named file, or its directory when the file
// does not exist; local when the host cannot tell.
DosFileSystem dos_file_system(std::string_view dos_name);
// "NFS", "SMB", "CIFS", "FUSE" or "local".
const char* dos_file_system_name(DosFileSystem kind);
