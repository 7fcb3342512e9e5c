// Benchmark: reading a 1,000,000-line text file with read_text_line (the
// text file's 128-byte buffer over the DOS file layer, which reads ahead
// from the host in large blocks) against `wc -l` on the same file. Makes
// the file (transfer-log lines of about 70 characters) in the host's
// temporary directory, warms the page cache, and takes the best of five
// runs of each. Prints both times and their ratio, and exits 0 when
// both counted every line and the ratio is at most 3.
// Usage: bench_read_lines [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/dos_file_layer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One pass of read_text_line over the file; the number of lines read.
long read_all_lines(const std::string& name) {
    TextFileRecord f;
    assign_text_file(f, name);
    if (text_reset(f) != 0) {
        std::fprintf(stderr, "cannot open %s\n", name.c_str());
        std::exit(1);
    }
    long lines = 0;
    Str255 line;
    for (;;) {
        read_text_line(f, line, 256);
        if (line.len == 1 && line.data[0] == 0x1A) break;
        ++lines;
    }
    text_close_file(f);
    return lines;
}

// One run of `wc -l` on the file; the count it printed.
long wc_lines(const std::string& path) {
    std::string command = "wc -l < '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    long n = -1;
    if (std::fscanf(p, "%ld", &n) != 1) n = -1;
    pclose(p);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kx-bench";
    std::filesystem::create_directories(dir);
    std::string path = (dir / "DOWNLOAD.TXT").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        char buf[128];
        for (long i = 0; i < lines; ++i) {
            int n = std::snprintf(buf, sizeof buf, "KSX%05ld.ZIP,CALLER NUMBER %ld,%02ld-%02ld-92,%02ld:%02ld,Z,0,%ld,%ld\r\n",
                                  i % 100000, i % 977, 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                                  2400L * (1 + i % 8), 1000 + i % 90000);
            out.write(buf, n);
        }
    }
    init_dos_file_layer();

    read_all_lines(path);  // warm the page cache
    wc_lines(path);
    double best_reader = 1e9, best_wc = 1e9;
    long got = 0, counted = 0;
    for (int run = 0; run < 5; ++run) {
        auto t0 = Clock::now();
        got = read_all_lines(path);
        double r = seconds_since(t0);
        if (r < best_reader) best_reader = r;
        t0 = Clock::now();
        counted = wc_lines(path);
        double w = seconds_since(t0);
        if (w < best_wc) best_wc = w;
    }
    std::printf("file: %ld lines, %ju bytes\n", lines, static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    std::printf("read_text_line: %ld lines in %.1f ms (best of 5)\n", got, best_reader * 1000);
    std::printf("wc -l:          %ld lines in %.1f ms (best of 5)\n", counted, best_wc * 1000);
    std::printf("ratio: %.2f (bound 3)\n", best_reader / best_wc);
    std::filesystem::remove_all(dir);
    bool counts_agree = got == lines && counted == lines;
    return counts_agree && best_reader <= 3 * best_wc ? 0 : 1;
}
