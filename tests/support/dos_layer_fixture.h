// The set-up that the tests over the DOS file layer share: a scratch
// directory, the diagnostic lines gathered instead of shown, the manual
// clock (10 ms a step) so that the 3-second pauses pass at once, five
// tries, no trace, the real host files behind the layer and no faults
// armed; and, after each test, every handle given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "platform/file_handles.h"
#include "support/dos_file_layer.h"
#include "tests/fixtures/file_test_dir.h"

// The lines the layer wrote to the diagnostic output during the test.
inline std::vector<std::string> layer_debug_lines;
inline void collect_layer_debug_line(std::string_view line) { layer_debug_lines.emplace_back(line); }

class DosLayerTest : public ::testing::Test {
protected:
    FileTestDir dir;
    std::vector<std::string>& debug_lines = layer_debug_lines;

    void SetUp() override {
        debug_lines.clear();
        set_debug_output(collect_layer_debug_line);
        clock_use_manual(1992, 6, 5, 12, 0, 0, 10);
        init_dos_file_layer();
        retry_count = 5;
        debug_trace = false;
        read_ahead_enabled = true;
        dos_use_backend(nullptr);
        dos_fault_reset();
    }
    void TearDown() override {
        dos_use_backend(nullptr);
        dos_fault_reset();
        set_debug_output(nullptr);
        clock_use_host();
        EXPECT_EQ(dos_open_handles(), 0) << "a test left a handle open";
    }
};
