// Tests of the file identity services: the entry name a DOS name was found
// by, the mode and owner read and given, and whether a directory takes a
// new file for this process.
#include "platform/file_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/host_users.h"

namespace fs = std::filesystem;

namespace {

// Runs the file identity services on real host files, reached by DOS paths. SetUp writes two files
// under pcb whose host spelling is in mixed case and points DOSDRIVE_C at the directory above, so
// C:\PCB\USERS has to be matched to pcb/Users. The tests compare the answers with the host's
// spelling, mode and owner. TearDown gives pcb mode 0755 again, since the last test takes its
// write permission away.
class FileIdentityTest : public ::testing::Test {
protected:
    FileTestDir dir;
    void SetUp() override {
        write_host_file(dir.root / "pcb" / "pcboard.sys", "sys");
        write_host_file(dir.root / "pcb" / "Users", "users");
        setenv("DOSDRIVE_C", dir.root.c_str(), 1);
    }
    void TearDown() override {
        ::chmod((dir.root / "pcb").c_str(), 0755);
        unsetenv("DOSDRIVE_C");
    }
};

TEST_F(FileIdentityTest, TheEntryNameIsAsTheDirectorySpellsIt) {
    struct Case { const char* dos; const char* entry; } cases[] = {
        {"C:\\PCB\\PCBOARD.SYS", "pcboard.sys"},
        {"C:\\PCB\\pcboard.sys", "pcboard.sys"},
        {"C:\\PCB\\USERS", "Users"},
        {"C:\\PCB\\PCBOARD.NEW", "PCBOARD.NEW"},   // not there: as written
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(file_entry_name(c.dos), c.entry) << c.dos;
}

TEST_F(FileIdentityTest, ModeAndOwnerAreReadAndGiven) {
    const fs::path sys = dir.root / "pcb" / "pcboard.sys";
    const fs::path other = dir.root / "pcb" / "Users";
    ASSERT_EQ(::chmod(sys.c_str(), 0666), 0);
    const bool root = ::geteuid() == 0;
    // Giving a file to another owner takes root, so the ids are set here, and checked further
    // down, only when the test runs as root.
    if (root) {
        ASSERT_EQ(::chown(sys.c_str(), 4321, 4322), 0);
    }
    FileIdentity id = file_identity_of("C:\\PCB\\PCBOARD.SYS");
    ASSERT_TRUE(id.known);
    EXPECT_EQ(id.mode, 0666u);
    // The second file starts at 0600, so the 0666 found afterwards can only have come from
    // file_identity_give.
    ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
    EXPECT_TRUE(file_identity_give("C:\\PCB\\USERS", id));
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }

    EXPECT_FALSE(file_identity_of("C:\\PCB\\NOSUCH.SYS").known);
    EXPECT_FALSE(file_identity_of("C:\\PCB").known) << "a directory is no file";
    EXPECT_FALSE(file_identity_give("C:\\PCB\\USERS", FileIdentity{}));
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u) << "an unknown identity changes nothing";
}

TEST_F(FileIdentityTest, ADirectoryTakesNewFilesOnlyWhereThisProcessMayWriteIt) {
    EXPECT_TRUE(file_dir_takes_new_files("C:\\PCB\\PCBOARD.NEW"));
    EXPECT_FALSE(file_dir_takes_new_files("C:\\NOSUCH\\PCBOARD.NEW"));
    EXPECT_FALSE(file_dir_takes_new_files(""));
    // Modes do not stop root: as root, the question is asked under another
    // user's effective id, one who can reach the directory.
    ASSERT_EQ(::chmod((dir.root / "pcb").c_str(), 0555), 0);
    const HostUser other = other_host_user();
    if (can_become_other_user()) {
        // The other user has to get through the directories above pcb; otherwise the refusal could
        // come from an unreachable path and not from mode 0555.
        ASSERT_EQ(::chmod(dir.root.c_str(), 0755), 0);
        const std::string why_not = why_user_cannot_reach(other, dir.root / "pcb", X_OK);
        if (!why_not.empty()) GTEST_SKIP() << why_not;
    }
    // Only the effective id changes, so the process can take root back afterwards.
    const bool dropped = ::geteuid() == 0 && ::seteuid(other.uid) == 0;
    if (::geteuid() == 0) GTEST_SKIP() << "no other user to drop to";
    EXPECT_FALSE(file_dir_takes_new_files("C:\\PCB\\PCBOARD.NEW"));
    // Without root back, the tests that follow in this process would run as the wrong user, so the
    // run stops here.
    if (dropped && ::seteuid(0) != 0) std::abort();
}

}  // namespace
