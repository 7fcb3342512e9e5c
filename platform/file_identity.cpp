// The identity of host files behind DOS names: entry name, mode, owner and
// group read with stat and given with chown and chmod, whether the entry
// is a symbolic link (lstat), and whether a directory takes new entries,
// asked with faccessat for the effective ids. Calls the DOS name
// mapping of platform/dos_files.h and the host.
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"

namespace {

// The directory part of a host path ("/" for an entry of the root).
std::string directory_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

FileIdentity file_identity_of(std::string_view dos_name) {
    FileIdentity id;
    std::string path = dos_host_path(dos_name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.known = true;
    id.mode = static_cast<unsigned>(st.st_mode) & 07777u;
    id.owner = static_cast<unsigned>(st.st_uid);
    id.group = static_cast<unsigned>(st.st_gid);
    return id;
}

bool file_identity_give(std::string_view dos_name, const FileIdentity& identity) {
    if (!identity.known) return false;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return false;
    // The owner first: a change of owner may clear the set-id bits that
    // the mode then puts back. Where only the group may be given (a door
    // that is a member of the BBS's group), that much is given.
    if (::chown(path.c_str(), static_cast<uid_t>(identity.owner), static_cast<gid_t>(identity.group)) != 0)
        (void)::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(identity.group));
    return ::chmod(path.c_str(), static_cast<mode_t>(identity.mode)) == 0;
}

bool file_identity_can_give(const FileIdentity& identity) {
    if (!identity.known) return true;
    const uid_t me = ::geteuid();
    return me == 0 || me == static_cast<uid_t>(identity.owner);
}

std::string file_entry_name(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool file_dir_takes_new_files(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return false;
    return ::faccessat(AT_FDCWD, directory_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool file_is_link(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
