// A 64-node board on one machine: 64 node directories, each with its own
// PCBOARD.SYS and caller log, one users file and one 1,000,000-line
// DOWNLOAD.TXT for all (tests/harness/node_board.h builds it). Each
// node's caller, on a socket of his own (COMDEV=fd:N), runs A non-stop,
// then C with his downloads' listing received by a real lrzsz rz, and
// comes back to "Command?"; when all 64 are there the doors are left idle
// for 10 seconds, then every caller quits with Q. First one session runs
// alone on node 1, for the time to compare with.
//
// Checked: every listing (on the screen, in KSX-nn.LST and in the archive
// rz received) is its caller's, against a count of the log made here; every
// user record is as its own node's session leaves it (a quit writes it back
// unchanged) and no other's; no caller-log line is torn; PCBOARD.SYS holds
// only its session's changes. Reported: the wall time of the 64 sessions
// (without the idle window) against the one alone, each door's peak memory
// (wait4's maximum resident set and the door's own VmHWM), and the summed
// processor time of the 64 idle doors. Targets: each door under 16 MB, the
// idle doors together under 1 s of processor time per 10 s.
// Another node count, up to 255, runs that many.
// Usage: bench_nodes64 [build/kestrix [log lines [nodes [idle seconds]]]]
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "bench/door_process.h"
#include "tests/harness/node_board.h"

namespace {

using namespace node_board;

bool have(const char* program) { return !run_host_command(std::string("command -v ") + program).empty(); }

// ------------------------------------------------------------- the launcher
//
// The doors are started by a launcher process forked at the very start,
// while this process is small: a child's peak resident set includes what
// it was before its exec, and by the time the callers run this process
// holds the board's expectations and 64 callers' screens. Requests go over
// a packet socket with the caller's line attached; answers come back on it:
// the door's pid for a request, and the status and peak of each door that
// ended.

enum : std::uint32_t { ANSWER_STARTED = 1, ANSWER_ENDED = 2 };
struct Answer {
    std::uint32_t kind, id;
    pid_t pid;
    int status;
    long max_rss_kb;
};

int launcher_socket = -1;
std::mutex launcher_lock;
std::condition_variable launcher_news;
std::uint32_t next_request = 1;
std::map<std::uint32_t, pid_t> started_doors;
std::map<pid_t, std::pair<int, long>> ended_doors;

// The request as one packet: cwd, err, then "A" words and "E" settings, NUL-separated.
std::string packed(const SpawnRequest& q, std::uint32_t id) {
    std::string p(reinterpret_cast<const char*>(&id), sizeof id);
    p += q.cwd + '\0' + q.err + '\0';
    for (const std::string& a : q.argv) p += "A" + a + '\0';
    for (const std::string& e : q.env) p += "E" + e + '\0';
    return p;
}

[[noreturn]] void launcher_main(int sock) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        ::poll(&p, 1, 10);
        if (p.revents) {
            char control[CMSG_SPACE(sizeof(int))] = {};
            iovec io{buf.data(), buf.size()};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            long n = ::recvmsg(sock, &m, 0);
            if (n <= 0) ::_exit(0);   // the benchmark is gone
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            int line = -1;
            if (c && c->cmsg_type == SCM_RIGHTS) std::memcpy(&line, CMSG_DATA(c), sizeof line);
            std::uint32_t id = 0;
            std::memcpy(&id, buf.data(), sizeof id);
            SpawnRequest q;
            q.line = line;
            std::vector<std::string> parts;
            for (std::size_t at = sizeof id; at < static_cast<std::size_t>(n);) {
                std::size_t end = at;
                while (end < static_cast<std::size_t>(n) && buf[end]) ++end;
                parts.emplace_back(buf.data() + at, end - at);
                at = end + 1;
            }
            if (parts.size() >= 2) {
                q.cwd = parts[0];
                q.err = parts[1];
                for (std::size_t i = 2; i < parts.size(); ++i)
                    (parts[i][0] == 'A' ? q.argv : q.env).push_back(parts[i].substr(1));
            }
            Answer a{ANSWER_STARTED, id, q.argv.empty() || line < 0 ? -1 : fork_spawn(q), 0, 0};
            if (line >= 0) ::close(line);
            (void)!::send(sock, &a, sizeof a, 0);
        }
        int status = 0;
        rusage ru{};
        for (pid_t pid; (pid = ::wait4(-1, &status, WNOHANG, &ru)) > 0;) {
            Answer a{ANSWER_ENDED, 0, pid, status, ru.ru_maxrss};
            (void)!::send(sock, &a, sizeof a, 0);
        }
    }
}

// Takes the launcher's answers as they come.
void read_answers() {
    for (;;) {
        Answer a{};
        if (::recv(launcher_socket, &a, sizeof a, 0) != static_cast<long>(sizeof a)) return;
        std::lock_guard<std::mutex> l(launcher_lock);
        if (a.kind == ANSWER_STARTED) started_doors[a.id] = a.pid;
        else ended_doors[a.pid] = {a.status, a.max_rss_kb};
        launcher_news.notify_all();
    }
}

pid_t launcher_spawn(const SpawnRequest& q) {
    std::unique_lock<std::mutex> l(launcher_lock);
    std::uint32_t id = next_request++;
    std::string p = packed(q, id);
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec io{p.data(), p.size()};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &q.line, sizeof q.line);
    if (::sendmsg(launcher_socket, &m, 0) < 0) return -1;
    launcher_news.wait(l, [&] { return started_doors.count(id) > 0; });
    return started_doors[id];
}

bool launcher_reap(pid_t pid, bool block, int& status, long& max_rss_kb) {
    std::unique_lock<std::mutex> l(launcher_lock);
    auto ended = [&] { return ended_doors.count(pid) > 0; };
    if (block) launcher_news.wait(l, ended);
    else launcher_news.wait_for(l, std::chrono::milliseconds(5), ended);
    if (!ended()) return false;
    std::tie(status, max_rss_kb) = ended_doors[pid];
    return true;
}

constexpr DoorLauncher SMALL_LAUNCHER = {launcher_spawn, launcher_reap};

// Forks the launcher; false when it could not be.
bool start_launcher() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(sv[0]);
        launcher_main(sv[1]);
    }
    ::close(sv[1]);
    launcher_socket = sv[0];
    std::thread(read_answers).detach();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!start_launcher()) {
        std::perror("bench_nodes64: the launcher");
        return 2;
    }
    door_process::find_program(argc, argv);
    const std::string program = harness::door_program();
    const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int nodes = argc > 3 ? std::atoi(argv[3]) : 64;
    const int idle_s = argc > 4 ? std::atoi(argv[4]) : 10;
    if (lines < 1000 || nodes < 1 || nodes > 255 || idle_s < 1) {
        std::fprintf(stderr, "usage: bench_nodes64 [kestrix [log lines >= 1000 [nodes 1-255 [idle seconds]]]]\n");
        return 2;
    }
    for (const char* p : {"zip", "unzip", "rz", "sz"})
        if (!have(p)) {
            std::fprintf(stderr, "bench_nodes64: %s is not installed\n", p);
            return 2;
        }
    const std::string contrib = contrib_path().string();
    const int step_ms = 120000;

    auto built = Clock::now();
    // One line in 25 is a caller's: some 625 each of a million among 64.
    NodeBoard board(nodes, lines, 0.04, 64);
    std::printf("board: %d nodes, %ld log lines (%.0f MB), %zu users, built in %.1f s\n", nodes, lines,
                fs::file_size(board.pcb() / "DOWNLOAD.TXT") / 1e6, board.users_before.size() / USER_RECORD,
                seconds_since(built));

    // One session alone on node 1, then node 1 as it was.
    NodeResult solo;
    run_node(board, 1, program, contrib, step_ms, nullptr, solo, SMALL_LAUNCHER);
    std::vector<std::string> faults = node_faults(board, solo);
    for (const std::string& f : users_faults(board, {solo})) faults.push_back("alone: " + f);
    const double solo_s = solo.to_idle_s + solo.ending_s;
    std::printf("one session alone: %.2f s (A scan %.2f s, C to the download %.2f s, rz %.2f s; %zu of his rows in A, "
                "%zu downloads listed)\n",
                solo_s, solo.scan_s, solo.listing_s, solo.transfer_s, board.caller(1).both.size(),
                board.caller(1).downloads.size());
    board.reset_node(1);

    Gate gate;
    std::vector<NodeResult> results(static_cast<std::size_t>(nodes));
    std::vector<std::thread> callers;
    auto start = Clock::now();
    for (int k = 1; k <= nodes; ++k)
        callers.emplace_back([&, k] {
            run_node(board, k, program, contrib, step_ms, &gate, results[static_cast<std::size_t>(k - 1)], SMALL_LAUNCHER);
        });
    bool all_came = gate.wait_all(nodes, 4 * step_ms);
    const double to_idle_s = seconds_since(start);

    // The idle window: every door at "Command?", nobody typing.
    std::vector<double> cpu_before(static_cast<std::size_t>(nodes));
    for (int k = 0; k < nodes; ++k)
        cpu_before[static_cast<std::size_t>(k)] = results[static_cast<std::size_t>(k)].pid > 0
                                                       ? process_cpu_seconds(results[static_cast<std::size_t>(k)].pid)
                                                       : 0;
    auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_s));
    double idle_cpu = 0, idle_worst = 0;
    for (int k = 0; k < nodes; ++k) {
        const NodeResult& r = results[static_cast<std::size_t>(k)];
        if (r.pid <= 0) continue;
        double used = process_cpu_seconds(r.pid) - cpu_before[static_cast<std::size_t>(k)];
        idle_cpu += used;
        idle_worst = std::max(idle_worst, used);
    }
    const double idle_wall = seconds_since(idle_start);

    auto quit = Clock::now();
    gate.let_go();
    for (std::thread& t : callers) t.join();
    const double ending_s = seconds_since(quit);
    const double wall_s = to_idle_s + ending_s;

    for (const NodeResult& r : results)
        for (const std::string& f : node_faults(board, r)) faults.push_back(f);
    for (const std::string& f : users_faults(board, results)) faults.push_back(f);
    if (!all_came) faults.push_back("not every caller came back to Command?");

    long rss_max = 0, hwm_max = 0, rss_sum = 0, hwm_sum = 0;
    int rss_node = 0, blind = 0;
    for (const NodeResult& r : results) {
        if (r.max_rss_kb > rss_max) rss_max = r.max_rss_kb, rss_node = r.node;
        hwm_max = std::max(hwm_max, r.hwm_kb);
        rss_sum += r.max_rss_kb;
        hwm_sum += r.hwm_kb;
        blind += r.rz_took_pause;
    }
    const long limit_kb = 16 * 1024;
    const double idle_limit = 1.0 * idle_wall / 10.0;

    // Median and longest of one figure over the 64.
    auto spread = [&](double NodeResult::*f) {
        std::vector<double> v;
        for (const NodeResult& r : results) v.push_back(r.*f);
        std::sort(v.begin(), v.end());
        return std::make_pair(v[v.size() / 2], v.back());
    };
    auto [whole_med, whole_max] = spread(&NodeResult::to_idle_s);
    auto [scan_med, scan_max] = spread(&NodeResult::scan_s);
    auto [list_med, list_max] = spread(&NodeResult::listing_s);
    auto [rz_med, rz_max] = spread(&NodeResult::transfer_s);
    std::printf("each of the %d, median / longest: to the last \"Command?\" %.2f / %.2f s; A scan %.2f / %.2f s; "
                "C to the download %.2f / %.2f s; rz %.2f / %.2f s\n",
                nodes, whole_med, whole_max, scan_med, scan_max, list_med, list_max, rz_med, rz_max);
    std::printf("%d sessions at once: %.2f s (%.2f s to the last \"Command?\" after C, %.2f s from Q to the last exit)"
                " = %.2f times one alone\n",
                nodes, wall_s, to_idle_s, ending_s, wall_s / solo_s);
    std::printf("peak memory a door: wait4 max RSS %.1f MB at most (node %d), %.1f MB on average; "
                "the door's own VmHWM %.1f MB at most, %.1f MB on average (target under 16 MB)\n",
                rss_max / 1024.0, rss_node, rss_sum / 1024.0 / nodes, hwm_max / 1024.0, hwm_sum / 1024.0 / nodes);
    std::printf("wait4 max RSS of each door, node 1 on, MB:");
    for (const NodeResult& r : results) std::printf(" %.1f", r.max_rss_kb / 1024.0);
    std::printf("\n");
    std::printf("%d doors idle at \"Command?\" for %.1f s: %.3f s of processor time together, %.4f s the most "
                "for one (target under %.2f s)\n",
                nodes, idle_wall, idle_cpu, idle_worst, idle_limit);
    if (blind) std::printf("(%d callers' rz read the pause after the transfer; it was answered unseen)\n", blind);
    std::printf("checks: %zu faults\n", faults.size());
    for (std::size_t i = 0; i < faults.size() && i < 30; ++i) std::printf("  %s\n", faults[i].c_str());

    const bool met = faults.empty() && rss_max < limit_kb && idle_cpu < idle_limit;
    return met ? 0 : 1;
}
