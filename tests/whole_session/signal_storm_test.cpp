// The scripted whole session (scripted_session.h) run 1,000 times, each
// run sent SIGTERM, SIGHUP or SIGPIPE at a random instant: most runs the
// light script (start, A, Q), every fifth the full one (with C, zip, sz
// and the caller's rz). The instants are drawn from a seeded generator
// over the script's own length, so that they fall anywhere from the
// start-up to the end; the seed is printed, and SIGNAL_STORM_SEED sets it
// to repeat a storm. After every run: the door ended by itself with exit
// code 0 (or 99 for a fatal end); PCBOARD.SYS is the old file, the one a
// quit writes or the one a logoff writes, byte for byte; the users file is
// the old one or a new one with only the caller's record changed, as a
// quit or a logoff changes it; the caller log holds whole lines and the
// logoff lines at most once; no PCBOARD.NEW is left; and the local
// terminal's modes are those it had before the run.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/whole_session/scripted_session.h"

namespace {

using namespace scripted_session;

// The bytes of the caller's record that hold the minutes of the call.
bool minutes_byte(std::size_t i) { return i == 400 + 183 || i == 400 + 184; }

bool same_users(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !minutes_byte(i)) return false;
    return true;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// What the records look like after each way the session can end.
struct Endings {
    Bytes sys_old, sys_quit, sys_logoff, users_old, users_quit, users_logoff;
    long light_us = 0, full_us = 0;   // how long each script takes, unsignalled
    bool sound = false;
};

const Endings& endings() {
    static Endings e = [] {
        Endings r;
        for (bool full : {false, true}) {
            std::vector<long> lengths;
            for (int i = 0; i < 5; ++i) {
                Board board;
                make_scripted_board(board);
                ScriptOptions o;
                o.download = full;
                ScriptResult run = run_script(board, o);
                if (run.exit_code != 0 || (full && run.rz_code != 0)) return r;
                lengths.push_back(run.micros);
                r.sys_old = board.pcboard_sys;
                r.users_old = users_file(board);
                r.sys_quit = Board::read_bytes(board.path("PCBOARD.SYS"));
                r.users_quit = Board::read_bytes(board.path("USERS"));
            }
            std::sort(lengths.begin(), lengths.end());
            (full ? r.full_us : r.light_us) = lengths[lengths.size() / 2];
        }
        // SIGTERM while the caller idles at the menu: the logoff's records.
        Board board;
        make_scripted_board(board);
        ScriptOptions o;
        o.download = false;
        o.keys = "\r";
        o.signal_on_text = "Command? ";
        o.signal_number = SIGTERM;
        ScriptResult run = run_script(board, o);
        if (run.exit_code != 0) return r;
        r.sys_logoff = Board::read_bytes(board.path("PCBOARD.SYS"));
        r.users_logoff = Board::read_bytes(board.path("USERS"));
        r.sound = count(board.caller_log(), "Minutes Used") == 1 && r.sys_logoff != r.sys_quit;
        return r;
    }();
    return e;
}

struct Shot {
    bool full;
    int signal_number;
    double at;        // the instant, in lengths of the script (0 to 1.5)
    long after_us;    // the same in microseconds, by the script's length here
};

const char* signal_name(int s) { return s == SIGTERM ? "SIGTERM" : s == SIGHUP ? "SIGHUP" : "SIGPIPE"; }

struct StormOutcome {
    int exit_code = -1;
    bool logged_off = false;   // the run's end was a logoff (the signal came before Q)
    bool before_start = false; // the signal came before the door took it (nothing drawn yet)
    std::vector<std::string> faults;
};

StormOutcome run_shot(const Shot& shot, const Endings& e) {
    StormOutcome out;
    Board board;
    make_scripted_board(board);
    ScriptOptions o;
    o.download = shot.full;
    o.signal_after_us = shot.after_us;
    o.signal_number = shot.signal_number;
    o.timeout_ms = 30000;
    ScriptResult r = run_script(board, o);
    out.exit_code = r.exit_code;
    auto fault = [&](const std::string& what) { out.faults.push_back(what); };

    if (r.timed_out) fault("did not end");
    else if (r.term_signal == shot.signal_number && r.console.empty()) out.before_start = true;
    else if (r.term_signal) fault(std::string("ended by the signal itself (") + strsignal(r.term_signal) + ")");
    else if (r.exit_code != 0 && r.exit_code != 99) fault("exit " + std::to_string(r.exit_code));
    if (r.errors.find("Sanitizer") != std::string::npos || r.errors.find("runtime error") != std::string::npos)
        fault("sanitizer: " + r.errors.substr(0, 2000));
    if (!r.termios_kept) fault("the local terminal was left in another mode");

    const Bytes sys = Board::read_bytes(board.path("PCBOARD.SYS")), users = Board::read_bytes(board.path("USERS"));
    if (!(sys == e.sys_old || sys == e.sys_quit || sys == e.sys_logoff))
        fault("PCBOARD.SYS is not one the door writes (" + std::to_string(sys.size()) + " bytes)");
    if (!(users == e.users_old || same_users(users, e.users_quit) || same_users(users, e.users_logoff)))
        fault("USERS is not one the door writes (" + std::to_string(users.size()) + " bytes)");
    const std::string log = board.caller_log();
    if (log.size() % 64 != 0) fault("caller log holds a torn line");
    if (count(log, "Minutes Used") > 1 || count(log, std::string(62, '*')) > 1) fault("logoff lines written twice:\n" + log);
    out.logged_off = count(log, "Minutes Used") == 1;
    if (fs::exists(board.path("PCBOARD.NEW"))) fault("PCBOARD.NEW left behind");
    if (r.exit_code == 99 && board.door_err().empty()) fault("fatal end without an entry in $door.err");
    return out;
}

TEST(SignalStorm, SignalsAtRandomInstantsLeaveWholeRecordsAndTheTerminalAsItWas) {
    if (!have_peers()) GTEST_SKIP() << "Info-ZIP zip and lrzsz are needed";
    const Endings& e = endings();
    ASSERT_TRUE(e.sound) << "the unsignalled runs, or the logoff at the menu, did not end as they should";

    unsigned seed = 19920605;
    if (const char* s = std::getenv("SIGNAL_STORM_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
    const int runs = 1000;
    std::mt19937 random(seed);
    std::vector<Shot> shots;
    const int signals[] = {SIGTERM, SIGHUP, SIGPIPE};
    for (int i = 0; i < runs; ++i) {
        Shot s;
        s.full = i % 5 == 4;
        s.signal_number = signals[random() % 3];
        // Anywhere in the script's length, and a little beyond, since eight
        // runs side by side go slower than one alone.
        s.at = static_cast<double>(random() % 15000) / 10000.0;
        s.after_us = static_cast<long>(s.at * static_cast<double>(s.full ? e.full_us : e.light_us));
        shots.push_back(s);
    }

    std::vector<StormOutcome> outcomes(shots.size());
    run_pool(runs, 8, [&](int i) { outcomes[static_cast<std::size_t>(i)] = run_shot(shots[static_cast<std::size_t>(i)], e); });

    int exits[2] = {0, 0}, logoffs = 0, full_runs = 0, before_start = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const StormOutcome& o = outcomes[i];
        if (o.exit_code == 0) ++exits[0];
        if (o.exit_code == 99) ++exits[1];
        logoffs += o.logged_off;
        before_start += o.before_start;
        full_runs += shots[i].full;
        for (const std::string& f : o.faults)
            ADD_FAILURE() << "run " << i << " (seed " << seed << ", " << (shots[i].full ? "full" : "light") << " script, "
                          << signal_name(shots[i].signal_number) << " at " << shots[i].at << " of its length, " << shots[i].after_us
                          << " us): " << f;
    }
    std::printf("seed %u: %d runs (%d of the full script), exit 0: %d, exit 99: %d, ended by logoff: %d, "
                "signalled before the door took its signals: %d; script lengths %ld us light, %ld us full\n",
                seed, runs, full_runs, exits[0], exits[1], logoffs, before_start, e.light_us, e.full_us);
    RecordProperty("seed", static_cast<int>(seed));
    RecordProperty("runs", runs);
    EXPECT_GT(logoffs, 0) << "no signal came before the quit";
}

// A hang-up the moment the door puts the local console in raw mode: the
// door has taken its signals by then, so the session ends as a lost
// carrier ends it and the terminal gets its modes back.
TEST(SignalStorm, AHangUpAsTheConsoleGoesRawEndsTheSessionAndGivesTheTerminalBack) {
    const int runs = 40;
    std::vector<ScriptResult> results(runs);
    run_pool(runs, 8, [&](int i) {
        Board board;
        make_scripted_board(board);
        ScriptOptions o;
        o.download = false;
        o.signal_on_raw = true;
        o.signal_number = i % 2 ? SIGHUP : SIGTERM;
        o.timeout_ms = 30000;
        results[static_cast<std::size_t>(i)] = run_script(board, o);
    });
    for (int i = 0; i < runs; ++i) {
        const ScriptResult& r = results[static_cast<std::size_t>(i)];
        EXPECT_FALSE(r.timed_out) << i;
        EXPECT_EQ(r.term_signal, 0) << i << ": ended by the signal itself";
        EXPECT_EQ(r.exit_code, 0) << i;
        EXPECT_TRUE(r.termios_kept) << i << ": the terminal was left raw";
    }
}

}  // namespace
