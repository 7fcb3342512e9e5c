// Tests of the decimal numbers the platform reads: the number at the start
// of a text read exactly as strtol reads it, the whole-text digits, and the
// limits of the settings and names read through them, which must take and
// refuse what they always have.
#include "platform/decimal_text.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_locks.h"
#include "platform/host_line.h"
#include "platform/host_line_kinds.h"

namespace {

// The prefix reader is held against the host's own strtoll, the whole-text reader against a table,
// and then the callers that read numbers out of settings are driven from outside. Only the first
// test works out its expected answers at run time; the others carry theirs row by row. The lock
// wait and COMDEV tests pass each text through an environment variable and unset it after the
// loop, so later tests in the same process don't inherit it. The port test hands its address over
// directly.
TEST(LeadingDecimal, ReadsAsStrtolReads) {
    const char* const texts[] = {
        "0", "7", "42", "0042", "-0", "-17", "+17", " 5", "\t\n\v\f\r 5", "5 ", "5,6", "12abc", "",
        " ", "+", "-", "+-5", "-+5", "--5", "++5", " + 5", "x5", "5x", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "99999999999999999999999",
        "-99999999999999999999999", "00000000000000000000000000001", "1e3", "0x10",
    };
    for (const char* text : texts) {
        char* end = nullptr;
        // strtoll sets errno on overflow but doesn't clear it on success, so without this reset
        // one ERANGE row would mark the rows after it as out of range too.
        errno = 0;
        const long long want = std::strtoll(text, &end, 10);
        const bool want_range = errno != ERANGE;
        const LeadingDecimal got = leading_decimal(text);
        EXPECT_EQ(got.value, want) << '"' << text << '"';
        EXPECT_EQ(got.found, end != text) << '"' << text << '"';
        // With no digits strtoll puts end back at the start, even after blanks or a sign, so " "
        // and "+" want 0. " 5" wants 2 and "5,6" wants 1.
        EXPECT_EQ(got.end, got.found ? static_cast<std::size_t>(end - text) : 0) << '"' << text << '"';
        EXPECT_EQ(got.in_range, want_range) << '"' << text << '"';
    }
}

TEST(DecimalWhole, TakesDigitsOnlyUpToTheMost) {
    struct Case { const char* text; unsigned long long most; bool ok; unsigned long long value; };
    const Case cases[] = {
        {"0", 10, true, 0},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"0007", 10, true, 7},
        {"18446744073709551615", ~0ULL, true, ~0ULL},
        {"18446744073709551616", ~0ULL, false, 0},
        {"", 10, false, 0},
        {"-1", 10, false, 0},
        {"+1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"1x", 10, false, 0},
    };
    for (const Case& c : cases) {
        // No row accepts 99, so finding it afterwards proves that a refusal wrote nothing.
        unsigned long long value = 99;
        EXPECT_EQ(decimal_whole(c.text, c.most, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99) << c.text << ": untouched when refused";
    }
}

TEST(DecimalSettings, TheLockWaitTakesWhatStrtolTook) {
    struct Case { const char* text; int ms; };
    const Case cases[] = {
        {"50", 50}, {"0", 0}, {"-0", 0}, {" 50", 50}, {"+50", 50}, {"60000", 60000},
        {"60001", DOS_LOCK_WAIT_MS}, {"-1", DOS_LOCK_WAIT_MS}, {"50 ", DOS_LOCK_WAIT_MS},
        {"5x", DOS_LOCK_WAIT_MS}, {"x", DOS_LOCK_WAIT_MS}, {" ", DOS_LOCK_WAIT_MS},
        {"99999999999999999999", DOS_LOCK_WAIT_MS}, {"", DOS_LOCK_WAIT_MS},
    };
    for (const Case& c : cases) {
        // The variable changes between calls in one process, so the wait has to be read afresh
        // each time; a value kept from the first row would fail the later ones.
        setenv("KESTRIX_LOCK_WAIT_MS", c.text, 1);
        EXPECT_EQ(dos_lock_wait_ms(), c.ms) << '"' << c.text << '"';
    }
    unsetenv("KESTRIX_LOCK_WAIT_MS");
}

TEST(DecimalSettings, ADescriptorNumberInComdevIsSevenDigitsAtMost) {
    struct Case { const char* comdev; const char* error; };
    // The wording of the error tells how far the text got. "No such open descriptor" means the
    // number was taken and then looked up, while the "fd:N" form means the text itself was
    // refused. Leading zeros don't count towards the limit: 0001000009 is taken like 1000009, and
    // 1000010 is refused.
    const Case cases[] = {
        {"fd:1000009", "Bad COMDEV fd:1000009: no such open descriptor"},
        {"fd:0001000009", "Bad COMDEV fd:0001000009: no such open descriptor"},
        {"fd:1000010", "Bad COMDEV fd:1000010: fd:N or fd:IN,OUT"},
        {"fd:+999", "Bad COMDEV fd:+999: fd:N or fd:IN,OUT"},
        {"fd: 999", "Bad COMDEV fd: 999: fd:N or fd:IN,OUT"},
        {"fd:-1", "Bad COMDEV fd:-1: fd:N or fd:IN,OUT"},
        {"fd:999,1000010", "Bad COMDEV fd:999,1000010: fd:N or fd:IN,OUT"},
    };
    for (const Case& c : cases) {
        setenv("COMDEV", c.comdev, 1);
        EXPECT_FALSE(host_line_open(1)) << c.comdev;
        EXPECT_STREQ(host_line_open_error(1), c.error) << c.comdev;
    }
    unsetenv("COMDEV");
}

TEST(DecimalSettings, AConnectBackPortIsOneTo65535InFiveDigitsAtMost) {
    struct Case { const char* address; bool port_ok; };
    const Case cases[] = {
        {"127.0.0.1:1", true}, {"127.0.0.1:65535", true}, {"127.0.0.1:09", true},
        {"127.0.0.1:0", false}, {"127.0.0.1:65536", false}, {"127.0.0.1:000080", false},
        {"127.0.0.1:+80", false}, {"127.0.0.1: 80", false}, {"127.0.0.1:80x", false}, {"127.0.0.1:", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const int fd = tcp_line_connect(c.address, error);
        if (fd >= 0) ::close(fd);  // something listens there: the port was taken all the same
        // Only a refused address starts with "Bad COMDEV"; a failed connection gives another text
        // and still counts as a port taken. No listener is needed for that reason.
        const bool refused_port = error.starts_with("Bad COMDEV");
        EXPECT_EQ(!refused_port, c.port_ok) << c.address << ": " << error;
    }
}

}  // namespace
