// Shared set-up of the display-file tests: the input fixture's LOCAL
// session (keys pushed into the PC keyboard, everything sent captured),
// run inside the test's scratch directory so that display files, tables
// and lists are named as the door names them, with a caller log there, a
// caller of level 20 with ANSI graphics, and a recorder of the DOS
// layer's existence trace.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "board/user_record.h"
#include "console/paging.h"
#include "display/display_files.h"
#include "support/dos_file_layer.h"
#include "support/saved_strings.h"
#include "tests/fixtures/input_in_scratch_dir.h"
#include "tests/fixtures/text_checks.h"

inline std::vector<std::string> exists_trace;

class DisplayFileTest : public InputTestInScratchDir {
protected:
    void SetUp() override {
        InputTestInScratchDir::SetUp();
        set_user_byte(user::page_length, 23);
        session.caller.security_level = 20;
        session.caller.ansi_graphics = true;
        session.caller.first_name = "JOHN";
        session.output.line_count = 1;
        savestr(session.board.caller_log, dir.name("CALLER"));
        exists_trace.clear();
    }
    void TearDown() override {
        debug_trace = false;
        set_debug_output(nullptr);
        free_saved(session.board.caller_log);
        free_saved(session.board.disp_list_file);
        InputTestInScratchDir::TearDown();
    }

    // Records the names dos_exists is asked about, in order.
    static void record_exists(std::string_view line) {
        std::string s(line);
        if (s.rfind("dos_exists(", 0) != 0) return;
        exists_trace.push_back(s.substr(11, s.find(")? -> ") - 11));
    }
    static void trace_exists() {
        exists_trace.clear();
        set_debug_output(record_exists);
        debug_trace = true;
    }

    void use_security_list(const std::string& text) {
        dir.put("DISPLIST", text);
        savestr(session.board.disp_list_file, "DISPLIST");
    }
    std::string caller_log() const { return dir.get("CALLER"); }
};
