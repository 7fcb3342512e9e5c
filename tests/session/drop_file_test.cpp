// The drop files other hosts leave: DOOR32.SYS and DOOR.SYS as each
// host's writer writes them (their quirks included), read through the
// whole start-up path of the chosen backend, and the session each gives;
// the choice of the drop file by name in any case and by the parameter
// that names the file itself; the host told by setting, id line and log
// kind; the socket handed over as the line; the settings lines; and the
// fatal reports of a drop file that is missing, empty or too short, with
// nothing written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board/door_settings.h"
#include "board/drop_file.h"
#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "tests/session/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// The last line gets its ending too, so a list of n lines makes a file of n ended lines, and an
// empty list an empty file.
std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& l : lines) text += l + end;
    return text;
}

// Every file of the directory by name, with its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    // Two of these maps are equal only when the directory holds the same names with the same
    // bytes, so comparing one from before with one from after shows a file made, removed or
    // changed. Subdirectories are not entered.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) all[e.path().filename().string()] = board_fixture::Board::read_file(e.path());
    return all;
}

// The fixture for boards whose host leaves a DOOR32.SYS or DOOR.SYS. COMDEV is cleared on both
// sides of a test because a start may set it in the process's own environment, where the next test
// would find it.
struct DropFileTest : SessionTest {
    void SetUp() override {
        SessionTest::SetUp();
        ::unsetenv("COMDEV");
        // The base SetUp has just provided the board with its PCBoard files. They have to go,
        // since PCBOARD.SYS is chosen before either of the other drop files and these tests would
        // never reach them.
        for (const char* name : {"PCBOARD.SYS", "PCBOARD.DAT", "USERS"}) fs::remove(board.path(name));
    }
    void TearDown() override {
        ::unsetenv("COMDEV");
        SessionTest::TearDown();
    }
    // The door configuration's lines after line 6.
    void settings(const std::vector<std::string>& lines) {
        // Cutting back to six lines first means that each call replaces the settings of the call
        // before instead of adding to them. A test that changes one of the first six lines must do
        // so before calling this, as the file is written here.
        board.door_config.resize(6);
        board.door_config.insert(board.door_config.end(), lines.begin(), lines.end());
        board_fixture::Board::write_file(board.path("KESTRIX.CFG"), board_fixture::Board::crlf_lines(board.door_config));
    }
    void drop(const std::string& name, const std::string& text) { board_fixture::Board::write_file(board.path(name), text); }
    // The start-up's drop-file steps, as a door run takes them.
    void start(const std::string& second = "C:\\PCB") {
        // The order matters: the choice needs the parameters that start_with takes in, and both
        // loads go to the backend just chosen. The second parameter is either the directory to
        // search or the drop file itself.
        start_with({"C:\\PCB\\KESTRIX.CFG", second});
        choose_drop_file();
        drop_file_backend().load_call();
        drop_file_backend().load_user();
    }
};

// The session a drop file should give.
struct Session {
    // The values are those after the start-up has worked on the file, not the raw lines: minutes
    // even where the host wrote seconds, and the name that was picked from the two on offer.
    const char* name;
    int minutes;
    bool ansi;
    int node;
    bool sysop;
};

// The name is checked in three places, as the session, the PCBOARD.SYS record and the user record
// each hold their own copy and the later steps read different ones.
void expect_session(const Session& want, const std::string& what) {
    EXPECT_EQ(session.caller.user_name, want.name) << what;
    EXPECT_EQ(sys_text(pcb_sys::full_name), want.name) << what;
    EXPECT_EQ(user_text(user::name), want.name) << what << ": the name the transfer log is matched by";
    EXPECT_EQ(sys_int(pcb_sys::time_allowed), want.minutes) << what;
    EXPECT_EQ(session.caller.ansi_graphics, want.ansi) << what;
    // ANSI comes before seven bits: "Y" whenever ANSI is on, and only without it "7" or "N". The
    // seven-bit flag is taken from the session itself, so this line shows that the two agree, not
    // that the flag is right.
    EXPECT_EQ(sys_byte(pcb_sys::graphics), want.ansi ? 'Y' : session.start.seven_bit ? '7' : 'N') << what;
    EXPECT_EQ(sys_byte(pcb_sys::node_number), want.node) << what;
    EXPECT_EQ(caller_is_first_record(), want.sysop) << what;
}

// DOOR32.SYS as each host writes it (shared/hosts/FORMATS.md).
struct Door32Case {
    const char* host;
    const char* file_name;
    const char* line_end;
    std::vector<std::string> lines;
    std::vector<std::string> settings;
    Session want;
};

const Door32Case door32_cases[] = {
    {"Synchronet", "DOOR32.SYS", "\r\n",
     {"2", "7", "115200", "Synchronet BBS for Linux  Version 3.22a", "5", "John Doe", "JOHN DOE", "50", "45", "1", "1"},
     {}, {"JOHN DOE", 45, true, 1, false}},
    {"Synchronet, its sysop by level 90", "door32.sys", "\n",
     {"0", "-1", "0", "Synchronet BBS for Linux  Version 3.22a", "12", "Sys Op", "SYSOP", "90", "120", "0", "2"},
     {}, {"SYSOP", 120, false, 2, true}},
    {"WWIV, seconds on the minutes line", "door32.sys", "\n",
     {"0", "0", "38400", "WWIV 5.9.0", "5", "John Doe", "Johnny", "30", "2700", "1", "3"},
     {}, {"John Doe", 45, true, 3, false}},
    {"WWIV's sysop, level 255", "door32.sys", "\n",
     {"0", "0", "38400", "WWIV 5.9.0", "7", "Sys Op", "Boss", "255", "3600", "1", "1"},
     {}, {"Sys Op", 60, true, 1, true}},
    {"Maximus NG, the emulation a word and a read pointer for the number", "door32.sys", "\n",
     {"2", "5", "38400", "Kestrel Point", "1", "JOHN DOE", "JOHN DOE", "20", "33", "ANSI", "10"},
     {}, {"JOHN DOE", 33, true, 10, false}},
    {"Maximus NG in ASCII", "door32.sys", "\n",
     {"0", "0", "38400", "Kestrel Point", "0", "MARY SMITH", "MARY SMITH", "100", "20", "ASCII", "2"},
     {}, {"MARY SMITH", 20, false, 2, true}},
    {"ENiGMA, the fixed 546 minutes give MINUTES=", "door32.sys", "\r\n",
     {"2", "-1", "115200", "Kestrel Point", "2", "John Doe", "jdoe", "30", "546", "1", "4"},
     {"MINUTES=40"}, {"jdoe", 40, true, 4, false}},
    {"ENiGMA's root, user 1", "door32.sys", "\r\n",
     {"2", "-1", "115200", "Kestrel Point", "1", "Sys Op", "sysop", "30", "546", "1", "1"},
     {}, {"sysop", 60, true, 1, true}},
    {"Icy Board, comm type 0 for a socket call", "door32.sys", "\r\n",
     {"0", "0", "57600", "Icy Board 0.1.0", "3", "JOHN DOE", "JD", "10", "50", "1", "2"},
     {}, {"JOHN DOE", 50, true, 2, false}},
    {"the real name by LOG_NAME=REAL", "DOOR32.SYS", "\r\n",
     {"2", "7", "115200", "Synchronet BBS for Linux  Version 3.22a", "5", "John Doe", "JOHNNY", "50", "45", "1", "1"},
     {"LOG_NAME=REAL"}, {"John Doe", 45, true, 1, false}},
    {"the alias by LOG_NAME=ALIAS", "DOOR32.SYS", "\r\n",
     {"0", "0", "57600", "Icy Board 0.1.0", "3", "JOHN DOE", "JD", "10", "50", "1", "2"},
     {"LOG_NAME=ALIAS"}, {"JD", 50, true, 2, false}},
    {"a sysop level of the sysop's own", "DOOR32.SYS", "\r\n",
     {"2", "7", "115200", "Synchronet BBS for Linux  Version 3.22a", "5", "John Doe", "JOHN DOE", "50", "45", "1", "1"},
     {"SYSOP_LEVEL=50"}, {"JOHN DOE", 45, true, 1, true}},
};

TEST_F(DropFileTest, Door32SysAsEachHostWritesIt) {
    for (const Door32Case& c : door32_cases) {
        // Both spellings go, because where names are case-sensitive the file of the case before
        // would stay beside the new one and either could be read.
        for (const char* name : {"DOOR32.SYS", "door32.sys"}) fs::remove(board.path(name));
        settings(c.settings);
        drop(c.file_name, joined(c.lines, c.line_end));
        // Taken after the settings and the drop file are written, so that any difference later
        // comes from the start-up or the saves.
        const auto before = files_in(board.pcb());
        start();
        EXPECT_TRUE(drop_call()) << c.host;
        EXPECT_EQ(&drop_file_backend(), &door32_sys_backend) << c.host;
        expect_session(c.want, c.host);
        // 23 is what the caller's page length falls back to when the drop file gives none, and the
        // flag checked next is set along with it.
        EXPECT_EQ(user_byte(user::page_length), 23) << c.host << ": no page length in a DOOR32.SYS";
        EXPECT_TRUE(session.caller.page_from_terminal) << c.host;
        // Both saves are called as at the end of a door run, since for this backend they must
        // leave the host's files alone.
        drop_file_backend().save_user();
        drop_file_backend().save_call(true);
        EXPECT_EQ(files_in(board.pcb()), before) << c.host << ": nothing written back, nothing made";
    }
}

// DOOR.SYS as each host writes it: n lines, each given line set.
std::vector<std::string> door_sys(std::size_t n, const std::map<int, std::string>& set) {
    // Lines are numbered from 1, as in descriptions of the format, and those not given stay empty.
    // A number must lie between 1 and n, as it is turned into an index without a check.
    std::vector<std::string> lines(n, "");
    for (const auto& [number, text] : set) lines[static_cast<std::size_t>(number - 1)] = text;
    return lines;
}

struct DoorSysCase {
    const char* host;
    const char* file_name;
    const char* line_end;
    std::vector<std::string> lines;
    std::vector<std::string> settings;
    Session want;
    int page_length;
};

const DoorSysCase door_sys_cases[] = {
    {"Synchronet, 52 lines, the alias on line 10", "DOOR.SYS", "\r\n",
     door_sys(52, {{1, "COM1:"}, {2, "38400"}, {4, "2"}, {5, "38400"}, {10, "JOHNNY"}, {14, "secret"}, {15, "50"},
                   {18, "2700"}, {19, "45"}, {20, "GR"}, {21, "24"}, {26, "5"}, {36, "Johnny Handle"}, {38, "Y"}}),
     {"HOST=synchronet"}, {"JOHNNY", 45, true, 2, false}, 24},
    {"Synchronet's GAP form, 31 lines and 21 empty ones", "door.sys", "\r\n",
     door_sys(52, {{1, "COM0:"}, {2, "0"}, {4, "1"}, {10, "SYSOP"}, {15, "90"}, {18, "3600"}, {19, "60"}, {20, "NG"},
                   {21, "23"}, {26, "1"}}),
     {"HOST=synchronet"}, {"SYSOP", 60, false, 1, true}, 23},
    {"WWIV, LF, COM1 with no colon, the real name again on line 13", "door.sys", "\n",
     door_sys(52, {{1, "COM1"}, {2, "38400"}, {4, "3"}, {5, "38400"}, {10, "John Doe"}, {13, "John Doe"}, {14, "X"},
                   {15, "30"}, {18, "1800"}, {19, "30"}, {20, "GR"}, {21, "20"}, {25, "12/31/99"}, {26, "5"},
                   {36, "Johnny"}, {46, "99"}}),
     {"HOST=wwiv"}, {"John Doe", 30, true, 3, false}, 20},
    {"Maximus NG, 31 lines, N for the speed and a read pointer for the number", "Door.Sys", "\n",
     door_sys(31, {{1, "COM1:"}, {2, "38400"}, {3, "8"}, {4, "10"}, {5, "N"}, {6, "Y"}, {10, "JOHN DOE"},
                   {15, "20"}, {17, "01/01/90"}, {18, "1980"}, {19, "33"}, {20, "GR"}, {21, "25"}, {26, "1"},
                   {27, "X"}, {31, "9999"}}),
     {}, {"JOHN DOE", 33, true, 10, false}, 25},
    {"ENiGMA, fixed 256 minutes and a NOPE password", "DOOR.SYS", "\r\n",
     door_sys(52, {{1, "COM1:"}, {2, "57600"}, {5, "57600"}, {10, "John Doe"}, {12, "123-456-7890"},
                   {13, "123-456-7890"}, {14, "NOPE"}, {15, "30"}, {18, "15360"}, {19, "256"}, {20, "GR"},
                   {26, "2"}, {36, "jdoe"}}),
     {}, {"jdoe", 60, true, 1, false}, 23},
    {"Icy Board, blank lines 23 and 24, seven bits", "DOOR.SYS", "\r\n",
     door_sys(52, {{1, "COM1:"}, {2, "57600"}, {4, "2"}, {6, "Y"}, {7, "N"}, {10, "JOHN DOE"}, {15, "110"},
                   {18, "3000"}, {19, "50"}, {20, "7E"}, {21, "22"}, {25, "01/01/99"}, {26, "3"}, {36, "JD"}}),
     {}, {"JOHN DOE", 50, false, 2, true}, 22},
};

TEST_F(DropFileTest, DoorSysAsEachHostWritesIt) {
    for (const DoorSysCase& c : door_sys_cases) {
        // All three spellings used by the cases are removed, so that only the file of the current
        // case is there to be found.
        for (const char* name : {"DOOR.SYS", "door.sys", "Door.Sys"}) fs::remove(board.path(name));
        settings(c.settings);
        drop(c.file_name, joined(c.lines, c.line_end));
        const auto before = files_in(board.pcb());
        start();
        EXPECT_EQ(&drop_file_backend(), &door_sys_backend) << c.host;
        Session want = c.want;
        expect_session(want, c.host);
        EXPECT_EQ(user_byte(user::page_length), c.page_length) << c.host;
        drop_file_backend().save_user();
        // The DOOR32.SYS test passes true here and this one false; neither may write.
        drop_file_backend().save_call(false);
        EXPECT_EQ(files_in(board.pcb()), before) << c.host << ": nothing written back, nothing made";
    }
    // "7E" is seven bits, no ANSI.
    EXPECT_EQ(sys_byte(pcb_sys::graphics), '7');
    // These last checks read the session left by the final turn of the loop, so the Icy Board case
    // has to stay last in the table.
    EXPECT_TRUE(session.start.seven_bit);
}

TEST_F(DropFileTest, TheDropFileIsChosenInItsOrderInAnyCase) {
    const std::string door32 = joined({"2", "7", "115200", "Synchronet BBS for Linux  Version 3.22a", "5", "John Doe",
                                       "JOHN DOE", "50", "45", "1", "1"}, "\r\n");
    const std::string door = joined(door_sys(52, {{1, "COM1:"}, {10, "MARY SMITH"}, {15, "20"}, {19, "30"}}), "\n");
    // The files are added from the last choice to the first and none is taken away, so each new
    // answer shows that the newcomer goes before all that were there already. The odd spellings
    // show that the search ignores case.
    drop("Door.Sys", door);
    start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"});
    choose_drop_file();
    EXPECT_EQ(&drop_file_backend(), &door_sys_backend);
    drop("door32.SYS", door32);
    // Called again without a new start_with: the choice looks at the directory afresh and does not
    // keep its earlier answer.
    choose_drop_file();
    EXPECT_EQ(&drop_file_backend(), &door32_sys_backend) << "DOOR32.SYS before DOOR.SYS";
    board.write_all();   // PCBOARD.SYS, PCBOARD.DAT and the users file back
    choose_drop_file();
    EXPECT_EQ(&drop_file_backend(), &pcboard_sys_backend) << "PCBOARD.SYS before the others";
    EXPECT_FALSE(drop_call());

    // The parameter names the file itself: that one, whatever lies beside it.
    start("C:\\PCB\\DOOR.SYS");
    // PCBOARD.SYS and a DOOR32.SYS are both present by now and would win a search of the
    // directory. The file on disk is spelled Door.Sys, so the named file is matched in any case
    // too.
    EXPECT_EQ(&drop_file_backend(), &door_sys_backend);
    EXPECT_EQ(session.caller.user_name, "MARY SMITH");
    EXPECT_EQ(session.start.system_dir, "C:\\PCB");
    // The same with a host path in place of a DOS one. The system directory is what stands before
    // the file name, in the form in which it was given.
    start(board.pcb().string() + "/door32.sys");
    EXPECT_EQ(&drop_file_backend(), &door32_sys_backend);
    EXPECT_EQ(session.caller.user_name, "JOHN DOE");
    EXPECT_EQ(session.start.system_dir, board.pcb().string());
}

TEST_F(DropFileTest, TheHostIsNamedBySettingThenIdLineThenLogKind) {
    // Line 9 is in seconds only for WWIV.
    const auto door32 = [](const char* id) {
        return joined({"0", "0", "38400", id, "5", "JOHN DOE", "JD", "30", "1800", "1", "1"}, "\n");
    };
    // The last two cases set the signs against each other. HOST=synchronet wins over a WWIV id
    // line, so 1800 stays 1800; a Synchronet id line wins over a log line that begins with
    // "wwiv:". The log line decides only when the id line names no known host.
    struct Case { const char* id; const char* log_line; std::vector<std::string> settings; int minutes; } cases[] = {
        {"WWIV 5.9.0", "C:\\PCB\\DOWNLOAD.TXT", {}, 30},
        {"Some Board", "wwiv:/bbs/gfiles", {}, 30},
        {"Some Board", "C:\\PCB\\DOWNLOAD.TXT", {}, 1800},
        {"Some Board", "C:\\PCB\\DOWNLOAD.TXT", {"HOST=WWIV"}, 30},
        {"WWIV 5.9.0", "C:\\PCB\\DOWNLOAD.TXT", {"HOST=synchronet"}, 1800},
        {"Synchronet BBS for Linux  Version 3.22a", "wwiv:/bbs/gfiles", {}, 1800},
    };
    for (const Case& c : cases) {
        board.door_config[5] = c.log_line;
        settings(c.settings);
        drop("door32.sys", door32(c.id));
        start();
        EXPECT_EQ(sys_int(pcb_sys::time_allowed), c.minutes) << c.id << " / " << c.log_line;
    }
}

TEST_F(DropFileTest, ASocketHandedOverIsTheLineOnlyWhereComdevNamesNone) {
    // A real pair of sockets is needed, because the start-up accepts a handle only when it is an
    // open descriptor of this process.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const auto door32 = [](const std::string& comm, int handle) {
        return joined({comm, std::to_string(handle), "115200", "Synchronet BBS for Linux  Version 3.22a", "5",
                       "JOHN DOE", "JD", "50", "45", "1", "1"}, "\r\n");
    };
    drop("DOOR32.SYS", door32("2", pair[1]));
    start();
    // An ASSERT and not an EXPECT, as the next line would build a string from a null pointer if
    // COMDEV were not set.
    ASSERT_NE(::getenv("COMDEV"), nullptr);
    EXPECT_EQ(std::string(::getenv("COMDEV")), "fd:" + std::to_string(pair[1]));
    EXPECT_FALSE(session.caller.local_login);

    ::setenv("COMDEV", "stdio", 1);
    // The drop file still offers its open socket, yet the value already in COMDEV stays as it was.
    start();
    EXPECT_STREQ(::getenv("COMDEV"), "stdio") << "COMDEV rules";

    ::unsetenv("COMDEV");
    ::close(pair[1]);
    // The drop file has not changed: its handle is now the number of a descriptor that has just
    // been closed, and COMDEV was cleared so that it cannot decide the matter.
    start();
    EXPECT_EQ(::getenv("COMDEV"), nullptr) << "a descriptor that is not open is no line";
    // This end of the pair is still open, so only the comm type can be what keeps it from becoming
    // the line.
    drop("DOOR32.SYS", door32("0", pair[0]));
    start();
    EXPECT_EQ(::getenv("COMDEV"), nullptr) << "only comm type 2 hands a socket over";
    EXPECT_TRUE(session.caller.local_login) << "comm type 0 with no relayed line is the console";
    ::close(pair[0]);
}

TEST_F(DropFileTest, SettingsComeFromTheLinesAfterLineSixWithDefaults) {
    drop("DOOR32.SYS", joined({"2", "-1", "115200", "Synchronet BBS for Linux  Version 3.22a", "5", "JOHN DOE", "JD",
                               "50", "45", "1", "3"}, "\r\n"));
    start();   // six lines: every default
    EXPECT_EQ(saved_text(session.board.caller_log), "") << "no caller log unless CALLER_LOG names one";
    EXPECT_EQ(saved_text(session.board.sysop_name), "SYSOP");
    EXPECT_EQ(saved_text(session.board.board_name), "Test Board") << "line 3's name";
    EXPECT_TRUE(session.board.network);
    EXPECT_EQ(session.board.node_text, "3");
    EXPECT_EQ(session.board.keyboard_timeout, 10);
    EXPECT_EQ(session.board.default_colour, "0;37");
    EXPECT_EQ(session.start.comm_port, 1);
    EXPECT_EQ(saved_text(session.board.users_file), "");

    // The list also shows how the lines are read: a "#" line is skipped, a name may be in small
    // letters with blanks around the "=", and an unknown name does no harm.
    settings({"# the door's own settings", "caller_log = C:\\PCB\\CALLER", "SYSOP_NAME=Jane Roe",
              "BBS_NAME=Kestrel Point", "NODE=7", "COLOUR=36", "INTENSITY=1", "KEYBOARD_TIMEOUT=3", "PORT=COM2",
              "NOT_A_SETTING=1", "KEYBOARD_TIMEOUT=x"});
    start();
    // The node number is added to the log's name, CALLER and 7 making CALLER7, because the board
    // counts as a network one unless NETWORK=N is given.
    EXPECT_EQ(saved_text(session.board.caller_log), "C:\\PCB\\CALLER7") << "the node on a network board";
    EXPECT_EQ(saved_text(session.board.sysop_name), "Jane Roe");
    EXPECT_EQ(saved_text(session.board.board_name), "Kestrel Point");
    // INTENSITY=1 puts the "1" between the reset and the colour, 0 then 1 then 36; without it the
    // default has only two parts, "0;37".
    EXPECT_EQ(session.board.default_colour, "0;1;36");
    EXPECT_EQ(session.board.keyboard_timeout, 3) << "a value that does not read leaves the one before";
    EXPECT_EQ(session.start.comm_port, 2);
    // These lines replace the earlier ones altogether, so NODE=7 is gone as well. With no network
    // the log keeps its plain name, and PORT=NONE gives port 0.
    settings({"NETWORK=N", "CALLER_LOG=C:\\PCB\\CALLER", "PORT=NONE"});
    start();
    EXPECT_EQ(saved_text(session.board.caller_log), "C:\\PCB\\CALLER");
    EXPECT_EQ(session.start.comm_port, 0);
}

TEST_F(DropFileTest, AMissingEmptyOrShortDropFileIsFatalNamingItWithNothingWritten) {
    // The exit check below can match only what the child process writes to stderr, so the fatal
    // message has to be sent there as well.
    copy_fatal_message_to_stderr();
    // A null name means that no file is made. The reports give the file's name in capitals, even
    // when it lies on disk as door32.sys. Each short file is checked against its own least length,
    // 11 lines for DOOR32.SYS and 31 for DOOR.SYS, so 30 lines fall one short. The last two cases
    // are long enough and fail on what their lines hold.
    struct Case { const char* second; const char* name; std::string text; std::string report; } cases[] = {
        {"C:\\PCB\\DOOR32.SYS", nullptr, "", "[9990] Can't open: C:\\PCB\\DOOR32.SYS"},
        {"C:\\PCB\\DOOR.SYS", nullptr, "", "[9990] Can't open: C:\\PCB\\DOOR.SYS"},
        {"C:\\PCB", "door32.sys", "", "Drop File Is Empty: C:\\PCB\\DOOR32.SYS"},
        {"C:\\PCB", "DOOR.SYS", "", "Drop File Is Empty: C:\\PCB\\DOOR.SYS"},
        {"C:\\PCB", "DOOR32.SYS", "2\r\n-1\r\n115200\r\nSynchronet\r\n5\r\n",
         "Drop File Too Short (5 Lines, 11 Needed): C:\\PCB\\DOOR32.SYS"},
        {"C:\\PCB", "DOOR.SYS", joined(std::vector<std::string>(30, "X"), "\n"),
         "Drop File Too Short (30 Lines, 31 Needed): C:\\PCB\\DOOR.SYS"},
        {"C:\\PCB", "DOOR32.SYS", joined({"2", "-1", "1", "X", "5", "", "", "50", "45", "1", "1"}, "\r\n"),
         "Not Logged In (No Name On Line 6 Or 7): C:\\PCB\\DOOR32.SYS"},
        {"C:\\PCB", "DOOR32.SYS", joined({"2", "-1", "1", "X", "5", "JOHN", "J", "high", "45", "1", "1"}, "\r\n"),
         "Bad Security Level On Line 8: C:\\PCB\\DOOR32.SYS"},
    };
    for (const Case& c : cases) {
        for (const char* name : {"DOOR32.SYS", "door32.sys", "DOOR.SYS"}) fs::remove(board.path(name));
        if (c.name) drop(c.name, c.text);
        // A caller log is named so that a start-up which wrote to it before giving up would show
        // in the comparison of files.
        settings({"CALLER_LOG=C:\\PCB\\CALLER"});
        const auto before = files_in(board.pcb());
        std::string pattern = shown_pattern(c.report);
        // The pattern is a regular expression, in which round brackets group and do not stand for
        // themselves. A dot matches them: "(5 Lines, 11 Needed)" is looked for as ".5 Lines, 11
        // Needed.".
        for (char& ch : pattern)
            if (ch == '(' || ch == ')') ch = '.';
        // The start runs in a child process, so exit code 99 ends only the child and the loop goes
        // on. Both work on the same directory, which is why the comparison that follows would
        // still see anything the child had written.
        EXPECT_EXIT(start(c.second), ::testing::ExitedWithCode(99), pattern) << c.report;
        EXPECT_EQ(files_in(board.pcb()), before) << c.report << ": nothing written";
    }
}

}  // namespace
