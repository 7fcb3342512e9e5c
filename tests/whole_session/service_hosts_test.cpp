// The door put straight on a TCP port as the examples set it up, run by
// the real programs a sysop uses: examples/inetd's line and wrapper under
// openbsd-inetd, and examples/systemd's service under
// systemd-socket-activate --inetd. The board is laid out as the examples
// expect (the board directory with CALLER.SYS, the node's directory made by
// examples/make-node-dir); the examples' paths, port and user are the only
// things changed. A caller connects over TCP, speaks telnet, reaches the
// menu, downloads the listing by Zmodem to lrzsz rz, and quits; the door's
// files are then in the node's directory. Beside them, the headless
// report of a door whose standard error is the caller's line, which goes to
// the system log.
#include <gtest/gtest.h>

#include <sys/un.h>

#include <regex>

#include "tests/fixtures/host_command.h"
#include "tests/harness/handed_line.h"

namespace {

using namespace handed_line;

const fs::path SOURCE = KESTRIX_SOURCE_DIR;
const fs::path EXAMPLES = SOURCE / "examples";

// Text with every occurrence of each key replaced by its value, in order.
std::string substituted(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [from, to] : changes)
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    return text;
}

// A port on the loopback that nothing listens on just now.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Connects to the loopback port once something listens there; -1 when
// nothing did within ms, or the listener (pid) ended.
int connect_when_listening(int port, pid_t listener, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(listener, nullptr, WNOHANG) == listener) return -1;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            set_nonblocking(fd);
            return fd;
        }
        ::close(fd);
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 20);
    }
    return -1;
}

// Starts argv with env added to this process's, its output in log; its pid.
pid_t start_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const fs::path& log) {
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::pair<std::string, std::string>> settings(env.begin(), env.end());
    const std::string log_path = log.string();
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setsid();
    for (const auto& [k, v] : settings) ::setenv(k.c_str(), v.c_str(), 1);
    int null_fd = ::open("/dev/null", O_RDWR);
    int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null_fd, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void stop_program(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The board of the examples: board.pcb() is their /srv/kestrix, with
// KESTRIX.CFG, PCBOARD.DAT, USERS, DOWNLOAD.TXT and the caller's CALLER.SYS,
// all named by host paths, and node 1's directory made by make-node-dir.
struct ExampleBoard {
    Board board;
    fs::path dir() const { return board.pcb(); }
    fs::path node() const { return dir() / "node1"; }
    std::string node_dir_output;

    ExampleBoard() {
        board.dat_lines[29] = (dir() / "USERS").string();
        board.dat_lines[30] = (dir() / "CALLER").string();
        board.dat_lines[52] = "COM1";
        board.door_config[0] = "INTERRUPT";
        board.door_config[5] = (dir() / "DOWNLOAD.TXT").string();
        for (int i = 0; i < 40; ++i)
            board.download_txt.push_back("(D) JOHN DOE,06-04-1992,10:" + std::to_string(10 + i) + ",FILE" +
                                         std::to_string(i) + ".ZIP,Z,0,2400");
        PcbSysSpec spec;
        spec.connect_speed = "9600";
        board.pcboard_sys = make_pcboard_sys(spec);
        board.write_all();
        fs::rename(dir() / "PCBOARD.SYS", dir() / "CALLER.SYS");
        const std::string user = run_host_command("id -un");
        node_dir_output = run_host_command((EXAMPLES / "make-node-dir").string() + " -u " +
                                           shell_quoted(user.substr(0, user.find('\n'))) + " " +
                                           shell_quoted(dir().string()) + " 1 2>&1");
        install_example("log-caller-on");
    }

    // Copies an example into the board directory with its paths made the
    // board's, the build's door and the source's contrib commands; the copy.
    fs::path install_example(const std::string& name) const {
        const fs::path to = dir() / fs::path(name).filename();
        Board::write_file(to, substituted(Board::read_file(EXAMPLES / name), path_changes()));
        fs::permissions(to, fs::status(EXAMPLES / name).permissions());
        return to;
    }
    std::vector<std::pair<std::string, std::string>> path_changes() const {
        return {{"/srv/kestrix", dir().string()},
                {"/usr/bin/kestrix", KESTRIX_BINARY},
                {"/usr/lib/kestrix", (SOURCE / "contrib").string()}};
    }
};

// The caller at the other end of a TCP connection, speaking telnet.
struct NetCaller {
    int fd = -1;
    CallerTelnet telnet;
    std::string data;   // what the door sent, decoded
    std::size_t mark = 0;
    bool closed = false;

    ~NetCaller() {
        if (fd >= 0) ::close(fd);
    }
    void take(const std::string& bytes) {
        std::string reply;
        data += telnet.decode(bytes, reply);
        if (!reply.empty()) send_all(reply);
    }
    void pump(int ms) {
        std::string got;
        if (!read_available(fd, ms, got)) closed = true;
        if (!got.empty()) take(got);
    }
    void send_all(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            long n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            else pump(1);
        }
    }
    void type(const std::string& keys) { send_all(telnet.encode(keys)); }
    bool wait_for(const std::string& text, int ms = 20000) {
        return harness::wait_for_text(data, mark, text, ms, [&](int) {
            if (closed) return false;
            pump(10);
            return true;
        });
    }
    bool wait_closed(int ms) {
        return harness::wait_until([&] {
            if (!closed) pump(10);
            return closed;
        }, ms, 0);
    }
    std::string tail() const { return data.substr(data.size() > 400 ? data.size() - 400 : 0); }
};

// The download to rz behind the caller's telnet; its exit code. What came
// after the transfer is the caller's data again.
int receive_by_zmodem(NetCaller& caller, const fs::path& into) {
    std::string left;
    const int code = relay_telnet_to_rz(caller.fd, caller.telnet, into, caller.data.substr(caller.mark), {"-q"}, left);
    caller.mark = caller.data.size();
    caller.data += left;
    return code;
}

// A whole call on the port: the title's pause, the menu, C with Zmodem,
// the download to rz, Q; then the door's files in the node's directory.
void call_and_download(const ExampleBoard& b, int port, pid_t listener, const fs::path& listener_log) {
    NetCaller caller;
    caller.fd = connect_when_listening(port, listener, 20000);
    ASSERT_GE(caller.fd, 0) << "nothing listens: " << Board::read_file(listener_log);
    ASSERT_TRUE(caller.wait_for("continue:")) << caller.data << Board::read_file(listener_log);
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Command?")) << caller.tail();
    caller.type("C D;Z NS\r");
    ASSERT_TRUE(caller.wait_for("continue:")) << caller.tail();
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Begin Your Download")) << caller.tail();
    const fs::path into = b.board.root.string() + ".caller";
    fs::create_directories(into);
    const int rz_code = receive_by_zmodem(caller, into);
    caller.wait_for("continue:", 3000);
    caller.type("\r");
    ASSERT_TRUE(caller.wait_for("Command?")) << "rz " << rz_code << ": " << caller.tail();
    caller.type("Q\r");
    EXPECT_TRUE(caller.wait_closed(20000)) << caller.tail();

    EXPECT_EQ(rz_code, 0);
    const std::string sent = Board::read_file(b.node() / "KSX-01.ZIP");
    EXPECT_FALSE(sent.empty()) << "the archive is made in the node's directory";
    EXPECT_EQ(Board::read_file(into / "KSX-01.ZIP"), sent);
    EXPECT_NE(Board::read_file(b.node() / "KSX-01.LST").find("FILE39.ZIP"), std::string::npos);
    EXPECT_FALSE(fs::exists(b.dir() / "KSX-01.LST"));
    EXPECT_FALSE(fs::exists(b.node() / "$door.err")) << Board::read_file(b.node() / "$door.err");
    // Back to the BBS by Q: the caller's PCBOARD.SYS written back in the node's directory, whole.
    EXPECT_NE(Board::read_file(b.node() / "PCBOARD.SYS").find("JOHN DOE"), std::string::npos);
    EXPECT_FALSE(fs::exists(b.node() / "PCBOARD.NEW"));
    std::error_code ec;
    fs::remove_all(into, ec);
}

TEST(ServiceHosts, MakeNodeDirGivesTheNodeItsDirectoryAndTheBoardsSetUp) {
    ExampleBoard b;
    ASSERT_TRUE(fs::is_directory(b.node())) << b.node_dir_output;
    EXPECT_EQ(fs::status(b.node()).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_all);
    EXPECT_TRUE(fs::is_symlink(b.node() / "PCBOARD.DAT"));
    EXPECT_EQ(Board::read_file(b.node() / "PCBOARD.DAT"), Board::read_file(b.dir() / "PCBOARD.DAT"));
    EXPECT_EQ(fs::status(b.dir() / "USERS").permissions() & fs::perms::others_all, fs::perms::none);
    EXPECT_NE(run_host_command((EXAMPLES / "make-node-dir").string() + " " + shell_quoted(b.dir().string()) +
                               " 1x >/dev/null 2>&1; echo $?"),
              "0\n");
}

// A program the test started, stopped at the end whatever happens.
struct StartedProgram {
    pid_t pid = -1;
    ~StartedProgram() { stop_program(pid); }
};

// The example board served by openbsd-inetd from the example's line, on a
// loopback port instead of the service name and as root instead of bbs.
class InetdExample : public ::testing::Test {
protected:
    ExampleBoard b;
    int port = -1;
    fs::path log = b.board.root / "inetd.log";
    StartedProgram inetd;

    void SetUp() override {
        for (const char* program : {"inetd", "zip", "rz", "sz", "flock"})
            if (!host_has_command(program))
                GTEST_SKIP() << program << " is not installed (openbsd-inetd, zip, lrzsz, util-linux)";
        if (::geteuid() != 0) GTEST_SKIP() << "inetd runs a service as the user its line names only as root";
        ASSERT_TRUE(fs::is_directory(b.node())) << b.node_dir_output;
        b.install_example("inetd/kestrix-inetd");
        port = free_port();
        ASSERT_GT(port, 0);
        std::string line = substituted(Board::read_file(EXAMPLES / "inetd/inetd.conf"), b.path_changes());
        line = std::regex_replace(line, std::regex("^kestrix ", std::regex::multiline),
                                  "127.0.0.1:" + std::to_string(port) + " ");
        line = std::regex_replace(line, std::regex(" nowait bbs "), " nowait root ");
        ASSERT_NE(line.find("127.0.0.1:"), std::string::npos) << line;
        const fs::path conf = b.board.root / "inetd.conf";
        Board::write_file(conf, line);
        inetd.pid = start_program({"inetd", "-d", "-i", conf.string()}, {}, log);
    }
};

TEST_F(InetdExample, CarriesAWholeCallWithADownload) { call_and_download(b, port, inetd.pid, log); }

// inetd starts a door for each connection; the wrapper holds a second
// caller at the node's lock until the first call has ended, so the two
// never share the node's PCBOARD.SYS. Then the second gets the door.
TEST_F(InetdExample, ASecondCallerWaitsForTheNodeUntilTheFirstHasQuit) {
    NetCaller first, second;
    first.fd = connect_when_listening(port, inetd.pid, 20000);
    ASSERT_GE(first.fd, 0) << Board::read_file(log);
    ASSERT_TRUE(first.wait_for("continue:")) << first.data << Board::read_file(log);
    first.type("\r");
    ASSERT_TRUE(first.wait_for("Command?")) << first.tail();
    second.fd = connect_when_listening(port, inetd.pid, 20000);
    ASSERT_GE(second.fd, 0);
    // A whole listing meanwhile, long enough for a second door to have drawn its title.
    first.type("A NS\r");
    ASSERT_TRUE(first.wait_for("continue:")) << first.tail();
    first.type("\r");
    ASSERT_TRUE(first.wait_for("Command?")) << first.tail();
    second.pump(0);
    first.type("Q\r");
    ASSERT_TRUE(first.wait_closed(20000)) << first.tail();
    EXPECT_EQ(second.data, "") << "the second caller got the door while the first was on";
    ASSERT_TRUE(second.wait_for("continue:")) << second.data << Board::read_file(log);
    second.type("\r");
    ASSERT_TRUE(second.wait_for("Command?")) << second.tail();
    second.type("Q\r");
    EXPECT_TRUE(second.wait_closed(20000)) << second.tail();
    EXPECT_FALSE(fs::exists(b.node() / "$door.err")) << Board::read_file(b.node() / "$door.err");
}

// The service's lines that systemd would act on, by key (the last of each).
std::map<std::string, std::string> service_lines(const std::string& text) {
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        const std::size_t eq = l.find('=');
        if (l.empty() || l[0] == '#' || l[0] == '[' || eq == std::string::npos) continue;
        lines[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return lines;
}

TEST(ServiceHosts, TheSocketUnitsServiceCarriesAWholeCallWithADownload) {
    for (const char* program : {"systemd-socket-activate", "zip", "rz", "sz"})
        if (!host_has_command(program)) GTEST_SKIP() << program << " is not installed (systemd, zip, lrzsz)";
    ExampleBoard b;
    ASSERT_TRUE(fs::is_directory(b.node())) << b.node_dir_output;
    std::map<std::string, std::string> unit =
        service_lines(substituted(Board::read_file(EXAMPLES / "systemd/kestrix@.service"), b.path_changes()));
    ASSERT_EQ(unit["StandardInput"], "socket");
    ASSERT_EQ(unit["StandardOutput"], "socket");
    ASSERT_FALSE(unit["WorkingDirectory"].empty());
    const int port = free_port();
    ASSERT_GT(port, 0);
    // systemd's part of the service done by the test: the working directory and the step before.
    std::vector<std::string> args = {"systemd-socket-activate", "--accept", "--inetd",
                                     "--listen=127.0.0.1:" + std::to_string(port)};
    std::istringstream settings(unit["Environment"]);
    for (std::string setting; settings >> setting;) args.push_back("--setenv=" + setting);
    args.insert(args.end(), {"/bin/sh", "-c",
                             "cd " + shell_quoted(unit["WorkingDirectory"]) + " && " + unit["ExecStartPre"] +
                                 " && exec " + unit["ExecStart"]});
    const fs::path log = b.board.root / "activate.log";
    StartedProgram activate{start_program(args, {}, log)};
    call_and_download(b, port, activate.pid, log);
}

// The sysop's documentation (the README, and docs/ where it has one) shows
// the lines the tests above run: the inetd line, and the service's and the
// socket's settings, each as the example file has it.
TEST(ServiceHosts, TheReadmeShowsTheExamplesLinesAsTheTestsRunThem) {
    std::string docs = Board::read_file(SOURCE / "README.md");
    std::error_code ec;
    if (fs::is_directory(SOURCE / "docs", ec))
        for (const auto& entry : fs::recursive_directory_iterator(SOURCE / "docs"))
            if (entry.path().extension() == ".md") docs += Board::read_file(entry.path());
    std::vector<std::string> lines;
    for (const char* name : {"inetd/inetd.conf", "systemd/kestrix.socket", "systemd/kestrix@.service"}) {
        std::istringstream in(Board::read_file(EXAMPLES / name));
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#' && line.rfind("Description=", 0) != 0 && line.rfind("Documentation=", 0) != 0 &&
                line.rfind("Also=", 0) != 0 && line.rfind("Type=", 0) != 0 && line != "[Unit]")
                lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 10u);
    for (const std::string& line : lines) EXPECT_NE(docs.find(line), std::string::npos) << line;
}

// A datagram socket standing in for the system log, bound at a path.
struct SystemLogDouble {
    fs::path path;
    int fd = -1;
    explicit SystemLogDouble(const fs::path& at) : path(at) {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~SystemLogDouble() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    // The messages received until one holds text, or ms passed.
    std::vector<std::string> messages_until(const std::string& text, int ms) {
        std::vector<std::string> got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[2048];
            long n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) continue;
            got.emplace_back(buf, static_cast<std::size_t>(n));
            if (got.back().find(text) != std::string::npos) break;
        }
        return got;
    }
};

struct ReportCase {
    const char* name;
    bool without_pcboard_dat;   // a fatal end at start
    int fault_signal;           // else this signal at the title's pause
    const char* report;         // a text of the report
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class SystemLogReport : public ::testing::TestWithParam<ReportCase> {};

// A door whose standard input, output and error are all the caller's
// socket, as inetd starts it, ends fatally: the report goes to the system
// log, a message a line tagged with the door's name and pid, and not a
// byte of it to the caller; $door.err has it as ever.
TEST_P(SystemLogReport, GoesThereWhenStandardErrorIsTheCallersLine) {
    const ReportCase& c = GetParam();
    Board board;
    board.dat_lines[52] = "COM1";
    board.write_all();
    if (c.without_pcboard_dat) fs::remove(board.path("PCBOARD.DAT"));
    SystemLogDouble log(board.root.string() + ".log");
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    DoorChild child;
    // A fast clock gets the fatal end's pause over; a door left at its pause keeps real time.
    child.env = door_env(board.root, c.fault_signal ? "1992-06-05 21:30:00" : "1992-06-05 21:30:00 x1000", "none");
    child.env["COMDEV"] = "telnet:stdio";
    child.env["KESTRIX_SYSLOG_SOCKET"] = log.path.string();
    child.args = Board::door_args();
    child.stdin_fd = child.stdout_fd = child.stderr_fd = sv[1];
    child.close_fds = {sv[0]};
    const pid_t pid = start_door(board.root, board.stderr_path(), child);
    ::close(sv[1]);
    set_nonblocking(sv[0]);
    std::string on_line;
    int status = 0;
    bool ended = false;
    if (c.fault_signal != 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (on_line.find("continue:") == std::string::npos && std::chrono::steady_clock::now() < end &&
               !child_ended(pid, status, ended))
            read_available(sv[0], 20, on_line);
        ASSERT_NE(on_line.find("continue:"), std::string::npos) << on_line;
        ::kill(pid, c.fault_signal);
    }
    ASSERT_TRUE(ended || wait_child_reading(pid, status, ended, 30000, [&] { return read_available(sv[0], 5, on_line); }));
    read_available(sv[0], 0, on_line);
    ::close(sv[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << status;

    const std::vector<std::string> messages = log.messages_until(c.report, 5000);
    std::string all;
    for (const std::string& m : messages) all += m + "\n";
    EXPECT_NE(all.find(c.report), std::string::npos) << all;
    ASSERT_FALSE(messages.empty());
    for (const std::string& m : messages) {
        EXPECT_EQ(m.rfind("<29>kestrix[" + std::to_string(pid) + "]: ", 0), 0u) << m;
        EXPECT_EQ(m.find_first_of("\r\n\a"), std::string::npos) << "one message a line, plain: " << m;
    }
    EXPECT_EQ(on_line.find(c.report), std::string::npos) << on_line;
    EXPECT_NE(board.door_err().find(c.report), std::string::npos) << board.door_err();
}

INSTANTIATE_TEST_SUITE_P(Ends, SystemLogReport,
                         ::testing::Values(ReportCase{"fatal_at_start", true, 0, "PCBOARD.DAT"},
                                           ReportCase{"fault_signal", false, SIGSEGV, "Runtime error: 216"}),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

}  // namespace
