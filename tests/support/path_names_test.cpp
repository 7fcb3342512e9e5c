// DOS path names taken apart and joined, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "support/path_names.h"

namespace {

TEST(PathNames, StripPath) {
    // Only a path that starts with a drive or a backslash is stripped; "DIR\FILE.TXT" and
    // "dir/file" come back whole.
    struct Case { const char* path; const char* want; } cases[] = {
        {"C:\\PCB\\MAIN\\FILE.TXT", "FILE.TXT"}, {"C:/PCB/FILE.TXT", "FILE.TXT"}, {"\\FILE.TXT", "FILE.TXT"},
        {"DIR\\FILE.TXT", "DIR\\FILE.TXT"}, {"FILE.TXT", "FILE.TXT"}, {"C:", ""}, {"C:X", "X"},
        {"dir/file", "dir/file"}, {"..\\X", "..\\X"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_path(c.path), c.want) << c.path;
}

TEST(PathNames, DirPartJoinConcat) {
    // The backslash before the name is dropped but a drive colon stays, so "C:\X.TXT" gives "C:"
    // and "\X" gives an empty text.
    struct Case { const char* path; const char* want; } dirs[] = {
        {"C:\\PCB\\X.TXT", "C:\\PCB"}, {"C:\\X.TXT", "C:"}, {"X.TXT", ""}, {"C:X", "C:"}, {"\\X", ""},
    };
    for (const auto& c : dirs) EXPECT_EQ(dir_part(c.path), c.want) << c.path;
    EXPECT_EQ(path_join("C:\\PCB", "file.txt"), "C:\\PCB\\FILE.TXT");
    EXPECT_EQ(path_join("C:\\PCB\\", "file.txt"), "C:\\PCB\\FILE.TXT");
    // An empty directory still gets the separator, so the result names the root, not the current
    // directory.
    EXPECT_EQ(path_join("", "X"), "\\X");
    const std::string long_dir = "C:\\" + std::string(300, 'D');
    EXPECT_EQ(path_join(long_dir, "x"), long_dir + "\\X") << "nothing is cut";
    EXPECT_EQ(path_join("/srv/Board/pcb", "pcboard.sys"), "/srv/Board/pcb\\PCBOARD.SYS") << "a host directory keeps its case";
    // Unlike path_join, this puts every part in upper case and adds no separator, so the directory
    // must bring its own backslash.
    EXPECT_EQ(upper_concat("c:\\pcb\\", "ksx-01", ".lst"), "C:\\PCB\\KSX-01.LST");
}

}  // namespace
