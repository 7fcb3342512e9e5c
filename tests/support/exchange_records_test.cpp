// Exchange-record fields: text written blank-padded or cut to the field,
// including an empty view that points nowhere (the fuzzer's find: copying
// from its null data was undefined even for no bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "support/exchange_records.h"

namespace {

TEST(ExchangeRecords, TextIsPaddedOrCutToTheField) {
    struct Case { std::string_view text; const char* stored; } cases[] = {
        {std::string_view{}, "     "}, {"", "     "}, {"AB", "AB   "}, {"ABCDE", "ABCDE"}, {"ABCDEFG", "ABCDE"},
    };
    for (const Case& c : cases) {
        std::uint8_t rec[8];
        std::memset(rec, 'x', sizeof rec);
        set_field_text(rec, RecordField{1, 5}, c.text);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(rec + 1), 5), c.stored);
        EXPECT_EQ(rec[0], 'x');
        EXPECT_EQ(rec[6], 'x');
    }
}

}  // namespace
