// One whole session for each Linux host, on that host's own files only:
// its DOOR32.SYS (as its writer writes it, quirks and all) and its own
// transfer log or databases (as FORMATS of the hosts shows them, two
// callers' sessions mixed), with no PCBOARD.SYS, PCBOARD.DAT or users file
// anywhere. The caller is the host's sysop, known by the host's own sysop
// level or his user number: U, D and A show exactly his own transfers with
// their dates, C sends his listing to lrzsz rz, his F search finds another
// caller's file, and no file of the host's is changed or added.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/host_records.h"
#include "tests/harness/handed_line.h"
#include "tests/whole_session/host_files.h"

namespace {

namespace fs = std::filesystem;
using board_fixture::Board;
using namespace host_files;
using host_records::run_sql;

// Put in front of PATH for the door, so that programs in contrib are found before installed ones
// of the same name.
const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";

// Hosts write the same caller in different cases, John Doe in WWIV's log and jdoe in ENiGMA's,
// while the table holds capitals. Only ASCII letters change ('j', 106, becomes 'J', 74); other
// bytes stay as they are.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

// A host: its drop file (given the line's descriptor), its records under
// the host's directory, line 6 naming them, and what the sysop's session shows.
struct HostCase {
    const char* host;
    std::function<std::string(int fd)> door32;   // DOOR32.SYS as the host writes it
    // Linux file names depend on case, so DOOR32.SYS and door32.sys are two different names and
    // the door has to find either.
    const char* drop_name;
    // True for Synchronet only. Maximus NG also writes a real descriptor in its file, but here it
    // gets COMDEV as well.
    bool comdev_unset;                           // the line comes from DOOR32.SYS itself
    // Runs before line6 is asked for; the two must agree on the directory, as nothing else ties
    // them together.
    std::function<void(const fs::path& host)> make_records;
    std::function<std::string(const fs::path& host)> line6;
    std::vector<std::string> settings;
    // The sysop's own files must show under their own kind and in A. The others' must be absent
    // from A and from the listing, and one of them is what F looks for.
    std::vector<std::string> own_downloads, own_uploads, others;
    const char* date;
    const char* search_file;
    // In capitals, because it is compared with text that has gone through upper.
    const char* search_user;
};

// The order is part of the contract: the test's parameter is an index into this table, and
// host_test_name holds its names in the same order.
std::vector<HostCase> host_cases() {
    return {
        {"Synchronet",
         [](int fd) {
             // User number 12 is the one in the log's "(0012)  SYSOP".
             return joined({"2", std::to_string(fd), "115200", "Synchronet BBS for Linux  Version 3.22a", "12", "Sys Op",
                            "SYSOP", "90", "60", "1", "1"}, "\r\n");
         },
         "DOOR32.SYS", true,
         [](const fs::path& h) {
             fs::create_directories(h / "data/logs");
             // Transfer lines have neither time nor caller, so both come from the session's
             // opening lines above them: SYS.ZIP belongs to user 12 and the session of 02:41p. The
             // two downloads show the log's two forms, the name before the area and a full path
             // after it.
             Board::write_file(h / "data/logs/080426.log",
                               joined({"@  02:15p  Tue Aug 04 2026            Node   1",
                                       "@+ Telnet  host.example.net [192.0.2.7]",
                                       "++ (0005)  JOHN DOE                   Logon 1234 - 1",
                                       "D- downloaded FOO.ZIP (123456 bytes) from Main Games",
                                       "U+ uploaded NEW.ZIP (4567 bytes) to Main Uploads",
                                       "@  02:41p  Tue Aug 04 2026            Node   2",
                                       "++ (0012)  SYSOP                      Logon 1235 - 3",
                                       "D- downloaded from Main Util: /sbbs/files/util/SYS.ZIP (7,890 bytes)",
                                       "U+ uploaded SYSUP.ZIP (1 bytes) to Main Uploads"}, "\r\n"));
         },
         [](const fs::path& h) { return "synchronet:" + (h / "data").string(); },
         {},
         {"SYS.ZIP"}, {"SYSUP.ZIP"}, {"FOO.ZIP", "NEW.ZIP"}, "08-04-2026", "FOO.ZIP", "JOHN DOE"},
        {"WWIV",
         [](int) {
             return joined({"0", "0", "38400", "WWIV 5.9.0", "1", "Sysop", "Sysop", "255", "3600", "1", "1"}, "\n");
         },
         "door32.sys", false,
         [](const fs::path& h) {
             fs::create_directories(h / "gfiles");
             // File names come in single and in double quotes, with and without a speed after
             // them, and each form must be read. The user is known by "#1" in the session's
             // heading, which matches the number in the drop file.
             Board::write_file(h / "gfiles/260804.log",
                               "\r\n" + joined({"1234: John Doe #5 14:15:02 08/04/2026   TELNET - 1 (1)", "",
                                                "   Remote IP: 192.0.2.7", "   Downloaded 'FOO.ZIP' (1640 cps).",
                                                "   + 'NEW.ZIP' uploaded on Uploads (1200 cps)",
                                                "  Logged Off At 14:40:11", "",
                                                "1235: Sysop #1 14:41:00 08/04/2026   KB - 2 (2)", "",
                                                "   Downloaded 'SYS.ZIP'.", "   + \"SYSUP.ZIP\" uploaded on Uploads",
                                                "  Logged Off At 14:50:00"}, "\r\n"));
         },
         [](const fs::path& h) { return "wwiv:" + (h / "gfiles").string(); },
         {},
         {"SYS.ZIP"}, {"SYSUP.ZIP"}, {"FOO.ZIP", "NEW.ZIP"}, "08-04-2026", "FOO.ZIP", "JOHN DOE"},
        {"Maximus NG",
         [](int fd) {
             // The user number is 0 and the records hold no numbers, so the name SYSOP has to do
             // the matching.
             return joined({"2", std::to_string(fd), "38400", "Kestrel Point", "0", "SYSOP", "SYSOP", "100", "60", "ANSI",
                            "1"}, "\n");
         },
         "door32.sys", false,
         [](const fs::path& h) {
             fs::create_directories(h / "log");
             Board::write_file(h / "log/max.log",
                               joined({"+ 04 Aug 14:15:02 MAX  JOHN DOE calling",
                                       ": 04 Aug 14:15:02 MAX  Caller at 38400 bps",
                                       "= 04 Aug 14:20:10 MAX  DL-Z /maximus/files/games/FOO.ZIP",
                                       "= 04 Aug 14:30:44 MAX  UL-Z /maximus/files/uploads/NEW.ZIP",
                                       "+ 04 Aug 14:40:00 MAX  JOHN DOE off-line. Calls=12, Len=25, Today=25",
                                       "+ 04 Aug 14:41:00 MAX  SYSOP calling",
                                       "= 04 Aug 14:42:00 MAX  DL-Z /maximus/files/util/SYS.ZIP",
                                       "= 04 Aug 14:50:00 MAX  UL-Z /maximus/files/uploads/SYSUP.ZIP"}, "\n"));
             // Both uploads are in max.log too, at the same second. Counted twice, the sysop's
             // total would be 3 instead of 2.
             Board::write_file(h / "log/uploads.log",
                               joined({"JOHN DOE UL /maximus/files/uploads/NEW.ZIP (4567b), 08-04-2026 14:30:44",
                                       "SYSOP UL /maximus/files/uploads/SYSUP.ZIP (1b), 08-04-2026 14:50:00"}, "\n"));
             // The year is missing from the lines of max.log, so a fixed file time keeps the
             // expected 08-04-2026 independent of the day of the run.
             set_mtime(h / "log/max.log", 2026, 8, 5);
             set_mtime(h / "log/uploads.log", 2026, 8, 5);
         },
         [](const fs::path& h) { return "maximus:" + (h / "log").string(); },
         {},
         {"SYS.ZIP"}, {"SYSUP.ZIP"}, {"FOO.ZIP", "NEW.ZIP"}, "08-04-2026", "FOO.ZIP", "JOHN DOE"},
        {"ENiGMA",
         [](int) {
             return joined({"2", "-1", "115200", "Kestrel Point", "9", "Sys Op", "sysop", "100", "546", "1", "1"}, "\r\n");
         },
         "door32.sys", false,
         [](const fs::path& h) {
             fs::create_directories(h / "db");
             fs::create_directories(h / "logs");
             // The uploader is held in file_meta, as an id and a name under the file's number:
             // file 2, SYSUP.ZIP, leads to user 9, the number in the drop file.
             run_sql(h / "db/file.sqlite3",
                     host_records::ENIGMA_FILE_SCHEMA +
                     "INSERT INTO file VALUES (1,'uploads','aa','NEW.ZIP','up',NULL,'','','2026-08-04T14:30:44.918-06:00');"
                     "INSERT INTO file VALUES (2,'uploads','bb','SYSUP.ZIP','up',NULL,'','','2026-08-04T14:50:00.000-06:00');"
                     "INSERT INTO file_meta VALUES (1,'upload_by_user_id','5'),(1,'upload_by_username','jdoe'),"
                     "(2,'upload_by_user_id','9'),(2,'upload_by_username','sysop');");
             // Download events give a count but no file name; that comes from the JSON log,
             // through the user and the time.
             run_sql(h / "db/system.sqlite3",
                     host_records::ENIGMA_SYSTEM_SCHEMA +
                     "INSERT INTO user_event_log (timestamp,user_id,session_id,log_name,log_value) VALUES"
                     " ('2026-08-04T14:15:02.010-06:00',5,'s1','login','1'),"
                     " ('2026-08-04T14:21:55.402-06:00',5,'s1','dl_files','1'),"
                     " ('2026-08-04T14:30:44.918-06:00',5,'s1','ul_files','1'),"
                     " ('2026-08-04T14:41:00.200-06:00',9,'s2','login','1'),"
                     " ('2026-08-04T14:45:00.000-06:00',9,'s2','dl_files','1'),"
                     " ('2026-08-04T14:50:00.000-06:00',9,'s2','ul_files','1');");
             // Links the ids in the events to the names in the log: 5 is jdoe and 9 is sysop. The
             // F search is expected to show JDOE, the alias, as no real name is recorded here.
             run_sql(h / "db/user.sqlite3",
                     host_records::ENIGMA_USER_SCHEMA +
                     "INSERT INTO user VALUES (5,'jdoe'),(9,'sysop');");
             // Times are in UTC: 20:45:00.000Z is the event of user 9 at 14:45:00.000-06:00.
             Board::write_file(h / "logs/enigma-bbs.log",
                               joined({R"J({"sentFiles":["/enigma/files/games/FOO.ZIP"],"msg":"User \"jdoe\" downloaded 1 file(s)","time":"2026-08-04T20:21:55.402Z"})J",
                                       R"J({"sentFiles":["/enigma/files/util/SYS.ZIP"],"msg":"User \"sysop\" downloaded 1 file(s)","time":"2026-08-04T20:45:00.000Z"})J"},
                                      "\n"));
         },
         [](const fs::path& h) { return "enigma:" + (h / "db").string() + "," + (h / "logs").string(); },
         {},
         {"SYS.ZIP"}, {"SYSUP.ZIP"}, {"FOO.ZIP", "NEW.ZIP"}, "08-04-2026", "FOO.ZIP", "JDOE"},
        {"Icy Board",
         [](int) {
             return joined({"0", "0", "57600", "Icy Board 0.1.0", "1", "SYSOP", "SYSOP", "100", "60", "1", "1"}, "\r\n");
         },
         "door32.sys", false,
         [](const fs::path& h) {
             fs::create_directories(h / "icy");
             // Kind and caller are on each line, so no session has to be followed; the name SYSOP
             // alone picks out the rows.
             Board::write_file(h / "icy/transfer.log",
                               joined({"(D),JOHN DOE,08-04-2026,14:21,FOO.ZIP,Z,0,1640",
                                       "(U),JOHN DOE,08-04-2026,14:30,NEW.ZIP,Z,0,1200",
                                       "(D),SYSOP,08-04-2026,14:45,SYS.ZIP,Z,0,3000",
                                       "(U),SYSOP,08-04-2026,14:50,SYSUP.ZIP,Z,0,1200"}, "\r\n"));
         },
         [](const fs::path& h) { return (h / "icy/transfer.log").string(); },
         {},
         {"SYS.ZIP"}, {"SYSUP.ZIP"}, {"FOO.ZIP", "NEW.ZIP"}, "08-04-2026", "FOO.ZIP", "JOHN DOE"},
    };
}

// The parameter is an index and not a HostCase, so the table is built inside the test that runs
// and not when the tests are registered.
class HostSessions : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostSessions, TheSysopSeesHisOwnRowsGetsHisListingAndFindsAnotherCallersFile) {
    // The C step needs a real receiver, so without rz the whole test is skipped, not failed.
    if (std::system("command -v rz >/dev/null 2>&1") != 0) GTEST_SKIP() << "lrzsz is not installed";
    const HostCase c = host_cases()[GetParam()];
    SCOPED_TRACE(c.host);
    Board board;
    const fs::path host = board.root / "host";
    // The drop file gets a directory of its own, which is handed to the door as its system
    // directory.
    const fs::path node = host / "node1";
    fs::create_directories(node);
    c.make_records(host);
    board.door_config = {"BIOS", "", "Test Board", "", "", c.line6(host)};
    board.door_config.insert(board.door_config.end(), c.settings.begin(), c.settings.end());
    board.write_all();
    // These have to go after write_all, which makes them; what remains of caller data is the
    // host's own.
    for (const char* name : {"PCBOARD.SYS", "PCBOARD.DAT", "USERS", "DOWNLOAD.TXT"}) fs::remove(board.path(name));

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Written after the socket pair, whose descriptor it may name, and before the snapshot, so
    // that the drop file too is held to be unchanged.
    Board::write_file(node / c.drop_name, c.door32(pair[1]));
    const auto before = files_under(host);

    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The second argument of the command line is the node's directory, where only the host's drop
    // file lies.
    handed_line::HandedDoor door(board, c.comdev_unset ? harness::UNSET : "fd:" + std::to_string(pair[1]), pair[1], pair[0],
                                 {{"PATH", CONTRIB + ":" + path}}, {"C:\\PCB\\KESTRIX.CFG", node.string()});
    // A fatal failure inside a helper ends just the helper; this macro ends the test as well, so
    // no keys are typed to a door that never reached its menu.
    ASSERT_NO_FATAL_FAILURE(to_menu(door));
    // Proof that the door took the caller for the sysop from the host's own data, which the F
    // search at the end relies on.
    EXPECT_TRUE(has(door.seen, "SYSOP COMMANDS")) << door.seen;

    const std::string downs = scan(door, "D"), ups = scan(door, "U"), both = scan(door, "A");
    // Checked both ways, so that a download listed as an upload fails as surely as a missing one.
    for (const std::string& f : c.own_downloads) {
        EXPECT_TRUE(has(downs, f) && has(both, f)) << f << "\n" << downs << both;
        EXPECT_FALSE(has(ups, f)) << f << "\n" << ups;
    }
    for (const std::string& f : c.own_uploads) {
        EXPECT_TRUE(has(ups, f) && has(both, f)) << f << "\n" << ups << both;
        EXPECT_FALSE(has(downs, f)) << f << "\n" << downs;
    }
    for (const std::string& f : c.others) EXPECT_FALSE(has(both, f)) << "another caller's " << f << "\n" << both;
    EXPECT_TRUE(has(both, c.date)) << both;
    // The text is not stripped of colours here, so the sequence between label and number is part
    // of what is searched for. The number is 1 + 1 = 2 for every host in the table.
    EXPECT_TRUE(has(both, "Total Files Scanned: \x1b[0;1m" + std::to_string(c.own_downloads.size() + c.own_uploads.size())))
        << both;

    // C: the listing of both, by Zmodem, to the caller's rz.
    fs::path into = board.root / "caller";
    // Beside the host's directory, not in it, or the received file would count as a change to the
    // host's files.
    fs::create_directories(into);
    {
        door.type("C\r");
        // Matched from the second letter on, so it makes no difference how the first one is drawn.
        ASSERT_TRUE(door.wait_for("oth?")) << door.seen;
        door.type("B;Z\r");
        ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
        door.type("\r");
        // rz must not start sooner: from then on it reads the caller's end itself and would
        // swallow any prompt still to come.
        ASSERT_TRUE(door.wait_for("Begin Your Download")) << door.seen;
        ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) & ~O_NONBLOCK);
        int status = 0;
        // The non-blocking flag belongs to the open socket, not to one process, so rz would
        // inherit it. It is cleared just before rz starts and set again once rz has ended, for the
        // test's own reads.
        const pid_t rz = board_fixture::start_rz(into, pair[0]);
        // waitpid takes -1 as any child, the door perhaps among them, so a failed start must stop
        // the test here.
        ASSERT_GT(rz, 0);
        ::waitpid(rz, &status, 0);
        ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        // The exit code means something only if rz ended by itself; a signal would leave other
        // bits in status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The pause after the transfer: rz may have read its prompt with
        // the transfer's last bytes, so Enter goes without waiting for it.
        door.type("\r");
        // A longer wait than elsewhere, as the door has to finish the transfer before it shows the
        // menu.
        ASSERT_TRUE(door.wait_for("Command?", 30000)) << door.seen;
        const std::string got = Board::read_file(into / "KSX-01.ZIP");
        // Checked first, since two empty strings would pass the comparison that follows.
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, Board::read_file(board.root / "KSX-01.ZIP"));
        // The names are looked for in the text listing, as they can't be relied on to be readable
        // inside the packed ZIP.
        const std::string listing = Board::read_file(board.root / "KSX-01.LST");
        for (const std::string& f : c.own_downloads) EXPECT_TRUE(has(listing, f)) << listing;
        for (const std::string& f : c.others) EXPECT_FALSE(has(listing, f)) << listing;
    }

    // F: the sysop's search by file name finds another caller's file.
    door.type("F\r");
    ASSERT_TRUE(door.wait_for("Filename To Scan For:")) << door.seen;
    door.type(std::string(c.search_file) + "\r");
    ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
    // Only the text from the last "ACTION:" on is kept, so that output from earlier in the session
    // can't satisfy the search.
    const std::string found = upper(door.seen.substr(door.seen.rfind("ACTION:")));
    // FOO.ZIP was absent from the sysop's own A report above, so finding it here shows that F
    // looks beyond the caller's rows.
    EXPECT_TRUE(has(found, c.search_file) && has(found, c.search_user)) << found;
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?")) << door.seen;

    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
    // Added files count too: SQLite can leave journal or shared-memory files beside a database it
    // opens, and none may remain here.
    EXPECT_EQ(files_under(host), before) << "no file of the host's changed or added";
}

// GoogleTest allows only letters, digits and underscores in these names, so the titles in the
// table, such as "Icy Board", can't be used as they are.
std::string host_test_name(const ::testing::TestParamInfo<std::size_t>& i) {
    static const char* const names[] = {"synchronet", "wwiv", "maximus", "enigma", "icy_board"};
    return names[i.param];
}

// The end of the range is left out, giving 0 to 4. A new host needs a row in host_cases, a name at
// the same place in host_test_name and a higher end here.
INSTANTIATE_TEST_SUITE_P(Hosts, HostSessions, ::testing::Range<std::size_t>(0, 5), host_test_name);

}  // namespace
