// PCBOARD.SYS: files of every length read and written back at their own
// length, the logged-in check, the caller's particulars, files as other
// hosts write them (NUL padding, ASCII and binary flags, their connect
// speeds), the blanking at logoff, the name, mode and owner kept, the
// rewrite in place where the directory takes no new file, and write-backs
// that fail half-way leaving the old file whole.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <string_view>

#include "board/pcboard_sys.h"
#include "platform/dos_fault.h"
#include "support/fatal_error.h"
#include "tests/session/session_fixture.h"

namespace {

using board_fixture::Board;
using board_fixture::Bytes;
using board_fixture::PcbSysSpec;
using board_fixture::make_pcboard_sys;

// The helper that writes PCBOARD.SYS also returns its bytes, so a test can compare the file after
// a save with exactly what was there before.
struct PcboardSysTest : SessionTest {
    Bytes written(std::size_t length, PcbSysSpec spec = {}) {
        // The length argument wins over a length in the spec, so the two cannot disagree.
        spec.length = length;
        Bytes b = make_pcboard_sys(spec);
        Board::write_file(board.path("PCBOARD.SYS"), b);
        return b;
    }
    Bytes on_disk() const { return Board::read_bytes(board.path("PCBOARD.SYS")); }
};

// At most 144 bytes are held as the head and at most 1,000 after them as the tail. A file of 1,200
// bytes leaves 56 beyond both, and those must still come back unchanged, as must the 68,856 bytes
// left over at 70,000. The lengths on either side of 144 check a head that is cut short.
TEST_F(PcboardSysTest, EveryLengthIsReadAndWrittenBackAtItsOwnLength) {
    struct Case { std::size_t length, head, tail; } cases[] = {
        {0, 0, 0}, {1, 1, 0}, {128, 128, 0}, {143, 143, 0}, {144, 144, 0},
        {200, 144, 56}, {1144, 144, 1000}, {1200, 144, 1000}, {70000, 144, 1000},
    };
    for (const Case& c : cases) {
        Bytes before = written(c.length);
        load_pcboard_sys();
        EXPECT_EQ(session.caller.sys_head_len, c.head) << c.length;
        EXPECT_EQ(session.caller.sys_tail_len, c.tail) << c.length;
        save_pcboard_sys();
        Bytes after = on_disk();
        ASSERT_EQ(after.size(), c.length);
        // Only the conference number at 142 is set at exit (0 here).
        for (std::size_t i = 142; i < 144 && i < c.length; ++i) before[i] = 0;
        // The whole file is compared, so padding, tail and the part beyond the held tail all
        // count. The conference bytes were set to 0 in the expected copy first, as far as the file
        // reaches: at 143 bytes only the first of the two exists.
        EXPECT_TRUE(after == before) << c.length;
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.OLD")));
    }
}

TEST_F(PcboardSysTest, ConferenceNumberComesFromTheUserRecord) {
    written(144);
    load_pcboard_sys();
    // The number is taken from the user record at the time of saving, not from what the file held.
    // It is stored low byte first, so 7 becomes the bytes 7 and 0.
    session.user.bytes[192] = 7;
    save_pcboard_sys();
    Bytes after = on_disk();
    EXPECT_EQ(after[142], 7);
    EXPECT_EQ(after[143], 0);
}

// Two inputs decide whether the caller is local: the connect speed, where "L" is enough, and the
// COMDEV setting. With COMDEV unset or a device path, "Local" means the console. ANSI graphics
// follow from the letter Y; both N and 7 turn them off.
TEST_F(PcboardSysTest, CallerParticularsAreCopiedIntoTheSession) {
    // A line a host relays carries every call, "Local" ones too; a device
    // path keeps "Local" at the BBS's console.
    struct Case { const char* connect_speed; char graphics; const char* comdev; bool local_login; bool ansi; } cases[] = {
        {"9600", 'Y', nullptr, false, true},
        {"Local", 'N', nullptr, true, false},
        {"L", '7', nullptr, true, false},
        {"Local", 'Y', "stdio", false, true},
        {"Local", 'Y', "fd:3", false, true},
        {"Local", 'Y', "fd:3,4", false, true},
        {"Local", 'Y', "tcp:127.0.0.1:2323", false, true},
        {"Local", 'Y', "telnet:stdio", false, true},
        {"Local", 'Y', "/dev/pts/7", true, true},
        {"Local", 'Y', "/dev/ttyUSB0", true, true},
        {"Telne", 'Y', nullptr, false, true},
        {"RLogi", 'Y', nullptr, false, true},
        {"SSH  ", 'Y', nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.connect_speed) + " on " + (c.comdev ? c.comdev : "COM1"));
        PcbSysSpec spec;
        spec.connect_speed = c.connect_speed;
        spec.first_name = "MARY";
        spec.graphics = c.graphics;
        written(128, spec);
        // The setting belongs to the whole process, so it is put in place just before the call and
        // removed right after it. Otherwise it would leak into the next case and into later tests.
        if (c.comdev) ::setenv("COMDEV", c.comdev, 1);
        else ::unsetenv("COMDEV");
        load_caller();
        ::unsetenv("COMDEV");
        EXPECT_EQ(session.caller.local_login, c.local_login);
        std::string speed = c.connect_speed;
        while (!speed.empty() && speed.back() == ' ') speed.pop_back();
        // The text is compared without its padding: "SSH  " fills five bytes in the file but is
        // expected as "SSH".
        EXPECT_EQ(session.caller.baud_text, speed);
        EXPECT_EQ(session.caller.ansi_graphics, c.ansi);
        EXPECT_EQ(session.caller.first_name, "MARY");
        EXPECT_EQ(session.caller.language_ext, "");
        // No case sets the user number, so 2 is the value the spec has by default.
        EXPECT_EQ(sys_word(pcb_sys::user_number), 2);
    }
}

// A head as a host that pads texts with NULs writes it, with flags in one
// of the forms hosts use.
Bytes nul_padded_head(std::size_t length, const char* flag_on, const char* flag_off) {
    // Starting from zeros means that bytes not filled below are NUL, including the conference
    // number at 142 and 143.
    Bytes b(length, 0);
    // Writes the full width of a field, with NULs after the text. A flag given as "\x01" therefore
    // becomes the bytes 01 00, and an empty one becomes 00 00.
    auto put = [&](std::size_t at, std::size_t width, std::string_view text) {
        for (std::size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    };
    put(0, 2, flag_on);    // display
    put(2, 2, flag_off);   // printer
    put(4, 2, flag_on);    // page bell
    put(6, 2, flag_off);   // caller alarm
    put(9, 2, flag_on);    // error corrected
    b[11] = 'Y';
    put(13, 5, "38400");
    put(18, 5, "Telne");
    board_fixture::put_u16(b, 23, 2);
    put(25, 15, "JOHN");
    put(80, 4, "");
    put(84, 25, "JOHN DOE");
    // The tail gets a running pattern, 80 at byte 144 and 93 at byte 145, so bytes that were lost
    // or shifted would show up in the comparison.
    for (std::size_t i = 144; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 13);
    return b;
}

// Loading turns flags and padding into one common form, and saving turns them back. Both halves
// are checked: the first on the bytes in memory, the second on the file.
TEST_F(PcboardSysTest, FilesAsOtherHostsWriteThemAreReadAndKeepTheirForm) {
    struct Case { const char* on; const char* off; std::size_t length; } cases[] = {
        {"-1", " 0", 144},
        {"1", "0", 128},
        {" 1", " 0", 131},
        {"\x01", "", 200},
        {"1 ", "0 ", 1024},
        {"-1", "0", 1131},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("on \"") + c.on + "\", " + std::to_string(c.length) + " bytes");
        Bytes before = nul_padded_head(c.length, c.on, c.off);
        Board::write_file(board.path("PCBOARD.SYS"), before);
        load_caller();
        EXPECT_TRUE(sys_flag(pcb_sys::display_on));
        EXPECT_FALSE(sys_flag(pcb_sys::printer_on));
        EXPECT_TRUE(sys_flag(pcb_sys::page_bell));
        EXPECT_FALSE(sys_flag(pcb_sys::caller_alarm));
        EXPECT_TRUE(sys_flag(pcb_sys::error_corrected));
        // Held in PCBoard's own forms while the door runs, for every reader.
        EXPECT_EQ(std::string(session.pcb_sys.bytes, session.pcb_sys.bytes + 4), "-1 0");
        // In the file the name is followed by NULs, and in memory by blanks. Code that reads the
        // record directly can rely on the blanks without knowing which host wrote the file.
        EXPECT_EQ(std::string(session.pcb_sys.bytes + 84, session.pcb_sys.bytes + 109), "JOHN DOE                 ");
        EXPECT_EQ(std::string(session.pcb_sys.bytes + 80, session.pcb_sys.bytes + 84), "    ");
        EXPECT_EQ(session.caller.first_name, "JOHN");
        EXPECT_EQ(sys_text(pcb_sys::full_name), "JOHN DOE");
        EXPECT_EQ(session.caller.baud_text, "Telne");
        EXPECT_FALSE(session.caller.local_login);
        EXPECT_EQ(session.caller.language_ext, "");

        save_pcboard_sys();
        Bytes after = on_disk();
        ASSERT_EQ(after.size(), c.length);
        for (std::size_t i = 142; i < 144 && i < c.length; ++i) before[i] = 0;
        // Equality here means that the NULs and the flag forms were restored, although memory held
        // blanks and "-1" or " 0" in between. Saving the record as it stands in memory would fail
        // this check.
        EXPECT_TRUE(after == before) << "unchanged flags go back as the file had them";

        // A flag the sysop turned goes back in the file's own form.
        load_caller();
        set_sys_flag(pcb_sys::printer_on, true);
        set_sys_flag(pcb_sys::page_bell, false);
        save_pcboard_sys();
        // Puts the file's own bytes back and loads them again. This checks that the turned flags
        // keep their meaning through another load; their exact bytes are the subject of the next
        // test.
        Board::write_file(board.path("PCBOARD.SYS"), on_disk());
        load_pcboard_sys();
        EXPECT_TRUE(sys_flag(pcb_sys::printer_on));
        EXPECT_FALSE(sys_flag(pcb_sys::page_bell));
        EXPECT_TRUE(sys_flag(pcb_sys::display_on));
    }
}

// The new value keeps the layout of the old one: side of the digit, kind of padding, and digit or
// binary. "0 " turned on gives "1 ", and 01 00 turned off gives 00 00. Where the old bytes show no
// known form, as with blanks or "YN", PCBoard's own "-1" is written.
TEST_F(PcboardSysTest, TurnedFlagsTakeTheFormTheFileWrote) {
    struct Case { std::string was; bool on; std::string wrote; } cases[] = {
        {"-1", false, " 0"}, {" 0", true, "-1"}, {"1\0", false, std::string("0\0", 2)},
        {"0 ", true, "1 "}, {" 1", false, " 0"},
        {std::string("\x01\0", 2), false, std::string("\0\0", 2)},
        {std::string("\0\0", 2), true, std::string("\x01\0", 2)},
        {"  ", true, "-1"}, {"YN", true, "-1"},
    };
    for (const Case& c : cases) {
        Bytes b = make_pcboard_sys(PcbSysSpec{.length = 144});
        b[2] = static_cast<std::uint8_t>(c.was[0]);
        // The case "1\0" is built from a C string and so has a length of one. Index 1 is then the
        // string's terminator, which is defined to be NUL, so the intended byte is still written.
        b[3] = static_cast<std::uint8_t>(c.was[1]);
        Board::write_file(board.path("PCBOARD.SYS"), b);
        load_pcboard_sys();
        set_sys_flag(pcb_sys::printer_on, c.on);
        save_pcboard_sys();
        Bytes after = on_disk();
        // Both sides are compared with their length, so expected values that contain a NUL are
        // built with an explicit size of 2. A plain literal would end at the NUL and not match.
        EXPECT_EQ(std::string(after.begin() + 2, after.begin() + 4), c.wrote) << "was \"" << c.was << "\"";
    }
}

TEST_F(PcboardSysTest, FlagsAreReadLeniently) {
    // A flag is on when it begins with a minus, or when one of its two bytes is the digit 1 or the
    // binary value 1; "2 " and "N " are off. The literal "\0" "1" is split because "\01" would be
    // read as one octal character.
    struct Case { std::string bytes; bool on; } cases[] = {
        {"-1", true}, {"-0", true}, {" 1", true}, {"1 ", true}, {std::string("1\0", 2), true},
        {std::string("\x01\0", 2), true}, {std::string("\0\x01", 2), true}, {std::string("\0" "1", 2), true},
        {" 0", false}, {"0 ", false}, {std::string("\0\0", 2), false}, {"  ", false}, {"N ", false}, {"2 ", false},
    };
    for (const Case& c : cases) {
        reset_pcboard_sys();
        // The bytes are put straight into the record in memory, past the conversion done at load,
        // so this tests the flag reader by itself.
        session.pcb_sys.bytes[4] = static_cast<std::uint8_t>(c.bytes[0]);
        session.pcb_sys.bytes[5] = static_cast<std::uint8_t>(c.bytes[1]);
        EXPECT_EQ(sys_flag(pcb_sys::page_bell), c.on) << "\"" << c.bytes << "\"";
    }
}

// Either a bad user number or an empty name is enough to count as nobody logged in. With no mode,
// N or R, $DOOR.BAT must also go; with G or K the exit is the same but the batch file stays.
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
        // The error file of an earlier case would otherwise satisfy the search for the message
        // below.
        std::filesystem::remove(board.root / "$door.err");
        if (c.mode) start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB", c.mode});
        else start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"});
        EXPECT_EXIT(load_caller(), ::testing::ExitedWithCode(99), "");
        EXPECT_NE(board.door_err().find("Not Logged In or Invalid User Number in PCBOARD.SYS! U="), std::string::npos);
        // The removal happens in the child process, but on the shared disk, so the parent can see
        // whether the batch file is still there.
        EXPECT_EQ(!std::filesystem::exists(board.path("$DOOR.BAT")), c.removes) << (c.mode ? c.mode : "-");
    }
}

// Nothing is read from a file of 0 bytes, so the user number is reported as 0. The file exists, so
// this takes the login error and not the one for a missing file.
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
    // This writes the file itself, and no separate save follows. The caller's fields at 9 to 127,
    // which is 119 bytes, become blanks.
    blank_pcboard_sys();
    Bytes after = on_disk();
    ASSERT_EQ(after.size(), 200u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(after[i], before[i]) << i;
    for (std::size_t i = 9; i < 128; ++i) EXPECT_EQ(after[i], ' ') << i;
    // Bytes 142 and 143 are left out of the comparison, since a write-back sets the conference
    // number there.
    for (std::size_t i = 128; i < 142; ++i) EXPECT_EQ(after[i], before[i]) << i;
    for (std::size_t i = 144; i < 200; ++i) EXPECT_EQ(after[i], before[i]) << i;
}

// Write-backs that fail: the new file never replaces the old one. The
// report is the message as shown, naming PCBOARD.SYS (never the scratch
// file); "$door.err" holds it too unless the disk is full.
struct Failure { const char* what; void (*arm)(); const char* report; bool logged; };

// In the report CX is the number of bytes to be written, here the full 1,200, and AX is what came
// of it: 65,535 for an error and 0 when the disk took nothing.
TEST_F(PcboardSysTest, FailedWriteBackLeavesTheOldFileWhole) {
    const Failure failures[] = {
        {"I/O error", [] { dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT); },
         "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.SYS AX=65,535 CX=1,200", true},
        // Full for the new file and for the old one's own blocks too.
        {"disk full", [] { dos_fault_disk_full(150); },
         "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.SYS AX=0 CX=1,200", false},
    };
    for (const Failure& f : failures) {
        Bytes before = written(1200);
        std::filesystem::remove(board.root / "$door.err");
        load_pcboard_sys();
        // Makes the new contents differ from the old. Without the change, the comparison with the
        // old bytes would pass even if the new file had landed.
        set_sys_text(pcb_sys::full_name, "CHANGED NAME");
        std::string pattern = shown_pattern(f.report);
        // The test library checks the child's standard error against a pattern, so the fatal
        // message is copied there first. The fault is armed after the reset, which would otherwise
        // clear it.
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

// The host refusing the rename of the new file over the old one, the
// naming of the new file, or the flush of the new file.
enum Refusal { REFUSE_REPLACE, REFUSE_LINK, REFUSE_SYNC };
// This is read when refusing_backend() builds the table, not when the operation is called, so a
// test has to set it before that.
Refusal refusal = REFUSE_REPLACE;
int refusing_replace(const char*, const char*) { return -EACCES; }
int refusing_link(int, const char*) { return -EPERM; }
int refusing_sync(int) { return -EIO; }
DosFileBackend refusing_backend() {
    // Starts as a copy of the real backend with one operation exchanged, so the remaining steps
    // still work on real files and the write-back gets as far as the refused one.
    DosFileBackend b = dos_real_backend;
    b.name = "refusing";
    if (refusal == REFUSE_SYNC) b.sync = refusing_sync;
    else if (refusal == REFUSE_LINK) b.link = refusing_link;
    else b.replace = refusing_replace;
    return b;
}

// An I/O error at the flush ends the run and no rewrite in place is tried. A full disk at the same
// step is handled differently, as a later test shows.
TEST_F(PcboardSysTest, AFlushThatFailsLeavesTheOldFile) {
    Bytes before = written(200);
    load_pcboard_sys();
    set_sys_text(pcb_sys::full_name, "CHANGED NAME");
    refusal = REFUSE_SYNC;
    // The backend is static because dos_use_backend() is given its address, and the table has to
    // stay alive as long as it is in use.
    EXPECT_EXIT(
        {
            static const DosFileBackend backend = refusing_backend();
            dos_use_backend(&backend);
            save_pcboard_sys();
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_TRUE(on_disk() == before);
    EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
    const char* report = "WRITE FAILURE, FN=C:\\PCB\\PCBOARD.SYS AX=31 CX=0";
    EXPECT_NE(board.door_err().find(report), std::string::npos) << board.door_err();
}

// Where the new file cannot be made, named or renamed over the old one,
// or the disk is too full for it (a short count, as DOS shows ENOSPC and
// EDQUOT), the file is rewritten in place, in the blocks it has: the
// write-back still lands, whole, in the very file, and nothing is left
// beside it.
TEST_F(PcboardSysTest, ANewFileTheDirectoryWillNotTakeMeansARewriteInPlace) {
    struct Case { const char* what; Refusal refusal; bool refuse_create; void (*fault)(); } cases[] = {
        {"create refused", REFUSE_REPLACE, true, nullptr},
        {"naming refused", REFUSE_LINK, false, nullptr},
        {"rename refused", REFUSE_REPLACE, false, nullptr},
        {"disk full: the new file's write comes out short", REFUSE_REPLACE, false, [] { dos_fault_short_write(1, 100); }},
        {"disk full: the new file's write puts out nothing", REFUSE_REPLACE, false, [] { dos_fault_short_write(1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes before = written(1200);
        struct stat st_before {};
        ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &st_before), 0);
        std::filesystem::remove(board.root / "$door.err");
        load_pcboard_sys();
        set_sys_text(pcb_sys::full_name, "CHANGED NAME");
        refusal = c.refusal;
        const DosFileBackend backend = refusing_backend();
        // Two backends are needed. A refused create and a short write come from the fault backend,
        // while a refused naming or rename comes from the table built above, and one case uses
        // just one of them.
        if (c.refuse_create || c.fault) {
            dos_use_backend(&dos_fault_backend);
            dos_fault_reset();
            if (c.refuse_create) dos_fault_fail(DOS_FAULT_CREATE, 1, DOS_ACCESS_DENIED, 0);
            if (c.fault) c.fault();
        } else {
            dos_use_backend(&backend);
        }
        save_pcboard_sys();
        dos_use_backend(nullptr);
        Bytes after = on_disk();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(board_fixture::get_text(after, 84, 25), "CHANGED NAME");
        // The name at 84 is the only intended change, so the tail from 144 on must match byte for
        // byte. A rewrite that stopped early or started at the wrong place would show here.
        for (std::size_t i = 144; i < before.size(); ++i) ASSERT_EQ(after[i], before[i]) << i;
        struct stat st_after {};
        ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &st_after), 0);
        // A rename would have brought in the new file's inode. The same number before and after
        // proves that the old file itself was written.
        EXPECT_EQ(st_after.st_ino, st_before.st_ino) << "rewritten in place";
        EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
        EXPECT_EQ(board.door_err().find("PCBOARD.NEW"), std::string::npos) << board.door_err();
    }
}

// A host with no unnamed files makes the new file under the name
// PCBOARD.NEW: a link put at that name is replaced, never written through.
int no_unnamed_files(const char*, int) { return -EOPNOTSUPP; }

TEST_F(PcboardSysTest, ALinkAtTheNewFilesNameLeavesItsTargetUntouched) {
    written(200);
    const std::filesystem::path target = board.root / "other-file";
    Board::write_file(target, std::string("not the door's"));
    std::filesystem::create_symlink(target, board.path("PCBOARD.NEW"));
    load_pcboard_sys();
    set_sys_text(pcb_sys::full_name, "CHANGED NAME");
    DosFileBackend backend = dos_real_backend;
    backend.name = "no unnamed files";
    // With this refused, the write-back has to use the visible name, which is the one place where
    // the link planted above could get in its way.
    backend.create_unnamed = no_unnamed_files;
    dos_use_backend(&backend);
    save_pcboard_sys();
    dos_use_backend(nullptr);
    EXPECT_EQ(Board::read_file(target), "not the door's");
    EXPECT_EQ(board_fixture::get_text(on_disk(), 84, 25), "CHANGED NAME");
    // Had the link itself been renamed over the old file, PCBOARD.SYS would now be a link.
    EXPECT_FALSE(std::filesystem::is_symlink(board.path("PCBOARD.SYS")));
    // Looks at the directory entry itself. A plain exists() follows links, so a leftover link to a
    // missing target would pass as absent.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(board.path("PCBOARD.NEW"))));
}

// The full disk as the host answers it at the flush of the new file.
int full_at_sync(int) { return -ENOSPC; }

TEST_F(PcboardSysTest, AFlushThatFindsTheDiskFullGetsARewriteInPlace) {
    Bytes before = written(200);
    load_pcboard_sys();
    set_sys_text(pcb_sys::full_name, "CHANGED NAME");
    DosFileBackend backend = dos_real_backend;
    backend.name = "full at sync";
    int syncs = 0;
    // The backend takes plain functions, so the lambda cannot capture the counter and reaches it
    // through this static pointer. The pointer is set in a separate statement because a static is
    // initialised once, and a repeated run has a new counter.
    static int* sync_count = nullptr;
    sync_count = &syncs;
    // The first flush reports the full disk and later ones go to the real backend, so the rewrite
    // in place can succeed.
    backend.sync = [](int fd) { return ++*sync_count == 1 ? full_at_sync(fd) : dos_real_backend.sync(fd); };
    dos_use_backend(&backend);
    save_pcboard_sys();
    dos_use_backend(nullptr);
    EXPECT_EQ(syncs, 2) << "the new file's flush, then the rewrite's";
    Bytes after = on_disk();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(board_fixture::get_text(after, 84, 25), "CHANGED NAME");
    EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
}

// A rewrite in place that the disk takes only part of puts the file back
// as it was read, and the report names PCBOARD.SYS.
TEST_F(PcboardSysTest, AShortRewriteInPlacePutsTheOldFileBack) {
    Bytes before = written(1200);
    load_pcboard_sys();
    set_sys_text(pcb_sys::full_name, "CHANGED NAME");
    EXPECT_EXIT(
        {
            copy_fatal_message_to_stderr();
            dos_use_backend(&dos_fault_backend);
            dos_fault_reset();
            dos_fault_fail(DOS_FAULT_CREATE, 1, DOS_ACCESS_DENIED, 0);
            dos_fault_short_write(1, 100);
            save_pcboard_sys();
        },
        ::testing::ExitedWithCode(99), shown_pattern("WRITE FAILURE, FN=C:\\PCB\\PCBOARD.SYS AX=100 CX=1,200"));
    // The first 100 bytes had already been overwritten when the failure came, so equality here
    // depends on the old contents having been written back.
    EXPECT_TRUE(on_disk() == before);
    EXPECT_FALSE(std::filesystem::exists(board.path("PCBOARD.NEW")));
}

// A leftover PCBOARD.NEW must neither block the save nor end up as its contents, and it is gone
// afterwards.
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

// The write-back keeps the file's identity: the entry name it was found
// by, its mode and, where the door may give it, its owner.
TEST_F(PcboardSysTest, TheWriteBackKeepsTheNameModeAndOwner) {
    struct Case { const char* entry; unsigned mode; } cases[] = {
        {"pcboard.sys", 0666}, {"PcBoard.Sys", 0600}, {"PCBOARD.SYS", 0640}, {"PCBOARD.SYS", 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // On a host that tells capitals from small letters, the fixture's file and the entry of
        // this case could otherwise stand side by side, and the count of one below would fail.
        std::filesystem::remove(board.path("PCBOARD.SYS"));
        Bytes before = make_pcboard_sys(PcbSysSpec{.length = 200});
        const std::filesystem::path file = board.path(c.entry);
        Board::write_file(file, before);
        // The mode is set explicitly because the one given at creation is reduced by the process's
        // umask, which would spoil a mode such as 0666.
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const bool root = ::geteuid() == 0;
        // Giving a file to another owner normally needs root, so the owner is changed and checked
        // in that case alone; name and mode are checked either way.
        if (root) {
            ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
        }
        load_pcboard_sys();
        set_sys_text(pcb_sys::full_name, "NEW NAME");
        save_pcboard_sys();
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(board.pcb())) names.push_back(e.path().filename().string());
        EXPECT_NE(std::find(names.begin(), names.end(), c.entry), names.end());
        // Counts entries without regard to case. A write-back that made a second file in capitals
        // beside "pcboard.sys" would give 2.
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return strcasecmp(n.c_str(), "PCBOARD.SYS") == 0; }),
                  1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "PCBOARD.NEW"), 0);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type bits that stat() returns together with the permissions.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }
        EXPECT_EQ(board_fixture::get_text(Board::read_bytes(file), 84, 25), "NEW NAME");
        std::filesystem::remove(file);
    }
}

TEST_F(PcboardSysTest, FieldAccessors) {
    reset_pcboard_sys();
    EXPECT_EQ(sys_text(pcb_sys::display_on), "-1");
    EXPECT_EQ(sys_text(pcb_sys::port_speed), "19200");
    EXPECT_EQ(sys_text(pcb_sys::connect_speed), "Local");
    EXPECT_EQ(sys_text(pcb_sys::full_name), "");
    set_sys_word(pcb_sys::time_credit, static_cast<std::uint16_t>(-15));
    EXPECT_EQ(sys_int(pcb_sys::time_credit), -15);
    // Shows the byte order: -15 is 0xFFF1 in 16 bits, and the low byte 0xF1 comes first, at offset
    // 54.
    EXPECT_EQ(session.pcb_sys.bytes[54], 0xF1);
    set_sys_flag(pcb_sys::page_bell, false);
    EXPECT_EQ(sys_text(pcb_sys::page_bell), " 0");
    EXPECT_FALSE(sys_flag(pcb_sys::page_bell));
    // Points at the raw bytes of the field, because the text accessor does not show the padding
    // that the last check is about.
    const char* five = reinterpret_cast<const char*>(session.pcb_sys.bytes + pcb_sys::port_speed.offset);
    set_sys_text(pcb_sys::port_speed, "ABCDEFG");
    EXPECT_EQ(std::string(five, five + 5), "ABCDE");
    // The shorter text must also overwrite what the longer one left. Without the padding the field
    // would read "ABCDE" again.
    set_sys_text(pcb_sys::port_speed, "AB");
    EXPECT_EQ(std::string(five, five + 5), "AB   ");
}

// A board of more than 65,534 users writes 65535 at 23 and the record
// number as a 32-bit number at 146, after the node (a 150-byte file);
// 65535 in a shorter file, or another number, stands as it is.
TEST_F(PcboardSysTest, TheWideRecordNumberOfLargeBoardsIsTakenPastTheHead) {
    struct Case { int number; std::size_t length; std::uint32_t wide; std::uint32_t taken; } cases[] = {
        {65535, 150, 70000, 70000},
        {65535, 150, 65535, 65535},
        {65535, 148, 70000, 65535},
        {2, 150, 70000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " in " + std::to_string(c.length));
        Bytes b = make_pcboard_sys({.user_number = c.number, .length = 150});
        // Stores the number low byte first: 70,000 is 0x11170, so the bytes are 70 11 01 00 in
        // hex.
        for (int i = 0; i < 4; ++i) b[146 + i] = static_cast<std::uint8_t>(c.wide >> (8 * i));
        // The record is built at its full 150 bytes and cut afterwards. At 148 half of the wide
        // number is missing, so it is not used and 65535 stands as the user number.
        b.resize(c.length);
        Board::write_file(board.path("PCBOARD.SYS"), b);
        load_pcboard_sys();
        EXPECT_EQ(sys_user_number(), c.taken);
    }
}

}  // namespace
