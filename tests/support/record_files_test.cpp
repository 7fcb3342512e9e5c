// Buffered record files: the window, forward and backward refills, the end
// of the file and its partial record, and failed opens and reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_fault.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "tests/support/dos_layer_fixture.h"

namespace {

constexpr std::uint16_t NODE_RECORD = 53;

// A record whose first two bytes hold its number.
std::string record_bytes(int number) {
    std::string r(NODE_RECORD, static_cast<char>('a' + number % 26));
    r[0] = static_cast<char>(number & 0xFF);
    r[1] = static_cast<char>(number >> 8);
    return r;
}

int number_of(const std::uint8_t* r) { return r[0] | (r[1] << 8); }

class RecordFiles : public DosLayerTest {
protected:
    RecordFile f;
    std::uint8_t rec[NODE_RECORD] = {};

    void TearDown() override {
        rf_close(f);
        DosLayerTest::TearDown();
    }
    void make_file(int records, int extra_bytes = 0) {
        std::string bytes;
        for (int i = 0; i < records; ++i) bytes += record_bytes(i);
        bytes += std::string(extra_bytes, '#');
        dir.put("NODES.DAT", bytes);
    }
    // The number of the record rf_read delivers, or -1 when rf_status says none.
    int next() {
        rec[0] = 0xEE;
        rec[1] = 0xEE;
        rf_read(f, rec);
        if (rf_status) {
            EXPECT_EQ(rec[0], 0xEE) << "no record delivered, yet the destination changed";
            return -1;
        }
        return number_of(rec);
    }
};

TEST_F(RecordFiles, TheBufferIsCappedAt65024Bytes) {
    make_file(1);
    rf_attach(f, dos_open(dir.name("NODES.DAT"), 2), 100, 1000);
    EXPECT_FALSE(rf_status);
    EXPECT_EQ(f.buffer_records, 65);
    EXPECT_EQ(f.buffer_bytes, 65000);
    EXPECT_FALSE(f.buffer.null());
    EXPECT_TRUE(f.backward);
}

TEST_F(RecordFiles, ReadsEveryRecordInOrderThenSaysNone) {
    make_file(45);
    rf_open(f, dir.name("NODES.DAT"), 20, NODE_RECORD);
    ASSERT_FALSE(rf_status);
    for (int i = 0; i < 45; ++i) {
        EXPECT_EQ(next(), i);
        EXPECT_EQ(rf_position(f), i + 1);
    }
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(next(), -1);
}

TEST_F(RecordFiles, SeeksInsideTheWindowAndBackwardRefills) {
    make_file(60);
    rf_open(f, dir.name("NODES.DAT"), 20, NODE_RECORD);
    for (int i = 0; i <= 30; ++i) ASSERT_EQ(next(), i);
    std::uint32_t reads = dos_read_count;
    rf_seek(f, 25);
    EXPECT_EQ(next(), 25);
    EXPECT_EQ(dos_read_count, reads);  // no DOS call inside the window
    rf_seek(f, 10);
    EXPECT_EQ(next(), 10);
    EXPECT_EQ(f.base, 5);   // a window of 20 starting 20 div 4 records early
    EXPECT_EQ(f.count, 20);
    reads = dos_read_count;
    for (int i = 9; i >= 5; --i) {
        rf_seek(f, static_cast<std::uint16_t>(i));
        EXPECT_EQ(next(), i);
    }
    EXPECT_EQ(dos_read_count, reads);  // the records before it were loaded too
    rf_seek(f, 40);
    rf_seek(f, 3);
    EXPECT_EQ(next(), 3);
    EXPECT_EQ(f.base, 0);   // near the start the window begins at 0
    EXPECT_EQ(next(), 4);
}

// Records behind a header: record 0 starts after it, for reads and seeks
// alike, and the header's bytes are never a record.
TEST_F(RecordFiles, RecordsBehindAHeaderStartAfterIt) {
    std::string bytes(11, 'H');
    for (int i = 0; i < 45; ++i) bytes += record_bytes(i);
    dir.put("NODES.DAT", bytes);
    rf_attach(f, dos_open(dir.name("NODES.DAT"), 2), 20, NODE_RECORD);
    rf_skip_header(f, 11);
    for (int i = 0; i <= 30; ++i) ASSERT_EQ(next(), i);
    rf_seek(f, 2);
    EXPECT_EQ(next(), 2);
    rf_seek(f, 44);
    EXPECT_EQ(next(), 44);
    EXPECT_EQ(next(), -1);
}

TEST_F(RecordFiles, ABackwardRefillThatEndsAtTheEndDeliversNothing) {
    make_file(10);
    rf_open(f, dir.name("NODES.DAT"), 20, NODE_RECORD);
    EXPECT_EQ(next(), 0);
    rf_seek(f, 15);
    EXPECT_EQ(next(), -1);
    rf_seek(f, 10);          // the window 5..9 ends right before it
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(f.count, 5);
    rf_seek(f, 30);
    rf_seek(f, 12);          // the window 7..9 does not reach it
    EXPECT_EQ(next(), -1);
    rf_seek(f, 9);
    EXPECT_EQ(next(), 9);
}

TEST_F(RecordFiles, APartialLastRecordIsNeverDelivered) {
    make_file(10, 30);
    rf_open(f, dir.name("NODES.DAT"), 4, NODE_RECORD);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(next(), i);
    EXPECT_EQ(next(), -1);
    rf_seek(f, 10);
    EXPECT_EQ(next(), -1);
    // Another node completes the record and adds one: the next refill reads
    // them whole, from the record boundary.
    std::string bytes = dir.get("NODES.DAT").substr(0, 10 * NODE_RECORD) + record_bytes(10) + record_bytes(11);
    dir.put("NODES.DAT", bytes);
    EXPECT_EQ(next(), 10);
    EXPECT_EQ(next(), 11);
    EXPECT_EQ(next(), -1);
}

TEST_F(RecordFiles, AFailedOpenHasNoBufferAndReadsNothing) {
    rf_open(f, dir.name("NONE.DAT"), 20, NODE_RECORD);
    EXPECT_TRUE(rf_status);
    EXPECT_EQ(f.handle, -1);
    EXPECT_TRUE(f.buffer.null());
    EXPECT_EQ(next(), -1);
    rf_close(f);
    rf_close(f);
}

TEST_F(RecordFiles, AFailedReadHoldsNoRecords) {
    make_file(5);
    dos_use_backend(&dos_fault_backend);
    rf_open(f, dir.name("NODES.DAT"), 20, NODE_RECORD);
    dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT);
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(next(), 0);  // the next refill reads again
}

TEST_F(RecordFiles, RecordSizesNoBufferCanHoldAreRefused) {
    make_file(1);
    rf_attach(f, dos_open(dir.name("NODES.DAT"), 2), 20, 0);
    EXPECT_TRUE(rf_status);
    EXPECT_TRUE(f.buffer.null());
    EXPECT_EQ(next(), -1);
    rf_close(f);  // still gives the handle back
    rf_attach(f, dos_open(dir.name("NODES.DAT"), 2), 0, NODE_RECORD);
    EXPECT_EQ(f.buffer_records, 1);
}

}  // namespace
