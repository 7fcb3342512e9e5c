// What the whole sessions on a host's own files share: the files below a
// directory (to show that none of the host's changed), the way to the
// menu, one scan command's rows, a file's text from its lines, and a
// file's date. For any door fixture with seen,
// wait_for and type (RemoteDoor, HandedDoor).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/host_records.h"
#include "tests/harness/board.h"

namespace host_files {

// The files below a directory, by their paths there, with their bytes.
using host_records::files_under;

// The lines, each ended by end: a drop file or a log as its host writes it.
inline std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& l : lines) text += l + end;
    return text;
}

// Dates p's last write to hour o'clock (UTC) of the given day.
inline void set_mtime(const std::filesystem::path& p, int year, unsigned month, unsigned day, int hour = 12) {
    namespace fs = std::filesystem;
    const auto stamp =
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{year} / month / day}} + std::chrono::hours{hour};
    fs::last_write_time(p, std::chrono::time_point_cast<fs::file_time_type::duration>(
                               fs::file_time_type::clock::from_sys(stamp)));
}

inline bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Past the title's pause to the menu.
template <typename Door>
void to_menu(Door& door) {
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;
}

// The rows one scan command shows, from its heading to its total; back at the menu after.
template <typename Door>
std::string scan(Door& door, const std::string& command) {
    door.type(command + "\r");
    EXPECT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    std::string shown = door.seen.substr(door.seen.rfind("ACTION:"));
    EXPECT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    EXPECT_TRUE(door.wait_for("Command?")) << door.seen;
    return shown;
}

}  // namespace host_files
