// Tests of the hosts' transfer records: the choice of source by line 6,
// each host's reader on its log written as the host writes it (two
// callers' sessions mixed, a scan's entries and a search's), the lines
// that do not parse passed over, a year of daily files read in date
// order, ENiGMA½'s databases made here with the host's schema (and
// locked, damaged or of another schema: reported once, no entries), its
// JSON log, and the scan and search on the input fixture's LOCAL session
// over a host's records: the caller sees his own rows with their dates.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "app/transfer_log.h"
#include "app/transfer_log_source.h"
#include "board/user_record.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/host_records.h"
#include "tests/fixtures/input_in_scratch_dir.h"
#include "tests/fixtures/text_checks.h"

namespace {

namespace fs = std::filesystem;
using host_records::run_sql;

// An entry as one line: direction, file, user, number, date, time, protocol, cps.
std::string shown(const TransferLogEntry& e) {
    // Empty fields keep their separators, so an entry with no protocol and no speed ends in "[] "
    // with the trailing blank. The expected lists in the tests below rely on that exact text.
    return std::string(e.direction_tag.view()) + " " + std::string(e.file_name.view()) + " " +
           std::string(e.user_name.view()) + " #" + std::to_string(e.user_number) + " " + std::string(e.date.view()) +
           " " + std::string(e.time.view()) + " [" + std::string(e.protocol.view()) + "] " + std::string(e.cps.view());
}

// Every entry a walk of line 6's records gives, for the caller's number and name (0: a search).
std::vector<std::string> entries(const std::string& line6, std::uint32_t caller = 0, std::string_view name = "",
                                 std::string_view drop_dir = "") {
    // The walk follows a fixed order: open, next until it returns false, close.
    TransferLogWalk walk;
    TransferLogWanted wanted;
    // Caller number 0 stands for a search over all users. Any other number makes it a scan, in
    // which the number and the name say whose entries are wanted.
    wanted.every_user = caller == 0;
    wanted.caller_number = caller;
    wanted.caller_name = name;
    wanted.drop_dir = drop_dir;
    std::vector<std::string> out;
    // A non-zero result means the records did not open. The marker keeps that apart from records
    // that opened and held nothing, which give an empty list, and the walk is then not closed.
    if (open_transfer_records(walk, line6, wanted) != 0) return {"(did not open)"};
    TransferLogEntry e;
    while (next_transfer_entry(walk, e)) out.push_back(shown(e));
    close_transfer_records(walk);
    return out;
}

// The ending goes after each line, the last one too. A string that already ends in "\r\n"
// therefore leaves an empty line after it, as the "@-" line of the Synchronet log does.
std::string crlf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    return bytes;
}
// The Maximus and ENiGMA logs are built with this one, as their lines end in a bare newline.
std::string lf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\n";
    return bytes;
}

// The diagnostic lines of a test, caught from the DOS file layer's output.
std::vector<std::string>& diagnostics() {
    // The list lives for the whole run and is shared by all tests, so a test that counts lines has
    // to clear it first.
    static std::vector<std::string> lines;
    return lines;
}
// The text is copied into a string of its own, so the list does not depend on the caller's buffer
// after the call.
void catch_diagnostic(std::string_view line) { diagnostics().emplace_back(line); }

// ------------------------------------------------------------ the choice

TEST(TransferSources, LineSixNamesTheSource) {
    // A kind is recognised in any case and the blanks round its location are dropped: "Synchronet:
    // /sbbs/data " gives "/sbbs/data". A colon alone does not make a kind. "C:\\PCB\\DOWNLOAD.TXT"
    // and "mystic:/mystic/logs" both fall to the DOWNLOAD.TXT reader with the line kept whole, as
    // does an empty line.
    struct Case {
        const char* line6;
        const TransferLogSource* source;
        const char* location;
    } cases[] = {
        {"/bbs/DOWNLOAD.TXT", &download_txt_source, "/bbs/DOWNLOAD.TXT"},
        {"C:\\PCB\\DOWNLOAD.TXT", &download_txt_source, "C:\\PCB\\DOWNLOAD.TXT"},
        {"synchronet:/sbbs/data", &synchronet_log_source, "/sbbs/data"},
        {"Synchronet: /sbbs/data ", &synchronet_log_source, "/sbbs/data"},
        {"WWIV:/wwiv/gfiles", &wwiv_log_source, "/wwiv/gfiles"},
        {"maximus:/maximus/log", &maximus_log_source, "/maximus/log"},
        {"enigma:/enigma/db,/enigma/logs", &enigma_records_source, "/enigma/db,/enigma/logs"},
        {"mystic:/mystic/logs", &download_txt_source, "mystic:/mystic/logs"},   // no such kind: a path
        {"", &download_txt_source, ""},
    };
    for (const Case& c : cases) {
        std::string_view location;
        // The addresses are compared, so the function has to return the source object itself and
        // not a copy. The same call fills location, which the next line checks.
        EXPECT_EQ(&transfer_log_source(c.line6, location), c.source) << c.line6;
        EXPECT_EQ(location, c.location) << c.line6;
    }
}

// ------------------------------------------------------------ Synchronet

// Two callers, 5 (JOHN DOE) and 12 (SYSOP), on two days and in node.log.
struct SynchronetBoard : FileTestDir {
    // Daily files are named by month, day and year, so 080426.log is 4 August 2026. A session is a
    // "@" header with the time, a "++" line with the user's number and name, then its transfers.
    // The transfer lines carry neither a time nor a user, so the reader has to bring both forward
    // from the lines above.
    SynchronetBoard() {
        // Both forms of a download line are here, the second with a full path and a comma in the
        // byte count. The attempted download must give no entry. The second session starts at
        // 12:05a, which is 00:05, yet stands later in the file.
        put("data/logs/080426.log",
            crlf({"@  02:15p  Tue Aug 04 2026            Node   1", "@+ Telnet  host.example.net [192.0.2.7]",
                  "++ (0005)  JOHN DOE                   Logon 1234 - 1",
                  "D- downloaded FOO.ZIP (123456 bytes) from Main Games",
                  "D- downloaded from Main Games: /sbbs/files/games/BAR.ZIP (7,890 bytes)",
                  "U+ uploaded NEW.ZIP (4567 bytes) to Main Uploads",
                  "D! attempted to download BAD.ZIP (12 bytes) from Main Games",
                  "@- 02:40p  T:  5   R:  0   P:  0   E:  0   F:  0   U:   4k 1   D: 128k 2\r\n",
                  "@  12:05a  Tue Aug 04 2026            Node   2",
                  "++ (0012)  SYSOP                      Logon 1235 - 3",
                  "D- downloaded SYS.ZIP (100 bytes) from Main Sysop Stuff",
                  "U+ uploaded SYSUP.ZIP (1 bytes) to Main Uploads"}));
        // The first header has no a or p and is read as 09:00. A download line without a name, or
        // without a byte count, gives no entry. The 99:99p header does not parse, so AFTERBAD.ZIP
        // still belongs to user 5 and to the 09:00 session.
        put("data/logs/080526.log",
            crlf({"@  09:00   Wed Aug 05 2026            Node   1", "++ (0005)  JOHN DOE                   Logon 1236 - 1",
                  "garbage that is no log line", "D- downloaded", "D- downloaded NOBYTES.ZIP from Main Games",
                  "@  99:99p  Wed Aug 05 2026            Node   1",
                  "D- downloaded AFTERBAD.ZIP (5 bytes) from Main Games",
                  "@  10:00a  Wed Aug 05 2026            Node   1", "++ (0012)  SYSOP                      Logon 1237 - 4",
                  "D- downloaded NIGHT.ZIP (5 bytes) from Main Games"}));
        // A file with another kind of name lies among the daily ones and must not disturb their
        // reading.
        put("data/logs/notes.txt", "not a daily log\r\n");
        // This log is outside the data directory and is reached through the drop directory given
        // to the walk. Its session is the latest, so its entry comes last.
        put("node1/node.log", crlf({"@  11:30a  Thu Aug 06 2026            Node   1",
                                    "++ (0005)  JOHN DOE                   Logon 1238 - 1",
                                    "D- downloaded NOW.ZIP (9 bytes) from Main Games"}));
    }
};

// Each entry bears the start of its session, not a time of its own: all three transfers of the
// 02:15p session show 14:15. Within a day the order is that of the file, so SYS.ZIP at 00:05
// follows NEW.ZIP at 14:15. BAR.ZIP has lost its path.
TEST(SynchronetLog, EveryUsersEntriesInDateOrderWithTheirSessionsStart) {
    SynchronetBoard b;
    EXPECT_EQ(entries("synchronet:" + b.name("data"), 0, "", b.name("node1")),
              (std::vector<std::string>{
                  "(D) FOO.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(D) BAR.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(U) NEW.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(D) SYS.ZIP SYSOP #12 08-04-2026 00:05 [] ",
                  "(U) SYSUP.ZIP SYSOP #12 08-04-2026 00:05 [] ",
                  "(D) AFTERBAD.ZIP JOHN DOE #5 08-05-2026 09:00 [] ",   // a header that does not parse changes nothing
                  "(D) NIGHT.ZIP SYSOP #12 08-05-2026 10:00 [] ",
                  "(D) NOW.ZIP JOHN DOE #5 08-06-2026 11:30 [] ",
              }));
}

// User 5 keeps five of the eight entries. The change of user in the middle of a file matters here:
// NIGHT.ZIP follows a logon of user 12 and has to drop out, although the session before it was the
// caller's.
TEST(SynchronetLog, AScanPassesOverTheSessionsOfOthers) {
    SynchronetBoard b;
    EXPECT_EQ(entries("synchronet:" + b.name("data"), 5, "JOHN DOE", b.name("node1")),
              (std::vector<std::string>{
                  "(D) FOO.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(D) BAR.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(U) NEW.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(D) AFTERBAD.ZIP JOHN DOE #5 08-05-2026 09:00 [] ",
                  "(D) NOW.ZIP JOHN DOE #5 08-06-2026 11:30 [] ",
              }));
    // The three are SYS.ZIP, SYSUP.ZIP and NIGHT.ZIP. The padded "0012" of the logon line has to
    // match the number 12.
    EXPECT_EQ(entries("synchronet:" + b.name("data"), 12, "SYSOP").size(), 3u) << "node.log only with the drop directory";
}

// The names begin with the month, so sorting them as text would put 010126.log (January 2026)
// before 070125.log (July 2025). The span crosses a new year to make the reader order by year
// first.
TEST(SynchronetLog, AYearOfDailyFilesIsReadInDateOrder) {
    FileTestDir d;
    // A session a day from 1 July 2025 to 30 June 2026, the files made in a random order.
    std::vector<int> days(365);
    for (int i = 0; i < 365; ++i) days[i] = i;
    // Creating the files out of order keeps a directory listing that happens to follow creation
    // from passing as sorted. The fixed seed makes a failure repeatable.
    std::shuffle(days.begin(), days.end(), std::mt19937(21));
    static const char* const wdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Indexed by the day and not by the order of creation, so the list is already in date order
    // when the loop ends.
    std::vector<std::string> expected(365);
    for (int i : days) {
        std::tm tm{};
        // Year 125 is 2025 and month 6 is July. The day may run past the end of the month, as
        // mktime carries it over: i = 31 is 32 July and becomes 1 August, and i = 364 becomes 30
        // June 2026. Noon keeps a daylight saving shift of an hour from changing the date.
        tm.tm_year = 125, tm.tm_mon = 6, tm.tm_mday = 1 + i, tm.tm_hour = 12;
        std::mktime(&tm);
        char file[32], header[96], date[48];
        // The values come from tm after mktime has normalised it, the weekday too. For i = 61 the
        // file is 083125.log and its header says 08:01p.
        std::snprintf(file, sizeof file, "data/logs/%02d%02d%02d.log", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
        std::snprintf(header, sizeof header, "@  08:%02dp  %s %s %02d %d            Node   1", i % 60, wdays[tm.tm_wday],
                      months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
        std::snprintf(date, sizeof date, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
        // Each day also has a session of user 7 under the same header, so a reader that does not
        // check the user gives 730 entries and not 365.
        d.put(file, crlf({header, "++ (0005)  JOHN DOE                   Logon 1 - 1",
                          "D- downloaded D" + std::to_string(i) + ".ZIP (1 bytes) from Main Games",
                          "@- 09:00p  T:  5", "", header, "++ (0007)  MARY                       Logon 2 - 1",
                          "D- downloaded M" + std::to_string(i) + ".ZIP (1 bytes) from Main Games"}));
        // The header's 08:MMp is expected on the 24-hour clock, so i = 61 gives 20:01.
        char minute[8];
        std::snprintf(minute, sizeof minute, "20:%02d", i % 60);
        expected[static_cast<std::size_t>(i)] =
            "(D) D" + std::to_string(i) + ".ZIP JOHN DOE #5 " + date + " " + minute + " [] ";
    }
    EXPECT_EQ(entries("synchronet:" + d.name("data"), 5, "JOHN DOE"), expected);
}

TEST(SynchronetLog, TheScansOwnReadingGivesWhatEveryLineGives) {
    // Large random logs, so that the caller's sessions fall across the
    // scan's blocks at every kind of place: his entries, found by their
    // logon lines, are the ones every line read in turn gives.
    std::mt19937 random(1234);
    // The generator is carried on from round to round, so each round has different logs in a fresh
    // directory, while the whole sequence repeats from run to run.
    for (int round = 0; round < 4; ++round) {
        FileTestDir d;
        for (int file = 1; file <= 3; ++file) {
            std::string text;
            // The limit is drawn again at each pass, but it is never under 150000, so no file is
            // shorter than that.
            while (text.size() < 150000 + random() % 50000) {
                // About a quarter of the sessions are the caller's, the rest are of users 6 to 8.
                const unsigned number = random() % 4 == 0 ? 5 : 6 + random() % 3;
                text += "@  0" + std::to_string(1 + random() % 9) + ":1" + std::to_string(random() % 10) +
                        "p  Tue Aug 0" + std::to_string(file) + " 2026            Node   1\r\n";
                for (unsigned i = random() % 3; i > 0; --i) text += "@+ Telnet  host [192.0.2." + std::to_string(i) + "]\r\n";
                // About one session in ten lacks its logon line. The test does not lay down whose
                // its transfers are, only that both ways of reading give the same answer.
                if (random() % 10) {   // a session with no logon line now and then
                    char logon[80];
                    // Every user has the same name here, so only the number can tell the caller's
                    // sessions from the others.
                    std::snprintf(logon, sizeof logon, "++ (%04u)  %-25s  Logon 1 - 1\r\n", number, "SOMEONE");
                    text += logon;
                }
                // A session may have no transfers at all, or up to five; the count is drawn once,
                // before the loop.
                for (unsigned i = random() % 6; i > 0; --i)
                    text += (random() % 2 ? "D- downloaded F" : "U+ uploaded F") + std::to_string(random() % 1000) +
                            ".ZIP (" + std::to_string(random() % 99999) + " bytes) " +
                            (random() % 2 ? "from Main Games" : "to Main Uploads") + "\r\n";
                // About half of the sessions have no closing line, so the end of one may be known
                // only by the next header.
                if (random() % 2) text += "@- 02:40p  T:  5   R:  0\r\n\r\n";
                // The run of 300 to 70299 characters holds no line end, so the readers also have
                // to cope with a line far longer than any log entry.
                if (random() % 50 == 0) text += std::string(300 + random() % 70000, 'x') + "\r\n";   // a long line
            }
            char name[32];
            // The file's day and the date in its headers are both made from the loop's number, so
            // they agree.
            std::snprintf(name, sizeof name, "data/logs/08%02d26.log", file);
            d.put(name, text);
        }
        const std::string line6 = "synchronet:" + d.name("data");
        // The reference list is a search for everybody, filtered here. The blanks round "#5" match
        // the number exactly and come from shown(), so a change of its layout would break this
        // filter.
        std::vector<std::string> his;
        for (const std::string& e : entries(line6))
            if (e.find(" #5 ") != std::string::npos) his.push_back(e);
        // Two empty lists would also be equal. The minimum makes sure that there is something to
        // compare, and stops the test if there is not.
        ASSERT_GT(his.size(), 50u);
        EXPECT_EQ(entries(line6, 5, "SOMEONE"), his) << "round " << round;
    }
}

// ------------------------------------------------------------ WWIV

TEST(WwivLog, EntriesOfEverySessionMatchedByNumber) {
    FileTestDir d;
    // The speed is optional: FOO.ZIP has 1640 and BAR.ZIP none. Double quotes let a name hold an
    // apostrophe, and an upload with an empty area still counts. An unclosed quote and a "Tried
    // D/L" line give nothing. The log-off line ends the session, so ORPHAN.ZIP has no owner and is
    // left out.
    d.put("gfiles/260804.log", "\n" + crlf({"1234: John Doe #5 14:15:02 08/04/2026   TELNET - 1 (1)", "",
                                            "   Remote IP: 192.0.2.7", "   Downloaded 'FOO.ZIP' (1640 cps).",
                                            "   Downloaded 'BAR.ZIP'.", "   + 'NEW.ZIP' uploaded on Uploads (1200 cps)",
                                            "   + \"IT'S.ZIP\" uploaded on Uploads",
                                            "   + 'LOST.ZIP' uploaded on ",
                                            "   Downloaded 'UNCLOSED.ZIP", "   Tried D/L \"X.ZIP\" 50.00%",
                                            "", "  Logged Off At 14:40:11", "   Downloaded 'ORPHAN.ZIP'.",
                                            "1235: Sysop #1 14:41:00 08/04/2026   KB - 2 (2)", "",
                                            "   Downloaded 'SYS.ZIP' (3000 cps)."}) + "\n");
    d.put("gfiles/260803.log", crlf({"1200: John Doe #5 09:00:00 08/03/2026   SSH - 1 (1)",
                                     "   Downloaded \"EARLY.ZIP\" (900 cps).", "1201: Not A Header 10:00",
                                     "   Downloaded 'STILL5.ZIP'."}));
    // The name of this log has no date, so its day comes from the session header. It is read after
    // the daily files.
    d.put("gfiles/inst-001.log", crlf({"1236: John Doe #5 15:00:00 08/05/2026   TELNET - 2 (1)",
                                       "   Downloaded 'LIVE.ZIP' (2000 cps)."}));
    // Names come out in capitals, "John Doe" as JOHN DOE, the date has dashes for its slashes and
    // the seconds are dropped.
    EXPECT_EQ(entries("wwiv:" + d.name("gfiles")),
              (std::vector<std::string>{
                  "(D) EARLY.ZIP JOHN DOE #5 08-03-2026 09:00 [] 900",
                  "(D) STILL5.ZIP JOHN DOE #5 08-03-2026 09:00 [] ",
                  "(D) FOO.ZIP JOHN DOE #5 08-04-2026 14:15 [] 1640",
                  "(D) BAR.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(U) NEW.ZIP JOHN DOE #5 08-04-2026 14:15 [] 1200",
                  "(U) IT'S.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(U) LOST.ZIP JOHN DOE #5 08-04-2026 14:15 [] ",
                  "(D) SYS.ZIP SYSOP #1 08-04-2026 14:41 [] 3000",
                  "(D) LIVE.ZIP JOHN DOE #5 08-05-2026 15:00 [] 2000",
              }));
}

// ------------------------------------------------------------ Maximus NG

TEST(MaximusLog, DownloadsByTheLastCallerAndUploadsFromTheUploadLog) {
    FileTestDir d;
    // The lines have a day and a month but no year, and no user number, hence #0 in the entries.
    // The last "calling" line says whose a download is, and the letter after "DL-" becomes the
    // protocol. The line with the time "1x:21:55" has to be passed over.
    d.put("log/max.log", lf({"+ 30 Dec 23:50:00 MAX  begin, v3.03 (task=1)", "+ 30 Dec 23:50:02 MAX  JOHN DOE calling",
                             "= 30 Dec 23:55:10 MAX  DL-Z /maximus/files/games/OLD.ZIP",
                             "+ 30 Dec 23:59:00 MAX  JOHN DOE off-line. Calls=11, Len=9, Today=9",
                             "+ 04 Aug 14:15:02 MAX  JOHN DOE calling", ": 04 Aug 14:15:02 MAX  Caller at 38400 bps",
                             "= 04 Aug 14:20:10 MAX  DL-Z /maximus/files/games/FOO.ZIP", "= 04 Aug 1x:21:55 MAX  DL-Z BROKEN",
                             "= 04 Aug 14:21:55 MAX  DL-Z /maximus/files/games/BAR.ZIP",
                             "= 04 Aug 14:30:44 MAX  UL-Z /maximus/files/uploads/NEW.ZIP",
                             "+ 04 Aug 14:40:00 MAX  JOHN DOE off-line. Calls=12, Len=25, Today=25",
                             "+ 04 Aug 14:41:00 MAX  Mary Smith calling",
                             "= 04 Aug 14:42:00 MAX  DL-X /maximus/files/util/X.ZIP"}));
    // Both orders of the date, 08-04-2026 and 2026-08-04, have to give the same day. These lines
    // name their user themselves, so they need no session.
    d.put("log/uploads.log", lf({"JOHN DOE UL /maximus/files/uploads/NEW.ZIP (4567b), 08-04-2026 14:30:44",
                                 "Mary Smith UL /maximus/files/uploads/HER.ZIP (1b), 2026-08-04 14:43:00",
                                 "no upload here"}));
    // The log's last write time supplies the missing year. Seen from 5 August 2026, 04 Aug is in
    // 2026, but 30 Dec would lie ahead and so belongs to 2025.
    const auto stamp = std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2026} / 8 / 5}} + std::chrono::hours{12};
    // This has to come after the log is written, as writing sets the time anew. The cast is there
    // because last_write_time takes the file clock's own duration.
    fs::last_write_time(d.root / "log/max.log", std::chrono::time_point_cast<fs::file_time_type::duration>(fs::file_time_type::clock::from_sys(stamp)));
    // The two logs are merged by time: NEW.ZIP at 14:30 falls between BAR.ZIP and X.ZIP. It
    // appears once and without a protocol, so it came from the upload log and the UL-Z line of the
    // main log was passed over.
    EXPECT_EQ(entries("maximus:" + d.name("log")),
              (std::vector<std::string>{
                  "(D) OLD.ZIP JOHN DOE #0 12-30-2025 23:55 [Z] ",   // before the turn of the year
                  "(D) FOO.ZIP JOHN DOE #0 08-04-2026 14:20 [Z] ",
                  "(D) BAR.ZIP JOHN DOE #0 08-04-2026 14:21 [Z] ",
                  "(U) NEW.ZIP JOHN DOE #0 08-04-2026 14:30 [] ",
                  "(D) X.ZIP MARY SMITH #0 08-04-2026 14:42 [X] ",
                  "(U) HER.ZIP MARY SMITH #0 08-04-2026 14:43 [] ",
              }));
    // The log has no numbers, so the caller is matched by name and the 9 plays no part. Her two
    // are X.ZIP and HER.ZIP.
    EXPECT_EQ(entries("maximus:" + d.name("log"), 9, "MARY SMITH").size(), 2u);
    fs::remove(d.root / "log/uploads.log");
    // OLD.ZIP, FOO.ZIP and BAR.ZIP remain, and NEW.ZIP now comes from the UL-Z line.
    EXPECT_EQ(entries("maximus:" + d.name("log"), 9, "JOHN DOE").size(), 4u)
        << "the main log's upload line stands in for the upload log";
}

// ------------------------------------------------------------ ENiGMA½

// The host's databases and JSON log: user 5 (jdoe) and user 9 (sysop).
struct EnigmaBoard : FileTestDir {
    EnigmaBoard() {
        // SQLite creates a database file but not the directory it is in.
        fs::create_directories(root / "db");
        // The rows are not in order of time: OLDUP.ZIP is the oldest and has the highest id. The
        // uploader is not in the file table but in file_meta, as two named values for each file.
        run_sql(root / "db/file.sqlite3",
                host_records::ENIGMA_FILE_SCHEMA +
                "INSERT INTO file VALUES (1,'uploads','aa','NEW.ZIP','up',NULL,'','','2026-08-04T14:30:44.918-06:00');"
                "INSERT INTO file VALUES (2,'uploads','bb','SYSUP.ZIP','up',NULL,'','','2026-08-04T14:50:00.000-06:00');"
                "INSERT INTO file VALUES (3,'uploads','cc','OLDUP.ZIP','up',NULL,'','','2026-07-01T09:00:00.000-06:00');"
                "INSERT INTO file_meta VALUES (1,'upload_by_user_id','5'),(1,'upload_by_username','jdoe'),"
                "(2,'upload_by_user_id','9'),(2,'upload_by_username','sysop'),"
                "(3,'upload_by_user_id','5'),(3,'upload_by_username','jdoe');");
        // This log gives the number of files in a batch but no names. Only dl_files counts as
        // downloads; the bytes, logins and ul_files must add no entries.
        run_sql(root / "db/system.sqlite3",
                host_records::ENIGMA_SYSTEM_SCHEMA +
                "INSERT INTO user_event_log (timestamp,user_id,session_id,log_name,log_value) VALUES"
                " ('2026-07-01T08:55:00.000-06:00',5,'s0','login','1'),"
                " ('2026-07-01T09:10:00.000-06:00',5,'s0','dl_files','2'),"
                " ('2026-07-01T09:10:00.000-06:00',5,'s0','dl_file_bytes','999'),"
                " ('2026-08-04T14:15:02.010-06:00',5,'s1','login','1'),"
                " ('2026-08-04T14:21:55.402-06:00',5,'s1','dl_files','2'),"
                " ('2026-08-04T14:21:55.402-06:00',5,'s1','dl_file_bytes','131346'),"
                " ('2026-08-04T14:30:44.918-06:00',5,'s1','ul_files','1'),"
                " ('2026-08-04T14:41:00.200-06:00',9,'s2','login','1');");
        // The event log identifies users by number alone, so the names for its entries have to
        // come from here.
        run_sql(root / "db/user.sqlite3",
                host_records::ENIGMA_USER_SCHEMA +
                "INSERT INTO user VALUES (5,'jdoe'),(9,'sysop');");
        // The first record, of 2 August, shows how far back the log reaches: the July batch is
        // older and has to be taken from the event log, the August one is not. Times here are in
        // UTC, so 20:21:55 is the same moment as 14:21:55-06:00 in the databases. The broken line,
        // the sentFiles that is no list and the bare array give nothing.
        put("logs/enigma-bbs.log",
            lf({R"J({"name":"ENiGMA-BBS","level":30,"msg":"Listening","time":"2026-08-02T00:00:00.000Z","v":0})J",
                "this line is no JSON {",
                R"J({"name":"ENiGMA-BBS","level":30,"sentFiles":["/enigma/files/games/FOO.ZIP","/enigma/files/games/BAR.ZIP"],"msg":"User \"jdoe\" downloaded 2 file(s)","time":"2026-08-04T20:21:55.402Z","v":0})J",
                R"J({"sentFiles":["/enigma/files/util/X.ZIP"],"msg":"User \"sysop\" downloaded 1 file(s)","time":"2026-08-04T20:45:00.000Z"})J",
                R"J({"sentFiles":"not a list","msg":"User \"jdoe\" downloaded 1 file(s)","time":"2026-08-04T20:46:00.000Z"})J",
                R"([1,2,3])"}));
    }
    // The location holds two directories parted by a comma, the databases first and then the logs.
    std::string line6() const { return "enigma:" + name("db") + "," + name("logs"); }
};

class EnigmaRecords : public ::testing::Test {
protected:
    // The list outlives each test, so it is emptied before the output is caught.
    void SetUp() override {
        diagnostics().clear();
        set_debug_output(catch_diagnostic);
    }
    // Without this, later tests would go on adding their diagnostics to the list.
    void TearDown() override { set_debug_output(nullptr); }
};

TEST_F(EnigmaRecords, UploadsFromTheFileBaseDownloadsFromTheLogAndOlderCounts) {
    EnigmaBoard b;
    // The log's batch of two gives FOO.ZIP and BAR.ZIP with #0, as its message holds only a name.
    // The July batch of two gives two entries without a file name. The August dl_files event must
    // not appear as well, or that batch would be there twice.
    EXPECT_EQ(entries(b.line6()), (std::vector<std::string>{
                                      "(U) OLDUP.ZIP JDOE #5 07-01-2026 09:00 [] ",
                                      "(D)  JDOE #5 07-01-2026 09:10 [] ",   // counted before the log's oldest record
                                      "(D)  JDOE #5 07-01-2026 09:10 [] ",
                                      "(D) FOO.ZIP JDOE #0 08-04-2026 14:21 [] ",
                                      "(D) BAR.ZIP JDOE #0 08-04-2026 14:21 [] ",
                                      "(U) NEW.ZIP JDOE #5 08-04-2026 14:30 [] ",
                                      "(D) X.ZIP SYSOP #0 08-04-2026 14:45 [] ",
                                      "(U) SYSUP.ZIP SYSOP #9 08-04-2026 14:50 [] ",
                                  }));
    EXPECT_TRUE(diagnostics().empty());
    // His six are two uploads in August and July, the two July counts, and FOO.ZIP and BAR.ZIP.
    // With the database directory alone the sum is again six, since the August batch then comes as
    // two nameless counts in place of the two names.
    const auto his = entries(b.line6(), 5, "JDOE");
    EXPECT_EQ(his.size(), 6u);
    for (const std::string& e : his) EXPECT_EQ(e.find("SYS"), std::string::npos) << e;
    // Without the log, every batch is counted.
    EXPECT_EQ(entries("enigma:" + b.name("db"), 5, "JDOE").size(), 6u);
}

TEST_F(EnigmaRecords, ALockedDamagedOrForeignDatabaseIsReportedOnceAndGivesNoEntries) {
    {
        EnigmaBoard b;
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open((b.root / "db/file.sqlite3").c_str(), &writer), SQLITE_OK);
        // An exclusive transaction on a second connection keeps the reader out of the file
        // database while the other two stay readable.
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE file SET desc='x';", nullptr, nullptr, nullptr), SQLITE_OK);
        const auto got = entries(b.line6());
        sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        for (const std::string& e : got) EXPECT_EQ(e.find("(U)"), std::string::npos) << "locked: no uploads " << e;
        // The full list has eight entries; the three uploads are gone and the downloads are
        // untouched by the lock.
        EXPECT_EQ(got.size(), 5u);
        // An assertion that stops the test, as the lines below index the first diagnostic.
        ASSERT_EQ(diagnostics().size(), 1u);
        EXPECT_NE(diagnostics()[0].find("file.sqlite3"), std::string::npos) << diagnostics()[0];
        EXPECT_NE(diagnostics()[0].find("locked"), std::string::npos) << diagnostics()[0];
    }
    {
        EnigmaBoard b;
        // These bytes do not begin with SQLite's header, so the file is refused as a database.
        b.put("db/system.sqlite3", std::string(4096, '\x5A'));   // damaged
        b.put("db/file.sqlite3", "");                             // an empty file is a database of no tables
        fs::remove(b.root / "db/user.sqlite3");
        // Drops the report left by the locked database, so the counts below are of this board
        // only.
        diagnostics().clear();
        const auto got = entries(b.line6());
        // FOO.ZIP, BAR.ZIP and X.ZIP. The three diagnostics are for the damaged, the empty and the
        // missing database.
        EXPECT_EQ(got.size(), 3u) << "only the log's downloads";
        EXPECT_EQ(diagnostics().size(), 3u) << testing::PrintToString(diagnostics());
        EXPECT_EQ(entries(b.line6()).size(), 3u);
        EXPECT_EQ(diagnostics().size(), 3u) << "each is reported once in the run";
    }
    {
        FileTestDir d;
        fs::create_directories(d.root / "db");
        // All three files are sound databases whose tables lack what the reader asks for, so the
        // error comes from the query and not from the opening.
        run_sql(d.root / "db/file.sqlite3", "CREATE TABLE file (id INTEGER, name TEXT); INSERT INTO file VALUES (1,'A');");
        run_sql(d.root / "db/system.sqlite3", "CREATE TABLE user_event_log (id INTEGER, stamp TEXT);");
        run_sql(d.root / "db/user.sqlite3", "CREATE TABLE user (uid INTEGER);");
        diagnostics().clear();
        // Empty also means that the records did open, since a failed open would give the marker
        // entry.
        EXPECT_TRUE(entries("enigma:" + d.name("db")).empty());
        EXPECT_EQ(diagnostics().size(), 3u) << testing::PrintToString(diagnostics());
        for (const std::string& line : diagnostics()) EXPECT_NE(line.find("no such"), std::string::npos) << line;
    }
}

TEST_F(EnigmaRecords, TheDatabasesAreLeftAsTheyWere) {
    EnigmaBoard b;
    // Taken after the board is complete and before the first walk, the contents are the reference
    // for both checks below.
    std::vector<std::pair<fs::path, std::string>> before;
    for (const auto& f : fs::recursive_directory_iterator(b.root))
        if (f.is_regular_file()) before.emplace_back(f.path(), read_host_file(f.path()));
    // The result is not needed; the walk is run for its effect on the files.
    entries(b.line6());
    std::size_t files = 0;
    // The number of files shows any that were added, such as a journal, and the bytes compared
    // afterwards show any change to those that were there.
    for (const auto& f : fs::recursive_directory_iterator(b.root)) files += f.is_regular_file();
    EXPECT_EQ(files, before.size()) << "no journal or other file made";
    for (const auto& [path, bytes] : before) EXPECT_EQ(read_host_file(path), bytes) << path;
}

// ------------------------------------------------------------ the reports over a host's records

// The scan and the search on the input fixture's LOCAL session, the caller
// JOHN DOE, user 5, over Synchronet's records.
class HostReports : public InputTestInScratchDir {
protected:
    SynchronetBoard board;
    void SetUp() override {
        // The base fixture comes first, since the lines after it change the session it sets up.
        InputTestInScratchDir::SetUp();
        set_sys_byte(pcb_sys::node_number, 1);
        set_user_text(user::name, "JOHN DOE");
        set_user_byte(user::page_length, 0);
        // Record numbers start at 0, so record 4 is the user whom the host's log calls 0005.
        session.caller.user_record_number = 4;
        // The session's system directory serves as the drop directory, which is how NOW.ZIP from
        // node.log gets into the scan.
        session.start.system_dir = PathText(board.name("node1"));
        transfer_log_path = "synchronet:" + board.name("data");
    }
};

TEST_F(HostReports, TheCallerSeesExactlyHisOwnRowsWithTheirDates) {
    // The Enter has to be waiting before the scan starts, as the scan reads its input while it
    // runs.
    type("\r");
    scan_transfer_log(TRANSFER_BOTH, true);
    const std::string out = sent();
    const std::string blank(29, ' ');   // no protocol, errors or speed in this log
    // The rows are sought as one piece of text, so they have to be adjacent and in this order,
    // with no row of another user between them.
    EXPECT_NE(out.find("  (D)  FOO.ZIP       08-04-2026  14:15" + blank + "\r\n"
                       "  (D)  BAR.ZIP       08-04-2026  14:15" + blank + "\r\n"
                       "  (U)  NEW.ZIP       08-04-2026  14:15" + blank + "\r\n"
                       "  (D)  AFTERBAD.ZIP  08-05-2026  09:00" + blank + "\r\n"
                       "  (D)  NOW.ZIP       08-06-2026  11:30" + blank + "\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Total Files Scanned: 5\r\n"), std::string::npos) << out;
    // Both the other user's name and the names of two of his files contain SYS.
    EXPECT_EQ(count_of(out, "SYS"), 0) << out;
    // The scan also leaves a list file, whose rows are laid out more tightly than those on the
    // screen.
    EXPECT_NE(dir.get("KSX-01.LST").find("(U)NEW.ZIP      08-04-2026 14:15"), std::string::npos) << dir.get("KSX-01.LST");
}

TEST_F(HostReports, TheSysopsFileSearchFindsAFileAcrossUsers) {
    // A second user's download of the same file, on a later day, so the search has to look past
    // the caller's sessions.
    board.put("data/logs/080726.log", crlf({"@  01:00p  Fri Aug 07 2026            Node   1",
                                            "++ (0012)  SYSOP                      Logon 1 - 1",
                                            "D- downloaded FOO.ZIP (1 bytes) from Main Games"}));
    type("FOO.ZIP\r\r");
    search_transfer_log(SEARCH_BY_FILE);
    const std::string out = sent();
    // A search adds a column for the user, which the scan of one's own transfers does not have.
    // The header's 01:00p appears as 13:00.
    EXPECT_NE(out.find("  (D)  FOO.ZIP       JOHN DOE                   08-04-2026  14:15\r\n"
                       "  (D)  FOO.ZIP       SYSOP                      08-07-2026  13:00\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Total Files Scanned: 2\r\n"), std::string::npos) << out;
}

TEST_F(HostReports, NamesInTheLogAreData) {
    // This replaces the node.log of the board, so NOW.ZIP is gone. The file name holds a display
    // code that would cause a pause and an escape sequence that would clear the screen.
    board.put("node1/node.log", crlf({"@  11:30a  Thu Aug 06 2026            Node   1",
                                      "++ (0005)  JOHN DOE                   Logon 1238 - 1",
                                      "D- downloaded @WAIT@\x1B[2J.ZIP (9 bytes) from Main Games"}));
    type("\r");
    scan_transfer_log(TRANSFER_DOWNLOADS, false);
    const std::string out = sent();
    // The escape character is shown as a blank and the name is cut to 12 characters, "@WAIT@
    // [2J.Z". The code stands there as plain text.
    EXPECT_NE(out.find("  (D)  @WAIT@ [2J.Z  08-06-2026  11:30"), std::string::npos) << out;
    // The one prompt is the scan's own; a second would mean that the code in the name had been
    // carried out.
    EXPECT_EQ(count_of(out, "Press (Enter) to continue:"), 1) << "no pause came from the log";
    EXPECT_EQ(out.find('\x1B'), std::string::npos);
}

}  // namespace
