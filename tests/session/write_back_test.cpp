// The write-back at exit, watched at every host file call: PCBOARD.SYS is
// written whole to a file with no name, flushed, named PCBOARD.NEW and
// renamed over the old file in one step, then the directory is flushed, so
// that the BBS's file exists and is whole, old or new, at each step, and
// PCBOARD.NEW is never seen unfinished; where the host has no unnamed
// files, PCBOARD.NEW is written under its name instead; where the
// directory takes no new file, PCBOARD.SYS is rewritten in place with one
// write and flushed. The user record is one flushed 400-byte write. Then
// the check that the record read is the caller's, and the record after the
// one named for hosts that count from 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "platform/dos_fault.h"
#include "platform/dos_files.h"
#include "tests/session/session_fixture.h"

namespace {

using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::PcbSysSpec;
using board_fixture::make_pcboard_sys;
using board_fixture::make_user_record;

// A backend that passes every call to the host and writes down, before
// each, what the call is and what PCBOARD.SYS holds at that moment.
struct Step {
    std::string call;
    Bytes sys_before;   // PCBOARD.SYS as the call found it ("missing" when absent)
    bool sys_missing;
};
std::vector<Step> steps;
std::string watched_sys;

void note(std::string call) {
    bool missing = !std::filesystem::exists(watched_sys);
    steps.push_back({std::move(call), missing ? Bytes{} : Board::read_bytes(watched_sys), missing});
}
std::string base(const char* path) { return std::filesystem::path(path).filename().string(); }

int w_open(const char* p, int flags, int perm) { note("open " + base(p)); return dos_real_backend.open(p, flags, perm); }
int w_close(int fd) { note("close"); return dos_real_backend.close(fd); }
long w_write(int fd, const void* b, unsigned long n) {
    note("write " + std::to_string(n));
    return dos_real_backend.write(fd, b, n);
}
int w_create_unnamed(const char* d, int perm) { note("unnamed " + base(d)); return dos_real_backend.create_unnamed(d, perm); }
int w_link(int fd, const char* to) { note("link " + base(to)); return dos_real_backend.link(fd, to); }
// A file system with no unnamed files, as the host answers for one.
int w_no_unnamed(const char* d, int) { note("unnamed " + base(d)); return -EOPNOTSUPP; }
int w_rename(const char* a, const char* b) { note("rename " + base(a) + " " + base(b)); return dos_real_backend.rename(a, b); }
int w_replace(const char* a, const char* b) { note("replace " + base(a) + " " + base(b)); return dos_real_backend.replace(a, b); }
int w_remove(const char* p) { note("remove " + base(p)); return dos_real_backend.remove(p); }
int w_sync(int fd) { note("sync"); return dos_real_backend.sync(fd); }
int w_sync_dir(const char* d) { note("sync_dir " + base(d)); return dos_real_backend.sync_dir(d); }

DosFileBackend watching_backend() {
    DosFileBackend b = dos_real_backend;
    b.name = "watching";
    b.open = w_open;
    b.close = w_close;
    b.write = w_write;
    b.rename = w_rename;
    b.replace = w_replace;
    b.remove = w_remove;
    b.sync = w_sync;
    b.sync_dir = w_sync_dir;
    b.create_unnamed = w_create_unnamed;
    b.link = w_link;
    return b;
}

struct WriteBackTest : SessionTest {
    DosFileBackend backend = watching_backend();
    void SetUp() override {
        SessionTest::SetUp();
        read_pcboard_dat();
        watched_sys = board.path("PCBOARD.SYS").string();
        steps.clear();
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> c;
        for (const Step& s : steps) c.push_back(s.call);
        return c;
    }
};

// What the new file's steps must be, from its making to the directory's
// flush, with or without unnamed files on the host.
struct WriteBackCase {
    bool unnamed;
    std::vector<std::string> expected;
};

TEST_F(WriteBackTest, PcboardSysIsWholeOldOrNewAtEveryStep) {
    const WriteBackCase cases[] = {
        {true, {"unnamed PCB", "write", "sync", "link PCBOARD.NEW", "close", "replace PCBOARD.NEW PCBOARD.SYS", "sync_dir PCB"}},
        {false, {"unnamed PCB", "open PCBOARD.NEW", "write", "sync", "close", "replace PCBOARD.NEW PCBOARD.SYS", "sync_dir PCB"}},
    };
    for (const WriteBackCase& wc : cases)
        for (std::size_t length : {128u, 1200u, 40000u}) {
            SCOPED_TRACE(std::string(wc.unnamed ? "unnamed" : "named") + " new file, " + std::to_string(length) + " bytes");
            PcbSysSpec spec;
            spec.length = length;
            Bytes before = make_pcboard_sys(spec);
            Board::write_file(board.path("PCBOARD.SYS"), before);
            load_pcboard_sys();
            set_sys_text(pcb_sys::full_name, "NEW NAME");
            steps.clear();
            if (!wc.unnamed) backend.create_unnamed = w_no_unnamed;
            dos_use_backend(&backend);
            save_pcboard_sys();
            dos_use_backend(nullptr);
            backend = watching_backend();
            Bytes after = Board::read_bytes(board.path("PCBOARD.SYS"));
            ASSERT_EQ(after.size(), length);
            EXPECT_EQ(board_fixture::get_text(after, 84, 25), "NEW NAME");

            // The calls, the writes taken as one step.
            std::vector<std::string> c;
            for (const std::string& call : calls()) {
                std::string step = call.starts_with("write ") ? "write" : call;
                if (c.empty() || c.back() != step || step != "write") c.push_back(step);
            }
            EXPECT_EQ(c, wc.expected);
            for (const Step& s : steps) {
                EXPECT_FALSE(s.sys_missing) << "before " << s.call;
                EXPECT_TRUE(s.sys_before == before || s.sys_before == after) << "before " << s.call;
                EXPECT_EQ(s.call.find("rename"), std::string::npos) << s.call;
                EXPECT_EQ(s.call.find("remove"), std::string::npos) << s.call;
            }
            EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
        }
}

// A system directory the door may not add entries to: made 0555, and,
// when the tests run as root (whom modes do not stop), the file work done
// under another user's effective id, for whom the files stay writable.
struct DirectoryTheDoorCannotWrite {
    std::filesystem::path dir;
    bool dropped = false;
    std::string why_not;   // why there was no other user to drop to
    explicit DirectoryTheDoorCannotWrite(const Board& board) : dir(board.pcb()) {
        ::chmod(board.root.c_str(), 0755);
        for (const auto& e : std::filesystem::directory_iterator(dir)) ::chmod(e.path().c_str(), 0666);
        ::chmod(dir.c_str(), 0555);
        if (!can_become_other_user()) return;
        const HostUser other = other_host_user();
        why_not = why_user_cannot_reach(other, dir, X_OK);
        if (why_not.empty()) dropped = ::seteuid(other.uid) == 0;
        if (!dropped && why_not.empty()) why_not = "no other user to drop to";
    }
    ~DirectoryTheDoorCannotWrite() {
        if (dropped && ::seteuid(0) != 0) std::abort();
        ::chmod(dir.c_str(), 0755);
    }
};

TEST_F(WriteBackTest, ADirectoryThatTakesNoNewFileGetsARewriteInPlace) {
    for (std::size_t length : {128u, 1200u, 40000u}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        PcbSysSpec spec;
        spec.length = length;
        Bytes before = make_pcboard_sys(spec);
        Board::write_file(board.path("PCBOARD.SYS"), before);
        struct stat was {};
        ::stat(watched_sys.c_str(), &was);
        load_pcboard_sys();
        set_sys_text(pcb_sys::full_name, "NEW NAME");
        steps.clear();
        {
            DirectoryTheDoorCannotWrite read_only(board);
            if (::geteuid() == 0) GTEST_SKIP() << read_only.why_not;
            dos_use_backend(&backend);
            save_pcboard_sys();
            dos_use_backend(nullptr);
        }
        Bytes after = Board::read_bytes(board.path("PCBOARD.SYS"));
        ASSERT_EQ(after.size(), length);
        EXPECT_EQ(board_fixture::get_text(after, 84, 25), "NEW NAME");
        struct stat now {};
        ::stat(watched_sys.c_str(), &now);
        EXPECT_EQ(now.st_ino, was.st_ino) << "the very file, rewritten";

        std::vector<std::string> c;
        for (const std::string& call : calls()) {
            std::string step = call.starts_with("write ") ? "write" : call;
            if (c.empty() || c.back() != step || step != "write") c.push_back(step);
        }
        EXPECT_EQ(c, (std::vector<std::string>{"open PCBOARD.SYS", "write", "sync", "close"}));
        if (length <= 32768) {
            EXPECT_EQ(calls()[1], "write " + std::to_string(length)) << "one write";
        }
        for (const Step& s : steps) EXPECT_FALSE(s.sys_missing) << "before " << s.call;
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
    }
}

TEST_F(WriteBackTest, UserRecordIsOneFlushedWrite) {
    set_sys_word(pcb_sys::user_number, 2);
    set_sys_text(pcb_sys::full_name, "JOHN DOE");
    load_user_record();
    set_user_text(user::city, "Elsewhere");
    dos_use_backend(&backend);
    save_user_record();
    dos_use_backend(nullptr);
    std::vector<std::string> c = calls();
    std::vector<std::string> expected = {"open USERS", "write 400", "sync", "close"};
    EXPECT_EQ(c, expected);
    Bytes users = Board::read_bytes(board.path("USERS"));
    ASSERT_EQ(users.size(), 1200u);
    EXPECT_EQ(board_fixture::get_text(users, 400 + 25, 24), "Elsewhere");
}

// A write-back the disk takes only part of: the record as it was read is
// put back before the fatal exit, so that the users file never holds a
// record half new, half old.
TEST_F(WriteBackTest, AShortUserRecordWritePutsTheOldRecordBack) {
    set_sys_word(pcb_sys::user_number, 2);
    set_sys_text(pcb_sys::full_name, "JOHN DOE");
    const Bytes before = Board::read_bytes(board.path("USERS"));
    EXPECT_EXIT(
        {
            load_user_record();
            set_user_text(user::city, "Elsewhere");
            dos_use_backend(&dos_fault_backend);
            dos_fault_reset();
            dos_fault_short_write(1, 150);
            save_user_record();
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == before);
    EXPECT_NE(board.door_err().find("WRITE FAILURE, FN=C:\\PCB\\USERS AX=150 CX=400"), std::string::npos)
        << board.door_err();
}

// ---- The caller's record -------------------------------------------------------

TEST(CallersRecord, NamesCompareWithoutCaseAndTrailingBlanksOrNuls) {
    struct Case { std::string sys, record; bool same; } cases[] = {
        {"JOHN DOE", "JOHN DOE", true},
        {"john doe", "JOHN DOE", true},
        {"John Doe", std::string("JOHN DOE") + '\0' + '\0', true},
        {std::string("JOHN DOE") + '\0', "JOHN DOE   ", true},
        {"JOHN DOE", "JOHN DOEX", false},
        {"JOHN DOE", "JOHN  DOE", false},
        {"JOHN", "JOHN DOE", false},
        {"JOHN DOE", "MARY SMITH", false},
        {"JOHN DOE", "", false},
        {" JOHN DOE", "JOHN DOE", false},   // a leading blank is part of the name
        {"J\xd6RG", "j\xd6rg", true},
    };
    for (const Case& c : cases) {
        std::uint8_t head[144], record[400];
        std::memset(head, ' ', sizeof head);
        std::memset(record, 0, sizeof record);
        std::memcpy(head + 84, c.sys.data(), std::min<std::size_t>(c.sys.size(), 25));
        std::memcpy(record, c.record.data(), std::min<std::size_t>(c.record.size(), 25));
        EXPECT_EQ(record_is_callers(head, record), c.same) << c.sys << " / " << c.record;
    }
}

struct CallersRecordTest : SessionTest {
    void SetUp() override {
        SessionTest::SetUp();
        copy_fatal_message_to_stderr();
        read_pcboard_dat();
    }
};

TEST_F(CallersRecordTest, AnotherCallersRecordIsFatalNamingBoth) {
    Bytes users_before = Board::read_bytes(board.path("USERS"));
    set_sys_word(pcb_sys::user_number, 3);   // MARY SMITH's record
    set_sys_text(pcb_sys::full_name, "JOHN DOE");
    EXPECT_EXIT(load_user_record(), ::testing::ExitedWithCode(99),
                "User Record 3 Is Not The Caller's: PCBOARD.SYS Names \"JOHN DOE\", USERS \"MARY SMITH\"");
    EXPECT_NE(board.door_err().find("\"JOHN DOE\", USERS \"MARY SMITH\""), std::string::npos) << board.door_err();
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
}

// Hosts that count records from 0: the record at PCBOARD.SYS's number is
// the one after the caller's, unless it is his; 0 is the first record.
// Users: 0 SYSOP, 1 JOHN DOE, 2 MARY SMITH.
TEST_F(CallersRecordTest, RecordsCountedFromZeroAreFoundOnTheNameCheck) {
    struct Case { int number; const char* name; int record; } cases[] = {
        {2, "JOHN DOE", 1},     // counted from 1
        {1, "JOHN DOE", 1},     // counted from 0
        {2, "MARY SMITH", 2},   // counted from 0
        {3, "MARY SMITH", 2},   // counted from 1
        {1, "SYSOP", 0},        // counted from 1
        {0, "SYSOP", 0},        // counted from 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.name);
        set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(c.number));
        set_sys_text(pcb_sys::full_name, c.name);
        load_user_record();
        EXPECT_EQ(session.caller.user_record_number, c.record);
        EXPECT_EQ(user_text(user::name), c.name);

        // The write-back goes to the record that was read, and no other changes.
        Bytes before = Board::read_bytes(board.path("USERS"));
        set_user_text(user::city, "Elsewhere");
        save_user_record();
        Bytes after = Board::read_bytes(board.path("USERS"));
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (i / 400 != static_cast<std::size_t>(c.record)) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(board_fixture::get_text(after, 400 * static_cast<std::size_t>(c.record) + 25, 24), "Elsewhere");
        board.write_all();
    }
}

// Two callers of one name (records 1 and 2): the number counted from 1 is
// taken as it stands; the next record is looked at only when the named one
// is another caller's.
TEST_F(CallersRecordTest, WithTwoRecordsOfTheCallersNameTheNamedOneCountedFromOneIsHis) {
    board.users[1] = make_user_record({.name = "JOHN DOE", .city = "First"});
    board.users[2] = make_user_record({.name = "JOHN DOE", .city = "Second"});
    struct Case { int number, record; const char* city; } cases[] = {{2, 1, "First"}, {3, 2, "Second"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        board.write_all();
        set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(c.number));
        set_sys_text(pcb_sys::full_name, "JOHN DOE");
        load_user_record();
        EXPECT_EQ(session.caller.user_record_number, c.record);
        EXPECT_EQ(user_text(user::city), c.city);
        set_user_text(user::comment1, "Written back");
        save_user_record();
        Bytes after = Board::read_bytes(board.path("USERS"));
        EXPECT_EQ(board_fixture::get_text(after, 400 * static_cast<std::size_t>(c.record) + 123, 30), "Written back");
        EXPECT_EQ(board_fixture::get_text(after, 400 * static_cast<std::size_t>(3 - c.record) + 123, 30), "comment one")
            << "the namesake's record is left alone";
    }
}

TEST_F(CallersRecordTest, NeitherTheNamedRecordNorTheNextIsFatalNamingTheFirst) {
    struct Case { int number; const char* name; const char* report; } cases[] = {
        {1, "MARY SMITH", "User Record 1 Is Not The Caller's: PCBOARD.SYS Names \"MARY SMITH\", USERS \"SYSOP\""},
        {0, "JOHN DOE", "User Record 0 Is Not The Caller's: PCBOARD.SYS Names \"JOHN DOE\", USERS \"SYSOP\""},
        {3, "JOHN DOE", "User Record 3 Is Not The Caller's: PCBOARD.SYS Names \"JOHN DOE\", USERS \"MARY SMITH\""},
    };
    Bytes users_before = Board::read_bytes(board.path("USERS"));
    for (const Case& c : cases) {
        set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(c.number));
        set_sys_text(pcb_sys::full_name, c.name);
        EXPECT_EXIT(load_user_record(), ::testing::ExitedWithCode(99), shown_pattern(c.report));
        EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
    }
}

TEST_F(CallersRecordTest, NulPaddedNamesAreTheCallers) {
    Bytes rec = make_user_record({.name = "JOHN DOE"});
    for (std::size_t i = 8; i < 25; ++i) rec[i] = 0;
    board.users[1] = rec;
    board.write_all();
    std::memset(session.pcb_sys.bytes + 84, 0, 25);
    std::memcpy(session.pcb_sys.bytes + 84, "JOHN DOE", 8);
    set_sys_word(pcb_sys::user_number, 2);
    load_user_record();
    EXPECT_EQ(user_text(user::name), "JOHN DOE");
    EXPECT_EQ(session.caller.user_name, "JOHN DOE");
}

TEST_F(CallersRecordTest, LocalRunsAreNotChecked) {
    session.start.local_mode = true;
    set_sys_word(pcb_sys::user_number, 1);
    set_sys_text(pcb_sys::full_name, "SOMEBODY ELSE");
    load_user_record();
    EXPECT_EQ(user_text(user::name), "SYSOP");
}

// PCBOARD.DAT line 4 off (the default): "SYSOP" at number 1 or 0 is the
// first record whatever name it holds; with line 4 on, or at another
// number, the name must match as for anyone. His scans then take "SYSOP"
// lines as well. Users: 0 JANE ADMIN, 1 JOHN DOE, 2 MARY SMITH.
TEST_F(CallersRecordTest, TheSysopAtTheDefaultsIsTheFirstRecordUnderSysop) {
    board.users[0] = make_user_record({.name = "JANE ADMIN", .security = 110});
    board.write_all();
    struct Case { bool real_name; int number; bool taken; } cases[] = {
        {false, 1, true}, {false, 0, true}, {false, 2, false}, {true, 1, false}, {true, 0, false},
    };
    const Bytes users_before = Board::read_bytes(board.path("USERS"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + (c.real_name ? " real name" : " defaults"));
        session.board.use_real_name = c.real_name;
        set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(c.number));
        set_sys_text(pcb_sys::full_name, "SYSOP");
        if (!c.taken) {
            EXPECT_EXIT(load_user_record(), ::testing::ExitedWithCode(99), "Is Not The Caller's: PCBOARD.SYS Names \"SYSOP\"");
            continue;
        }
        load_user_record();
        EXPECT_EQ(session.caller.user_record_number, 0u);
        EXPECT_TRUE(caller_is_first_record());
        EXPECT_EQ(session.caller.user_name, "SYSOP");
        EXPECT_EQ(user_text(user::name), "JANE ADMIN");
        EXPECT_EQ(caller_log_alias(), "SYSOP");
        set_user_text(user::city, "Elsewhere");
        save_user_record();   // his record, by the name it held at start
        EXPECT_EQ(board_fixture::get_text(Board::read_bytes(board.path("USERS")), 25, 24), "Elsewhere");
        board.write_all();
    }
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
}

TEST_F(CallersRecordTest, OnlyTheSysopAtTheDefaultsHasTheSysopAliasInTheLog) {
    struct Case { const char* name; int number; bool real_name; const char* alias; } cases[] = {
        {"SYSOP", 1, false, "SYSOP"},
        {"SYSOP", 1, true, ""},
        {"JOHN DOE", 2, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.board.use_real_name = c.real_name;
        set_sys_word(pcb_sys::user_number, static_cast<std::uint16_t>(c.number));
        set_sys_text(pcb_sys::full_name, c.name);
        load_user_record();
        EXPECT_EQ(caller_log_alias(), c.alias);
    }
}

// The write-back puts the door's changes onto the record as it is at the
// end: fields the door left alone keep what others wrote meanwhile, and a
// field the door changed is written whole.
TEST_F(CallersRecordTest, TheWriteBackPutsOnlyTheDoorsChangesOntoTheRecordAsItIsNow) {
    set_sys_word(pcb_sys::user_number, 2);
    set_sys_text(pcb_sys::full_name, "JOHN DOE");
    load_user_record();
    set_user_text(user::city, "Door City");
    set_user_word(user::minutes_today, 0x0102);

    Bytes meanwhile = board.users[1];
    board_fixture::put_text(meanwhile, 123, 30, "SET BY THE SYSOP");
    board_fixture::put_u16(meanwhile, 183, 0x0A0B);   // the door's field: the door's value wins whole
    meanwhile[300] = 0x77;                             // a byte the door carries unread
    board.users[1] = meanwhile;
    board.write_all();

    save_user_record();
    const Bytes users = Board::read_bytes(board.path("USERS"));
    const Bytes rec(users.begin() + 400, users.begin() + 800);
    EXPECT_EQ(board_fixture::get_text(rec, 25, 24), "Door City");
    EXPECT_EQ(board_fixture::get_u16(rec, 183), 0x0102);
    EXPECT_EQ(board_fixture::get_text(rec, 123, 30), "SET BY THE SYSOP");
    EXPECT_EQ(rec[300], 0x77);
    for (std::size_t i = 0; i < 400; ++i) {
        if ((i < 25 || i >= 49) && i != 183 && i != 184) {
            EXPECT_EQ(rec[i], meanwhile[i]) << "byte " << i;
        }
    }
}

// The record's exclusive lock, held by another program past the wait:
// nothing is written and the report names the users file.
TEST_F(CallersRecordTest, ARecordLockedPastTheWaitIsNotWritten) {
    set_sys_word(pcb_sys::user_number, 2);
    set_sys_text(pcb_sys::full_name, "JOHN DOE");
    load_user_record();
    set_user_text(user::city, "Door City");
    const Bytes before = Board::read_bytes(board.path("USERS"));
    EXPECT_EXIT(
        {
            int fd = ::open(board.path("USERS").c_str(), O_RDWR);
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            l.l_start = 400;
            l.l_len = 400;
            if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &l) != 0) std::_Exit(3);
            save_user_record();
        },
        ::testing::ExitedWithCode(99), shown_pattern("WRITE FAILURE, FN=C:\\PCB\\USERS AX=5 CX=400"));
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == before);
}

// The report of a record not the caller's names the number the door took,
// the 32-bit one of a board of more than 65,534 users too.
TEST_F(CallersRecordTest, TheReportNamesTheWideRecordNumberOfALargeBoard) {
    std::filesystem::resize_file(board.path("USERS"), 70000u * 400u);   // record 69,999 blank
    Bytes sys = make_pcboard_sys({.user_number = 65535, .length = 150});
    for (int i = 0; i < 4; ++i) sys[146 + i] = static_cast<std::uint8_t>(70000u >> (8 * i));
    Board::write_file(board.path("PCBOARD.SYS"), sys);
    load_pcboard_sys();
    EXPECT_EXIT(load_user_record(), ::testing::ExitedWithCode(99),
                shown_pattern("User Record 70,000 Is Not The Caller's: PCBOARD.SYS Names \"JOHN DOE\", USERS \"\""));
}

}  // namespace
