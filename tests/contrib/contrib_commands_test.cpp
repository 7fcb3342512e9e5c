// Tests of contrib/pkzip and contrib/dsz, the commands a sysop puts on
// PATH so that the listing download packs with Info-ZIP zip and sends with
// lrzsz. Each test runs the real script with its arguments as separate
// words (no shell in between), in a scratch directory. pkzip is checked
// with `unzip`; dsz first against small recorders named sz, sx and sb
// that write down their arguments and what their standard input and
// output are, then against real lrzsz receivers on a socket pair.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/file_test_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string CONTRIB = std::string(KESTRIX_SOURCE_DIR) + "/contrib/";

// One program to start: its words, directory, environment changes and
// descriptors for standard input and output (-1: /dev/null).
struct Start {
    std::vector<std::string> argv;
    std::string dir;
    std::map<std::string, std::string> env;   // "" removes the variable
    int in = -1, out = -1;
    std::vector<int> keep;                    // descriptors left open in the child
};

pid_t start(const Start& s) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(s.dir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : s.env) {
        if (v.empty()) unsetenv(k.c_str());
        else setenv(k.c_str(), v.c_str(), 1);
    }
    int null_fd = open("/dev/null", O_RDWR);
    dup2(s.in >= 0 ? s.in : null_fd, 0);
    dup2(s.out >= 0 ? s.out : null_fd, 1);
    dup2(null_fd, 2);
    for (int fd : s.keep) fcntl(fd, F_SETFD, 0);
    std::vector<char*> argv;
    for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The child's exit code; it is killed (and -1 answered) after 30 seconds.
int finish(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const Start& s) { return finish(start(s)); }

// What arrives on fd until nothing more comes for a tenth of a second
// (the writer has ended by then), without blocking.
std::string drain(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) return got;
        long n = read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// A scratch directory with bin/ first on PATH, where the recorders and the
// programs a shell would have run from an argument's text live.
class ContribTest : public ::testing::Test {
protected:
    FileTestDir dir;
    std::string path;

    void SetUp() override {
        const char* p = std::getenv("PATH");
        path = dir.name("bin") + ":" + (p ? p : "/usr/bin:/bin");
        for (const char* name : {"rm", "x", "y"}) program(name, "echo ran > " + dir.name(std::string("ran-") + name));
    }
    void program(const std::string& name, const std::string& body) {
        dir.put("bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(dir.root / "bin" / name, fs::perms::owner_all);
    }
    Start command(const std::string& name, std::vector<std::string> args) const {
        Start s;
        s.argv = {CONTRIB + name};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        s.dir = dir.root.string();
        s.env["PATH"] = path;
        return s;
    }
    // No program named by an argument's shell text ran.
    void expect_nothing_else_ran(const std::string& what) const {
        for (const char* name : {"ran-rm", "ran-x", "ran-y", "y"}) EXPECT_FALSE(dir.has(name)) << what << ": " << name;
    }
};

std::string host(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// The host path of a program on PATH, "" when there is none.
std::string which(const std::string& name) {
    std::string out = host("command -v " + name);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// ---- pkzip ----

using PkzipTest = ContribTest;

TEST_F(PkzipTest, PacksTheListingAsTheDoorAsks) {
    dir.put("KSX-01.LST", "  (D) TEST.ZIP    05-22-92  21:15  Zmodem\r\n");
    ASSERT_EQ(run(command("pkzip", {"-!", "-EX", "KSX-01.ZIP", "KSX-01.LST"})), 0);
    std::string archive = dir.name("KSX-01.ZIP");
    EXPECT_NE(host("unzip -t '" + archive + "'").find("No errors detected"), std::string::npos);
    EXPECT_EQ(host("unzip -Z1 '" + archive + "'"), "KSX-01.LST\n");
    EXPECT_EQ(host("unzip -p '" + archive + "' KSX-01.LST"), dir.get("KSX-01.LST"));
}

TEST_F(PkzipTest, OptionsNamesAndEndings) {
    dir.put("sub/A.TXT", std::string(4000, 'a'));
    dir.put("B.TXT", "b");
    struct Case { std::vector<std::string> args; const char* archive; const char* entries; const char* method; };
    const Case cases[] = {
        {{"-ex", "ONE.ZIP", "sub/A.TXT"}, "ONE.ZIP", "A.TXT\n", "Defl:X"},  // stored without its directory
        {{"-E0", "TWO", "B.TXT", "sub/A.TXT"}, "TWO.ZIP", "B.TXT\nA.TXT\n", "Stored"},
        {{"-ES", "-unknown", "THREE.ZIP", "sub/A.TXT"}, "THREE.ZIP", "A.TXT\n", "Defl:F"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(command("pkzip", c.args)), 0) << c.archive;
        std::string archive = dir.name(c.archive);
        EXPECT_EQ(host("unzip -Z1 '" + archive + "'"), c.entries) << c.archive;
        EXPECT_NE(host("unzip -v '" + archive + "'").find(c.method), std::string::npos) << c.archive;
    }
}

TEST_F(PkzipTest, AWrongCommandLineMakesNothing) {
    dir.put("B.TXT", "b");
    const std::vector<std::string> cases[] = {{}, {"-EX"}, {"-EX", "ONLY.ZIP"}, {"", "B.TXT"}};
    for (const auto& args : cases) EXPECT_EQ(run(command("pkzip", args)), 16) << args.size();
    EXPECT_FALSE(dir.has("ONLY.ZIP"));
    EXPECT_NE(run(command("pkzip", {"-EX", "MISSING.ZIP", "NO-SUCH.LST"})), 0);
    EXPECT_FALSE(dir.has("MISSING.ZIP"));
}

TEST_F(PkzipTest, NamesAreNeverShellTextNorWildcardsNorZipOptions) {
    const std::string names[] = {"$(x)", "a;x", "`x`", "b|x", "*", "-", "c>y"};
    for (const std::string& name : names) dir.put(name, "data of " + name);
    std::vector<std::string> args = {"-EX", "T.ZIP"};
    args.insert(args.end(), std::begin(names), std::end(names));
    ASSERT_EQ(run(command("pkzip", args)), 0);
    std::string archive = dir.name("T.ZIP");
    EXPECT_EQ(host("unzip -Z1 '" + archive + "'"), "$(x)\na;x\n`x`\nb|x\n*\n-\nc>y\n");
    expect_nothing_else_ran("pkzip");
}

// ---- dsz against recorders ----

// Recorders for sz, sx and sb: each writes its name and arguments to
// calls.txt, says "hello from NAME" on its standard output and copies one
// line of its standard input into calls.txt.
class DszTest : public ContribTest {
protected:
    void SetUp() override {
        ContribTest::SetUp();
        for (const char* name : {"sz", "sx", "sb"})
            program(name, "{ printf '%s' \"${0##*/}\"; for a do printf ' [%s]' \"$a\"; done; echo; } >> " +
                              dir.name("calls.txt") + "\necho \"hello from ${0##*/}\"\nread line && echo \"got $line\" >> " +
                              dir.name("calls.txt"));
    }
    // Each COMDEV of comdevs is a line dsz cannot use: it ends 2 and runs nothing.
    void expect_lines_refused(std::initializer_list<const char*> comdevs) {
        std::remove(dir.name("calls.txt").c_str());
        for (const char* comdev : comdevs) {
            Start s = command("dsz", {"sz", "F"});
            s.env["COMDEV"] = comdev;
            EXPECT_EQ(run(s), 2) << comdev;
        }
        EXPECT_FALSE(dir.has("calls.txt"));
        expect_nothing_else_ran("dsz");
    }
    // Runs dsz with COMDEV=fd:N on one end of a socket pair; what the
    // recorder said on the line, after "answer" was sent to it.
    std::string run_on_socket(const std::vector<std::string>& args, int* code) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        Start s = command("dsz", args);
        s.env["COMDEV"] = "fd:" + std::to_string(pair[1]);
        s.keep = {pair[1]};
        if (write(pair[0], "answer\n", 7) != 7) ADD_FAILURE();
        pid_t pid = start(s);
        close(pair[1]);
        *code = finish(pid);
        std::string said = drain(pair[0]);
        close(pair[0]);
        return said;
    }
};

TEST_F(DszTest, TheDoorsCommandLinesPickTheProgramAndTheFiles) {
    struct Case { std::vector<std::string> args; const char* call; };
    const Case cases[] = {
        {{"speed", "19200", "ha", "bo", "pB4096", "z", "sz", "-mrr", "KSX-01.ZIP"}, "sz [--] [KSX-01.ZIP]"},
        {{"speed", "2400", "ha", "bo", "pB4096", "sx", "KSX-01.ZIP"}, "sx [--] [KSX-01.ZIP]"},
        {{"speed", "2400", "ha", "bo", "pB4096", "sb", "KSX-12.ZIP"}, "sb [--] [KSX-12.ZIP]"},
        {{"speed", "ha", "bo", "pB4096", "sb", "F"}, "sb [--] [F]"},   // a blank speed: "ha" is taken as its value
        {{"SPEED", "1", "HA", "BO", "SZ", "-c", "-x", "A", "B"}, "sz [--] [A] [B]"},
        {{"speed", "1;rm", "ha", "bo", "pB4096", "z", "sz", "-mrr", "K.ZIP"}, "sz [--] [K.ZIP]"},
        {{"speed", "$(x)", "ha", "bo", "pB4096", "z", "sz", "-mrr", "K.ZIP"}, "sz [--] [K.ZIP]"},
        {{"speed", "`x`", "port", "x>y", "|x", "sz", "$(x)", ";rm"}, "sz [--] [$(x)] [;rm]"},
    };
    for (const Case& c : cases) {
        std::remove(dir.name("calls.txt").c_str());
        int code = -1;
        std::string said = run_on_socket(c.args, &code);
        EXPECT_EQ(code, 0) << c.call;
        std::string call = c.call;
        std::string program = call.substr(0, 2);
        EXPECT_EQ(dir.get("calls.txt"), call + "\ngot answer\n") << "the line is the program's input";
        EXPECT_EQ(said, "hello from " + program + "\n") << "and its output";
    }
    expect_nothing_else_ran("dsz");
}

TEST_F(DszTest, WrongCommandLinesRunNothing) {
    const std::vector<std::string> cases[] = {
        {},
        {"speed", "19200", "ha", "bo"},          // no command
        {"speed", "19200", "sz"},                // no file
        {"speed", "19200", "sz", "-mrr"},        // options only
        {"sx", "A", "B"},                        // Xmodem takes one file
        {"rz", "A"},                             // receiving
        {"speed", "sz", "F"},                    // the command taken as the speed: no command is left
    };
    for (const auto& args : cases) {
        int code = -1;
        std::string said = run_on_socket(args, &code);
        EXPECT_EQ(code, 2) << args.size();
        EXPECT_EQ(said, "");
    }
    EXPECT_FALSE(dir.has("calls.txt"));
}

TEST_F(DszTest, TheLineComdevNames) {
    // stdio: the program's own input and output.
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        Start s = command("dsz", {"sz", "F"});
        s.env["COMDEV"] = "stdio";
        s.in = s.out = pair[1];
        ASSERT_EQ(write(pair[0], "answer\n", 7), 7);
        EXPECT_EQ(run(s), 0);
        close(pair[1]);
        EXPECT_EQ(drain(pair[0]), "hello from sz\n");
        close(pair[0]);
        EXPECT_EQ(dir.get("calls.txt"), "sz [--] [F]\ngot answer\n");
    }
    // A device path: here a pty's far side.
    {
        std::remove(dir.name("calls.txt").c_str());
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        Start s = command("dsz", {"sb", "F"});
        s.env["COMDEV"] = ttyname(slave);
        ASSERT_EQ(write(master, "answer\n", 7), 7);
        EXPECT_EQ(run(s), 0);
        EXPECT_EQ(drain(master), "hello from sb\n");
        EXPECT_EQ(dir.get("calls.txt"), "sb [--] [F]\ngot answer\n");
        close(master);
        close(slave);
    }
    // Lines it cannot use.
    expect_lines_refused({"", "fd:", "fd:x3", "fd:3;x", "fd:$(x)", "tcp:localhost:23", "telnet:fd:3",
                          "/no/such/device", "/tmp", "relative/tty"});
}

TEST_F(DszTest, ADescriptorNumberOfTwoDigitsAndWithLeadingZeros) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    ASSERT_GE(dup2(pair[1], 12), 0);
    close(pair[1]);
    for (const char* comdev : {"fd:12", "fd:012"}) {
        std::remove(dir.name("calls.txt").c_str());
        Start s = command("dsz", {"sz", "F"});
        s.env["COMDEV"] = comdev;
        s.keep = {12};
        ASSERT_EQ(write(pair[0], "answer\n", 7), 7);
        EXPECT_EQ(run(s), 0) << comdev;
        EXPECT_EQ(dir.get("calls.txt"), "sz [--] [F]\ngot answer\n") << comdev;
        EXPECT_EQ(drain(pair[0]), "hello from sz\n") << comdev;
    }
    close(12);
    close(pair[0]);
}

// A line of two pipes, as the door hands over a line that is its own
// standard input and output: COMDEV=fd:I,O, input I and output O, with
// one-digit and two-digit numbers and leading zeros.
TEST_F(DszTest, ALineOfTwoDescriptors) {
    struct Case { const char* comdev; int in, out; };
    const Case cases[] = {{"fd:3,4", 3, 4}, {"fd:4,3", 4, 3}, {"fd:12,13", 12, 13}, {"fd:03,014", 3, 14}};
    for (const Case& c : cases) {
        std::remove(dir.name("calls.txt").c_str());
        // All four ends are moved far up first, so that none sits on a number the case uses.
        int to_program[2], from_program[2];
        ASSERT_EQ(pipe(to_program), 0);
        ASSERT_EQ(pipe(from_program), 0);
        for (int* end : {&to_program[0], &to_program[1], &from_program[0], &from_program[1]}) {
            int high = fcntl(*end, F_DUPFD_CLOEXEC, 60);
            close(*end);
            *end = high;
        }
        ASSERT_GE(dup2(to_program[0], c.in), 0);
        ASSERT_GE(dup2(from_program[1], c.out), 0);
        close(to_program[0]);
        close(from_program[1]);
        Start s = command("dsz", {"sz", "F"});
        s.env["COMDEV"] = c.comdev;
        s.keep = {c.in, c.out};
        ASSERT_EQ(write(to_program[1], "answer\n", 7), 7);
        pid_t pid = start(s);
        close(c.in);
        close(c.out);
        EXPECT_EQ(finish(pid), 0) << c.comdev;
        EXPECT_EQ(dir.get("calls.txt"), "sz [--] [F]\ngot answer\n") << c.comdev << ": input from I";
        EXPECT_EQ(drain(from_program[0]), "hello from sz\n") << c.comdev << ": output to O";
        close(to_program[1]);
        close(from_program[0]);
    }
    expect_lines_refused({"fd:3,", "fd:,4", "fd:3,4,5", "fd:3,x", "fd:3;4", "fd:3,$(x)"});
}

// pkzip never touches the caller's line, in whichever form COMDEV names it.
TEST_F(PkzipTest, TheLineIsLeftAlone) {
    dir.put("KSX-01.LST", "listing\r\n");
    int in_pipe[2], out_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    ASSERT_EQ(pipe(out_pipe), 0);
    Start s = command("pkzip", {"-!", "-EX", "KSX-01.ZIP", "KSX-01.LST"});
    s.env["COMDEV"] = "fd:" + std::to_string(in_pipe[0]) + "," + std::to_string(out_pipe[1]);
    s.keep = {in_pipe[0], out_pipe[1]};
    ASSERT_EQ(write(in_pipe[1], "caller's bytes", 14), 14);
    pid_t pid = start(s);
    close(out_pipe[1]);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(drain(out_pipe[0]), "");
    EXPECT_EQ(drain(in_pipe[0]), "caller's bytes") << "nothing was read from the line";
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    EXPECT_NE(host("unzip -t '" + dir.name("KSX-01.ZIP") + "'").find("No errors detected"), std::string::npos);
}

// ---- dsz with real lrzsz ----

// The archive pkzip made, sent by dsz over a socket pair to a real lrzsz
// receiver in its own directory.
TEST_F(ContribTest, RealTransfersArriveIntact) {
    for (const char* name : {"rz", "rb", "rx", "sz", "sx", "sb"})
        if (which(name).empty()) GTEST_SKIP() << "lrzsz is not installed";
    std::string listing;
    for (int i = 0; i < 300; ++i) listing += "  (D) FILE" + std::to_string(i) + ".ZIP   05-22-92  21:15  Zmodem  0  1650\r\n";
    dir.put("KSX-01.LST", listing);
    ASSERT_EQ(run(command("pkzip", {"-!", "-EX", "KSX-01.ZIP", "KSX-01.LST"})), 0);
    const std::string archive = dir.get("KSX-01.ZIP");
    ASSERT_FALSE(archive.empty());

    struct Case { const char* send; std::vector<std::string> receive; const char* arrives_as; };
    const Case cases[] = {
        {"sz", {"rz"}, "KSX-01.ZIP"},
        {"sb", {"rb"}, "KSX-01.ZIP"},
        {"sx", {"rx", "GOT.ZIP"}, "GOT.ZIP"},
    };
    for (const Case& c : cases) {
        std::string into = dir.name(std::string("in-") + c.send);
        fs::create_directories(into);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Start send = command("dsz", {"speed", "19200", "ha", "bo", "pB4096", c.send, "KSX-01.ZIP"});
        send.env["COMDEV"] = "fd:" + std::to_string(pair[1]);
        send.keep = {pair[1]};
        Start receive;
        receive.argv = c.receive;
        receive.argv[0] = which(c.receive[0]);
        receive.dir = into;
        receive.in = receive.out = pair[0];
        pid_t sender = start(send);
        pid_t receiver = start(receive);
        close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(finish(sender), 0) << c.send;
        EXPECT_EQ(finish(receiver), 0) << c.send;
        std::string got = read_host_file(fs::path(into) / c.arrives_as);
        if (std::string(c.send) == "sx") {
            // Xmodem pads the last block with Ctrl-Z to 128 bytes.
            ASSERT_GE(got.size(), archive.size()) << c.send;
            EXPECT_LT(got.size() - archive.size(), 128u);
            EXPECT_EQ(got.substr(0, archive.size()), archive);
            EXPECT_EQ(got.find_first_not_of('\x1A', archive.size()), std::string::npos);
        } else {
            EXPECT_EQ(got, archive) << c.send;
        }
        EXPECT_NE(host("cd '" + into + "' && unzip -t '" + c.arrives_as + "'").find("No errors detected"),
                  std::string::npos)
            << c.send;
    }
}

}  // namespace
