// What the whole sessions on a host's own files share: the files below a
// directory (to show that none of the host's changed), the way to the
// menu, and one scan command's rows. For any door fixture with seen,
// wait_for and type (RemoteDoor, HandedDoor).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/fixtures/host_records.h"
#include "tests/harness/board.h"

namespace host_files {

// The files below a directory, by their paths there, with their bytes.
using host_records::files_under;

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
