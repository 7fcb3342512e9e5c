// The long-listing board for the benchmarks that run build/kestrix through
// the whole-session fixtures (tests/harness/): the program those fixtures
// start (found from the benchmark's command line), a transfer log of the
// caller's downloads F000001.ZIP onwards, and the count of those rows that
// reached the caller in order.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/door_process.h"

#include "tests/harness/board.h"

namespace listing_board {

using door_process::find_program;

// The number of rows in argv[2]; 100,000 when it is missing or out of range.
inline int rows_from_args(int argc, char** argv) {
    int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    return rows <= 0 || rows > 9999999 ? 100000 : rows;
}

using board_fixture::fill_transfer_log;

// How many of the rows F000001.ZIP .. stand in text in order, counted from the first.
inline int rows_in_order(const std::string& text, int rows) {
    std::size_t at = 0;
    for (int i = 1; i <= rows; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%06d.ZIP", i);
        at = text.find(name, at);
        if (at == std::string::npos) return i - 1;
        at += 11;
    }
    return rows;
}

}  // namespace listing_board
