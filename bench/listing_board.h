// The long-listing board for the benchmarks that run build/kestrix through
// the whole-session fixtures (tests/whole_session/): the program those
// fixtures start (KESTRIX_BINARY, found from the benchmark's command line),
// a transfer log of the caller's downloads F000001.ZIP onwards, and the
// count of those rows that reached the caller in order. Include it before
// any fixture header.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/door_process.h"

inline std::string kestrix_program;
#define KESTRIX_BINARY kestrix_program
#include "tests/whole_session/board_fixture.h"

namespace listing_board {

// Sets the program from argv[1], made absolute (the door runs in the
// board's directory), else the kestrix beside the benchmark.
inline void find_program(int argc, char** argv) {
    kestrix_program = std::filesystem::absolute(door_process::program_path(argc, argv)).string();
}

// The number of rows in argv[2]; 100,000 when it is missing or out of range.
inline int rows_from_args(int argc, char** argv) {
    int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    return rows <= 0 || rows > 999999 ? 100000 : rows;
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
