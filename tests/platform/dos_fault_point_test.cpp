// The environment's fault point: the texts KESTRIX_FAIL_AT_FILE_OP takes,
// and what each kind makes of each file service at, after and before the
// call it names.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_fault.h"

namespace {

// A text becomes a point holding a call number, a kind and an onward flag, and dos_fault_answer
// sets that point against a call number and a service name. Its answer is the code to fail with,
// or 0 to let the call through. These tests touch no files and pass the call number in by hand, so
// parsing, the table of kinds against services, and the range of calls hit are each checked apart.
TEST(FaultPointText, ReadsTheCallTheKindAndOnward) {
    struct Case { const char* text; long at; DosFaultKind kind; bool onward; } cases[] = {
        {"1:io", 1, DOS_FAULT_IO, false},
        {"17:denied", 17, DOS_FAULT_DENIED, false},
        {"250:full:onward", 250, DOS_FAULT_FULL, true},
        {"3:short:onward", 3, DOS_FAULT_SHORT, true},
        {"007:io", 7, DOS_FAULT_IO, false},
        {"1000000009:io", 1000000009L, DOS_FAULT_IO, false},
        // Texts that set no fault point.
        {"", 0, DOS_FAULT_NONE, false},
        {"0:io", 0, DOS_FAULT_NONE, false},
        {"-3:io", 0, DOS_FAULT_NONE, false},
        {"io", 0, DOS_FAULT_NONE, false},
        {"5", 0, DOS_FAULT_NONE, false},
        {"5:", 0, DOS_FAULT_NONE, false},
        {":io", 0, DOS_FAULT_NONE, false},
        {"5:IO", 0, DOS_FAULT_NONE, false},
        {"5:io:", 0, DOS_FAULT_NONE, false},
        {"5:io:once", 0, DOS_FAULT_NONE, false},
        {"5:io:onwardx", 0, DOS_FAULT_NONE, false},
        {"5x:io", 0, DOS_FAULT_NONE, false},
        {"99999999999999999999:io", 0, DOS_FAULT_NONE, false},
        {"1000000010:io", 0, DOS_FAULT_NONE, false},
        {"+5:io", 0, DOS_FAULT_NONE, false},
        {" 5:io", 0, DOS_FAULT_NONE, false},
    };
    for (const Case& c : cases) {
        DosFaultPoint p = dos_fault_point_from_text(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        // A refused text is judged by its kind alone; the other two fields carry no promise then.
        if (c.kind == DOS_FAULT_NONE) continue;
        EXPECT_EQ(p.at, c.at) << c.text;
        EXPECT_EQ(p.onward, c.onward) << c.text;
    }
}

TEST(FaultPointAnswer, EachKindFailsTheServicesItCanFail) {
    const char* const services[] = {"open", "create", "append", "read", "write", "seek", "close",
                                    "delete", "rename", "replace", "commit", "commit_dir", "find"};
    for (const char* s : services) {
        std::string service = s;
        // These services can need new space on the disk, so a full disk fails them with
        // DOS_DISK_FULL. Opening, reading, seeking, closing, deleting and finding go through
        // untouched.
        bool makes_room = service == "create" || service == "append" || service == "rename" || service == "replace" ||
                          service == "commit" || service == "commit_dir";
        bool write = service == "write";
        EXPECT_EQ(dos_fault_answer(dos_fault_point_from_text("4:io"), 4, s), DOS_GENERAL_FAILURE) << s;
        EXPECT_EQ(dos_fault_answer(dos_fault_point_from_text("4:denied"), 4, s), DOS_ACCESS_DENIED) << s;
        // A write on a full disk gets a marker of its own instead of an error code. The short kind
        // likewise has a marker for write and lets the other services pass.
        EXPECT_EQ(dos_fault_answer(dos_fault_point_from_text("4:full"), 4, s),
                  write ? DOS_FAULT_WRITE_NOTHING : makes_room ? DOS_DISK_FULL : 0) << s;
        EXPECT_EQ(dos_fault_answer(dos_fault_point_from_text("4:short"), 4, s), write ? DOS_FAULT_WRITE_HALF : 0) << s;
    }
}

TEST(FaultPointAnswer, OnceFailsOnlyItsCallOnwardEveryLaterOne) {
    DosFaultPoint once = dos_fault_point_from_text("10:io"), onward = dos_fault_point_from_text("10:io:onward");
    // Call 9 is the last one before the point, so an early start by one would show here.
    for (long n : {1L, 9L}) {
        EXPECT_EQ(dos_fault_answer(once, n, "read"), 0) << n;
        EXPECT_EQ(dos_fault_answer(onward, n, "read"), 0) << n;
    }
    EXPECT_EQ(dos_fault_answer(once, 10, "read"), DOS_GENERAL_FAILURE);
    EXPECT_EQ(dos_fault_answer(onward, 10, "read"), DOS_GENERAL_FAILURE);
    // Past call 10 the two points part: the single one is spent, while the onward one still fails
    // at call 500.
    for (long n : {11L, 500L}) {
        EXPECT_EQ(dos_fault_answer(once, n, "read"), 0) << n;
        EXPECT_EQ(dos_fault_answer(onward, n, "read"), DOS_GENERAL_FAILURE) << n;
    }
    // A point built with no text is unarmed, so even call 10 passes.
    EXPECT_EQ(dos_fault_answer(DosFaultPoint{}, 10, "read"), 0);
}

}  // namespace
