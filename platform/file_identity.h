// What makes a host file the BBS's own beyond its bytes: the entry name it
// was found under, its permission bits, its owner and group. A file that the
// door writes back beside the old one and renames over it would otherwise
// come out under the DOS name as the system spells it, with the door's own
// owner and the host's default mode. The DOS names are mapped as the DOS
// file services map them (platform/dos_files.h). Calls the host's stat,
// chown, chmod and access.
#pragma once

#include <string>
#include <string_view>

struct FileIdentity {
    bool known = false;   // false when the host could not tell (no such file)
    unsigned mode = 0;    // permission bits, 07777 at most
    unsigned owner = 0;   // host user id
    unsigned group = 0;   // host group id
};

// The identity of the host file behind the DOS name.
FileIdentity file_identity_of(std::string_view dos_name);
// Gives the host file behind the DOS name the identity: owner and group as
// far as the host lets this process set them, then the mode. True when the
// mode took (an unknown identity changes nothing and answers false).
bool file_identity_give(std::string_view dos_name, const FileIdentity& identity);
// True when a new file made by this process could be given the identity's
// owner: the owner is this process's own user, or the process may give
// files away (root). Unknown identities answer true: there is nothing to keep.
bool file_identity_can_give(const FileIdentity& identity);
// The last component of the host path behind the DOS name: the directory
// entry as the host spells it ("pcboard.sys" for a PCBOARD.SYS matched
// without regard to case); "" for a name that maps to nothing.
std::string file_entry_name(std::string_view dos_name);
// True when this process may add an entry to the directory that holds (or
// would hold) the DOS name: the directory is writable and searchable for
// it and its file system is not mounted read-only.
bool file_dir_takes_new_files(std::string_view dos_name);
// True when the directory entry behind the DOS name is a symbolic link:
// a file put in place by renaming over the entry would take the link's
// place instead of updating the file it names.
bool file_is_link(std::string_view dos_name);
