// The caller log: 62 characters and CR LF a line, appended after what is
// there, expanded or as it stands, copied to the log printer, silently
// skipped when the log will not open, and whole lines when two processes
// append at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/bios_printer.h"
#include "platform/dos_fault.h"
#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "platform/file_locks.h"
#include "platform/process.h"
#include "support/fatal_error.h"
#include "support/saved_strings.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/text/caller_log_fixture.h"
#include "text/caller_log.h"

namespace {

TEST_F(CallerLogTest, EveryLineIsSixtyTwoCharactersAndCrLf) {
    log_line("Hello");
    log_line(std::string(70, 'L'));
    log_line("");
    EXPECT_EQ(read_host_file(log), log_record("Hello") + log_record(std::string(62, 'L')) + log_record(""));
    // Three records of 64 bytes make 192. The empty message counts too: it becomes a line of 62
    // blanks, not a skipped one.
    EXPECT_EQ(std::filesystem::file_size(log), 3u * 64u);
}

TEST_F(CallerLogTest, LinesAreAppendedAfterWhatIsThere) {
    // These 10 bytes are no full record, so the new lines start at offset 10. Appending must go by
    // the end of the file and not by multiples of 64.
    write_host_file(log, "BBS LINE\r\n");
    int handles = dos_open_handles();
    log_line("Door line");
    EXPECT_EQ(dos_open_handles(), handles) << "the log is closed after each line";
    // Another node appends between two of ours.
    write_host_file(log, read_host_file(log) + log_record("Node 2 line"));
    // The other node's record moved the end of the file from 74 to 138. A position remembered from
    // the previous line would overwrite that record.
    log_line("Next door line");
    EXPECT_EQ(read_host_file(log), "BBS LINE\r\n" + log_record("Door line") + log_record("Node 2 line") +
                                       log_record("Next door line"));
}

TEST_F(CallerLogTest, ALogThatWillNotOpenIsSkippedSilently) {
    // The directory does not exist, so the open fails. log_line must come back without ending the
    // program, unlike a write that fails after the open, and must not create the directory.
    savestr(session.board.caller_log, dir.name("MISSING/CALLER.LOG"));
    log_line("lost");
    EXPECT_FALSE(dir.has("MISSING"));
}

TEST_F(CallerLogTest, WithTheLogPrinterOnEveryLoggedLineIsAlsoPrintedExpanded) {
    std::string printer = dir.name("PRINTER.TXT");
    bios_printer_close();
    setenv("PRINTER", printer.c_str(), 1);
    session.board.printer_port = 1;
    session.macro.param_word5 = 1200;
    struct Case { bool on; const char* text; const char* printed; } cases[] = {
        {true, "Used $5W$", "Used 1,200\r\n"},
        {false, "Not printed", ""},
    };
    for (const Case& c : cases) {
        set_field_flag(session.pcb_sys.bytes, pcb_sys::printer_on, c.on);
        std::remove(printer.c_str());
        log_line(c.text);
        bios_printer_close();
        EXPECT_EQ(read_host_file(printer), c.printed) << c.text;
    }
    EXPECT_EQ(read_host_file(log), log_record("Used 1,200") + log_record("Not printed"));
    unsetenv("PRINTER");
    session.board.printer_port = 0;
}

TEST_F(CallerLogTest, AFailedWriteAfterTheOpenIsFatal) {
    // The fatal error ends the whole process, so it is provoked in a child. The fault backend and
    // the changed directory also stay there, and the parent has nothing to restore.
    pid_t child = fork();
    if (child == 0) {
        dos_set_current_directory(dir.root.string());   // where the error log goes
        dos_use_backend(&dos_fault_backend);
        dos_fault_reset();
        dos_fault_short_write(1, 10);   // the disk fills up in the middle of the line
        log_line("half a line");
        // Reached only if log_line returns after the failed write. The status is then 0 and the
        // check for 99 fails.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An ASSERT, because WEXITSTATUS has a meaning only for a child that exited normally.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 99);
    EXPECT_NE(dir.get("$door.err").find("Runtime error: 101"), std::string::npos);
    // The part of the line that reached the disk was taken back: the log
    // holds whole lines only (the fatal exit's own line after it).
    std::string text = read_host_file(log);
    // Had the 10 bytes of the short write stayed, the size would not be a multiple of 64.
    EXPECT_EQ(text.size() % 64, 0u) << text;
    EXPECT_EQ(text.find("half"), std::string::npos) << text;
}

// Two doors, each in its own process, appending lines at once; every
// line of the log must then be whole and each of theirs there once.
void append_at_once(const std::string& log, int lines, bool append_mode) {
    // Both children are started before either is waited for, otherwise the second would begin only
    // after the first had finished and nothing would compete for the log.
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Set in the child, so the parent's environment and later tests are not affected.
            if (!append_mode) setenv("KESTRIX_NO_APPEND_MODE", "1", 1);
            for (int i = 0; i < lines; ++i) log_line(std::string(1, static_cast<char>('A' + c)) + " line " + std::to_string(i));
            // _exit leaves at once, without running the test program's exit handlers in the child.
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all = read_host_file(log);
    ASSERT_EQ(all.size() % 64, 0u);
    std::set<std::string> seen;
    // Reads the log in steps of one record. A line torn or overlapped by the other process would
    // move CR LF away from offset 62 of its record.
    for (std::size_t at = 0; at < all.size(); at += 64) {
        std::string line = all.substr(at, 64);
        ASSERT_EQ(line.substr(62), "\r\n") << "torn line at " << at;
        ASSERT_TRUE(line[0] == 'A' || line[0] == 'B') << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), 2u * static_cast<unsigned>(lines)) << "lines lost";
    // The set counts different lines and would hide a line written twice; the size does not. With
    // 400 lines a child, 800 records must give exactly 51,200 bytes.
    EXPECT_EQ(all.size(), 2u * static_cast<unsigned>(lines) * 64u);
}

TEST_F(CallerLogTest, TwoProcessesAppendingAtOnceLeaveOnlyWholeLines) {
    append_at_once(log, 400, true);
}

TEST_F(CallerLogTest, WithoutTheHostsAppendModeTheLockAloneKeepsTenThousandLinesEachWhole) {
    // As on a network file system whose appends are not atomic.
    append_at_once(log, 10000, false);
}

TEST_F(CallerLogTest, ALogEndedByACtrlZGetsTheNewLinesOverTheMark) {
    for (std::string marks : {std::string("\x1a"), std::string(3, '\x1a')}) {
        // The marks start at offset 10, where the first new record must begin. Its 64 bytes cover
        // one mark as well as three, so none is left between the old and new lines.
        write_host_file(log, "BBS LINE\r\n" + marks);
        log_line("Door line");
        log_line("Next door line");
        std::string want = "BBS LINE\r\n" + log_record("Door line") + log_record("Next door line");
        EXPECT_EQ(read_host_file(log), want) << marks.size() << " marks";
    }
}

TEST_F(CallerLogTest, AFileSystemWithoutLocksLogsEveryLineAndSaysSoOnce) {
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_refuse_locks(ENOLCK);
    std::string shown = capture_output();
    log_line("First");
    log_line("Second");
    close_capture();
    // The backend is shared by the whole process, so the default is put back before the checks and
    // for later tests.
    dos_use_backend(nullptr);
    dos_fault_reset();
    EXPECT_EQ(read_host_file(log), log_record("First") + log_record("Second"));
    std::string text = read_host_file(shown);
    std::size_t first = text.find(" File locks refused on file [" + log + "] (local file system): going on without them");
    EXPECT_NE(first, std::string::npos) << text;
    // The search goes on one character after the first notice, so it finds only a second one. Two
    // lines were logged, and the second must not repeat it.
    EXPECT_EQ(text.find(" File locks refused", first + 1), std::string::npos) << "one line for the run";
}

TEST_F(CallerLogTest, ALogHeldLockedPastTheWaitLosesTheLineSilently) {
    write_host_file(log, log_record("BBS LINE"));
    // A short wait, so that the blocked log_line gives up after 20 ms and does not hold up the
    // test.
    setenv("KESTRIX_LOCK_WAIT_MS", "20", 1);
    int holder = dos_file_open(log, DOS_OPEN_READ_WRITE);
    ASSERT_EQ(dos_file_lock(holder, 0, 0, DOS_LOCK_EXCLUSIVE), 0);
    // Counted after the holder's open, so the number includes its handle. log_line must close its
    // own handle even when it never got the lock.
    int handles = dos_open_handles();
    log_line("lost");
    EXPECT_EQ(dos_open_handles(), handles);
    // The lock is given up but the file stays open in the holder. That "kept" arrives shows that
    // the lock, not the open handle, kept "lost" out.
    dos_file_lock(holder, 0, 0, DOS_UNLOCK);
    log_line("kept");
    dos_file_close(holder);
    unsetenv("KESTRIX_LOCK_WAIT_MS");
    EXPECT_EQ(read_host_file(log), log_record("BBS LINE") + log_record("kept"));
}

}  // namespace
