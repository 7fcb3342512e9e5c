// What the whole sessions on a host's own files share: the files below a
// directory (to show that none of the host's changed), the way to the
// menu, and one scan command's rows. For any door fixture with seen,
// wait_for and type (RemoteDoor, HandedDoor).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/harness/board.h"

namespace host_files {

// Every file below dir by its path there, with its bytes.
inline std::map<std::string, std::string> tree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            all[std::filesystem::relative(e.path(), dir).string()] = board_fixture::Board::read_file(e.path());
    return all;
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
