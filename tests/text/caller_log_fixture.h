// The caller-log tests' fixture: the text tests' session with a caller
// log in a scratch directory, and a capture file for what is shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/fatal_error.h"
#include "support/saved_strings.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/text/text_fixture.h"

// A record of the log as the log writes it: 62 characters and CR LF.
inline std::string log_record(std::string_view text) {
    std::string line(text.substr(0, 62));
    line.resize(62, ' ');
    return line + "\r\n";
}

struct CallerLogTest : TextTest {
    FileTestDir dir;
    std::string log = dir.name("CALLER.LOG");
    void SetUp() override {
        TextTest::SetUp();
        savestr(session.board.caller_log, log);
    }
    void TearDown() override {
        if (session.output.capture_on) close_capture();
        TextTest::TearDown();
    }
    // Routes every output to a capture file, returning its name.
    std::string capture_output() {
        session.start.capture_name = dir.name("SHOWN.OUT");
        open_capture();
        EXPECT_TRUE(session.output.capture_on);
        return session.start.capture_name.str();
    }
};
