// A board on disk for the session tests that run in-process: drive C is a
// fresh temporary directory holding C:\PCB (board_fixture's builders), the
// session is reset as start-up resets it for the command line
// "C:\PCB\KESTRIX.CFG C:\PCB", and the clock is the manual test clock at
// 5 June 1992, 21:30, so that the fatal exit's pause passes at once.
// Fatal paths are run as death tests; their "$door.err" lands in the
// board's root, the current directory while a test runs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "text/fatal_hooks.h"
#include "platform/clock.h"
#include "platform/dos_file_backend.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "tests/harness/board.h"

// The fatal message, copied to standard error where a death test reads it
// (a full disk also keeps "$door.err" from being written): each shown
// message becomes a line "shown: " + message there.
inline void (*forward_display_and_log)(std::string_view) = nullptr;
inline void display_and_log_to_stderr(std::string_view message) {
    std::fprintf(stderr, "shown: %.*s\n", static_cast<int>(message.size()), message.data());
    if (forward_display_and_log) forward_display_and_log(message);
}
inline void copy_fatal_message_to_stderr() {
    FatalHooks hooks = fatal_hooks();
    forward_display_and_log = hooks.display_and_log;
    hooks.display_and_log = display_and_log_to_stderr;
    set_fatal_hooks(hooks);
}
// A death test's pattern for a fatal_error text as shown (each backslash
// and bracket matched by ".").
inline std::string shown_pattern(std::string text) {
    for (char& c : text)
        if (c == '\\' || c == '[' || c == ']') c = '.';
    return "shown: Error: " + text;
}

struct SessionTest : ::testing::Test {
    board_fixture::Board board;
    std::string old_cwd;

    void SetUp() override {
        ::testing::FLAGS_gtest_death_test_style = "fast";
        ::setenv("DOSDRIVE_C", board.root.c_str(), 1);
        ::unsetenv("CAPFILE");
        ::unsetenv("PRODEBUG");
        char buf[4096];
        old_cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
        if (::chdir(board.root.c_str()) != 0) FAIL() << "no board root";
        clock_use_manual(1992, 6, 5, 21, 30, 0);
        install_fatal_hooks();
        board.write_all();
        start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"});
    }
    void TearDown() override {
        dos_use_backend(nullptr);
        if (::chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cwd not restored";
        clock_use_host();
    }
    // Resets the session for the command line (parameters after the program name).
    static void start_with(std::vector<std::string> params) {
        std::vector<std::string> all = {"kestrix"};
        all.insert(all.end(), params.begin(), params.end());
        std::vector<char*> argv;
        for (std::string& s : all) argv.push_back(s.data());
        argv.push_back(nullptr);
        init_toolkit_globals(static_cast<int>(all.size()), argv.data());
    }
    // Rewrites PCBOARD.DAT with line n set to text (others as they are).
    void set_dat_line(int n, const std::string& text) {
        board.dat_lines[static_cast<std::size_t>(n)] = text;
        board.write_all();
    }
};
