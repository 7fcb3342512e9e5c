// Whole-session tests of the reports over a Linux host's own transfer
// records: build/kestrix starts from the PCBOARD.SYS that Synchronet
// and WWIV write, on a test board whose line 6 names the host's records
// as KIND:PATH, with two callers' sessions mixed in them as the host
// writes them. The caller, user 5, sees exactly his own uploads and
// downloads with their dates in U, D and A and in the listing that C
// packs; the sysop's F search finds a file across users; nothing of the
// host's is changed. What was sent is read from the capture file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/board.h"
#include "tests/whole_session/report_colours.h"

namespace {

using board_fixture::Board;
using board_fixture::PcbSysSpec;
using board_fixture::RunOptions;
using board_fixture::RunResult;
using report_colours::totals;

namespace fs = std::filesystem;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib";

std::string crlf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    return bytes;
}

// Every file under dir with its bytes.
std::map<fs::path, std::string> files_under(const fs::path& dir) {
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path()] = Board::read_file(e.path());
    return files;
}

// A board whose users file holds the sysop as record 1 and JOHN DOE as
// record 5, as the host numbers them, the host's records under host/. The
// caller is at the BBS's console (PCBOARD.SYS says "Local"), not in the
// door's LOCAL mode, so that he is the record PCBOARD.SYS names.
struct HostBoard : Board {
    HostBoard() {
        users.clear();
        for (int i = 1; i <= 5; ++i)
            users.push_back(board_fixture::make_user_record({.name = i == 1 ? "SYSOP" : i == 5 ? "JOHN DOE" : "USER " + std::to_string(i),
                                                             .security = i == 1 ? 110 : 20}));
    }
    fs::path host() const { return root / "host"; }
    // Runs the door as the host's user number with the keys after the title's Enter.
    std::string run_as(int number, const std::string& name, const std::string& keys, RunResult* result) {
        PcbSysSpec caller;
        caller.user_number = number;
        caller.full_name = name;
        caller.first_name = name.substr(0, name.find(' '));
        pcboard_sys = board_fixture::make_pcboard_sys(caller);
        write_all();
        fs::remove(root / "DEBUG.OUT");
        RunOptions o;
        o.args = door_args();   // not LOCAL: the caller is the record PCBOARD.SYS names
        o.pty_console = true;
        o.keys = "\r" + keys;
        o.env["PRODEBUG"] = "ON";
        o.env["PATH"] = CONTRIB + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        *result = run(o);
        return read_file(root / "DEBUG.OUT");
    }
};

// What each host's test checks: the rows the caller must see, in order,
// and the rows he must not.
struct HostCase {
    const char* host;
    std::string (*line6)(const HostBoard&);
    void (*write)(const HostBoard&);
    std::vector<std::string> his_rows;   // "  (D)  FOO.ZIP       08-04-2026  14:15"
    std::vector<std::string> not_his;
    std::vector<std::string> found_by_f;   // the F search for FOO.ZIP, as the sysop
};

void write_synchronet(const HostBoard& b) {
    fs::create_directories(b.host() / "data/logs");
    Board::write_file(b.host() / "data/logs/080426.log",
                      crlf({"@  02:15p  Tue Aug 04 2026            Node   1", "@+ Telnet  host.example.net [192.0.2.7]",
                            "++ (0005)  JOHN DOE                   Logon 1234 - 1",
                            "D- downloaded FOO.ZIP (123456 bytes) from Main Games",
                            "D- downloaded from Main Games: /sbbs/files/games/BAR.ZIP (7,890 bytes)",
                            "U+ uploaded NEW.ZIP (4567 bytes) to Main Uploads",
                            "@- 02:40p  T: 25   R:  0   P:  0   E:  0   F:  0   U:   4k 1   D: 128k 2\r\n",
                            "@  02:41p  Tue Aug 04 2026            Node   1",
                            "++ (0001)  SYSOP                      Logon 1235 - 3",
                            "D- downloaded FOO.ZIP (123456 bytes) from Main Games",
                            "U+ uploaded SYSUP.ZIP (100 bytes) to Main Uploads"}));
    Board::write_file(b.pcb() / "node.log", crlf({"@  09:00a  Wed Aug 05 2026            Node   1",
                                                  "++ (0005)  JOHN DOE                   Logon 1236 - 1",
                                                  "D- downloaded LIVE.ZIP (9 bytes) from Main Games"}));
}

void write_wwiv(const HostBoard& b) {
    fs::create_directories(b.host() / "gfiles");
    Board::write_file(b.host() / "gfiles/260804.log",
                      "\r\n" + crlf({"1234: John Doe #5 14:15:02 08/04/2026   TELNET - 1 (1)", "", "   Remote IP: 192.0.2.7",
                                     "   Downloaded 'FOO.ZIP' (1640 cps).", "   Downloaded 'BAR.ZIP'.",
                                     "   + 'NEW.ZIP' uploaded on Uploads (1200 cps)", "", "  Logged Off At 14:40:11",
                                     "1235: Sysop #1 14:41:00 08/04/2026   KB - 2 (2)", "",
                                     "   Downloaded 'FOO.ZIP' (3000 cps).", "   + 'SYSUP.ZIP' uploaded on Uploads"}) +
                          "\n");
    Board::write_file(b.host() / "gfiles/inst-001.log",
                      crlf({"1236: John Doe #5 09:00:00 08/05/2026   TELNET - 2 (1)", "   Downloaded 'LIVE.ZIP' (2000 cps)."}));
}

const HostCase host_cases[] = {
    {"Synchronet", [](const HostBoard& b) { return "synchronet:" + (b.host() / "data").string(); }, write_synchronet,
     {"  (D)  FOO.ZIP       08-04-2026  14:15", "  (D)  BAR.ZIP       08-04-2026  14:15",
      "  (U)  NEW.ZIP       08-04-2026  14:15", "  (D)  LIVE.ZIP      08-05-2026  09:00"},
     {"SYSUP.ZIP"},
     {"  (D)  FOO.ZIP       JOHN DOE                   08-04-2026  14:15",
      "  (D)  FOO.ZIP       SYSOP                      08-04-2026  14:41"}},
    {"WWIV", [](const HostBoard& b) { return "wwiv:" + (b.host() / "gfiles").string(); }, write_wwiv,
     {"  (D)  FOO.ZIP       08-04-2026  14:15", "  (D)  BAR.ZIP       08-04-2026  14:15",
      "  (U)  NEW.ZIP       08-04-2026  14:15", "  (D)  LIVE.ZIP      08-05-2026  09:00"},
     {"SYSUP.ZIP"},
     {"  (D)  FOO.ZIP       JOHN DOE                   08-04-2026  14:15",
      "  (D)  FOO.ZIP       SYSOP                      08-04-2026  14:41"}},
};

// The text with the colour sequences of the drawing taken out.
std::string plain(const std::string& sent) {
    std::string out;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1B') {
            while (++i < sent.size() && !(sent[i] >= 0x40 && sent[i] <= 0x7E && sent[i] != '[')) {}
            continue;
        }
        out += sent[i];
    }
    return out;
}

TEST(HostLogSessions, TheCallerSeesHisOwnTransfersAndTheSysopFindsAFileAcrossUsers) {
    for (const HostCase& c : host_cases) {
        SCOPED_TRACE(c.host);
        HostBoard board;
        board.door_config[5] = c.line6(board);
        board.write_all();
        c.write(board);
        const auto host_before = files_under(board.host());
        const std::string node_log_before = Board::read_file(board.pcb() / "node.log");

        RunResult r;
        const std::string raw = board.run_as(5, "JOHN DOE", "A\r\rD\r\rU\r\rC\rB;Z\r\r\rQ\r", &r);
        const std::string sent = plain(raw);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        EXPECT_EQ(totals(raw), (std::vector<std::string>{"4", "3", "1", "4"})) << sent;
        std::size_t at = 0;
        for (const std::string& row : c.his_rows) {
            at = sent.find(row, at);
            ASSERT_NE(at, std::string::npos) << row << "\n" << sent;
        }
        for (const std::string& other : c.not_his) EXPECT_EQ(sent.find(other), std::string::npos) << other;
        const std::string listing = Board::read_file(board.root / "KSX-01.LST");
        EXPECT_NE(listing.find("(D)FOO.ZIP      08-04-2026 14:15"), std::string::npos) << listing;
        EXPECT_NE(listing.find("(U)NEW.ZIP      08-04-2026 14:15"), std::string::npos) << listing;
        EXPECT_NE(listing.find("Total Files Scanned: 4"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("SYSUP"), std::string::npos) << listing;

        const std::string raw_search = board.run_as(1, "SYSOP", "F\rFOO.ZIP\r\rQ\r", &r);
        const std::string search = plain(raw_search);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        at = 0;
        for (const std::string& row : c.found_by_f) {
            at = search.find(row, at);
            ASSERT_NE(at, std::string::npos) << row << "\n" << search;
        }
        EXPECT_EQ(totals(raw_search), std::vector<std::string>{"2"}) << search;

        EXPECT_EQ(files_under(board.host()), host_before) << "the host's records are as they were";
        EXPECT_EQ(Board::read_file(board.pcb() / "node.log"), node_log_before);
    }
}

}  // namespace
