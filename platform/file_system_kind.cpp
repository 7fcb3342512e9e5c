// The kind of file system a file lies on (local, NFS, SMB, CIFS, FUSE), from
// the host's statfs type number, for the diagnostics: boards shared between
// machines live on the network ones. Stands in for DOS's network drive
// check. Calls the backend in force and the names.
#include "platform/file_system_kind.h"

#include "platform/dos_file_backend.h"
#include "platform/dos_names.h"

using namespace dos_files_detail;

DosFileSystem dos_file_system_of_magic(long long magic) {
    switch (static_cast<unsigned long long>(magic)) {
    case 0x6969: return DOS_FS_NFS;            // NFS
    case 0x517B: return DOS_FS_SMB;            // SMB
    case 0xFE534D42: return DOS_FS_SMB;        // SMB2
    case 0xFF534D42: return DOS_FS_CIFS;       // CIFS
    case 0x65735546: return DOS_FS_FUSE;       // FUSE
    default: return DOS_FS_LOCAL;
    }
}

DosFileSystem dos_file_system(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return DOS_FS_LOCAL;
    long long magic = backend->fs_magic(path.c_str());
    if (magic < 0) magic = backend->fs_magic(parent_of(path).c_str());
    return magic < 0 ? DOS_FS_LOCAL : dos_file_system_of_magic(magic);
}

const char* dos_file_system_name(DosFileSystem kind) {
    switch (kind) {
    case DOS_FS_NFS: return "NFS";
    case DOS_FS_SMB: return "SMB";
    case DOS_FS_CIFS: return "CIFS";
    case DOS_FS_FUSE: return "FUSE";
    default: return "local";
    }
}
