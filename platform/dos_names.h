// DOS names and the host paths behind them. Stands in for DOS's parsing of
// a file name and its case-blind directory look-up. Calls the backend in
// force and the host's current directory.
#pragma once

#include <string>
#include <string_view>

// Maps a DOS name to a host path. "X:" is the directory in DOSDRIVE_X, or
// "/" when that is unset; a leading "\" is the root of drive C; a leading
// "/" is a host path; any other name is relative to the current directory
// (drive C being the current drive; "X:NAME" on another drive starts at its
// root). "\" becomes "/"; "." and ".." are resolved as DOS would, ".."
// never leaving the drive's root; each component is matched exactly, then
// without regard to case; components that do not exist stay as written.
// A name with a NUL or control character, or an empty or blank name,
// gives "", which the services answer with code 3 (path not found), as
// DOS answers a name it cannot parse.
std::string dos_host_path(std::string_view dos_name);
// The host directory behind a drive letter: DOSDRIVE_X made absolute, or "/".
std::string dos_drive_root(char letter);
// The host path of the current directory, "" when the host cannot tell it.
std::string dos_host_current_dir();

// For the file services' own files.
namespace dos_files_detail {
// Whether two names are equal without regard to ASCII case.
bool ascii_equal_nocase(std::string_view a, std::string_view b);
// dir and entry joined by one "/".
std::string join_path(const std::string& dir, std::string_view entry);
// The host directory that holds path ("." for a bare name).
std::string parent_of(const std::string& path);
// Whether a directory stands at path.
bool host_is_dir(const std::string& path);
// The DOS code for a failed call on path: a missing file whose directory
// is missing too is a missing path (3), as DOS tells them apart.
int path_error(int err, const std::string& path);
}  // namespace dos_files_detail
