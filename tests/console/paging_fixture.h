// Paging's test fixture: the input fixture with a page of 23 lines and a
// numbered listing, shared by the console's tests and the text layer's
// tests of expanded prompts.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "support/user_record_fields.h"
#include "console/output.h"
#include "console/paging.h"
#include "support/door_session.h"
#include "tests/console/input_fixture.h"
#include "text/macros.h"

class Paging : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        set_user_byte(user::page_length, 23);
        session.output.line_count = 1;
    }
    // Shows numbered lines with more_check after each, as a listing does;
    // returns how many were shown before it stopped.
    int listing(int lines) {
        for (int i = 1; i <= lines; ++i) {
            display_line("line " + std::to_string(i));
            if (more_check()) return i;
        }
        return lines;
    }
    static int prompts_in(const std::string& out) {
        int n = 0;
        for (std::size_t p = out.find("More:"); p != std::string::npos; p = out.find("More:", p + 1)) ++n;
        return n;
    }
};
