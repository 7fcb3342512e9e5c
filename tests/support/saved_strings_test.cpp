// Heap strings: stored, replaced, appended and freed.
#include <gtest/gtest.h>

#include <string>

#include "support/saved_strings.h"

namespace {

TEST(SavedStrings, StoreReplaceAppendFree) {
    SavedString p = nullptr;
    EXPECT_EQ(saved_text(p), "");
    savestr(p, "CALLER.LOG");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 10);  // length byte, then the characters
    EXPECT_EQ(saved_text(p), "CALLER.LOG");
    savestr(p, "");
    EXPECT_EQ(saved_text(p), "");
    savestr_append(p, "C:\\PCB\\CALLER");
    savestr_append(p, ".1");
    EXPECT_EQ(saved_text(p), "C:\\PCB\\CALLER.1");
    free_saved(p);
    EXPECT_EQ(p, nullptr);
    free_saved(p);  // a null pointer is left alone
    SavedString q = nullptr;
    savestr_append(q, "X");
    EXPECT_EQ(saved_text(q), "X");
    free_saved(q);
}

TEST(SavedStrings, CutTo255) {
    SavedString p = nullptr;
    savestr(p, std::string(300, 'a'));
    EXPECT_EQ(saved_text(p).size(), 255u);
    savestr_append(p, "more");
    EXPECT_EQ(saved_text(p).size(), 255u);
    free_saved(p);
}

}  // namespace
