// DOS names mapped to host paths: drives through DOSDRIVE_X, the current
// directory as drive C's, "\" for "/", "." and ".." resolved as DOS does, and
// each component matched exactly, then without regard to case. Stands in
// for DOS's name parsing and its case-blind file system. Calls the backend
// in force (to look at directories) and the host's current directory.
#include "platform/dos_names.h"

#include "platform/dos_file_backend.h"
#include "platform/dos_errors.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace dos_files_detail {

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string join_path(const std::string& dir, std::string_view entry) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(entry);
    return out;
}

bool host_is_dir(const std::string& path) {
    bool is_dir = false;
    return backend->stat(path.c_str(), &is_dir, nullptr, nullptr) == 0 && is_dir;
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The DOS code for a failed call on path: a missing file whose directory
// is missing too is a missing path (3), as DOS tells them apart.
int path_error(int err, const std::string& path) {
    int code = dos_error_from_errno(err);
    if (code == DOS_FILE_NOT_FOUND && !host_is_dir(parent_of(path))) code = DOS_PATH_NOT_FOUND;
    return code;
}

}  // namespace dos_files_detail

using namespace dos_files_detail;

namespace {

// A name DOS could not parse: empty, all blanks, or holding a NUL or
// another control character.
bool unusable_name(std::string_view name) {
    bool all_blank = true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
        if (c != ' ') all_blank = false;
    }
    return all_blank;
}

// Splits text at every "/" (and "\\" when asked), dropping empty parts.
std::vector<std::string> split_components(std::string_view text, bool backslash_too) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/' || (backslash_too && c == '\\')) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The host directory that is the root of drive letter (upper case):
// DOSDRIVE_X made absolute and without a trailing "/", or "/".
std::string drive_root(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') return "/";
    char var[] = "DOSDRIVE_X";
    var[9] = letter;
    const char* value = std::getenv(var);
    if (!value || !*value) return "/";
    std::string root = value;
    if (root[0] != '/') root = join_path(dos_host_current_dir(), root);
    std::string out = "/";
    for (const std::string& part : split_components(root, false)) out = join_path(out, part);
    return out;
}

// The components of path below root, or false when path lies outside it.
bool components_below(const std::string& root, const std::string& path, std::vector<std::string>& out) {
    std::vector<std::string> r = split_components(root, false), p = split_components(path, false);
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return false;
    out.assign(p.begin() + static_cast<long>(r.size()), p.end());
    return true;
}

struct MatchSearch {
    std::string_view wanted;
    std::string found;
};

// The entry of dir equal to component without regard to case (the first
// of several in byte order), or "" when there is none.
std::string match_entry_nocase(const std::string& dir, std::string_view component) {
    MatchSearch search{component, {}};
    backend->list_dir(dir.c_str(), [](const char* entry, void* context) {
        auto* s = static_cast<MatchSearch*>(context);
        if (ascii_equal_nocase(entry, s->wanted) && (s->found.empty() || s->found > entry)) s->found = entry;
        return true;
    }, &search);
    return search.found;
}

bool host_exists(const std::string& path) {
    return backend->stat(path.c_str(), nullptr, nullptr, nullptr) == 0;
}

}  // namespace

std::string dos_drive_root(char letter) { return drive_root(letter); }

std::string dos_host_current_dir() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return "";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string dos_host_path(std::string_view name) {
    if (unusable_name(name)) return "";

    std::string root;
    std::vector<std::string> base;  // components below root the name starts from
    std::string_view rest = name;
    if (name.starts_with('/')) {
        root = "/";
    } else if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        root = drive_root(letter);
        rest = name.substr(2);
        bool from_root = rest.starts_with('\\') || rest.starts_with('/');
        if (!from_root && letter == 'C' && !components_below(root, dos_host_current_dir(), base)) {
            base.clear();
        }
    } else if (name.starts_with('\\')) {
        root = drive_root('C');
    } else {
        root = drive_root('C');
        std::string cwd = dos_host_current_dir();
        if (!components_below(root, cwd, base)) {
            root = "/";
            base = split_components(cwd, false);
        }
    }

    std::vector<std::string> parts = base;
    for (const std::string& part : split_components(rest, true)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }

    // A name that stands as spelt is its own answer: every part of it then
    // stands as spelt too, so one look does the work of one a part.
    std::string spelt = root;
    for (const std::string& part : parts) spelt = join_path(spelt, part);
    if (!parts.empty() && host_exists(spelt)) return spelt;

    std::string path = root;
    bool exists = true;  // whether path so far names an existing entry
    for (const std::string& part : parts) {
        std::string exact = join_path(path, part);
        if (exists && !host_exists(exact)) {
            std::string other = match_entry_nocase(path, part);
            if (!other.empty()) {
                path = join_path(path, other);
                continue;
            }
            exists = false;
        }
        path = exact;
    }
    return path;
}
