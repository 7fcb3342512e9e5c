// The text-file driver and the fast line reader: line ends, odd bytes,
// long lines, the end mark, append positioning, and short writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_fault.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "tests/support/dos_layer_fixture.h"

namespace {

const std::string CTRL_Z = "\x1A";

class TextFiles : public DosLayerTest {
protected:
    TextFileRecord f;
    // Every line up to and including the first end mark.
    std::vector<std::string> read_all(const std::string& leaf, int max = 256) {
        assign_text_file(f, dir.name(leaf));
        EXPECT_EQ(text_reset(f), 0);
        std::vector<std::string> lines;
        for (int guard = 0; guard < 1000; ++guard) {
            lines.push_back(read_text_line(f, max).str());
            if (lines.back() == CTRL_Z) break;
        }
        text_close_file(f);
        return lines;
    }
};

TEST_F(TextFiles, WrittenLinesReadBack) {
    assign_text_file(f, dir.name("OUT.TXT"));
    ASSERT_EQ(text_rewrite(f), 0);
    EXPECT_EQ(text_write_line(f, "first"), 0);
    EXPECT_EQ(text_write(f, "sec"), 0);
    EXPECT_EQ(text_write_line(f, "ond"), 0);
    EXPECT_EQ(dir.get("OUT.TXT"), "");  // nothing reaches the file before 128 bytes gather
    EXPECT_EQ(text_close_file(f), 0);
    EXPECT_EQ(dir.get("OUT.TXT"), "first\r\nsecond\r\n");
    EXPECT_EQ(read_all("OUT.TXT"), (std::vector<std::string>{"first", "second", CTRL_Z}));
}

TEST_F(TextFiles, LinesAsTheReaderCutsThem) {
    std::string x300(300, 'x'), x255(255, 'x');
    struct Case { std::string bytes; int max; std::vector<std::string> want; } cases[] = {
        {"A\r\nB\r\n", 256, {"A", "B", CTRL_Z}},
        {"A\nB\n", 256, {"A", "B", CTRL_Z}},
        {"A\r\nB", 256, {"A", "B", CTRL_Z}},  // no final line end
        {"", 256, {CTRL_Z}},
        {"\n\n", 256, {"", "", CTRL_Z}},
        {std::string("A\0B\n", 4), 256, {std::string("A\0B", 3), CTRL_Z}},
        {"A\rB\rC\n", 256, {"ABC", CTRL_Z}},  // a lone CR is dropped
        {"\x80\xFF\x01\x1B\n", 256, {"\x80\xFF\x01\x1B", CTRL_Z}},
        {"AB\x1A" "CD\n", 256, {"AB", "CD", CTRL_Z}},  // Ctrl-Z ends the data, a later call goes on
        {"\x1A" "CD\n", 256, {CTRL_Z}},
        {x300 + "\r\ny\r\n", 256, {x255, std::string(45, 'x'), "y", CTRL_Z}},
        {x255 + "\r\ny", 256, {x255, "y", CTRL_Z}},  // a full line takes its line end along
        {x255 + "\r\r\ny", 256, {x255, "y", CTRL_Z}},
        {std::string(200, 'z') + "\n", 128, {std::string(127, 'z'), std::string(73, 'z'), CTRL_Z}},
        {x300 + "\n", 1000, {x255, std::string(45, 'x'), CTRL_Z}},  // never more than 255
        {"abc\n", 1, {"a", "b", "c", CTRL_Z}},
    };
    int n = 0;
    for (const auto& c : cases) {
        dir.put("IN.TXT", c.bytes);
        EXPECT_EQ(read_all("IN.TXT", c.max), c.want) << "case " << n;
        ++n;
    }
}

TEST_F(TextFiles, LinesAcrossBufferRefills) {
    std::string bytes;
    std::vector<std::string> want;
    for (int i = 0; i < 400; ++i) {
        std::string line(i % 97, static_cast<char>('a' + i % 26));
        bytes += line + (i % 3 ? "\r\n" : "\n");
        want.push_back(line);
    }
    want.push_back(CTRL_Z);
    dir.put("MANY.TXT", bytes);
    EXPECT_EQ(read_all("MANY.TXT"), want);
}

// The reader's rules, one byte at a time, for checking the fast reader.
struct ModelReader {
    std::string bytes;
    std::size_t pos = 0;
    std::string next(int max) {
        std::size_t limit = max - 1 < 1 ? 1 : std::min<std::size_t>(max - 1, 255);
        auto stop = [](char c) { return c == '\n' || c == '\r' || c == '\x1A'; };
        std::string line;
        bool full = false;
        while (pos < bytes.size()) {
            char c = bytes[pos];
            if (!full && !stop(c)) {
                line += c;
                ++pos;
                full = line.size() == limit;
                continue;
            }
            if (c == '\r') { ++pos; continue; }
            if (full && !stop(c)) return line;
            ++pos;
            if (c == '\n') return line;
            return line.empty() ? CTRL_Z : line;
        }
        return line.empty() ? CTRL_Z : line;
    }
};

TEST_F(TextFiles, TheFastReaderFollowsTheRulesOnRandomText) {
    std::mt19937 rng(1992);
    const char alphabet[] = {'a', 'b', 'c', '\r', '\n', '\x1A', '\0', '\x80', '\t', ' '};
    const int weights[] = {300, 300, 300, 6, 8, 1, 2, 3, 2, 30};
    std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
    const int maxes[] = {1, 2, 17, 128, 255, 256, 300};
    const std::uint16_t buffer_sizes[] = {128, 37, 1000};
    std::vector<std::uint8_t> caller_buffer(1000);
    for (int round = 0; round < 30; ++round) {
        std::string bytes;
        std::size_t size = 500 + rng() % 3000;
        while (bytes.size() < size) {
            // Now and then a long run without a line end.
            std::size_t run = rng() % 10 == 0 ? 200 + rng() % 200 : 1;
            for (std::size_t i = 0; i < run; ++i) bytes += alphabet[pick(rng) % (run > 1 ? 3 : 10)];
        }
        dir.put("RND.TXT", bytes);
        int max = maxes[round % 7];
        std::uint16_t buffer_size = buffer_sizes[round % 3];
        assign_text_file(f, dir.name("RND.TXT"));
        ASSERT_EQ(text_reset(f), 0);
        if (buffer_size != 128) {
            f.buffer = caller_buffer.data();
            f.buffer_size = buffer_size;
        }
        ModelReader model{bytes};
        for (std::size_t call = 0; call < bytes.size() + 3; ++call) {
            std::string want = model.next(max);
            ASSERT_EQ(read_text_line(f, max).str(), want) << "round " << round << " call " << call;
        }
        text_close_file(f);
    }
}

TEST_F(TextFiles, TheEndMarkRepeatsAtTheEnd) {
    dir.put("E.TXT", "last");
    assign_text_file(f, dir.name("E.TXT"));
    ASSERT_EQ(text_reset(f), 0);
    EXPECT_EQ(read_text_line(f, 256), "last");
    EXPECT_EQ(read_text_line(f, 256), CTRL_Z);
    EXPECT_EQ(read_text_line(f, 256), CTRL_Z);
    text_close_file(f);
}

TEST_F(TextFiles, AFileOfOneBufferCostsTwoDosReads) {
    dir.put("B128.TXT", std::string(126, 'q') + "\r\n");
    std::uint32_t before = dos_read_count;
    EXPECT_EQ(read_all("B128.TXT"), (std::vector<std::string>{std::string(126, 'q'), CTRL_Z}));
    EXPECT_EQ(dos_read_count - before, 2u);
}

TEST_F(TextFiles, ACallerBufferIsFilledWhole) {
    std::string bytes;
    while (bytes.size() < 20000) bytes += "PCBOARD.DAT line\r\n";
    dir.put("BIG.DAT", bytes);
    DosBlock block;
    dos_getmem(block, 8704);
    assign_text_file(f, dir.name("BIG.DAT"));
    ASSERT_EQ(text_reset(f), 0);
    f.buffer = block.bytes();
    f.buffer_size = 8704;
    std::uint32_t before = dos_read_count;
    int lines = 0;
    while (read_text_line(f, 256) != CTRL_Z) ++lines;
    EXPECT_EQ(lines * 18u, bytes.size());
    EXPECT_EQ(dos_read_count - before, 4u);  // 8704 + 8704 + the rest + the empty read
    text_close_file(f);
    dos_freemem(block);
}

TEST_F(TextFiles, MissingFileAndWrongModes) {
    assign_text_file(f, dir.name("NONE.TXT"));
    EXPECT_EQ(text_reset(f), 2);
    EXPECT_EQ(f.mode, TEXT_CLOSED);
    EXPECT_EQ(read_text_line(f, 256), CTRL_Z);
    EXPECT_EQ(text_close_file(f), TEXT_IO_NOT_OPEN);
    EXPECT_TRUE(debug_lines.empty());
    EXPECT_EQ(text_rewrite(f), 0);
    EXPECT_EQ(read_text_line(f, 256), CTRL_Z);  // not open for reading
    EXPECT_EQ(f.io_result, TEXT_IO_NOT_INPUT);
    text_close_file(f);
    EXPECT_EQ(text_reset(f), 0);
    EXPECT_EQ(text_write(f, "x"), TEXT_IO_NOT_OUTPUT);
    text_close_file(f);
    TextFileRecord unbound;
    EXPECT_EQ(text_reset(unbound), TEXT_IO_NOT_ASSIGNED);
    // A failure the layer reports answers its own DOS code, not the -1 of the report.
    assign_text_file(f, dir.name("NODIR\\X.TXT"));
    EXPECT_EQ(text_rewrite(f), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(debug_lines.size(), 1u);
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_fail(DOS_FAULT_CREATE, 1, DOS_ACCESS_DENIED);
    assign_text_file(f, dir.name("DENIED.TXT"));
    EXPECT_EQ(text_rewrite(f), DOS_ACCESS_DENIED);
    dos_use_backend(nullptr);
}

TEST_F(TextFiles, AppendContinuesAtTheEndMark) {
    std::string block_of_text = std::string(10, 'a') + "\x1A" + std::string(188, 'b') + "\x1A";
    struct Case { const char* leaf; bool exists; std::string before; std::string after; } cases[] = {
        {"Z.TXT", true, "ABC\x1A", "ABCnew\r\n"},
        {"EMPTY.TXT", true, "", "new\r\n"},
        {"MISSING.TXT", false, "", "new\r\n"},
        {"PLAIN.TXT", true, "ABC\r\n", "ABC\r\nnew\r\n"},
        // The new text overwrites the mark; what stood after it stays.
        {"PADDED.TXT", true, std::string(300, 'p') + std::string(84, '\x1A'),
         std::string(300, 'p') + "new\r\n" + std::string(79, '\x1A')},
        // Only the last 128-byte block is searched for the mark.
        {"TWO.TXT", true, block_of_text, block_of_text.substr(0, 199) + "new\r\n"},
        {"EXACT.TXT", true, std::string(128, 'e'), std::string(128, 'e') + "new\r\n"},
    };
    for (const auto& c : cases) {
        if (c.exists) dir.put(c.leaf, c.before);
        assign_text_file(f, dir.name(c.leaf));
        ASSERT_EQ(text_append(f), 0) << c.leaf;
        EXPECT_EQ(f.mode, TEXT_OUTPUT);
        text_write_line(f, "new");
        EXPECT_EQ(text_close_file(f), 0);
        EXPECT_EQ(dir.get(c.leaf), c.after) << c.leaf;
    }
}

TEST_F(TextFiles, AShortWriteIsAnIoResult) {
    // Seen at the write that fills the buffer.
    assign_text_file(f, dir.name("FULL1.TXT"));
    ASSERT_EQ(text_rewrite(f), 0);
    dos_use_backend(&dos_fault_backend);
    dos_fault_disk_full(50);
    EXPECT_EQ(text_write(f, std::string(200, 'w')), TEXT_IO_WRITE_FAILED);
    EXPECT_EQ(text_close_file(f), TEXT_IO_WRITE_FAILED);  // the rest does not fit either
    // Seen at the close that flushes.
    dos_fault_reset();
    assign_text_file(f, dir.name("FULL2.TXT"));
    ASSERT_EQ(text_rewrite(f), 0);
    EXPECT_EQ(text_write_line(f, "log line"), 0);
    dos_fault_short_write(1, 4);
    EXPECT_EQ(text_close_file(f), TEXT_IO_WRITE_FAILED);
    dos_use_backend(nullptr);
    EXPECT_EQ(dir.get("FULL2.TXT"), "log ");
    EXPECT_TRUE(debug_lines.empty());  // a full disk is no DOS error
}

// A read that fails in the middle of a file ends its data there for good:
// a reader that counts lines never takes a later line for the one that
// failed, and the I/O result tells it the data was cut.
TEST_F(TextFiles, AFailedReadEndsTheDataForGood) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\r\n";
    dir.put("LINES.TXT", text);
    read_ahead_enabled = false;
    assign_text_file(f, dir.name("LINES.TXT"));
    ASSERT_EQ(text_reset(f), 0);
    EXPECT_EQ(read_text_line(f, 256).str(), "line 1");
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT);   // the next refill
    std::vector<std::string> rest;
    for (int guard = 0; guard < 60; ++guard) rest.push_back(read_text_line(f, 256).str());
    dos_use_backend(nullptr);
    read_ahead_enabled = true;
    std::size_t first_mark = std::find(rest.begin(), rest.end(), CTRL_Z) - rest.begin();
    ASSERT_LT(first_mark, rest.size());
    ASSERT_GT(first_mark, 0u);
    for (std::size_t i = 0; i + 1 < first_mark; ++i) EXPECT_EQ(rest[i], "line " + std::to_string(i + 2));
    // The line the failed read cut comes back as far as it was read.
    std::string last = "line " + std::to_string(first_mark + 1);
    EXPECT_EQ(last.substr(0, rest[first_mark - 1].size()), rest[first_mark - 1]);
    for (std::size_t i = first_mark; i < rest.size(); ++i) EXPECT_EQ(rest[i], CTRL_Z) << i;
    EXPECT_EQ(f.io_result, TEXT_IO_READ_FAILED);
    text_close_file(f);
    // Opened again, the file reads whole.
    EXPECT_EQ(read_all("LINES.TXT").size(), 41u);
}

}  // namespace
