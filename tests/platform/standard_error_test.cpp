// The headless copy on standard error: which standard errors are the
// caller's line (and so get nothing), the plain text the copy is made of,
// and a fatal signal's report places (the end mark of a DOS text file,
// a lock held elsewhere, a log that may be written but not read, a path
// too long to keep). Each case runs in a child whose standard error the
// test reads.
#include "platform/standard_error.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fault_report.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/host_users.h"

namespace {

// Runs body in a child with its standard error on a pipe; what came there.
template <typename F>
std::string standard_error_of(F body) {
    int status = 0;
    return run_in_child(
        [&] {
            dup2(child_report_fd, STDERR_FILENO);
            body();
        },
        status);
}

TEST(StandardError, TheCopyIsPlainText) {
    const struct {
        const char* what;
        std::vector<std::string> writes;
        const char* plain;
    } cases[] = {
        {"line ends", {"\r\nUsage: A B\r\n"}, "\nUsage: A B\n"},
        {"bells", {"\a\a\r\n(15 second delay) Press (Enter): \a\a"}, "\n(15 second delay) Press (Enter): "},
        {"colours", {"\x1b[0;1;33mWarning\x1b[0m!\r\n"}, "Warning!\n"},
        {"a sequence cut between writes", {"A\x1b", "[1", ";33mB\x1b", "cC"}, "ABC"},
        {"code page 437", {"\xC9\xCD\xBB \x81" "ber"}, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\xbc" "ber"},
        {"other control bytes", {"a\x01\x08\tb\x7f"}, "a\tb"},
    };
    for (const auto& c : cases) {
        const std::string got = standard_error_of([&] {
            standard_error_check_line("", 0);
            for (const std::string& w : c.writes) standard_error_copy(w);
        });
        EXPECT_EQ(got, c.plain) << c.what;
    }
}

TEST(StandardError, NothingBeforeTheCheck) {
    EXPECT_EQ(standard_error_of([] { standard_error_copy("lost\r\n"); }), "");
}

// What the check decides with standard error on the door's end of a
// socket pair, named by comdev (the number N in it becomes that end).
TEST(StandardError, NoCopyWhenStandardErrorIsTheCallersLine) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    const std::string door = std::to_string(pair[1]), elsewhere = std::to_string(other[1]);
    const struct {
        std::string comdev;
        bool copied;
    } cases[] = {
        {"fd:" + door, false},
        {"fd:" + elsewhere, true},
        {"fd:" + elsewhere + "," + door, false},
        {"telnet:fd:" + door, false},
        {"tcp:localhost:2323", true},
        {"/dev/null", true},
        {"fd:nonsense", true},
    };
    for (const auto& c : cases) {
        int status = 0;
        const std::string got = run_in_child(
            [&] {
                dup2(pair[1], STDERR_FILENO);   // standard error is the door's end of the pair
                standard_error_check_line(c.comdev.c_str(), 1);
                child_report(standard_error_takes_copy() ? "copied" : "kept off");
                standard_error_copy("a line\r\n");
            },
            status);
        EXPECT_EQ(got, c.copied ? "copied" : "kept off") << c.comdev;
        char buffer[64];
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        const ssize_t n = read(pair[0], buffer, sizeof buffer);
        EXPECT_EQ(n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "", c.copied ? "a line\n" : "") << c.comdev;
    }
    for (int fd : {pair[0], pair[1], other[0], other[1]}) close(fd);
}

TEST(StandardError, StdioAndATerminalDeviceAreLinesToo) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const struct {
        const char* what;
        std::string comdev;
        bool stdout_is_it;
        bool copied;
    } cases[] = {
        {"stdio, standard output the same terminal", "stdio", true, false},
        {"stdio, standard output elsewhere", "STDIO", false, true},
        {"the terminal's device path", name, false, false},
    };
    for (const auto& c : cases) {
        int status = 0;
        const std::string got = run_in_child(
            [&] {
                dup2(slave, STDERR_FILENO);
                int null_fd = open("/dev/null", O_RDWR);
                dup2(c.stdout_is_it ? slave : null_fd, STDOUT_FILENO);
                dup2(null_fd, STDIN_FILENO);
                standard_error_check_line(c.comdev.c_str(), 0);
                child_report(standard_error_takes_copy() ? "copied" : "kept off");
            },
            status);
        EXPECT_EQ(got, c.copied ? "copied" : "kept off") << c.what;
    }
    close(master);
    close(slave);
}

struct FaultReportTest : testing::Test {
    FileTestDir scratch;
    std::string path = scratch.root.string() + "/CALLER";
    std::string read_back() const { return read_host_file(path); }
};

TEST_F(FaultReportTest, AppendsGoOverACtrlZEndMark) {
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file", "\x01", "report\r\n"},
        {"an empty file", "", "report\r\n"},
        {"text", "line\r\n", "line\r\nreport\r\n"},
        {"text and a mark", "line\r\n\x1a", "line\r\nreport\r\n"},
        {"text and more marks than the report", "line\r\n" + std::string(20, '\x1a'),
         "line\r\nreport\r\n" + std::string(12, '\x1a')},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path);
        if (c.before != "\x01") write_host_file(path, c.before);
        fault_report_set_file(FAULT_CALLER_LOG, path.c_str());
        EXPECT_TRUE(fault_report_append(FAULT_CALLER_LOG, "report\r\n", 8)) << c.what;
        EXPECT_EQ(read_back(), c.after) << c.what;
    }
    fault_report_set_file(FAULT_CALLER_LOG, nullptr);
}

TEST_F(FaultReportTest, ALockHeldElsewhereMeansAPlainAppendWithoutWaiting) {
    write_host_file(path, "line\r\n\x1a");
    const int holder = open(path.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &whole), 0);
    fault_report_set_file(FAULT_CALLER_LOG, path.c_str());
    EXPECT_TRUE(fault_report_append(FAULT_CALLER_LOG, "report\r\n", 8));
    EXPECT_EQ(read_back(), "line\r\n\x1areport\r\n");
    close(holder);
    fault_report_set_file(FAULT_CALLER_LOG, nullptr);
}

// A caller log the door may write but not read (mode 0200, the door not
// root: a child of the test that becomes another user when the test runs
// as root, the log then that user's) still gets the report, at its end.
// The test reads the log back once it has its mode 0600 again.
TEST_F(FaultReportTest, ALogTheDoorMayWriteButNotReadGetsTheReportAtItsEnd) {
    write_host_file(path, "line\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0200), 0);
    const bool root = can_become_other_user();
    const HostUser other = other_host_user();
    if (root) {
        ASSERT_EQ(chown(path.c_str(), other.uid, other.gid), 0);
        ASSERT_EQ(chmod(scratch.root.c_str(), 0711), 0);
        const std::string why_not = why_user_cannot_reach(other, path, W_OK);
        if (!why_not.empty()) GTEST_SKIP() << why_not;
    }
    fault_report_set_file(FAULT_CALLER_LOG, path.c_str());
    int status = 0;
    const std::string said = run_in_child(
        [&] {
            if (root && !become_host_user(other)) _exit(3);
            child_report(fault_report_append(FAULT_CALLER_LOG, "report\r\n", 8) ? "appended" : "not appended");
        },
        status);
    fault_report_set_file(FAULT_CALLER_LOG, nullptr);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "appended");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(read_back(), "line\r\nreport\r\n");
}

TEST_F(FaultReportTest, APathTooLongOrEmptyNamesNoFile) {
    fault_report_set_file(FAULT_ERROR_LOG, path.c_str());
    EXPECT_EQ(std::string(fault_report_file(FAULT_ERROR_LOG)), path);
    fault_report_set_file(FAULT_ERROR_LOG, std::string(FAULT_PATH_MAX, 'a').c_str());
    EXPECT_EQ(std::string(fault_report_file(FAULT_ERROR_LOG)), "");
    EXPECT_FALSE(fault_report_append(FAULT_ERROR_LOG, "x", 1));
    fault_report_set_file(FAULT_ERROR_LOG, path.c_str());
    fault_report_set_file(FAULT_ERROR_LOG, "");
    EXPECT_EQ(std::string(fault_report_file(FAULT_ERROR_LOG)), "");
}

TEST(FaultReport, ShownOnStandardErrorWhenHeadlessAndAllowed) {
    for (bool allowed : {true, false}) {
        const std::string got = standard_error_of([&] {
            if (allowed) standard_error_check_line("", 0);
            fault_report_show("\r\nRuntime error: 216 PC=0000:0000\r\n", 35);
        });
        EXPECT_EQ(got, allowed ? "\nRuntime error: 216 PC=0000:0000\n" : "") << allowed;
    }
}

}  // namespace
