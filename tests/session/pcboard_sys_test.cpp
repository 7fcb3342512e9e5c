// PCBOARD.SYS: files of every length read and written back at their own
// length, the logged-in check, the caller's particulars, the blanking at
// logoff, and write-backs that fail half-way leaving the old file whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/dos_fault.h"
#include "session/pcboard_sys.h"
#include "support/fatal_error.h"
#include "tests/session/session_fixture.h"

namespace {

using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::PcbSysSpec;
using board_fixture::make_pcboard_sys;

struct PcboardSysTest : SessionTest {
    Bytes written(std::size_t length, PcbSysSpec spec = {}) {
        spec.length = length;
        Bytes b = make_pcboard_sys(spec);
        Board::write_file(board.path("PCBOARD.SYS"), b);
        return b;
    }
    Bytes on_disk() const { return Board::read_bytes(board.path("PCBOARD.SYS")); }
};

TEST_F(PcboardSysTest, EveryLengthIsReadAndWrittenBackAtItsOwnLength) {
    struct Case { std::size_t length, head, tail; } cases[] = {
        {0, 0, 0}, {1, 1, 0}, {128, 128, 0}, {143, 143, 0}, {144, 144, 0},
        {200, 144, 56}, {1144, 144, 1000}, {1200, 144, 1000}, {70000, 144, 1000},
    };
    for (const Case& c : cases) {
        Bytes before = written(c.length);
        load_pcboard_sys();
        EXPECT_EQ(session.sys_head_len, c.head) << c.length;
        EXPECT_EQ(session.sys_tail_len, c.tail) << c.length;
        save_pcboard_sys();
        Bytes after = on_disk();
        ASSERT_EQ(after.size(), c.length);
        // Only the conference number at 142 is set at exit (0 here).
        for (std::size_t i = 142; i < 144 && i < c.length; ++i) before[i] = 0;
        EXPECT_TRUE(after == before) << c.length;
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.OLD")));
    }
}

TEST_F(PcboardSysTest, ConferenceNumberComesFromTheUserRecord) {
    written(144);
    load_pcboard_sys();
    session.user.bytes[192] = 7;
    save_pcboard_sys();
    Bytes after = on_disk();
    EXPECT_EQ(after[142], 7);
    EXPECT_EQ(after[143], 0);
}

TEST_F(PcboardSysTest, CallerParticularsAreCopiedIntoTheSession) {
    struct Case { const char* connect_speed; char graphics; bool local_login; bool ansi; } cases[] = {
        {"9600", 'Y', false, true}, {"Local", 'N', true, false}, {"L", '7', true, false},
    };
    for (const Case& c : cases) {
        PcbSysSpec spec;
        spec.connect_speed = c.connect_speed;
        spec.first_name = "MARY";
        spec.graphics = c.graphics;
        written(128, spec);
        load_caller();
        EXPECT_EQ(session.local_login, c.local_login) << c.connect_speed;
        EXPECT_EQ(session.baud_text, c.connect_speed);
        EXPECT_EQ(session.ansi_graphics, c.ansi) << c.connect_speed;
        EXPECT_EQ(session.first_name, "MARY");
        EXPECT_EQ(session.language_ext, "");
        EXPECT_EQ(sys_word(pcb_sys::user_number), 2);
    }
}

TEST_F(PcboardSysTest, NobodyLoggedInIsFatalAndRemovesDoorBatForDoorModes) {
    struct Case { const char* number; const char* name; const char* mode; bool removes; } cases[] = {
        {"-1", "JOHN DOE", nullptr, true},
        {"  ", "JOHN DOE", "N", true},
        {nullptr, "", "R", true},
        {"-1", "JOHN DOE", "G", false},
        {"-1", "JOHN DOE", "K", false},
    };
    for (const Case& c : cases) {
        PcbSysSpec spec;
        if (c.number) spec.user_number_bytes = c.number;
        spec.full_name = c.name;
        written(128, spec);
        Board::write_file(board.path("$DOOR.BAT"), std::string("door\r\n"));
        std::filesystem::remove(board.root / "$door.err");
        if (c.mode) start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB", c.mode});
        else start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"});
        EXPECT_EXIT(load_caller(), ::testing::ExitedWithCode(99), "");
        EXPECT_NE(board.door_err().find("Not Logged In or Invalid User Number in PCBOARD.SYS! U="), std::string::npos);
        EXPECT_EQ(!std::filesystem::exists(board.path("$DOOR.BAT")), c.removes) << (c.mode ? c.mode : "-");
    }
}

TEST_F(PcboardSysTest, EmptyFileCountsAsNobodyLoggedIn) {
    written(0);
    EXPECT_EXIT(load_caller(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(board.door_err().find("Not Logged In or Invalid User Number in PCBOARD.SYS! U=0"), std::string::npos)
        << board.door_err();
}

TEST_F(PcboardSysTest, MissingFileIsFatal9990) {
    std::filesystem::remove(board.path("PCBOARD.SYS"));
    EXPECT_EXIT(load_pcboard_sys(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(board.door_err().find("[9990] Can't open: C:\\PCB\\PCBOARD.SYS"), std::string::npos) << board.door_err();
}

TEST_F(PcboardSysTest, BlankingKeepsTheFirstNineBytesAndFrom128On) {
    Bytes before = written(200);
    load_pcboard_sys();
    blank_pcboard_sys();
    Bytes after = on_disk();
    ASSERT_EQ(after.size(), 200u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(after[i], before[i]) << i;
    for (std::size_t i = 9; i < 128; ++i) EXPECT_EQ(after[i], ' ') << i;
    for (std::size_t i = 128; i < 142; ++i) EXPECT_EQ(after[i], before[i]) << i;
    for (std::size_t i = 144; i < 200; ++i) EXPECT_EQ(after[i], before[i]) << i;
}

// Write-backs that fail: the new file never replaces the old one. The
// report is the message as shown; "$door.err" holds it too unless the disk
// is full.
struct Failure { const char* what; void (*arm)(); const char* report; bool logged; };

TEST_F(PcboardSysTest, FailedWriteBackLeavesTheOldFileWhole) {
    const Failure failures[] = {
        {"disk full in the tail", [] { dos_fault_disk_full(150); },
         "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.NEW AX=6 CX=1,000", false},
        {"short head", [] { dos_fault_short_write(1, 10); }, "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.NEW AX=10 CX=144", true},
        {"I/O error", [] { dos_fault_fail(DOS_FAULT_WRITE, 2, DOS_WRITE_FAULT); },
         "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.NEW AX=65,535 CX=1,000", true},
        {"can't create", [] { dos_fault_fail(DOS_FAULT_CREATE, 1, DOS_ACCESS_DENIED); },
         "[112] Can't open: C:\\PCB\\PCBOARD.NEW", true},
    };
    for (const Failure& f : failures) {
        Bytes before = written(1200);
        std::filesystem::remove(board.root / "$door.err");
        load_pcboard_sys();
        set_sys_text(pcb_sys::full_name, "CHANGED NAME");
        std::string pattern = shown_pattern(f.report);
        EXPECT_EXIT(
            {
                copy_fatal_message_to_stderr();
                dos_use_backend(&dos_fault_backend);
                dos_fault_reset();
                f.arm();
                save_pcboard_sys();
            },
            ::testing::ExitedWithCode(99), pattern)
            << f.what;
        EXPECT_TRUE(on_disk() == before) << f.what;
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW"))) << f.what;
        if (f.logged) {
            EXPECT_NE(board.door_err().find(f.report), std::string::npos) << f.what << "\n" << board.door_err();
        }
    }
}

// The host refusing the rename of the new file over the old one, or the
// flush of the new file.
bool refuse_sync = false;   // else the rename into place is refused
int refusing_replace(const char*, const char*) { return -EACCES; }
int refusing_sync(int) { return -EIO; }
DosFileBackend refusing_backend() {
    DosFileBackend b = dos_real_backend;
    b.name = "refusing";
    if (refuse_sync) b.sync = refusing_sync;
    else b.replace = refusing_replace;
    return b;
}

TEST_F(PcboardSysTest, ARenameOrFlushThatFailsLeavesTheOldFile) {
    struct Case { bool sync; const char* report; } cases[] = {
        {false, "[112] Can't open: C:\\PCB\\PCBOARD.SYS"},
        {true, "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.NEW AX=31 CX=0"},
    };
    for (const Case& c : cases) {
        Bytes before = written(200);
        std::filesystem::remove(board.root / "$door.err");
        load_pcboard_sys();
        set_sys_text(pcb_sys::full_name, "CHANGED NAME");
        refuse_sync = c.sync;
        EXPECT_EXIT(
            {
                static const DosFileBackend backend = refusing_backend();
                dos_use_backend(&backend);
                save_pcboard_sys();
            },
            ::testing::ExitedWithCode(99), "");
        EXPECT_TRUE(on_disk() == before) << c.report;
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW"))) << c.report;
        EXPECT_NE(board.door_err().find(c.report), std::string::npos) << c.report << "\n" << board.door_err();
    }
}

TEST_F(PcboardSysTest, StaleWorkFilesFromAnEarlierRunDoNotStopTheWriteBack) {
    written(128);
    Board::write_file(board.path("PCBOARD.NEW"), std::string("stale new"));
    Board::write_file(board.path("PCBOARD.OLD"), std::string("stale old"));
    load_pcboard_sys();
    set_sys_text(pcb_sys::full_name, "NEW NAME");
    save_pcboard_sys();
    Bytes after = on_disk();
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(board_fixture::get_text(after, 84, 25), "NEW NAME");
    EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
    EXPECT_EQ(Board::read_file(board.path("PCBOARD.OLD")), "stale old");   // not the write-back's any more
}

TEST_F(PcboardSysTest, FieldAccessors) {
    reset_pcboard_sys();
    EXPECT_EQ(sys_text(pcb_sys::display_on), "-1");
    EXPECT_EQ(sys_text(pcb_sys::port_speed), "19200");
    EXPECT_EQ(sys_text(pcb_sys::connect_speed), "Local");
    EXPECT_EQ(sys_text(pcb_sys::full_name), "");
    set_sys_word(pcb_sys::time_credit, static_cast<std::uint16_t>(-15));
    EXPECT_EQ(sys_int(pcb_sys::time_credit), -15);
    EXPECT_EQ(session.pcb_sys.bytes[54], 0xF1);
    set_sys_flag(pcb_sys::page_bell, false);
    EXPECT_EQ(sys_text(pcb_sys::page_bell), " 0");
    EXPECT_FALSE(sys_flag(pcb_sys::page_bell));
    const char* five = reinterpret_cast<const char*>(session.pcb_sys.bytes + pcb_sys::port_speed.offset);
    set_sys_text(pcb_sys::port_speed, "ABCDEFG");
    EXPECT_EQ(std::string(five, five + 5), "ABCDE");
    set_sys_text(pcb_sys::port_speed, "AB");
    EXPECT_EQ(std::string(five, five + 5), "AB   ");
}

}  // namespace
