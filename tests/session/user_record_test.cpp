// The caller's user record: the record the caller's number names, the
// subscription expiry, the conference, the expert-mode flag, one 400-byte
// write-back that leaves every other record as it was, and the reports for
// records past the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "platform/dos_fault.h"
#include "tests/session/session_fixture.h"

namespace {

using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::UserSpec;
using board_fixture::make_user_record;

// These tests drive the loading and saving of the caller's user record through a board on disk
// that has three 400-byte records in USERS. A test sets the caller's number and name in the
// PCBOARD.SYS image in memory, loads the record, then checks the session or the bytes of USERS.
// Changes to the board's users count only once they are written to disk, because the load reads
// the file. Fatal paths run in a death-test child, so the parent judges them by exit code 99,
// stderr and the files left behind.
struct UserRecordTest : SessionTest {
    void SetUp() override {
        SessionTest::SetUp();
        read_pcboard_dat();
    }
    // The name has to match the numbered record, ignoring case, or a door run ends fatally. The
    // default fits number 2, so other numbers need their own name unless the run is local.
    void load_number(int number, const char* name = "JOHN DOE") {
        set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(number));
        set_sys_text(pcb_sys::full_name, name);
        load_user_record();
    }
    Bytes users_file() const { return Board::read_bytes(board.path("USERS")); }
};

TEST_F(UserRecordTest, ReadsTheRecordOfTheCallersNumber) {
    load_number(3, "Mary Smith");
    EXPECT_EQ(user_text(user::name), "MARY SMITH");
    // Numbers count from 1 and records from 0, so number 3 is record 2, at bytes 800 to 1199.
    EXPECT_EQ(session.caller.user_record_number, 2);
    EXPECT_EQ(session.caller.security_level, 20);
    EXPECT_EQ(session.caller.user_name, "Mary Smith");   // a door run takes PCBOARD.SYS's name
}

TEST_F(UserRecordTest, LocalRunKeepsTheSysopsName) {
    session.start.local_mode = true;
    session.caller.user_name = "SYSOP";
    // The default name JOHN DOE does not match record 0, but a local run skips the name check.
    load_number(1);
    EXPECT_EQ(session.caller.user_name, "SYSOP");
    EXPECT_EQ(session.caller.security_level, 110);
}

TEST_F(UserRecordTest, SubscriptionExpiry) {
    // An expiry counts as past only when it is before today: 920101 drops the level from 20 to 5,
    // while 920605, today itself, keeps 20. The last row shows that a past date is ignored when
    // subscription mode is off.
    struct Case { bool subscription; const char* expiry; int security; } cases[] = {
        {true, "920101", 5},    // before 5 June 1992: expired
        {true, "920605", 20},   // today: not yet
        {true, "921231", 20},
        {true, "000000", 20},   // never expires
        {false, "920101", 20},
    };
    for (const Case& c : cases) {
        board.users[1] = make_user_record({.name = "JOHN DOE", .security = 20, .expired_security = 5, .expiry_date = c.expiry});
        board.write_all();
        session.board.subscription_mode = c.subscription;
        load_number(2);
        EXPECT_EQ(session.caller.security_level, c.security) << c.expiry << " " << c.subscription;
    }
}

TEST_F(UserRecordTest, ConferenceIsAlwaysZeroOnThisSystem) {
    for (int conference : {0, 3, 255}) {
        Bytes rec = make_user_record({.name = "JOHN DOE", .conference = conference});
        // A second nonzero value goes in at offset 398, so a result of 0 shows that neither it nor
        // the conference field is taken over.
        board_fixture::put_u16(rec, 398, 12);
        board.users[1] = rec;
        board.write_all();
        load_number(2);
        EXPECT_EQ(session.caller.current_conference, 0) << conference;
    }
}

TEST_F(UserRecordTest, WriteBackIsOneWriteAndTouchesNoOtherRecord) {
    Bytes before = users_file();
    load_number(2);
    set_user_text(user::city, "Changed City");
    session.caller.current_conference = 0;
    // Switched in after the load, so that the count covers the save alone.
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    save_user_record();
    EXPECT_EQ(dos_fault_calls(DOS_FAULT_WRITE), 1);
    dos_use_backend(nullptr);
    Bytes after = users_file();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Number 2 is record 1, so only bytes 400 to 799 may differ.
        if (i < 400 || i >= 800) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(board_fixture::get_text(after, 400 + 25, 24), "Changed City");
    EXPECT_EQ(session.caller.current_conference, 0);
}

TEST_F(UserRecordTest, ExpertMode) {
    EXPECT_FALSE(expert_mode_on());
    session.user.bytes[user::expert.offset] = 'Y';
    EXPECT_TRUE(expert_mode_on());
}

TEST_F(UserRecordTest, FailedWriteLeavesTheRecordAsItWas) {
    // AX in the report is 65,535 when the write call fails and 0 when the disk takes no bytes. The
    // disk-full row is checked on stderr only, not in the log.
    struct Case { const char* what; void (*arm)(); const char* report; bool logged; } cases[] = {
        {"I/O error", [] { dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT); },
         "WRITE FAILURE, FN=C:\\PCB\\USERS AX=65,535 CX=400", true},
        {"disk full", [] { dos_fault_disk_full(0); }, "WRITE FAILURE, FN=C:\\PCB\\USERS AX=0 CX=400", false},
        {"can't open", [] { dos_fault_deny("C:\\PCB\\USERS"); }, "[9998] Can't open: C:\\PCB\\USERS", true},
    };
    for (const Case& c : cases) {
        Bytes before = users_file();
        // Removed for each row, so that an earlier report cannot satisfy this row's search.
        std::filesystem::remove(board.root / "$door.err");
        // Loading comes before the fault is armed, so a denied open of USERS strikes the save and
        // not the load. The faults are set inside the child and never reach the parent.
        load_number(2);
        set_user_text(user::city, "Changed City");
        EXPECT_EXIT(
            {
                copy_fatal_message_to_stderr();
                dos_use_backend(&dos_fault_backend);
                dos_fault_reset();
                c.arm();
                save_user_record();
            },
            ::testing::ExitedWithCode(99), shown_pattern(c.report))
            << c.what;
        EXPECT_TRUE(users_file() == before) << c.what;
        if (c.logged) {
            EXPECT_NE(board.door_err().find(c.report), std::string::npos) << c.what << "\n" << board.door_err();
        }
    }
}

TEST_F(UserRecordTest, RecordsPastTheEndAreFatal) {
    // N is the record counted from 0, and EOF is the number of whole records: 600 bytes hold 600 /
    // 400 = 1, so number 2 (N=1) is already past the end.
    struct Case { std::size_t file_bytes; int number; const char* report; } cases[] = {
        {1200, 4, "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=3 EOF=3"},
        {0, 1, "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=0 EOF=0"},
        {600, 2, "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=1 EOF=1"},   // half a record
        {0, 0, "ATTEMPTED READ BEYOND EOF, FN=C:\\PCB\\USERS N=0 EOF=0"},    // 0: the first record
    };
    for (const Case& c : cases) {
        Bytes all;
        for (const Bytes& u : board.users) all.insert(all.end(), u.begin(), u.end());
        all.resize(c.file_bytes);
        Board::write_file(board.path("USERS"), all);
        std::filesystem::remove(board.root / "$door.err");
        // The empty pattern accepts any stderr; the report itself is looked for in the log below.
        EXPECT_EXIT(load_number(c.number), ::testing::ExitedWithCode(99), "");
        EXPECT_NE(board.door_err().find(c.report), std::string::npos) << c.report << "\n" << board.door_err();
    }
}

TEST_F(UserRecordTest, MissingUsersFileIsFatal9999) {
    std::filesystem::remove(board.path("USERS"));
    // An open that fails on loading reports 9999, where the save reports 9998.
    EXPECT_EXIT(load_number(1), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(board.door_err().find("[9999] Can't open: C:\\PCB\\USERS"), std::string::npos) << board.door_err();
}

}  // namespace
