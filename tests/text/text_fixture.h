// Shared set-up of the text-service tests: a fresh session with a blank
// PCBOARD.SYS head, the local screen's copy switched off, the bell kept,
// the manual test clock, and encoders for the BBS's MBF reals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "board/pcboard_sys.h"
#include "platform/clock.h"
#include "support/door_session.h"
#include "support/exchange_records.h"
#include "support/saved_strings.h"
#include "text/macros.h"

// Writes value as an MBF real of size 4 (single) or 8 (double) bytes.
inline void encode_mbf(double value, std::uint8_t* out, int size) {
    std::memset(out, 0, size);
    if (value == 0) return;
    int e = 0;
    double m = std::frexp(std::fabs(value), &e);   // value = m * 2^e, m in [0.5, 1)
    int bits = size == 4 ? 23 : 39;
    auto frac = static_cast<std::uint64_t>(std::llround((m * 2 - 1) * std::ldexp(1.0, bits)));
    out[size - 1] = static_cast<std::uint8_t>(e - 1 + 129);
    int top = size - 2;   // the byte with the sign and the fraction's high bits
    int bytes = size == 4 ? 3 : 5;
    out[top] = static_cast<std::uint8_t>((frac >> (bits - 7)) & 0x7F);
    for (int b = 1; b < bytes; ++b) out[top - b] = static_cast<std::uint8_t>(frac >> (bits - 7 - 8 * b));
    if (value < 0) out[top] |= 0x80;
}

struct TextTest : testing::Test {
    void SetUp() override {
        session = DoorSession{};
        std::memset(session.pcb_sys.bytes, ' ', sizeof session.pcb_sys.bytes);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, false);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::caller_alarm, true);
        set_field_flag(session.pcb_sys.bytes, pcb_sys::printer_on, false);
        clock_use_manual(1992, 6, 5, 14, 30, 0);
    }
    void TearDown() override {
        BoardConfig& b = session.board;
        for (SavedString* p : {&b.sysop_name, &b.users_file, &b.caller_log, &b.disp_list_file, &b.node_file,
                               &b.logoff_display_file, &b.modem_offhook, &b.board_name})
            free_saved(*p);
        for (SavedString& p : b.function_key_macros) free_saved(p);
        clock_use_host();
    }

    static std::string expand(std::string_view in) {
        Str255 text(in);
        expand_macros(text);
        return text.str();
    }
};
