// Whole sessions from the DOOR32.SYS that Maximus NG, ENiGMA½ and Icy
// Board write, each with its host's own transfer records named on line 6
// and written as the host writes them, two callers mixed: Maximus NG's
// max.log and uploads.log, ENiGMA½'s databases (made here with the host's
// schema) and JSON log, and Icy Board's transfer.log with its full paths.
// The caller sees exactly his own rows with their dates in A, U and D,
// and nothing of the host's changes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/host_records.h"
#include "tests/harness/handed_line.h"
#include "tests/harness/remote_fixture.h"
#include "tests/whole_session/host_files.h"

namespace {

namespace fs = std::filesystem;
using host_files::joined;
using host_files::scan;
using board_fixture::Board;
using host_records::files_under;
using host_records::run_sql;
// Rows are matched with their exact spacing, so colour sequences must be gone before any search; a
// sequence between a label and its number would also hide "Total Files Scanned: 3".
const auto plain = host_records::without_escapes;

// The two function members are plain pointers, which take only functions or lambdas without
// captures, so what belongs to one run (the descriptor, the board's directory) has to come in as
// an argument.
struct HostCase {
    const char* host;
    // The door32.sys lines, given the descriptor of the door's end of the line.
    std::vector<std::string> (*door32)(int fd);
    const char* line_end;
    bool comdev;   // the host hands no descriptor over: COMDEV names it
    // Writes the host's records under dir; line 6 naming them.
    std::string (*records)(const fs::path& dir);
    // Each search begins where the previous row was found, so the table's order is itself checked.
    std::vector<std::string> his;      // his rows' starts, in order
    std::vector<std::string> others;   // file names of the other caller's
};

std::string maximus_records(const fs::path& dir) {
    fs::create_directories(dir / "log");
    Board::write_file(dir / "log/max.log",
                      joined({"+ 04 Aug 14:15:02 MAX  JOHN DOE calling", ": 04 Aug 14:15:02 MAX  Caller at 38400 bps",
                              "= 04 Aug 14:20:10 MAX  DL-Z /maximus/files/games/FOO.ZIP",
                              "= 04 Aug 14:21:55 MAX  DL-Z /maximus/files/games/BAR.ZIP",
                              "= 04 Aug 14:30:44 MAX  UL-Z /maximus/files/uploads/NEW.ZIP",
                              "+ 04 Aug 14:40:00 MAX  JOHN DOE off-line. Calls=12, Len=25, Today=25",
                              "+ 04 Aug 14:41:00 MAX  MARY SMITH calling",
                              "= 04 Aug 14:42:00 MAX  DL-Z /maximus/files/util/X.ZIP",
                              "= 04 Aug 14:43:00 MAX  UL-Z /maximus/files/uploads/HER.ZIP"},
                             "\n"));
    // NEW.ZIP stands in both logs with the same time, 14:30:44, and must still count once: the
    // test expects 1 upload and 3 transfers in all, not 2 and 4.
    Board::write_file(dir / "log/uploads.log",
                      joined({"JOHN DOE UL /maximus/files/uploads/NEW.ZIP (4567b), 08-04-2026 14:30:44",
                              "MARY SMITH UL /maximus/files/uploads/HER.ZIP (1b), 08-04-2026 14:43:00"},
                             "\n"));
    // The lines of max.log give a day and month but no year, while the expected rows say 2026. The
    // file's time is therefore fixed at 5 August 2026, so that the result doesn't hang on the day
    // the test runs.
    host_files::set_mtime(dir / "log/max.log", 2026, 8, 5, 0);
    return "maximus:" + (dir / "log").string();
}

// Three sources have to be joined here. Uploads have their name and uploader in file.sqlite3,
// downloads have only a user, a time and a count in system.sqlite3, and the names of the
// downloaded files are in the JSON log alone.
std::string enigma_records(const fs::path& dir) {
    fs::create_directories(dir / "db");
    run_sql(dir / "db/file.sqlite3",
            host_records::ENIGMA_FILE_SCHEMA +
            "INSERT INTO file VALUES (1,'uploads','aa','NEW.ZIP','up',NULL,'','','2026-08-04T14:30:44.918-06:00');"
            "INSERT INTO file VALUES (2,'uploads','bb','HER.ZIP','up',NULL,'','','2026-08-04T14:50:00.000-06:00');"
            "INSERT INTO file_meta VALUES (1,'upload_by_user_id','5'),(1,'upload_by_username','jdoe'),"
            "(2,'upload_by_user_id','9'),(2,'upload_by_username','mary');");
    // The event of user 5 at 14:21:55.402 with the value 2 belongs to the log entry that lists
    // FOO.ZIP and BAR.ZIP. The login event is no transfer and must add no row.
    run_sql(dir / "db/system.sqlite3",
            host_records::ENIGMA_SYSTEM_SCHEMA +
            "INSERT INTO user_event_log (timestamp,user_id,session_id,log_name,log_value) VALUES"
            " ('2026-08-04T14:15:02.010-06:00',5,'s1','login','1'),"
            " ('2026-08-04T14:21:55.402-06:00',5,'s1','dl_files','2'),"
            " ('2026-08-04T14:45:00.000-06:00',9,'s2','dl_files','1');");
    fs::create_directories(dir / "logs");
    // The log's times are in UTC and the database's carry an offset: 20:21:55.402Z is
    // 14:21:55.402-06:00, the same moment, and the row must show 14:21. The "Started" entry has no
    // sentFiles and must be passed over.
    Board::write_file(dir / "logs/enigma-bbs.log",
                      joined({R"J({"name":"ENiGMA-BBS","msg":"Started","time":"2026-08-04T00:00:00.000Z"})J",
                              R"J({"sentFiles":["/enigma/files/games/FOO.ZIP","/enigma/files/games/BAR.ZIP"],"msg":"User \"jdoe\" downloaded 2 file(s)","time":"2026-08-04T20:21:55.402Z"})J",
                              R"J({"sentFiles":["/enigma/files/util/X.ZIP"],"msg":"User \"mary\" downloaded 1 file(s)","time":"2026-08-04T20:45:00.000Z"})J"},
                             "\n"));
    return "enigma:" + (dir / "db").string() + "," + (dir / "logs").string();
}

// This log has no user numbers, so a row is the caller's by name alone. Downloads are written with
// a full path and uploads with a bare name; the expected rows show just the file name for both.
std::string icy_records(const fs::path& dir) {
    fs::create_directories(dir);
    Board::write_file(dir / "transfer.log",
                      joined({"(D),JOHN DOE,08-04-2026,14:21,/bbs/files/games/FOO.ZIP,Z,0,1640",
                              "(D),John Doe,08-04-2026,14:21,/bbs/files/games/BAR.ZIP,Z,0,1640",   // matched in any case
                              "(U),JOHN DOE,08-04-2026,14:30,NEW.ZIP,Z,0,1200",
                              "(D),MARY SMITH,08-04-2026,14:45,/bbs/files/util/X.ZIP,Z,0,3000",
                              "(U),MARY SMITH,08-04-2026,14:50,HER.ZIP,Z,0,3000"},
                             "\r\n"));
    return (dir / "transfer.log").string();
}

// Expected times are cut to the minute, not rounded: 14:21:55 gives 14:21 and 14:30:44 gives
// 14:30.
const HostCase host_cases[] = {
    {"Maximus NG",
     [](int fd) {
         // User number 17 appears nowhere in the Maximus records, so only the name can link this
         // caller to them.
         return std::vector<std::string>{"2", std::to_string(fd), "38400", "Test Board", "17", "JOHN DOE", "JOHN DOE",
                                         "30", "45", "ANSI", "1"};
     },
     "\n", false, maximus_records,
     {"(D)  FOO.ZIP       08-04-2026  14:20", "(D)  BAR.ZIP       08-04-2026  14:21", "(U)  NEW.ZIP       08-04-2026  14:30"},
     {"X.ZIP", "HER.ZIP"}},
    {"ENiGMA",
     [](int) {
         // The descriptor field is -1, so this file alone can't lead the door to its line; the
         // case sets comdev for that reason. User number 5 and the alias jdoe are what the
         // databases and the log know him by.
         return std::vector<std::string>{"2", "-1", "115200", "ENiGMA Test Board", "5", "John Doe", "jdoe", "30", "546",
                                         "1", "1"};
     },
     "\r\n", true, enigma_records,
     {"(D)  FOO.ZIP       08-04-2026  14:21", "(D)  BAR.ZIP       08-04-2026  14:21", "(U)  NEW.ZIP       08-04-2026  14:30"},
     {"X.ZIP", "HER.ZIP"}},
    {"Icy Board",
     [](int) {
         return std::vector<std::string>{"0", "0", "57600", "Icy Board 0.1.0", "5", "JOHN DOE", "JD", "30", "45", "1", "1"};
     },
     "\r\n", true, icy_records,
     {"(D)  FOO.ZIP       08-04-2026  14:21", "(D)  BAR.ZIP       08-04-2026  14:21", "(U)  NEW.ZIP       08-04-2026  14:30"},
     {"X.ZIP", "HER.ZIP"}},
};

TEST(HostRecordSessions, TheCallerSeesExactlyHisOwnRowsWithTheirDates) {
    for (const HostCase& c : host_cases) {
        SCOPED_TRACE(c.host);
        Board board;
        int pair[2];
        // pair[1] is the door's end and pair[0] the caller's. The pair has to exist before
        // door32.sys is written, as the file may name the descriptor.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        board.door_config = {"BIOS", "", "Test Board", "", "", c.records(board.root / "host"),
                             "CALLER_LOG=C:\\PCB\\CALLER", "NETWORK=N"};
        board.write_all();
        // write_all has just made these files, so they can be removed only now. Without this the
        // door could take the caller from PCBOARD.SYS instead of door32.sys.
        for (const char* name : {"PCBOARD.SYS", "PCBOARD.DAT", "USERS", "DOWNLOAD.TXT"}) fs::remove(board.path(name));
        Board::write_file(board.path("door32.sys"), joined(c.door32(pair[1]), c.line_end));
        const auto host_before = files_under(board.root / "host");

        // With COMDEV unset the door has only the descriptor in door32.sys to go by.
        handed_line::HandedDoor door(board, c.comdev ? "fd:" + std::to_string(pair[1]) : harness::UNSET, pair[1], pair[0]);
        ASSERT_TRUE(door.wait_for("continue:")) << door.seen;
        door.type("\r");
        ASSERT_TRUE(door.wait_for("Command?")) << door.seen;

        const std::string both = plain(scan(door, "A"));
        std::size_t at = 0;
        for (const std::string& row : c.his) {
            at = both.find(row, at);
            ASSERT_NE(at, std::string::npos) << row << "\n" << both;
        }
        // Two downloads and one upload; the same rows split into 1 and 2 under U and D below.
        EXPECT_NE(both.find("Total Files Scanned: 3"), std::string::npos) << both;
        for (const std::string& other : c.others) EXPECT_EQ(both.find(other), std::string::npos) << other << "\n" << both;
        const std::string ups = plain(scan(door, "U"));
        EXPECT_NE(ups.find("Total Files Scanned: 1"), std::string::npos) << ups;
        const std::string downs = plain(scan(door, "D"));
        EXPECT_NE(downs.find("Total Files Scanned: 2"), std::string::npos) << downs;

        // The session ends by a lost line, not by Q at the menu, and the door must still exit with
        // 0.
        door.hang_up();
        EXPECT_EQ(door.finish(), 0) << door.errors() << board.door_err();
        EXPECT_EQ(files_under(board.root / "host"), host_before) << "nothing of the host's changed";
    }
}

}  // namespace
