// The unnamed files of the DOS file services: a file made with no name is
// nowhere in its directory until it is linked, appears whole under its
// name, and a link never replaces an existing file; where the host's file
// system has none, the create answers code 1 so that the caller can fall
// back to a named file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "tests/fixtures/file_test_dir.h"

namespace {

int entries(const std::filesystem::path& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

TEST(UnnamedFiles, AppearOnlyWhenLinkedAndWhole) {
    FileTestDir dir;
    dos_use_backend(nullptr);
    int h = dos_file_create_unnamed(dir.name("NEW.DAT"));
    if (h == -DOS_EINVAL_FUNCTION) GTEST_SKIP() << "the scratch directory's file system has no unnamed files";
    ASSERT_GE(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(dos_file_write(h, "whole text", 10), 10);
    EXPECT_EQ(entries(dir.root), 0) << "nothing to see before the link";
    EXPECT_EQ(dos_file_commit(h), 0);
    EXPECT_EQ(dos_file_link(h, dir.name("NEW.DAT")), 0);
    EXPECT_EQ(dir.get("NEW.DAT"), "whole text");
    EXPECT_EQ(dos_file_close(h), 0);
    EXPECT_EQ(dir.get("NEW.DAT"), "whole text");
}

TEST(UnnamedFiles, ALinkNeverReplacesAFileAndAClosedOneVanishes) {
    FileTestDir dir;
    dos_use_backend(nullptr);
    dir.put("NEW.DAT", "old");
    int h = dos_file_create_unnamed(dir.name("NEW.DAT"));
    if (h == -DOS_EINVAL_FUNCTION) GTEST_SKIP() << "the scratch directory's file system has no unnamed files";
    ASSERT_GE(h, DOS_FIRST_FILE_HANDLE);
    EXPECT_EQ(dos_file_write(h, "new", 3), 3);
    EXPECT_EQ(dos_file_link(h, dir.name("NEW.DAT")), -DOS_ACCESS_DENIED);
    EXPECT_EQ(dir.get("NEW.DAT"), "old");
    EXPECT_EQ(dos_file_link(h, dir.name("NO/SUCH/NEW.DAT")), -DOS_PATH_NOT_FOUND);
    EXPECT_EQ(dos_file_close(h), 0);
    EXPECT_EQ(entries(dir.root), 1) << "the unlinked file is gone with its handle";
    EXPECT_EQ(dos_file_link(h, dir.name("OTHER.DAT")), -DOS_INVALID_HANDLE);
}

int no_unnamed(const char*, int) { return -EOPNOTSUPP; }

TEST(UnnamedFiles, AFileSystemWithoutThemAnswersInvalidFunction) {
    FileTestDir dir;
    DosFileBackend b = dos_real_backend;
    b.create_unnamed = no_unnamed;
    dos_use_backend(&b);
    EXPECT_EQ(dos_file_create_unnamed(dir.name("NEW.DAT")), -DOS_EINVAL_FUNCTION);
    dos_use_backend(nullptr);
    EXPECT_EQ(dos_open_handles(), 0);
    EXPECT_EQ(dos_file_create_unnamed(dir.name("NO/SUCH/NEW.DAT")), -DOS_PATH_NOT_FOUND);
}

}  // namespace
