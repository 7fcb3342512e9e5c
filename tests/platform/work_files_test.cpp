// Tests of the door's own work files at the DOS file services: whatever
// another local user puts at a work file's name (a symbolic link to a file
// of the door's user, a dangling link, a second name of such a file, a
// FIFO, a directory), a create or an append never reaches through it: a
// link is replaced by a fresh file of the door's own and what it led to is
// untouched, anything else that is not a regular file is refused with code
// 5 without being opened, and a regular file is used as it stands.
#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "platform/work_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/fixtures/file_test_dir.h"

namespace fs = std::filesystem;

namespace {

class WorkFiles : public ::testing::Test {
protected:
    FileTestDir dir;
    void SetUp() override { dos_use_backend(nullptr); }
    void TearDown() override {
        for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h) dos_file_close(h);
    }
    std::string work() const { return dir.name("KSX-01.LST"); }
    // Writes text through a handle and closes it; true when all of it went.
    static bool put(int handle, const std::string& text) {
        bool ok = dos_file_write(handle, text.data(), static_cast<std::uint16_t>(text.size())) ==
                  static_cast<long>(text.size());
        dos_file_close(handle);
        return ok;
    }
    bool is_symlink() const { return fs::is_symlink(fs::symlink_status(work())); }
};

// What stands at the name before the call.
struct Planted {
    const char* what;
    std::function<void(const FileTestDir&, const std::string& at)> plant;
};

const Planted links[] = {
    {"a symbolic link to a file", [](const FileTestDir& d, const std::string& at) {
         d.put("victim", "precious");
         fs::create_symlink(d.name("victim"), at);
     }},
    {"a second name of a file", [](const FileTestDir& d, const std::string& at) {
         d.put("victim", "precious");
         fs::create_hard_link(d.name("victim"), at);
     }},
    {"a dangling symbolic link", [](const FileTestDir& d, const std::string& at) {
         fs::create_symlink(d.name("victim"), at);
     }},
};

TEST_F(WorkFiles, ALinkAtTheNameIsReplacedAndWhatItLedToIsUntouched) {
    using Open = int (*)(std::string_view);
    const std::pair<const char*, Open> opens[] = {{"create", dos_file_create_own}, {"append", dos_file_open_append_own}};
    for (const Planted& p : links) {
        for (const auto& [how, open] : opens) {
            SCOPED_TRACE(std::string(p.what) + ", " + how);
            fs::remove(work());
            fs::remove(dir.name("victim"));
            p.plant(dir, work());
            const bool victim_was_there = dir.has("victim");
            int h = open(work());
            ASSERT_GE(h, DOS_FIRST_FILE_HANDLE);
            ASSERT_TRUE(put(h, "listing"));
            EXPECT_FALSE(is_symlink());
            EXPECT_EQ(dir.get("KSX-01.LST"), "listing");
            EXPECT_EQ(fs::hard_link_count(work()), 1u);
            if (victim_was_there) {
                EXPECT_EQ(dir.get("victim"), "precious");
            } else {
                EXPECT_FALSE(dir.has("victim")) << "the link's target was made";
            }
        }
    }
}

TEST_F(WorkFiles, WhatIsNotARegularFileIsRefusedUnopened) {
    struct Case { const char* what; std::function<void(const std::string&)> plant; } cases[] = {
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a directory", [](const std::string& at) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(work());
        // A FIFO opened for writing without a reader would wait: these must not.
        EXPECT_EQ(dos_file_create_own(work()), -DOS_ACCESS_DENIED);
        EXPECT_EQ(dos_file_open_append_own(work()), -DOS_ACCESS_DENIED);
        EXPECT_EQ(dos_file_clear_own(work()), -DOS_ACCESS_DENIED);
        EXPECT_TRUE(fs::exists(fs::symlink_status(work()))) << "left alone";
        EXPECT_FALSE(fs::is_regular_file(work()));
        fs::remove(work());
    }
}

TEST_F(WorkFiles, ARegularFileIsCutOrAppendedTo) {
    dir.put("KSX-01.LST", "old text");
    ASSERT_TRUE(put(dos_file_open_append_own(work()), "+more"));
    EXPECT_EQ(dir.get("KSX-01.LST"), "old text+more");
    ASSERT_TRUE(put(dos_file_create_own(work()), "new"));
    EXPECT_EQ(dir.get("KSX-01.LST"), "new");
    fs::remove(work());
    ASSERT_TRUE(put(dos_file_create_own(work()), "made"));
    EXPECT_EQ(dir.get("KSX-01.LST"), "made");
}

TEST_F(WorkFiles, ClearingTheNameRemovesOnlyLinks) {
    for (const Planted& p : links) {
        SCOPED_TRACE(p.what);
        fs::remove(dir.name("victim"));
        p.plant(dir, work());
        const bool victim_was_there = dir.has("victim");
        EXPECT_EQ(dos_file_clear_own(work()), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(work())));
        if (victim_was_there) {
            EXPECT_EQ(dir.get("victim"), "precious");
        }
    }
    dir.put("KSX-01.LST", "mine");
    EXPECT_EQ(dos_file_clear_own(work()), 0);
    EXPECT_EQ(dir.get("KSX-01.LST"), "mine") << "a regular file of its own stays";
    fs::remove(work());
    EXPECT_EQ(dos_file_clear_own(work()), 0) << "a free name is already clear";
}

}  // namespace
