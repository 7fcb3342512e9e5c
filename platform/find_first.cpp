// Find first (function 4Eh): a DOS name with wildcards in its last
// component matched against a host directory without regard to case, and
// the first match's attribute, DOS time stamp, size and name left in the
// record. Stands in for DOS's directory search. Calls the backend in force,
// the names and the host's access check and local time.
#include "platform/find_first.h"

#include "platform/dos_file_backend.h"
#include "platform/dos_names.h"
#include "platform/file_trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

using namespace dos_files_detail;

namespace {

bool has_wildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

// DOS wildcard match without regard to case: "*" any run, "?" one character.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || ascii_equal_nocase(pattern.substr(p, 1), name.substr(n, 1)))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The DOS attribute of a host entry: directory, or archive with read-only
// when the process may not write the file.
std::uint8_t host_attribute(const std::string& path, bool is_dir) {
    std::uint8_t attr = is_dir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    if (!is_dir && ::access(path.c_str(), W_OK) != 0 && errno == EACCES) attr |= DOS_ATTR_READONLY;
    return attr;
}

// The DOS packed date and time of a host time stamp, in local time, held
// to the years DOS can stamp (1980 to 2107).
void pack_dos_stamp(long long mtime, std::uint16_t* date, std::uint16_t* time) {
    std::time_t t = static_cast<std::time_t>(mtime);
    struct tm tm {};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80) {
        *date = (1 << 5) | 1;  // 1980-01-01, the first day DOS can stamp
        *time = 0;
        return;
    }
    if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
    *date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Fills found for path when its kind is one the attribute asks for.
bool fill_found(const std::string& path, std::string_view entry, std::uint8_t attribute, DosFindRecord* found) {
    bool is_dir = false;
    long long size = 0, mtime = 0;
    if (backend->stat(path.c_str(), &is_dir, &size, &mtime) < 0) return false;
    if (is_dir && !(attribute & DOS_ATTR_DIRECTORY)) return false;
    if (found) {
        found->attribute = host_attribute(path, is_dir);
        pack_dos_stamp(mtime, &found->date, &found->time);
        found->size = is_dir ? 0 : static_cast<std::uint32_t>(std::min<long long>(size, 0xFFFFFFFFLL));
        std::size_t n = std::min<std::size_t>(entry.size(), sizeof found->name - 1);
        std::memcpy(found->name, entry.data(), n);
        found->name[n] = 0;
    }
    return true;
}

struct WildSearch {
    std::string_view pattern;
    std::vector<std::string> names;
};

}  // namespace

int dos_find_first(std::string_view dos_name, std::uint8_t attribute, DosFindRecord* found) {
    if (int fault = count_op("find", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    if (attribute == DOS_ATTR_VOLUME) return -DOS_NO_MORE_FILES;
    std::string dir = parent_of(path);
    std::string last = path.substr(path.find_last_of('/') + 1);
    if (!host_is_dir(dir)) return -DOS_PATH_NOT_FOUND;

    if (!has_wildcards(last)) {
        if (last.empty()) last.assign(1, '/');  // the host root itself
        return fill_found(path, last, attribute, found) ? 0 : -DOS_FILE_NOT_FOUND;
    }
    WildSearch search{last, {}};
    backend->list_dir(dir.c_str(), [](const char* entry, void* context) {
        auto* s = static_cast<WildSearch*>(context);
        if (wildcard_match(s->pattern, entry)) s->names.push_back(entry);
        return true;
    }, &search);
    std::sort(search.names.begin(), search.names.end());
    for (const std::string& entry : search.names)
        if (fill_found(join_path(dir, entry), entry, attribute, found)) return 0;
    return -DOS_NO_MORE_FILES;
}

int dos_find_names(std::string_view dos_name, std::vector<std::string>& names) {
    names.clear();
    if (int fault = count_op("find", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    std::string dir = parent_of(path);
    if (!host_is_dir(dir)) return -DOS_PATH_NOT_FOUND;
    const std::string pattern = path.substr(path.find_last_of('/') + 1);   // outlives the search that views it
    WildSearch search{pattern, {}};
    backend->list_dir(dir.c_str(), [](const char* entry, void* context) {
        auto* s = static_cast<WildSearch*>(context);
        if (wildcard_match(s->pattern, entry)) s->names.push_back(entry);
        return true;
    }, &search);
    std::sort(search.names.begin(), search.names.end());
    for (const std::string& entry : search.names) {
        bool is_dir = false;
        long long size = 0, mtime = 0;
        if (backend->stat(join_path(dir, entry).c_str(), &is_dir, &size, &mtime) == 0 && !is_dir) names.push_back(entry);
    }
    return names.empty() ? -DOS_NO_MORE_FILES : 0;
}
