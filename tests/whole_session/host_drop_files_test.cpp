// The BBS's files as today's Linux hosts leave them, and a whole session
// run against each: a host that relays the door's standard input and
// output through two pipes (no pty, no TERM), writes "Local" for every
// call and counts user records from 0; the same file with the line a pty
// device, where "Local" keeps the call at the console; a PCBOARD.SYS with
// NUL-padded texts, ASCII flags, the connect speed "Telne" and a length of
// its own, on a socket; a lower-case pcboard.sys of mode 0666 owned by the
// BBS's user; and a system directory that the door may not add a file to,
// where PCBOARD.SYS is rewritten in place; a PCBOARD.SYS that is a link to
// the BBS's own drop file, which stays a link while its target is written
// back; a system directory on a full disk (a tmpfs, where the test may
// mount one); and a caller in a conference above 255. The tests run as root in CI,
// whom modes do not stop: the read-only directory's door is then started
// under another, unprivileged user (setgroups, setgid and setuid in the
// child before exec, a copy of the door that user can reach), which owns
// the board's files but may not write the 0555 directory.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/remote_fixture.h"
#include "tests/whole_session/host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace remote_fixture;
using host_files::to_menu;

// A call that the BBS's PCBOARD.SYS says is at its console, on COM1 with
// the interrupt driver; the user number as a host counting from 0 writes
// it for JOHN DOE, the second record.
void make_local_counted_from_zero(Board& board) {
    board.dat_lines[52] = "COM1";
    board.door_config[0] = "INTERRUPT";
    PcbSysSpec spec;
    spec.connect_speed = "Local";
    spec.user_number = 1;
    board.pcboard_sys = make_pcboard_sys(spec);
    board.write_all();
}

TEST(HostDropFiles, PipesCarryALocalCallAndRecordsCountedFromZeroFindTheCaller) {
    Board board;
    make_local_counted_from_zero(board);
    const Bytes users_before = users_file(board);
    const fs::path trace = board.root.string() + ".trace";
    RemoteDoor door(board, LINE_STDIO_PIPES, {{"TERM", "\x01unset"}, {"KESTRIX_FILE_OP_TRACE", trace.string()}});

    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    EXPECT_NE(door.seen.find("KESTRIX MAIN MENU"), std::string::npos) << door.seen;
    door.type("A\r");
    ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    std::string scan = door.seen.substr(door.seen.rfind("Command?"));
    EXPECT_NE(scan.find("MYPROG.ZIP"), std::string::npos) << scan;
    EXPECT_NE(scan.find("PKZ204G.EXE"), std::string::npos) << scan;
    EXPECT_EQ(scan.find("DSZ0920.ZIP"), std::string::npos) << "the sysop's line\n" << scan;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    // Q wrote the record back (the users file opened at the end, written
    // and closed), and every byte of the file is as it was: the 400 bytes
    // went to his own record, whose bytes they are, and to no other.
    std::vector<std::string> calls;
    {
        std::istringstream in(Board::read_file(trace));
        for (std::string line; std::getline(in, line);) calls.push_back(line.substr(line.find(' ') + 1));
    }
    fs::remove(trace);
    auto last_open = std::find_if(calls.rbegin(), calls.rend(),
                                  [](const std::string& c) { return c == "open C:\\PCB\\USERS"; });
    ASSERT_NE(last_open, calls.rend());
    auto written = std::find_if(calls.rbegin(), last_open, [](const std::string& c) { return c.starts_with("write "); });
    EXPECT_NE(written, last_open) << "the user record written back at the end";
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before);
}

TEST(HostDropFiles, ALocalCallOnAPtyDeviceStaysAtTheConsole) {
    Board board;
    make_local_counted_from_zero(board);
    RemoteDoor door(board, LINE_DEVICE_PTY, {}, Board::door_args(), true);

    // The sysop at the console is the caller.
    auto console_shows = [&](const std::string& text, std::size_t from = 0) { return door.console_shows(text, from); };
    ASSERT_TRUE(console_shows("continue:")) << door.console;
    ASSERT_EQ(::write(door.console_master, "\r", 1), 1);
    ASSERT_TRUE(console_shows("Command?")) << door.console;
    ASSERT_EQ(::write(door.console_master, "Q\r", 2), 2);
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    door.pump(50);
    EXPECT_EQ(door.seen, "") << "nothing on the line";
}

// A PCBOARD.SYS as a host that pads its texts with NULs and writes ASCII
// flags leaves it: "1"/"0" flags, "Telne" for the connect speed, 131 bytes.
// The caller's user record has its name NUL-padded as well.
Bytes nul_padded_sys() {
    Bytes b(131, 0);
    auto put = [&](std::size_t at, std::size_t width, std::string_view text) {
        for (std::size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    };
    put(0, 2, "1");    // display
    put(2, 2, "0");    // printer
    put(4, 2, "0");    // page bell
    put(6, 2, "1");    // caller alarm
    b[8] = ' ';
    put(9, 2, "1");    // error corrected
    b[11] = 'Y';
    put(13, 5, "38400");
    put(18, 5, "Telne");
    put_u16(b, 23, 2);
    put(25, 15, "JOHN");
    put_u16(b, 52, 21 * 60 + 20);
    put(56, 5, "21:20");
    put_u16(b, 61, 60);
    put_u16(b, 63, 1024);
    put(84, 25, "JOHN DOE");
    put_u16(b, 109, 60);
    b[111] = 1;
    return b;
}

TEST(HostDropFiles, ANulPaddedFileWithAsciiFlagsKeepsItsLengthAndForm) {
    Board board;
    board.dat_lines[52] = "COM1";
    board.door_config[0] = "INTERRUPT";
    board.pcboard_sys = nul_padded_sys();
    for (std::size_t i = 8; i < 25; ++i) board.users[1][i] = 0;   // "JOHN DOE", NUL-padded too
    board.write_all();
    const Bytes sys_before = board.pcboard_sys;
    RemoteDoor door(board, LINE_SOCKET, {}, Board::door_args(), true);

    // His lines are found by his name, the padding aside.
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("A\r");
    ASSERT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    std::string scan = door.seen.substr(door.seen.rfind("Command?"));
    EXPECT_NE(scan.find("MYPROG.ZIP"), std::string::npos) << scan;
    EXPECT_NE(scan.find("PKZ204G.EXE"), std::string::npos) << scan;
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    EXPECT_EQ(door.seen.find(std::string(1, '\0')), std::string::npos) << "no NUL of the padding shown";
    // The display flag "1" is on: the sysop's screen shows the session too.
    EXPECT_NE(door.console.find("MYPROG.ZIP"), std::string::npos) << door.console;

    const Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), 131u);
    for (std::size_t at : differing_offsets(sys_before, sys_after)) EXPECT_TRUE(session_field(at)) << "byte " << at;
    EXPECT_EQ(std::string(sys_after.begin(), sys_after.begin() + 11), std::string(sys_before.begin(), sys_before.begin() + 11))
        << "the flags in the file's own form";
}

TEST(HostDropFiles, ALowerCasePcboardSysKeepsItsNameModeAndOwner) {
    Board board;
    make_remote(board);
    const fs::path lower = board.path("pcboard.sys");
    fs::rename(board.path("PCBOARD.SYS"), lower);
    ASSERT_EQ(::chmod(lower.c_str(), 0666), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(lower.c_str(), 4321, 4322), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(lower.c_str(), &before), 0);
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(board.pcb())) names.push_back(e.path().filename().string());
    EXPECT_NE(std::find(names.begin(), names.end(), "pcboard.sys"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "PCBOARD.SYS"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "PCBOARD.NEW"), names.end());
    struct stat after {};
    ASSERT_EQ(::stat(lower.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "put in place by the crash-safe replacement";
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    if (root) {
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 4322u);
    }
    EXPECT_EQ(Board::read_bytes(lower).size(), board.pcboard_sys.size());
}

// Runs the door on board as the BBS runs it, as user when one is given
// (the program then being a copy the user can run): a LOCAL console of
// none, no line, the keyboard time-out ending the call. The exit code, -1
// when it did not end within 20 s.
int run_door_as(const Board& board, const HostUser* user, const fs::path& program = {}) {
    DoorChild child;
    child.program = program.string();
    child.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", board.root.string()}, {"DOSDRIVE_C", board.root.string()},
                 {"DOSCLOCK", "1992-06-05 21:30:00 x100"}, {"LOCALCON", "none"}};
    child.args = Board::door_args();
    child.before_exec = [user] {
        if (user != nullptr && !become_host_user(*user)) ::_exit(125);
    };
    const pid_t pid = start_door(board.root, board.stderr_path(), child);
    int status = 0;
    bool ended = false;
    if (!wait_child_reading(pid, status, ended, 20000, [] { return false; })) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives the board's files and its root to user; false when one would not go.
bool give_board_to(const Board& board, const HostUser& user) {
    for (const auto& e : fs::recursive_directory_iterator(board.root))
        if (::chown(e.path().c_str(), user.uid, user.gid) != 0) return false;
    return ::chown(board.root.c_str(), user.uid, user.gid) == 0;
}

// The 200-byte PCBOARD.SYS after the door's logoff: blanked from byte 9 to
// 127, the very file of before rewritten in place, no PCBOARD.NEW left
// beside it, and no report.
void expect_written_back_in_place(const Board& board, const struct stat& before) {
    const Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), 200u);
    for (std::size_t i = 9; i < 128; ++i) EXPECT_EQ(sys_after[i], ' ') << "blanked at logoff, byte " << i;
    struct stat after {};
    ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the very file, rewritten in place";
    EXPECT_FALSE(fs::exists(board.path("PCBOARD.NEW")));
    EXPECT_EQ(board.door_err(), "") << "no report";
}

TEST(HostDropFiles, ADirectoryTheDoorCannotWriteGetsPcboardSysRewrittenInPlace) {
    Board board;
    board.dat_lines[89] = "1";   // the keyboard time-out, in minutes
    board.pcboard_sys = make_pcboard_sys(PcbSysSpec{.length = 200});
    board.write_all();
    Board::write_file(board.path("CALLER"), std::string());   // begun by the BBS
    const bool root = can_become_other_user();
    const HostUser other = other_host_user();
    std::optional<DoorCopyForUser> door;
    if (root) {
        ASSERT_TRUE(give_board_to(board, other));
        const std::string why_not = why_user_cannot_reach(other, board.pcb(), X_OK);
        if (!why_not.empty()) GTEST_SKIP() << why_not;
        door.emplace(other);
        if (door->program.empty()) GTEST_SKIP() << door->why_not;
    }
    ASSERT_EQ(::chmod(board.pcb().c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &before), 0);

    int code = root ? run_door_as(board, &other, door->program) : run_door_as(board, nullptr);
    ::chmod(board.pcb().c_str(), 0755);
    ASSERT_EQ(code, 0) << Board::read_file(board.stderr_path()) << board.door_err();
    fs::remove(board.stderr_path());

    ASSERT_NO_FATAL_FAILURE(expect_written_back_in_place(board, before));
    const Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    for (std::size_t i = 144; i < 200; ++i) EXPECT_EQ(sys_after[i], board.pcboard_sys[i]) << i;
    EXPECT_EQ(board.caller_log().find("PCBOARD"), std::string::npos) << board.caller_log();
}

// A BBS's PCBOARD.SYS of another user, in a directory the door may write:
// a new file could not be given back to that user, and the BBS might then
// find it no longer writable, so the file is rewritten in place and stays
// the BBS's own.
TEST(HostDropFiles, APcboardSysTheDoorCannotGiveBackIsRewrittenInPlace) {
    if (!can_become_other_user()) GTEST_SKIP() << "needs root to make a file of another user";
    Board board;
    board.dat_lines[89] = "1";   // the keyboard time-out, in minutes
    board.pcboard_sys = make_pcboard_sys(PcbSysSpec{.length = 200});
    board.write_all();
    Board::write_file(board.path("CALLER"), std::string());   // begun by the BBS
    const HostUser other = other_host_user();
    ASSERT_TRUE(give_board_to(board, other));
    const std::string why_not = why_user_cannot_reach(other, board.pcb(), X_OK);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    DoorCopyForUser door(other);
    if (door.program.empty()) GTEST_SKIP() << door.why_not;
    ASSERT_EQ(::chown(board.path("PCBOARD.SYS").c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(board.path("PCBOARD.SYS").c_str(), 0666), 0);
    struct stat before {};
    ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &before), 0);

    ASSERT_EQ(run_door_as(board, &other, door.program), 0) << Board::read_file(board.stderr_path()) << board.door_err();
    fs::remove(board.stderr_path());

    struct stat after {};
    ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    ASSERT_NO_FATAL_FAILURE(expect_written_back_in_place(board, before));
}

// PCBOARD.SYS as a link to the BBS's own drop file in its node directory
// (as the README suggests for PCBOARD.DAT): the write-back lands in that
// file, which keeps its inode and mode, and the link stays the link.
TEST(HostDropFiles, APcboardSysThatIsALinkKeepsItsLinkAndItsTargetIsWrittenBack) {
    struct Case { const char* what; bool relative; } cases[] = {{"absolute link", false}, {"relative link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        make_remote(board);
        const fs::path node = board.root / "BBS" / "NODE1";
        fs::create_directories(node);
        const fs::path target = node / "PCBOARD.SYS";
        fs::rename(board.path("PCBOARD.SYS"), target);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        const fs::path link_text = c.relative ? fs::path("../BBS/NODE1/PCBOARD.SYS") : target;
        fs::create_symlink(link_text, board.path("PCBOARD.SYS"));
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);

        RemoteDoor door(board, LINE_SOCKET);
        ASSERT_NO_FATAL_FAILURE(to_menu(door));
        door.hang_up();   // the logoff blanks the file for the BBS
        EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

        ASSERT_TRUE(fs::is_symlink(board.path("PCBOARD.SYS"))) << "the link stays a link";
        EXPECT_EQ(fs::read_symlink(board.path("PCBOARD.SYS")), link_text);
        const Bytes after = Board::read_bytes(target);
        ASSERT_EQ(after.size(), board.pcboard_sys.size());
        for (std::size_t i = 9; i < 128; ++i) EXPECT_EQ(after[i], ' ') << "blanked at logoff, byte " << i;
        EXPECT_TRUE(Bytes(after.begin(), after.begin() + 9) == Bytes(board.pcboard_sys.begin(), board.pcboard_sys.begin() + 9));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, before.st_ino) << "the BBS's very file";
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_FALSE(fs::exists(board.path("PCBOARD.NEW")));
        EXPECT_FALSE(fs::exists(node / "PCBOARD.NEW"));
    }
}

// A tmpfs mounted at a directory for the test's time, lazily unmounted at
// its end; mounted tells whether the host let the test mount it.
struct SmallTmpfs {
    std::string path;
    bool mounted = false;
    SmallTmpfs(const fs::path& at, const char* size) : path(at.string()) {
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    // Writes a file that takes every block left.
    void fill(const fs::path& name) const {
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
};

// The system directory on a disk with no block left: the crash-safe
// replacement has no room for its new file, and PCBOARD.SYS is rewritten
// in the blocks it has.
TEST(HostDropFiles, AFullDiskStillGetsPcboardSysWrittenBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    Board board;
    // The users file, the logs and the door's configuration beside the
    // system directory, which the tmpfs holds alone.
    board.dat_lines[29] = "C:\\DATA\\USERS";
    board.dat_lines[30] = "C:\\DATA\\CALLER";
    board.door_config[5] = "C:\\DATA\\DOWNLOAD.TXT";
    board.pcboard_sys = make_pcboard_sys({.connect_speed = "9600", .length = 200});
    board.dat_lines[52] = "COM1";
    board.door_config[0] = "INTERRUPT";
    board.write_all();
    const fs::path data = board.root / "DATA";
    fs::create_directories(data);
    for (const char* name : {"USERS", "DOWNLOAD.TXT", "KESTRIX.CFG"}) fs::rename(board.path(name), data / name);
    const std::string dat = Board::read_file(board.path("PCBOARD.DAT"));
    fs::remove(board.path("PCBOARD.DAT"));
    fs::remove(board.path("PCBOARD.SYS"));
    SmallTmpfs disk(board.pcb(), "64k");
    if (!disk.mounted) GTEST_SKIP() << "the host lets no tmpfs be mounted here: " << std::strerror(errno);
    Board::write_file(board.path("PCBOARD.DAT"), dat);
    Board::write_file(board.path("PCBOARD.SYS"), board.pcboard_sys);
    disk.fill(board.path("FILLER"));
    {
        std::ofstream probe(board.path("PROBE"), std::ios::binary);
        probe << std::string(4096, 'p');
        probe.close();
        ASSERT_TRUE(probe.fail() || fs::file_size(board.path("PROBE")) < 4096) << "the disk is full";
        fs::remove(board.path("PROBE"));
    }
    struct stat before {};
    ASSERT_EQ(::stat(board.path("PCBOARD.SYS").c_str(), &before), 0);

    RemoteDoor door(board, LINE_SOCKET, {}, {"C:\\DATA\\KESTRIX.CFG", "C:\\PCB"});
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.hang_up();
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    ASSERT_NO_FATAL_FAILURE(expect_written_back_in_place(board, before));
    const Bytes after = Board::read_bytes(board.path("PCBOARD.SYS"));
    for (std::size_t i = 144; i < 200; ++i) EXPECT_EQ(after[i], board.pcboard_sys[i]) << i;
    fs::remove(board.path("FILLER"));
}

// A caller in conference 300: his record holds 255 at 192 and 300 in the
// wide word at 398, PCBOARD.SYS 300 at 142. Q gives the BBS 300 back.
TEST(HostDropFiles, AConferenceAbove255GoesBackWideAfterQ) {
    Board board;
    board.dat_lines[52] = "COM1";
    board.door_config[0] = "INTERRUPT";
    board.users[1][192] = 255;
    put_u16(board.users[1], 398, 300);
    board.pcboard_sys = make_pcboard_sys({.connect_speed = "9600", .length = 144});
    put_u16(board.pcboard_sys, 142, 300);
    board.write_all();
    const Bytes users_before = users_file(board);

    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();

    const Bytes sys_after = Board::read_bytes(board.path("PCBOARD.SYS"));
    ASSERT_EQ(sys_after.size(), 144u);
    EXPECT_EQ(get_u16(sys_after, 142), 300);
    EXPECT_TRUE(Board::read_bytes(board.path("USERS")) == users_before) << "his record's conference as it was";
}

}  // namespace
