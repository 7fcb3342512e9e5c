// The fatal exit, run in a child process: "$door.err" and its two lines,
// the message on the screens and in the caller log, the capture file
// closed, the 15-second pause on the test clock and any key ending it, exit
// code 99; the checked record reads and writes; the count of unusable
// answers; the capture switch; and the run-time fault path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "text/fatal_hooks.h"
#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "support/checked_file_io.h"
#include "support/date_time.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/saved_strings.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/text/text_fixture.h"

namespace {

// What the child's standard output (the local console) received.
std::string stdout_file;
// Opens and closes the file on every call, so no text waits in a stdio buffer when the child ends
// through _exit, which flushes nothing. Append mode keeps what earlier calls wrote.
void append_to_stdout_file(std::string_view text) {
    if (FILE* f = std::fopen(stdout_file.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// The local-key hook of the pause: counts its calls and notes the clock at the last.
int key_calls = 0;
// Set by the test before it forks; the child works on its own copy.
bool key_waiting = false;
// The child's counters are lost to the parent when it ends, so the clock reading is handed over in
// this file.
std::string pause_file;
// The clock is written down at exactly the call numbered FATAL_PAUSE_ROUNDS, not at the first or
// at each one. A test that reads pause_file therefore relies on the pause asking that many times,
// also when a key is waiting.
bool counting_key_pressed() {
    if (++key_calls == FATAL_PAUSE_ROUNDS) {
        write_host_file(pause_file, std::to_string(clock_millis_of_day()));
    }
    return key_waiting;
}

// Shared ground of the fatal-exit tests: a scratch directory as working directory, a known session
// whose values reappear in the report's header line, and a helper that runs the exit in a forked
// child so that the test process survives it.
struct FatalTest : TextTest {
    FileTestDir scratch;
    // Initialised from scratch, so scratch has to be declared before it.
    std::string dir = scratch.root.string();
    std::filesystem::path old_cwd;
    void SetUp() override {
        TextTest::SetUp();
        old_cwd = std::filesystem::current_path();
        // The tests name "DEBUG.OUT" and "USERS" without a path and look for "$door.err" in dir,
        // so the working directory must be the scratch directory before any body runs.
        std::filesystem::current_path(dir);
        stdout_file = dir + "/stdout.txt";
        pause_file = dir + "/pause.txt";
        key_calls = 0;
        key_waiting = false;
        session.start.program_name = "KESTRIX";
        session.start.toolkit_version = "3.40 of 04-01-91";
        session.caller.user_name = "JOHN DOE";
        session.board.node_text = "1";
        savestr(session.board.caller_log, dir + "/CALLER.LOG");
    }
    void TearDown() override {
        // Leaves the scratch directory while the scratch member still exists, since members are
        // destroyed only after TearDown has returned.
        std::filesystem::current_path(old_cwd);
        // Some tests set hooks in the test process itself rather than in a child. Empty hooks here
        // keep those from reaching the next test.
        set_fatal_hooks(FatalHooks{});
        TextTest::TearDown();
    }
    // Runs body in a child process and returns its exit code (-signal when killed).
    static int in_child(const std::function<void()>& body) {
        // The child starts with a copy of the session, the hooks and the globals. Whatever it
        // changes stays in the child, so results come back only through the exit code and files.
        pid_t pid = fork();
        if (pid == 0) {
            body();
            // A body that returns ends here with 0, which no test expecting 99 can mistake for the
            // fatal exit. _exit also keeps the child from running on into the rest of the test
            // program.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The negative signal number keeps a killed child apart from one that ended by itself,
        // whose code lies between 0 and 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // The hooks of a whole system, with the pause's key test counted.
    static void install_counting_hooks() {
        install_fatal_hooks();
        // The installed hooks are copied, one entry is replaced and the whole record is set again,
        // so the other entries stay as install_fatal_hooks left them.
        FatalHooks hooks = fatal_hooks();
        hooks.local_key_pressed = counting_key_pressed;
        set_fatal_hooks(hooks);
        set_standard_output(append_to_stdout_file);
    }
    std::string error_log() const { return read_host_file(dir + "/$door.err"); }
};

TEST_F(FatalTest, FatalErrorWritesTheErrorLogTellsEveryoneAndExits99) {
    int code = in_child([] {
        install_counting_hooks();
        fatal_error("Something broke");
    });
    EXPECT_EQ(code, 99);
    // The entry is two lines: the header built from the session's values, then the message behind
    // one space. fatal_error puts "Error: " in front of its text.
    EXPECT_EQ(error_log(), "06-05-92 14:30 (1) JOHN DOE in KESTRIX 3.40 of 04-01-91\r\n Error: Something broke\r\n");
    std::string caller_log = read_host_file(dir + "/CALLER.LOG");
    EXPECT_EQ(caller_log.substr(0, 28), "      Error: Something broke");
    // A log line is 62 columns plus CR LF, so the 28 characters checked above are followed by
    // padding.
    EXPECT_EQ(caller_log.size(), 64u);
    std::string out = read_host_file(stdout_file);
    EXPECT_EQ(out.substr(0, 4), "\a\a\r\n");
    EXPECT_NE(out.find("06-05-92 14:30 (1) JOHN DOE in KESTRIX 3.40 of 04-01-91\r\n"), std::string::npos);
    EXPECT_NE(out.find("(15 second delay) Press (Enter): \a\a"), std::string::npos);
}

// A harness's end in _Exit's place: the code thrown back, the process going
// on, and the next fatal exit a whole one again, with its own report.
[[noreturn]] void throw_end(int code) { throw code; }
TEST_F(FatalTest, AnEndProgramHookEndsTheExitInPlaceOfTheProcessEnd) {
    int code = in_child([] {
        install_counting_hooks();
        FatalHooks hooks = fatal_hooks();
        hooks.end_program = throw_end;
        set_fatal_hooks(hooks);
        int ends = 0;
        // The second pass shows that the first exit left nothing behind that would shorten or
        // suppress the next report.
        for (const char* message : {"First", "Second"}) {
            try {
                fatal_error(message);
            } catch (int end) {
                if (end == FATAL_EXIT_CODE) ++ends;
            }
        }
        // The child's exit code carries the count: 2 means that both exits reached the hook with
        // FATAL_EXIT_CODE. Without the hook the first exit would end the child with 99.
        _exit(ends);
    });
    EXPECT_EQ(code, 2);
    const std::string log = error_log();
    EXPECT_NE(log.find(" Error: First\r\n"), std::string::npos);
    EXPECT_NE(log.find(" Error: Second\r\n"), std::string::npos);
    const std::string out = read_host_file(stdout_file);
    std::size_t pauses = 0;
    // Starting one past the last find makes each pause prompt count once.
    for (std::size_t at = out.find("(15 second delay)"); at != std::string::npos; at = out.find("(15 second delay)", at + 1))
        ++pauses;
    EXPECT_EQ(pauses, 2u);
}

TEST_F(FatalTest, NamesInTheReportAreTextNotTokens) {
    // A first name that differs from the token makes an expansion visible: "$FIRST$" would turn
    // into "X" in the header and in the file name.
    session.caller.first_name = "X";
    session.caller.user_name = "JO $FIRST$ @BEEP@";
    int code = in_child([] {
        install_counting_hooks();
        // cant_open takes no name; the one in its message comes from current_file, which must be
        // set first.
        current_file = "C:\\@BEEP@$FIRST$@X4F.DAT";
        cant_open(9999);
    });
    EXPECT_EQ(code, 99);
    EXPECT_EQ(error_log(), "06-05-92 14:30 (1) JO $FIRST$ @BEEP@ in KESTRIX 3.40 of 04-01-91\r\n"
                           " Error: [9999] Can't open: C:\\@BEEP@$FIRST$@X4F.DAT\r\n");
    std::string caller_log = read_host_file(dir + "/CALLER.LOG");
    // 6 of indent, 26 for "Error: [9999] Can't open: " and 24 for the file name make the 56
    // characters compared.
    EXPECT_EQ(caller_log.substr(0, 56), "      Error: [9999] Can't open: C:\\@BEEP@$FIRST$@X4F.DAT");
    std::string out = read_host_file(stdout_file);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 4) << "the report's two bells and the pause's two";
}

TEST_F(FatalTest, TheErrorLogKeepsEarlierEntries) {
    write_host_file(dir + "/$door.err", "old entry\r\n");
    // fatal_exit writes its text as given, without the "Error: " that fatal_error adds. The new
    // entry goes behind the old one.
    EXPECT_EQ(in_child([] { install_counting_hooks(); fatal_exit("Plain"); }), 99);
    EXPECT_EQ(error_log(), "old entry\r\n06-05-92 14:30 (1) JOHN DOE in KESTRIX 3.40 of 04-01-91\r\n Plain\r\n");
}

TEST_F(FatalTest, AnEntryTheDiskTookOnlyPartOfIsCutOffAgain) {
    const std::string earlier = "06-04-92 10:00 (1) SYSOP in KESTRIX 3.40 of 04-01-91\r\n Error: Earlier\r\n";
    write_host_file(dir + "/$door.err", earlier);
    int code = in_child([] {
        install_counting_hooks();
        dos_use_backend(&dos_fault_backend);
        dos_fault_reset();
        // The first write after the reset takes only 10 bytes of the entry. Those 10 must be
        // removed again, or the next entry would start in the middle of a broken line.
        dos_fault_short_write(1, 10);   // the disk fills up inside the entry
        fatal_error("Something broke");
    });
    EXPECT_EQ(code, 99);
    // The log is back at its earlier length, while the exit still ends with 99: a failed log entry
    // does not stop the fatal exit.
    EXPECT_EQ(error_log(), earlier);
}

TEST_F(FatalTest, EntriesOfDoorsEndingAtOnceStayWholeInTheSharedErrorLog) {
    // Nodes of one board share the door's directory: sixteen end through
    // the fatal exit at the same instant, each entry longer than a text
    // file's buffer. Every entry must stand in the log as its two lines.
    constexpr int DOORS = 16;
    const std::string header = "06-05-92 14:30 (1) JOHN DOE in KESTRIX 3.40 of 04-01-91";
    key_waiting = true;   // no pause
    int start[2];
    // The pipe serves as a starting gate. No byte is ever written to it; the children wait for its
    // end of file, which comes once every copy of the write end is closed.
    ASSERT_EQ(pipe(start), 0);
    pid_t doors[DOORS];
    for (int i = 0; i < DOORS; ++i) {
        doors[i] = fork();
        ASSERT_GE(doors[i], 0);
        if (doors[i] == 0) {
            // Each child inherits the write end too. If it kept its copy open, its own read below
            // would never see the end of file and it would wait for ever.
            close(start[1]);
            char c;
            // read blocks while a write end is open anywhere and returns 0 afterwards, which ends
            // the loop.
            while (read(start[0], &c, 1) > 0) {}
            install_counting_hooks();
            // Each door fills its message with its own letter, 'A' to 'P', so that every piece of
            // an entry can be traced to its writer.
            fatal_error(std::string(200, static_cast<char>('A' + i)));
        }
    }
    close(start[0]);
    close(start[1]);   // all start at once
    // All doors must have ended before the log is read, or a late entry would be missed.
    for (pid_t door : doors) {
        int status = 0;
        waitpid(door, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
    }
    std::string log = error_log();
    std::set<char> seen;
    std::size_t at = 0;
    // Walks the log two lines at a time. The size test ends the walk early when entries are
    // missing, and the count of letters below then reports it.
    for (int n = 0; n < DOORS && at < log.size(); ++n) {
        std::size_t end = log.find("\r\n", at);
        ASSERT_EQ(log.substr(at, end - at), header) << "entry " << n << " torn:\n" << log;
        at = end + 2;
        end = log.find("\r\n", at);
        std::string message = log.substr(at, end - at);
        // Of the 200 letters 128 are kept, behind the 8 characters of " Error: ". With the 55 of
        // the header and two line ends an entry is 195 bytes.
        ASSERT_EQ(message.size(), 8u + 128u) << "entry " << n << " torn:\n" << log;
        // The line is compared with its own last letter repeated, so letters of two doors mixed in
        // one line fail, whatever order the entries came in.
        EXPECT_EQ(message, " Error: " + std::string(128, message.back())) << "entry " << n;
        seen.insert(message.back());
        at = end + 2;
    }
    // Sixteen different letters mean that no entry was lost or written twice, and at standing on
    // the log's size means that nothing follows the last one.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(DOORS));
    EXPECT_EQ(at, log.size());
}

TEST_F(FatalTest, ThePauseLastsFifteenSecondsOnTheClockUnlessAKeyWaits) {
    struct Case {
        bool key;
        int min_ms, max_ms;
    };
    // Without a key the last round must come about 15 seconds after the start; with one waiting
    // the rounds must pass within 50 ms.
    for (Case c : {Case{false, 14900, 17000}, Case{true, 0, 50}}) {
        key_waiting = c.key;
        // Read in the test process before the fork. The child's clock goes on from the same
        // reading, so the two values can be subtracted.
        std::int32_t start = clock_millis_of_day();
        EXPECT_EQ(in_child([] { install_counting_hooks(); fatal_exit("pause"); }), 99);
        std::int32_t at_last_round = std::stoi(read_host_file(pause_file));
        EXPECT_GE(at_last_round - start, c.min_ms) << c.key;
        EXPECT_LE(at_last_round - start, c.max_ms) << c.key;
    }
}

TEST_F(FatalTest, WithoutHooksTheReportGoesToStandardOutput) {
    struct Case {
        bool local_login;
        bool returning_line;
    };
    // The "Returning to system" line depends on the login: it is expected for a remote caller and
    // must be missing for a local one.
    for (Case c : {Case{true, false}, Case{false, true}}) {
        // The output hook appends, so text of the first case would otherwise satisfy the checks of
        // the second.
        std::filesystem::remove(stdout_file);
        session.caller.local_login = c.local_login;
        EXPECT_EQ(in_child([] {
                      set_standard_output(append_to_stdout_file);
                      fatal_error("no hooks");
                  }),
                  99);
        std::string out = read_host_file(stdout_file);
        // Expanding macros is the hooks' work. With none set the header's tokens come out as they
        // are, while the program name and version are already plain text.
        EXPECT_NE(out.find("@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in KESTRIX 3.40 of 04-01-91\r\n"), std::string::npos);
        EXPECT_NE(out.find("Error: no hooks\r\n"), std::string::npos);
        EXPECT_EQ(out.find("Fatal Error!  Returning to system...") != std::string::npos, c.returning_line);
    }
    EXPECT_NE(error_log().find(" Error: no hooks\r\n"), std::string::npos);
}

// The steps of the exit as the hooks see them, in the order they come.
std::string steps_file;
// Reads the steps so far and writes them back with the new one added, because a string in the
// child's memory would be gone when the child ends.
void note_step(const char* step) { write_host_file(steps_file, read_host_file(steps_file) + step); }

TEST_F(FatalTest, ThePortAndTheCaptureAreGivenBackBeforeThePause) {
    steps_file = dir + "/steps.txt";
    session.start.capture_name = "DEBUG.OUT";
    EXPECT_EQ(in_child([] {
                  // Starts from empty hooks and fills just the three that mark a step, so nothing
                  // else writes to the file of steps.
                  FatalHooks hooks;
                  hooks.display_and_log = [](std::string_view) { note_step("shown "); };
                  hooks.close_port = [] { note_step(session.output.capture_on ? "port(capture open) " : "port "); };
                  hooks.local_key_pressed = [] {
                      // The key hook is asked again in every round of the pause. Looking for
                      // "pause" first notes the step once, with the capture's state at the first
                      // round.
                      if (read_host_file(steps_file).find("pause") == std::string::npos)
                          note_step(session.output.capture_on ? "pause(capture open)" : "pause");
                      return false;
                  };
                  set_fatal_hooks(hooks);
                  set_standard_output(append_to_stdout_file);
                  open_capture();
                  fatal_error("ends");
              }),
              99);
    // The message and the port's closing come while the capture is still open; by the first round
    // of the pause it is closed.
    EXPECT_EQ(read_host_file(steps_file), "shown port(capture open) pause");
}

TEST_F(FatalTest, TheCaptureFileIsClosedWithWhatItHeld) {
    session.start.capture_name = "DEBUG.OUT";
    EXPECT_EQ(in_child([] {
                  install_counting_hooks();
                  open_capture();
                  debug_line("before the end");
                  fatal_error("with capture");
              }),
              99);
    std::string capture = read_host_file(dir + "/DEBUG.OUT");
    EXPECT_NE(capture.find("before the end"), std::string::npos);
    // The fatal message itself belongs in the capture, so the file may be closed only after the
    // message has been shown.
    EXPECT_NE(capture.find("Error: with capture"), std::string::npos);
}

TEST_F(FatalTest, AFailingCaptureWriteEndsInARuntimeErrorReportedElsewhere) {
    session.start.capture_name = "DEBUG.OUT";
    EXPECT_EQ(in_child([] {
                  install_counting_hooks();
                  open_capture();
                  // The fault is planted after open_capture, so that opening succeeds and the
                  // first write of the captured text is what fails.
                  dos_use_backend(&dos_fault_backend);
                  dos_fault_reset();
                  dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT);
                  // Short lines may wait in a buffer without any write. Twenty of them, 980 bytes
                  // with their line ends, force one while the loop is still running.
                  for (int i = 0; i < 20; ++i) debug_line("a diagnostic line that fills the capture buffer");
                  // Reached only when no write failed. The code 1 then tells this apart from the
                  // expected 99.
                  _exit(1);
              }),
              99);
    EXPECT_NE(error_log().find("\r\n Runtime error: 101 PC=0000:0000\r\n"), std::string::npos);
    // The report must keep away from the file whose write just failed, yet still reach the error
    // log and the console.
    EXPECT_EQ(read_host_file(dir + "/DEBUG.OUT").find("Runtime error"), std::string::npos);
    EXPECT_NE(read_host_file(stdout_file).find("(15 second delay)"), std::string::npos);
}

TEST_F(FatalTest, RuntimeErrorText) {
    // The address is split into its upper and lower 16 bits, each printed as four hex digits:
    // 0x12345678 gives 1234:5678, and 0xBEEF is filled up to 0000:BEEF.
    EXPECT_EQ(runtime_error_text(216, 0x12345678), "Runtime error: 216 PC=1234:5678");
    EXPECT_EQ(runtime_error_text(200, 0xBEEF), "Runtime error: 200 PC=0000:BEEF");
    EXPECT_EQ(runtime_error_text(101, 0), "Runtime error: 101 PC=0000:0000");
}

TEST_F(FatalTest, ACaughtFaultIsARuntimeError) {
    struct Case {
        std::function<void()> fault;
        const char* report;
        bool signal;   // the short path: no pause, nothing through the screen layers
    };
    // Two exceptions and five signal cases. Each kind maps to its own number, and both SIGSEGV and
    // SIGBUS report 216. raise(SIGABRT) and abort() must give the same report.
    const Case cases[] = {
        {[] { throw std::runtime_error("escaped"); }, "Runtime error: 217 PC=0000:0000", false},
        {[] { throw std::bad_alloc(); }, "Runtime error: 203 PC=0000:0000", false},
        {[] { std::raise(SIGSEGV); }, "Runtime error: 216 PC=0000:0000", true},
        {[] { std::raise(SIGFPE); }, "Runtime error: 200 PC=0000:0000", true},
        {[] { std::raise(SIGBUS); }, "Runtime error: 216 PC=0000:0000", true},
        {[] { std::raise(SIGABRT); }, "Runtime error: 204 PC=0000:0000", true},
        {[] { std::abort(); }, "Runtime error: 204 PC=0000:0000", true},
    };
    const std::string header = "06-05-92 14:30 (1) JOHN DOE in KESTRIX 3.40 of 04-01-91\r\n";
    for (const Case& c : cases) {
        // Every child appends to these files, and the checks below compare the whole error log and
        // the size of the caller log, so each case starts without them.
        std::filesystem::remove(dir + "/$door.err");
        std::filesystem::remove(dir + "/CALLER.LOG");
        std::filesystem::remove(stdout_file);
        EXPECT_EQ(in_child([&] {
                      install_counting_hooks();
                      install_runtime_error_hook(nullptr);
                      // An exception that leaves a noexcept function calls std::terminate at once.
                      // Without it the exception could travel up to a handler of the test
                      // framework, which is still on the child's stack.
                      auto escape = [&]() noexcept { c.fault(); };   // past every handler
                      escape();
                  }),
                  99)
            << c.report;
        EXPECT_EQ(error_log(), header + " " + c.report + "\r\n") << c.report;
        const std::string caller_log = read_host_file(dir + "/CALLER.LOG");
        EXPECT_EQ(caller_log.substr(0, 6 + std::strlen(c.report)), std::string("      ") + c.report) << c.report;
        EXPECT_EQ(caller_log.size(), 64u) << c.report;
        const std::string out = read_host_file(stdout_file);
        // An exception takes the full exit with its pause; a signal must leave no pause prompt in
        // the output.
        EXPECT_EQ(out.find("(15 second delay)") != std::string::npos, !c.signal) << c.report << "\n" << out;
    }
}

// A signal's report is made ahead of time and only written out when the signal comes. The cases
// show which changes reach it by a refresh, which by a new preparation, and that a changed caller
// name alone leaves the old name in the header.
TEST_F(FatalTest, ASignalsReportIsPreparedAgainWhenThingsChange) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* header;
        const char* caller_log;   // the file the line lands in
    };
    const Case cases[] = {
        {"nothing", [] {}, "06-05-92 14:30 (1) JOHN DOE", "CALLER.LOG"},
        {"the minute",
         [] {
             // 61 seconds take 14:30 into 14:31, so the refreshed header has to show the new
             // minute.
             clock_advance_ms(61000);
             refresh_fault_report();
         },
         "06-05-92 14:31 (1) JOHN DOE", "CALLER.LOG"},
        {"the caller and his log",
         [] {
             session.caller.user_name = "MARY SMITH";
             // The child's working directory is the scratch directory, so OTHER.LOG ends up where
             // the check looks for it.
             savestr(session.board.caller_log, std::filesystem::current_path().string() + "/OTHER.LOG");
             prepare_fault_report();
         },
         "06-05-92 14:30 (1) MARY SMITH", "OTHER.LOG"},
        {"the program's name",
         [] {
             // The program's name needs only the refresh, not a full preparation.
             session.start.program_name = "OTHER";
             refresh_fault_report();
         },
         "06-05-92 14:30 (1) JOHN DOE in OTHER", "CALLER.LOG"},
        {"the caller, without a new preparation",
         [] { session.caller.user_name = "MARY SMITH"; },
         "06-05-92 14:30 (1) JOHN DOE", "CALLER.LOG"},
    };
    for (const Case& c : cases) {
        for (const char* f : {"$door.err", "CALLER.LOG", "OTHER.LOG"}) std::filesystem::remove(dir + "/" + f);
        EXPECT_EQ(in_child([&] {
                      install_counting_hooks();
                      install_runtime_error_hook(nullptr);
                      // The change comes after the hook is installed, when a first report already
                      // exists. Made earlier, it would say nothing about preparing the report
                      // again.
                      c.change();
                      std::raise(SIGSEGV);
                  }),
                  99)
            << c.what;
        EXPECT_EQ(error_log().substr(0, std::strlen(c.header)), c.header) << c.what;
        // 6 of indent and 31 of message are the 37 characters compared.
        EXPECT_EQ(read_host_file(dir + "/" + c.caller_log).substr(0, 37), "      Runtime error: 216 PC=0000:0000")
            << c.what;
    }
}

// The report is refreshed at every line end, but reads the clock again only
// once the minute can have turned: on a clock that runs, it still follows.
TEST_F(FatalTest, ASignalsReportFollowsTheMinuteOfAClockThatRuns) {
    EXPECT_EQ(in_child([] {
                  install_counting_hooks();
                  // The clock starts one second before the minute turns and runs a hundred times
                  // as fast, so 14:31 comes after about 10 real milliseconds.
                  clock_use_dosclock("1992-06-05 14:30:59 x100");
                  install_runtime_error_hook(nullptr);
                  prepare_fault_report();
                  while (minutes_now() != 14 * 60 + 31) refresh_fault_report();
                  // Refreshing goes on for 50 real milliseconds, about 5 seconds of the fast
                  // clock. That gives the report time to notice the turn while the minute is still
                  // 14:31.
                  const std::int64_t turned = clock_real_ms();
                  while (clock_real_ms() - turned < 50) refresh_fault_report();
                  std::raise(SIGSEGV);
              }),
              99);
    EXPECT_EQ(error_log().substr(0, 14), "06-05-92 14:31");
}

// Adds a USERS file of five 10-byte records, each filled with its own number as a digit, so the
// content read back shows which record it came from.
struct RecordTest : FatalTest {
    void SetUp() override {
        FatalTest::SetUp();
        std::string records;
        for (char r = '0'; r < '5'; ++r) records += std::string(10, r);
        write_host_file(dir + "/USERS", records);
    }
    // The message line of the fatal exit that body ends in.
    std::string run_fatal(const std::function<void()>& body) {
        std::filesystem::remove(dir + "/$door.err");
        EXPECT_EQ(in_child([&] {
                      install_counting_hooks();
                      body();
                  }),
                  99);
        std::string log = error_log();
        std::size_t line2 = log.find("\r\n ");
        // Skips the CR LF and space found before the message and drops the final CR LF: 3
        // characters in front and 2 behind make the 5 subtracted. If there is no second line the
        // whole log is returned, so that the failing comparison shows it.
        return line2 == std::string::npos ? log : log.substr(line2 + 3, log.size() - line2 - 5);
    }
};

TEST_F(RecordTest, ReadsAndWritesWholeRecords) {
    char buffer[10];
    read_record("USERS", 2, buffer, 10);
    // The record has no terminating zero, so the length is given explicitly.
    EXPECT_EQ(std::string(buffer, 10), std::string(10, '2'));
    write_record("USERS", 1, std::string(10, 'x').data(), 10);
    // Record 5 starts at byte 50, exactly the file's size, so the write makes the file one record
    // longer.
    write_record("USERS", 5, std::string(10, 'y').data(), 10);   // one past the end appends
    EXPECT_EQ(read_host_file(dir + "/USERS"), std::string(10, '0') + std::string(10, 'x') + std::string(10, '2') +
                                             std::string(10, '3') + std::string(10, '4') + std::string(10, 'y'));
}

TEST_F(RecordTest, CheckedAccessEndsInTheFatalExit) {
    char buffer[10];
    // Records count from 0 and EOF is the number of records, 50 / 10 = 5. Reading record 5 is
    // already too far, whereas a write is refused only beyond it, as with 7.
    EXPECT_EQ(run_fatal([&] { read_record("USERS", 5, buffer, 10); }),
              "Error: ATTEMPTED READ BEYOND EOF, FN=USERS N=5 EOF=5");
    EXPECT_EQ(run_fatal([&] { write_record("USERS", 7, buffer, 10); }),
              "Error: ATTEMPTED WRITE BEYOND EOF, FN=USERS N=7 EOF=5");
    // The number tells which access could not open the file: 9999 for the read, 9998 for the
    // write.
    EXPECT_EQ(run_fatal([&] { read_record("NOFILE", 0, buffer, 10); }),
              "Error: [9999] Can't open: NOFILE (errno 2: No such file or directory)");
    EXPECT_EQ(run_fatal([&] { write_record("NOFILE", 0, buffer, 10); }),
              "Error: [9998] Can't open: NOFILE (errno 2: No such file or directory)");
    // Only the 26 characters before the file name are compared, since this test sets no
    // current_file.
    EXPECT_EQ(run_fatal([] { cant_open(CANT_OPEN_DOOR_CONFIG); }).substr(0, 26), "Error: [10000] Can't open:");
    EXPECT_EQ(run_fatal([&] {
                  dos_use_backend(&dos_fault_backend);
                  dos_fault_reset();
                  // The failed read reports 65,535 as its count; B is the record size and P the
                  // byte position, 2 * 10 = 20.
                  dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT);
                  read_record("USERS", 2, buffer, 10);
              }),
              "Error: READ FAILURE, FN=USERS B=10 N=65,535 P=20");
    EXPECT_EQ(run_fatal([&] {
                  dos_use_backend(&dos_fault_backend);
                  dos_fault_reset();
                  // A write that takes 4 of the 10 bytes is a failure too: AX shows what was
                  // written and CX what was asked for.
                  dos_fault_short_write(1, 4);
                  write_record("USERS", 3, buffer, 10);
              }),
              "Error: WRITE FAILURE, FN=USERS AX=4 CX=10");
}

// A host whose seeks to a place from the start fail, as an I/O error does.
long long failing_set_seek(int fd, long long offset, int whence) {
    // Only seeks from the start fail, with the negative error number as result. Other seeks go to
    // the real host.
    return whence == SEEK_SET ? -EIO : dos_real_backend.seek(fd, offset, whence);
}

TEST_F(RecordTest, ARecordSeekThatFailsWritesNothing) {
    const std::string before = read_host_file(dir + "/USERS");
    // 'z' occurs nowhere in the file, so a record written to the wrong place would show in the
    // comparison.
    char buffer[10] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
    EXPECT_EQ(run_fatal([&] {
                  static DosFileBackend host = dos_real_backend;
                  host.seek = failing_set_seek;
                  dos_use_backend(&host);
                  write_record("USERS", 2, buffer, 10);
              }),
              "Error: WRITE FAILURE, FN=USERS AX=65,535 CX=10 (errno 5: Input/output error)");
    EXPECT_EQ(read_host_file(dir + "/USERS"), before) << "the record went elsewhere";
}

// A host on which the users file's writes fail as on a disk gone read-only.
int users_fd = -1;
int open_noting_users(const char* host_path, int flags, int perm) {
    const int fd = dos_real_backend.open(host_path, flags, perm);
    // Remembers the handle of the users file, because the write entry receives a handle and no
    // name.
    if (std::string_view(host_path).ends_with("/USERS")) users_fd = fd;
    return fd;
}
long read_only_users_write(int fd, const void* buf, unsigned long n) {
    // Only the users file refuses writes. The error log and the caller log must stay writable, or
    // there would be no report to check.
    return fd == users_fd ? -EROFS : dos_real_backend.write(fd, buf, n);
}

// The host's error of the failed file call goes beside the message in
// "$door.err" and after the report line on the local console, so that the
// sysop can tell a read-only disk from a file the door may not open; the
// message on the screens and in the caller log stays as it is.
TEST_F(RecordTest, TheHostsErrorOfTheFailedCallGoesInTheErrorLog) {
    char buffer[10] = {};
    // For each failure, message is the text for the caller log, note is what the error log adds
    // behind it, and report is the line expected on the local console.
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string message, note, report;
    } cases[] = {
        {"a file the door may not open",
         [&] {
             dos_use_backend(&dos_fault_backend);
             dos_fault_reset();
             // The denial is by name, so the child can still open its logs.
             dos_fault_deny("USERS");
             read_record("USERS", 1, buffer, 10);
         },
         "Error: [9999] Can't open: USERS", " (errno 13: Permission denied)",
         " DOS error [ACCESS DENIED] on file [USERS] during [OPEN] (errno 13: Permission denied)"},
        {"a disk gone read-only",
         [&] {
             static DosFileBackend host = dos_real_backend;
             host.open = open_noting_users;
             host.write = read_only_users_write;
             dos_use_backend(&host);
             write_record("USERS", 1, buffer, 10);
         },
         "Error: WRITE FAILURE, FN=USERS AX=65,535 CX=10", " (errno 30: Read-only file system)",
         " DOS error [ACCESS DENIED] on file [USERS] during [WRITE] (errno 30: Read-only file system)"},
        {"a fault planted as a DOS code, with no host error behind it",
         [&] {
             dos_use_backend(&dos_fault_backend);
             dos_fault_reset();
             // This fault is a DOS code with no host error, so note is empty. The CR LF at the end
             // of the expected report proves that nothing follows it on the console line.
             dos_fault_fail(DOS_FAULT_WRITE, 1, DOS_WRITE_FAULT);
             write_record("USERS", 1, buffer, 10);
         },
         "Error: WRITE FAILURE, FN=USERS AX=65,535 CX=10", "", " DOS error [29] on file [USERS] during [WRITE]\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir + "/CALLER.LOG");
        std::filesystem::remove(stdout_file);
        // The error log must hold the message with the note directly behind it and nothing more.
        EXPECT_EQ(run_fatal(c.body), c.message + c.note) << c.what;
        const std::string caller_log = read_host_file(dir + "/CALLER.LOG");
        EXPECT_EQ(caller_log.substr(0, 6 + c.message.size() + 1), "      " + c.message + " ") << c.what << "\n" << caller_log;
        const std::string out = read_host_file(stdout_file);
        EXPECT_NE(out.find(c.report), std::string::npos) << c.what << "\n" << out;
    }
}

// The display_and_log hook of the input-error tests: counts what it was given.
int excessive_shown = 0;
// Other messages are ignored, so the count cannot be raised by anything else shown on the way.
void count_message(std::string_view message) {
    if (message == "Excessive Input Errors!") ++excessive_shown;
}

TEST_F(FatalTest, TheTwentiethUnusableAnswerEndsTheSession) {
    FatalHooks hooks;
    hooks.display_and_log = count_message;
    hooks.new_line = [] {};
    set_fatal_hooks(hooks);
    // This test runs without a child process, so the counter is set back here.
    excessive_shown = 0;
    // The call with 0 leaves nothing counted: the 21 calls with 20 that follow end at a count of
    // exactly 21.
    input_error_check(0);
    // Nineteen unusable answers, one short of the limit, must leave the session running and show
    // nothing.
    for (int i = 1; i < 20; ++i) input_error_check(20);
    EXPECT_FALSE(session.end.logged_off);
    EXPECT_EQ(excessive_shown, 0);
    input_error_check(20);
    EXPECT_TRUE(session.end.logged_off);
    EXPECT_EQ(excessive_shown, 1);
    // Past the limit the count goes on and the message is shown again at each further call.
    input_error_check(20);
    EXPECT_EQ(excessive_shown, 2);
    EXPECT_EQ(session.input.input_error_count, 21);
    // A negative argument also clears the count, here from 21 to 0.
    input_error_check(-1);
    EXPECT_EQ(session.input.input_error_count, 0);
}

TEST_F(FatalTest, CaptureSwitch) {
    debug_trace = true;
    // debug_trace is on beforehand so that a close without an open capture can be seen to leave it
    // alone.
    close_capture();   // not open: nothing changes
    EXPECT_TRUE(debug_trace);
    EXPECT_FALSE(session.output.capture_on);

    session.start.capture_name = "CAPTURE.OUT";
    open_capture();
    EXPECT_TRUE(session.output.capture_on);
    EXPECT_TRUE(debug_trace);
    debug_line("into the capture");
    close_capture();
    EXPECT_FALSE(session.output.capture_on);
    // Closing an open capture switches the trace off as well, although it was already on before
    // the capture was opened.
    EXPECT_FALSE(debug_trace);
    // debug_line adds the CR LF itself, and opening and closing put no text of their own in the
    // file.
    EXPECT_EQ(read_host_file(dir + "/CAPTURE.OUT"), "into the capture\r\n");

    // The directory does not exist, so the file cannot be created. open_capture then returns with
    // both switches off instead of ending the program.
    session.start.capture_name = dir + "/NO/SUCH/DIR.OUT";
    open_capture();
    EXPECT_FALSE(session.output.capture_on);
    EXPECT_FALSE(debug_trace);
}

}  // namespace
