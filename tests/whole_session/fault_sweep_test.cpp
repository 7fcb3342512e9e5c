// The scripted whole session (scripted_session.h: start, A, C with the
// listing packed by the real zip and sent by sz to the caller's rz, Q) run
// once to count its file-service calls, then once again for every call K
// and every way K can fail (KESTRIX_FAIL_AT_FILE_OP: an I/O error, access
// denied, a full disk, a short write; at K only, and from K on). Every run
// either goes on to its normal end, or ends through the fatal path with a
// report that names the failure and exit code 99. After every run the
// BBS's files are whole: PCBOARD.SYS the old file or the new one byte for
// byte, the users file the old one or the new one, the caller log and
// "$door.err" in whole lines, the files the door only reads untouched, and
// nothing else left in the BBS's directory: no PCBOARD.NEW, but for the
// whole new file where every call after its naming (its close, the rename
// over PCBOARD.SYS, its removal) is refused. A run that ends normally has written both records back.
//
// To look at one point by hand: FAULT_SWEEP_ONLY=K:KIND[:onward] reruns it
// alone and prints its calls, "$door.err", caller log, screen and files;
// FAULT_SWEEP_LIST=1 prints every point's end, FAULT_SWEEP_TIMES=1 the
// slowest points.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/dos_fault.h"
#include "tests/whole_session/scripted_session.h"

namespace {

using namespace scripted_session;

struct Point {
    long at;
    const char* kind;
    bool onward;
    std::string service;   // what call at was in the counted run
};

std::string point_text(const Point& p) {
    return std::to_string(p.at) + ":" + p.kind + (p.onward ? ":onward" : "");
}

// The counted run: its calls and the records it wrote back.
struct Reference {
    std::vector<std::string> calls;   // "service what", from call 1
    Bytes sys_old, sys_new, users_old, users_new;
    std::string listing;
};

// The bytes of the caller's record that hold the minutes of the call: they
// follow the clock, which runs on while a run pauses after DOS errors.
bool minutes_byte(std::size_t i) { return i == 400 + 183 || i == 400 + 184; }

// The same for PCBOARD.SYS: the minutes left, written back at the logoff.
bool minutes_left_byte(std::size_t i) { return i == 109 || i == 110; }

bool same_sys(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !minutes_left_byte(i)) return false;
    return true;
}

bool same_users(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !minutes_byte(i)) return false;
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const Reference& reference() {
    static Reference ref = [] {
        Reference r;
        Board board;
        make_scripted_board(board);
        r.sys_old = board.pcboard_sys;
        r.users_old = users_file(board);
        const std::string trace = board.root.string() + ".trace";
        ScriptOptions o;
        o.env["KESTRIX_FILE_OP_TRACE"] = trace;
        ScriptResult run = run_script(board, o);
        if (run.exit_code != 0 || run.rz_code != 0) return r;
        for (const std::string& line : lines_of(Board::read_file(trace))) {
            std::size_t blank = line.find(' ');
            r.calls.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
        }
        fs::remove(trace);
        r.sys_new = Board::read_bytes(board.path("PCBOARD.SYS"));
        r.users_new = Board::read_bytes(board.path("USERS"));
        r.listing = Board::read_file(board.root / "KSX-01.LST");
        return r;
    }();
    return ref;
}

// The fatal texts that name what failed.
const char* const fatal_texts[] = {"Error: WRITE FAILURE, FN=", "Error: READ FAILURE, FN=", "] Can't open: ",
                                   "BEYOND EOF, FN=", "Runtime error: "};

// What one run did, and what was wrong with what it left.
struct Outcome {
    Point point;
    int exit_code = -1;
    std::string fatal_message;   // the second line of the "$door.err" entry, or the screen's
    bool new_left = false;       // the whole new PCBOARD.NEW left where its rename and removal failed
    bool report_lost = false;    // the fatal path ran, but nothing could hold its message
    long micros = 0;
    std::vector<std::string> faults;
};

std::string fatal_line(const std::string& text) {
    std::size_t at = text.find("Runtime error: ");
    if (at == std::string::npos) at = text.find("Error: ");
    if (at == std::string::npos) return "";
    std::size_t end = text.find_first_of("\r\n", at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

Outcome run_point(const Point& p, const Reference& ref) {
    Outcome out;
    out.point = p;
    Board board;
    make_scripted_board(board);
    const std::string dat = Board::read_file(board.path("PCBOARD.DAT")), cfg = Board::read_file(board.path("KESTRIX.CFG")),
                      log = Board::read_file(board.path("DOWNLOAD.TXT"));
    ScriptOptions o;
    o.env["KESTRIX_FAIL_AT_FILE_OP"] = point_text(p);
    o.timeout_ms = 30000;
    const char* only = std::getenv("FAULT_SWEEP_ONLY");
    const std::string trace = board.root.string() + ".trace";
    if (only) o.env["KESTRIX_FILE_OP_TRACE"] = trace;
    ScriptResult r = run_script(board, o);
    if (only) {
        // One point rerun by hand: what it left, to read.
        std::printf("exit %d\n--- calls\n%s--- $door.err\n%s--- caller log\n%s--- screen\n%s--- files\n", r.exit_code,
                    Board::read_file(trace).c_str(), board.door_err().c_str(), board.caller_log().c_str(),
                    TerminalScreen(r.console).text().c_str());
        for (const std::string& f : board_files(board)) std::printf("%s\n", f.c_str());
        fs::remove(trace);
    }
    out.exit_code = r.exit_code;
    out.micros = r.micros;
    auto fault = [&](const std::string& what) { out.faults.push_back(what); };

    if (r.timed_out) fault("did not end");
    else if (r.exit_code != 0 && r.exit_code != 99) fault("exit " + std::to_string(r.exit_code) + " signal " + std::to_string(r.term_signal));
    if (r.errors.find("Sanitizer") != std::string::npos || r.errors.find("runtime error") != std::string::npos)
        fault("sanitizer: " + r.errors.substr(0, 2000));

    const Bytes sys = Board::read_bytes(board.path("PCBOARD.SYS")), users = Board::read_bytes(board.path("USERS"));
    const bool sys_new = same_sys(sys, ref.sys_new), users_new = same_users(users, ref.users_new);
    if (!(sys == ref.sys_old || sys_new)) {
        std::string at;
        for (std::size_t i : differing_offsets(sys, ref.sys_new)) at += " " + std::to_string(i);
        fault("PCBOARD.SYS neither old nor new (" + std::to_string(sys.size()) + " bytes; not as the new at" + at + ")");
    }
    if (!(users == ref.users_old || users_new)) fault("USERS neither old nor new (" + std::to_string(users.size()) + " bytes)");
    if (r.exit_code == 0 && !(sys_new && users_new)) fault("ended normally without writing the records back");

    if (Board::read_file(board.path("PCBOARD.DAT")) != dat || Board::read_file(board.path("KESTRIX.CFG")) != cfg ||
        Board::read_file(board.path("DOWNLOAD.TXT")) != log)
        fault("a file the door only reads changed");
    const std::string caller_log = board.caller_log();
    if (caller_log.size() % 64 != 0) fault("caller log holds a torn line (" + std::to_string(caller_log.size()) + " bytes)");
    const std::string err = board.door_err();
    if (!err.empty() && !err.ends_with("\r\n")) fault("$door.err ends in a torn line");

    static const std::set<std::string> expected = {"PCB/PCBOARD.DAT", "PCB/PCBOARD.SYS", "PCB/USERS", "PCB/KESTRIX.CFG",
                                                   "PCB/DOWNLOAD.TXT", "PCB/CALLER", "KSX-01.LST", "KSX-01.ZIP",
                                                   "$door.err"};
    for (const std::string& f : board_files(board)) {
        if (expected.count(f)) continue;
        // The new file gets its name only once it is whole and flushed.
        // Where every call after that fails, the rename over PCBOARD.SYS
        // and then the removal of the named file are both refused: that
        // leaves the whole new file, counted apart. Never a part of one.
        if (f == "PCB/PCBOARD.NEW" && p.onward) {
            if (!same_sys(Board::read_bytes(board.path("PCBOARD.NEW")), ref.sys_new)) fault("PCBOARD.NEW left half-written");
            else out.new_left = true;
            continue;
        }
        fault("left behind: " + f);
    }

    if (r.exit_code == 99) {
        // The report: the error log's entry, or, where the fault kept that
        // from being written, the local screen.
        std::vector<std::string> entry = lines_of(err);
        out.fatal_message = entry.size() >= 2 ? fatal_line(entry.back()) : "";
        if (out.fatal_message.empty()) out.fatal_message = fatal_line(TerminalScreen(r.console).text());
        if (!p.onward && entry.size() < 2) fault("no entry in $door.err");
        if (out.fatal_message.empty() && p.onward && entry.size() < 2 &&
            TerminalScreen(r.console).text().find("(15 second delay)") != std::string::npos) {
            // A disk that refuses everything from before PCBOARD.SYS was
            // read: the error log can't be written, and the message is not
            // drawn locally while PCBOARD.SYS's display flag is unread.
            out.report_lost = true;
            return out;
        }
        // A record write that failed, or that the disk took only part of,
        // leaves the caller's record as it was read.
        if (out.fatal_message.find("WRITE FAILURE, FN=C:\\PCB\\USERS") != std::string::npos &&
            out.fatal_message.ends_with(" CX=400") && users != ref.users_old)
            fault("USERS changed by a record write that failed: " + out.fatal_message);
        bool named = false;
        for (const char* t : fatal_texts) named = named || out.fatal_message.find(t) != std::string::npos;
        if (!named) fault("fatal end without a report naming the failure: \"" + out.fatal_message + "\"");
    }
    return out;
}

TEST(FaultSweep, EveryFileOperationFailingEveryWayLeavesTheBoardWhole) {
    if (!have_peers()) GTEST_SKIP() << "Info-ZIP zip and lrzsz are needed";
    const Reference& ref = reference();
    ASSERT_FALSE(ref.calls.empty()) << "the counted run did not end normally";
    ASSERT_NE(ref.listing.find("PKZ204G.EXE"), std::string::npos);

    // Every point where the failure changes the call.
    std::vector<Point> points;
    const char* const kinds[] = {"io", "denied", "full", "short"};
    for (long k = 1; k <= static_cast<long>(ref.calls.size()); ++k) {
        std::string service = ref.calls[static_cast<std::size_t>(k - 1)];
        service = service.substr(0, service.find(' '));
        for (const char* kind : kinds)
            for (bool onward : {false, true}) {
                Point p{k, kind, onward, ref.calls[static_cast<std::size_t>(k - 1)]};
                if (dos_fault_answer(dos_fault_point_from_text(point_text(p)), k, service) == 0) continue;
                points.push_back(p);
            }
    }
    const std::size_t all_points = points.size();
    // FAULT_SWEEP_ONLY=K:KIND[:onward] reruns one point and shows what it left.
    if (const char* only = std::getenv("FAULT_SWEEP_ONLY")) {
        std::vector<Point> one;
        for (const Point& p : points)
            if (point_text(p) == only) one.push_back(p);
        points = one;
    }
    std::vector<Outcome> outcomes(points.size());
    run_pool(static_cast<int>(points.size()), 8, [&](int i) { outcomes[static_cast<std::size_t>(i)] = run_point(points[static_cast<std::size_t>(i)], ref); });

    int went_on = 0, fatal = 0, new_left = 0, report_lost = 0;
    std::map<std::string, int> messages;
    for (const Outcome& o : outcomes) {
        (o.exit_code == 0 ? went_on : fatal)++;
        new_left += o.new_left;
        report_lost += o.report_lost;
        if (o.exit_code == 99) {
            std::string m = o.fatal_message.substr(0, o.fatal_message.find("FN="));
            m = m.substr(0, m.find("Can't open:") == std::string::npos ? m.size() : m.find("Can't open:") + 11);
            messages[m.substr(0, m.find(" PC="))]++;
        }
        for (const std::string& f : o.faults)
            ADD_FAILURE() << "KESTRIX_FAIL_AT_FILE_OP=" << point_text(o.point) << " (" << o.point.service << "): " << f;
    }
    std::printf("file calls in the session: %zu; fault points: %zu (tried %zu); went on: %d, fatal: %d; "
                "whole PCBOARD.NEW left where its rename and removal failed: %d; reports with nowhere to go: %d\n",
                ref.calls.size(), all_points, points.size(), went_on, fatal, new_left, report_lost);
    for (const auto& [m, n] : messages) std::printf("  %4d  %s\n", n, m.c_str());
    if (std::getenv("FAULT_SWEEP_LIST"))
        for (const Outcome& o : outcomes)
            std::printf("  %-22s %-32s exit %d %s\n", point_text(o.point).c_str(), o.point.service.c_str(), o.exit_code,
                        o.fatal_message.c_str());
    if (std::getenv("FAULT_SWEEP_TIMES")) {
        std::vector<const Outcome*> slow;
        for (const Outcome& o : outcomes) slow.push_back(&o);
        std::sort(slow.begin(), slow.end(), [](const Outcome* a, const Outcome* b) { return a->micros > b->micros; });
        for (std::size_t i = 0; i < slow.size() && i < 15; ++i)
            std::printf("  %8ld us  %s (%s)\n", slow[i]->micros, point_text(slow[i]->point).c_str(), slow[i]->point.service.c_str());
    }
    RecordProperty("file_calls", static_cast<int>(ref.calls.size()));
    RecordProperty("points_tried", static_cast<int>(points.size()));
    EXPECT_GT(went_on, 0);
    EXPECT_GT(fatal, 0);
}

}  // namespace
