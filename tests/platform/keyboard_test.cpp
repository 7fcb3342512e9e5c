// Host key sequences to PC keys: the decoder's tables, the ESC pause, the
// keyboard queue that hands out 0 and the scan code as two keys, and a
// paste on a pty console longer than the queue, which loses no key.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/key_decode.h"
#include "platform/local_console.h"

namespace {

using Keys = std::vector<int>;

// Decodes host bytes; with pause, the decoder is told that no more came.
Keys decode(const std::string& bytes, bool pause = true) {
    // A new decoder for each call, so that no half-finished sequence from one case reaches the
    // next.
    KeyDecoder d;
    PcKeys out;
    // Plain char may be signed; the cast makes the byte "\xc3" 195 and not a negative number.
    for (char c : bytes) key_decode_byte(d, static_cast<std::uint8_t>(c), out);
    // A lone ESC gives nothing while it may still open a sequence; this call settles it as key 27.
    // Without it the decoder keeps waiting and the result is empty.
    if (pause) key_decode_pause(d, out);
    return Keys(out.bytes, out.bytes + out.count);
}

// An extended key as a PC program reads it: a 0, then the scan code. ext(59) is {0, 59}, the F1
// key.
Keys ext(int scan) {
    return Keys{0, scan};
}

struct KeyCase {
    const char* name;
    // A std::string and not a char pointer, because one case is a single NUL byte, which would end
    // a C string at once.
    std::string host;
    Keys pc;
};

// Literals such as "\x1b" "a" are split because a hex escape takes every hex digit after it:
// "\x1ba" would be one escape, too large for a char. In sequences with a modifier, the number
// after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so "ESC [ 21 ; 3 ~" is
// Alt-F10 and gives 0, 113.
const KeyCase key_cases[] = {
    // Ordinary bytes, Backspace, Ctrl keys.
    {"letters", "aZ5 ", {'a', 'Z', '5', ' '}},
    {"enter", "\r", {13}},
    {"ctrl-c", "\x03", {3}},
    {"tab", "\t", {9}},
    {"del byte is backspace", "\x7f", {8}},
    {"backspace", "\b", {8}},
    {"nul byte", std::string(1, '\0'), ext(3)},
    // Function keys, every form.
    {"F1 ss3", "\x1bOP", ext(59)},
    {"F2 ss3", "\x1bOQ", ext(60)},
    {"F3 ss3", "\x1bOR", ext(61)},
    {"F4 ss3", "\x1bOS", ext(62)},
    {"F1 vt220", "\x1b[11~", ext(59)},
    {"F4 vt220", "\x1b[14~", ext(62)},
    {"F5", "\x1b[15~", ext(63)},
    {"F6", "\x1b[17~", ext(64)},
    {"F7", "\x1b[18~", ext(65)},
    {"F8", "\x1b[19~", ext(66)},
    {"F9", "\x1b[20~", ext(67)},
    {"F10", "\x1b[21~", ext(68)},
    {"F11", "\x1b[23~", ext(133)},
    {"F12", "\x1b[24~", ext(134)},
    {"F1 linux", "\x1b[[A", ext(59)},
    {"F3 linux", "\x1b[[C", ext(61)},
    {"F5 linux", "\x1b[[E", ext(63)},
    // Shift-F1 to Shift-F10.
    {"shift-F1 xterm", "\x1b[1;2P", ext(84)},
    {"shift-F2 xterm", "\x1b[1;2Q", ext(85)},
    {"shift-F3 xterm", "\x1b[1;2R", ext(86)},
    {"shift-F4 xterm", "\x1b[1;2S", ext(87)},
    {"shift-F1 old xterm", "\x1bO2P", ext(84)},
    {"shift-F5", "\x1b[15;2~", ext(88)},
    {"shift-F6", "\x1b[17;2~", ext(89)},
    {"shift-F7", "\x1b[18;2~", ext(90)},
    {"shift-F8", "\x1b[19;2~", ext(91)},
    {"shift-F9", "\x1b[20;2~", ext(92)},
    {"shift-F10", "\x1b[21;2~", ext(93)},
    {"shift-F1 rxvt", "\x1b[11$", ext(84)},
    {"shift-F3 vt220 F13", "\x1b[25~", ext(86)},
    {"shift-F10 vt220 F20", "\x1b[34~", ext(93)},
    // Other modifiers.
    {"ctrl-F1", "\x1b[1;5P", ext(94)},
    {"alt-F10", "\x1b[21;3~", ext(113)},
    {"ctrl-F1 rxvt", "\x1b[11^", ext(94)},
    {"ctrl-left", "\x1b[1;5D", ext(115)},
    {"ctrl-right", "\x1b[1;5C", ext(116)},
    {"shift-up is up", "\x1b[1;2A", ext(72)},
    // Arrows and the editing keys.
    {"up", "\x1b[A", ext(72)},
    {"down", "\x1b[B", ext(80)},
    {"right", "\x1b[C", ext(77)},
    {"left", "\x1b[D", ext(75)},
    {"up app mode", "\x1bOA", ext(72)},
    {"left app mode", "\x1bOD", ext(75)},
    {"home xterm", "\x1b[H", ext(71)},
    {"home ss3", "\x1bOH", ext(71)},
    {"home vt220", "\x1b[1~", ext(71)},
    {"home rxvt", "\x1b[7~", ext(71)},
    {"end xterm", "\x1b[F", ext(79)},
    {"end vt220", "\x1b[4~", ext(79)},
    {"end rxvt", "\x1b[8~", ext(79)},
    {"pgup", "\x1b[5~", ext(73)},
    {"pgdn", "\x1b[6~", ext(81)},
    {"ins", "\x1b[2~", ext(82)},
    {"del", "\x1b[3~", ext(83)},
    {"shift-tab", "\x1b[Z", ext(15)},
    {"keypad enter", "\x1bOM", {13}},
    {"keypad 7", "\x1bOw", {'7'}},
    // Alt with a key.
    {"alt-a", "\x1b" "a", ext(30)},
    {"alt-A", "\x1b" "A", ext(30)},
    {"alt-b", "\x1b" "b", ext(48)},
    {"alt-f", "\x1b" "f", ext(33)},
    {"alt-i", "\x1b" "i", ext(23)},
    {"alt-m", "\x1b" "m", ext(50)},
    {"alt-n", "\x1b" "n", ext(49)},
    {"alt-p", "\x1b" "p", ext(25)},
    {"alt-x", "\x1b" "x", ext(45)},
    {"alt-z", "\x1b" "z", ext(44)},
    {"alt-q", "\x1b" "q", ext(16)},
    {"alt-1", "\x1b" "1", ext(120)},
    {"alt-0", "\x1b" "0", ext(129)},
    {"alt-O after the pause", "\x1bO", ext(24)},
    // ESC as a key.
    {"esc alone", "\x1b", {27}},
    {"esc esc", "\x1b\x1b", {27, 27}},
    {"esc then enter", "\x1b\r", {27, 13}},
    {"esc [ after the pause", "\x1b[", {27, '['}},
    {"esc then F1", "\x1b\x1bOP", {27, 0, 59}},
    // Sequences one after another, and ones that name no key.
    {"two keys in one read", "\x1b[Ax\x1bOP", {0, 72, 'x', 0, 59}},
    {"cursor report dropped", "\x1b[12;40R" "a", {'a'}},
    {"focus event dropped", "\x1b[I", {}},
    {"unknown tilde dropped", "\x1b[99~", {}},
    {"cut sequence typed as is", "\x1b[1\r", {27, '[', '1', 13}},
    // UTF-8 to code page 437.
    {"e acute", "\xc3\xa9", {0x82}},
    {"box corner", "\xe2\x95\x94", {0xC9}},
    {"not in the code page", "\xe2\x82\xac", {}},
    {"lone high byte", "\x82", {0x82}},
    {"high byte over a non-letter", "\xe0" "a", {0xE0, 'a'}},
};

// The sysop's keys as the terminals a sysop uses send them: xterm and tmux,
// VT220 and PuTTY's "ESC [ n ~" keys, the Linux console, rxvt, and Alt with
// a letter as ESC and the letter or as a byte with the eighth bit set.
const KeyCase sysop_key_cases[] = {
    {"F2 xterm", "\x1bOQ", ext(0x3C)},
    {"F2 vt220", "\x1b[12~", ext(0x3C)},
    {"F2 linux", "\x1b[[B", ext(0x3C)},
    {"F3 xterm", "\x1bOR", ext(0x3D)},
    {"F3 vt220", "\x1b[13~", ext(0x3D)},
    {"F4 linux", "\x1b[[D", ext(0x3E)},
    {"F5 xterm", "\x1b[15~", ext(0x3F)},
    {"F5 linux", "\x1b[[E", ext(0x3F)},
    {"F7", "\x1b[18~", ext(0x41)},
    {"F8", "\x1b[19~", ext(0x42)},
    {"F9", "\x1b[20~", ext(0x43)},
    {"F10", "\x1b[21~", ext(0x44)},
    {"shift-F3 tmux", "\x1b[1;2R", ext(0x56)},
    {"shift-F3 ss3 modifier", "\x1bO2R", ext(0x56)},
    {"shift-F3 linux, putty and rxvt", "\x1b[25~", ext(0x56)},
    {"shift-F3 with the shift ending", "\x1b[13$", ext(0x56)},
    {"shift-F10 xterm", "\x1b[21;2~", ext(0x5D)},
    {"shift-F10 linux", "\x1b[34~", ext(0x5D)},
    {"ctrl-F1 xterm", "\x1b[1;5P", ext(0x5E)},
    {"ctrl-F5", "\x1b[15;5~", ext(0x62)},
    {"alt-F1", "\x1b[1;3P", ext(0x68)},
    {"meta-F1", "\x1b[1;9P", ext(0x68)},
    {"ctrl-shift-F1 is ctrl", "\x1b[1;6P", ext(0x5E)},
    {"up", "\x1b[A", ext(0x48)},
    {"up cursor-key mode", "\x1bOA", ext(0x48)},
    {"down", "\x1b[B", ext(0x50)},
    {"down cursor-key mode", "\x1bOB", ext(0x50)},
    {"home tmux", "\x1b[1~", ext(0x47)},
    {"home xterm", "\x1b[H", ext(0x47)},
    {"pgup", "\x1b[5~", ext(0x49)},
    {"pgdn", "\x1b[6~", ext(0x51)},
    {"alt-b esc", "\x1b" "b", ext(0x30)},
    {"alt-f esc", "\x1b" "f", ext(0x21)},
    {"alt-i esc", "\x1b" "i", ext(0x17)},
    {"alt-m esc", "\x1b" "m", ext(0x32)},
    {"alt-n esc", "\x1b" "n", ext(0x31)},
    {"alt-N esc", "\x1b" "N", ext(0x31)},
    {"alt-p esc", "\x1b" "p", ext(0x19)},
    {"alt-x esc", "\x1b" "x", ext(0x2D)},
    {"alt-n meta byte", "\xee", ext(0x31)},
    {"alt-x meta byte", "\xf8", ext(0x2D)},
    {"alt-X meta byte", "\xd8", ext(0x2D)},
    {"alt-A meta byte", "\xc1", ext(0x1E)},
    {"alt-i meta byte then a letter", "\xe9" "a", {0, 0x17, 'a'}},
    {"meta byte then a key", "\xee\x1b[A", {0, 0x31, 0, 0x48}},
    {"utf-8 stays a character", "\xc3\xa9", {0x82}},
};

TEST(KeyDecode, HostSequencesBecomePcKeys) {
    // EXPECT and not ASSERT, so that a wrong row is reported by name and the rows after it still
    // run.
    for (const KeyCase& c : key_cases) EXPECT_EQ(decode(c.host), c.pc) << c.name;
}

TEST(KeyDecode, SysopKeysFromEveryTerminal) {
    // These rows are run only with the pause, as a single high byte may be the start of a UTF-8
    // character. 0xEE is 'n' (0x6E) with the eighth bit set: when nothing follows, it becomes
    // Alt-N, 0 and 0x31. 0xC3 followed by 0xA9 is instead one character, 0x82 in the code page.
    for (const KeyCase& c : sysop_key_cases) EXPECT_EQ(decode(c.host), c.pc) << c.name;
}

// "ESC [ 23 ~" and "ESC [ 24 ~": F11 and F12 in xterm and tmux, Shift-F1
// and Shift-F2 where the terminal sends shifted F-keys as F11 to F20.
TEST(KeyDecode, ShiftF1AndF2ByTerminalType) {
    // A null term stands for an unset TERM. "putty-256color" counts as its family but "linuxish"
    // does not, so a bare prefix match would fail here. The last two rows show that the flag
    // leaves F10 and an explicit Shift modifier alone.
    const struct {
        const char* term;
        bool shifted;
        std::string host;
        Keys pc;
    } cases[] = {
        {"xterm", false, "\x1b[23~", ext(0x85)},
        {"xterm-256color", false, "\x1b[24~", ext(0x86)},
        {"tmux-256color", false, "\x1b[23~", ext(0x85)},
        {"screen", false, "\x1b[24~", ext(0x86)},
        {nullptr, false, "\x1b[23~", ext(0x85)},
        {"linux", true, "\x1b[23~", ext(0x54)},
        {"linux", true, "\x1b[24~", ext(0x55)},
        {"linux", true, "\x1b[25~", ext(0x56)},
        {"putty", true, "\x1b[23~", ext(0x54)},
        {"putty-256color", true, "\x1b[24~", ext(0x55)},
        {"rxvt-unicode-256color", true, "\x1b[23~", ext(0x54)},
        {"rxvt", true, "\x1b[24~", ext(0x55)},
        {"linuxish", false, "\x1b[23~", ext(0x85)},
        {"linux", true, "\x1b[21~", ext(0x44)},
        {"linux", true, "\x1b[1;2P", ext(0x54)},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, so the unset case gets a name
        // of its own.
        const std::string name = c.term ? c.term : "(no TERM)";
        EXPECT_EQ(key_decode_shifted_as_f11_f20(c.term), c.shifted) << name;
        KeyDecoder d;
        // The flag is set before the first byte, as it decides what "ESC [ 23 ~" means: 0x54 when
        // set, 0x85 when not.
        d.shifted_as_f11_f20 = key_decode_shifted_as_f11_f20(c.term);
        PcKeys out;
        for (char ch : c.host) key_decode_byte(d, static_cast<std::uint8_t>(ch), out);
        // substr(1) leaves out the ESC, so that a failure message prints "[23~" and does not send
        // a live sequence to the terminal.
        EXPECT_EQ(Keys(out.bytes, out.bytes + out.count), c.pc) << name << " " << c.host.substr(1);
    }
}

// Random bytes and sequences cut anywhere: the decoder gives at most the
// bytes it was fed plus a 0 for each, never waits past the pause, and is
// ready for a clean key afterwards.
TEST(KeyDecode, RandomBytesAndCutSequencesEndCleanly) {
    // A fixed seed gives the same bytes in every run, so a failing round can be repeated by its
    // number.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps by definition. The result comes from bits 16 to 23 because the
        // low bits of such a generator repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const std::string pieces[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[[", "\x1b[2", "\xe2\x95", "\xc3", "~", ";"};
    for (int round = 0; round < 2000; ++round) {
        KeyDecoder d;
        std::string host;
        // Counts items, not bytes: 1 to 24 of them, each a random byte or a piece of up to four
        // bytes. Hence the bound below uses host.size().
        const int length = 1 + next() % 24;
        for (int i = 0; i < length; ++i) {
            // About one item in three is a piece; purely random bytes would seldom get far into a
            // sequence.
            if (next() % 3 == 0) host += pieces[next() % std::size(pieces)];
            else host += static_cast<char>(next());
        }
        std::size_t produced = 0;
        for (char c : host) {
            // A fresh output for each byte, so that count is what this byte alone produced and the
            // sum is kept in produced.
            PcKeys out;
            key_decode_byte(d, static_cast<std::uint8_t>(c), out);
            produced += static_cast<std::size_t>(out.count);
        }
        PcKeys rest;
        key_decode_pause(d, rest);
        produced += static_cast<std::size_t>(rest.count);
        // The bound can be reached: a NUL byte gives 0 and 3, two key bytes for one host byte.
        EXPECT_LE(produced, 2 * host.size()) << round;
        EXPECT_FALSE(key_decode_pending(d)) << round;
        PcKeys after;
        // F10 is fed with no pause after it. A state left over from the random bytes would show as
        // an extra key or a different one.
        for (char c : std::string("\x1b[21~")) key_decode_byte(d, static_cast<std::uint8_t>(c), after);
        EXPECT_EQ(Keys(after.bytes, after.bytes + after.count), ext(0x44)) << round;
    }
}

TEST(KeyDecode, KeysComeAsSoonAsTheyAreComplete) {
    // Nothing waits for the pause once a sequence has its last byte.
    for (const KeyCase& c : key_cases) {
        const std::string host = c.host;
        // These four inputs end where a longer sequence could still go on. "ESC ESC O P" is not
        // among them, since its last byte settles both the ESC and the F1.
        const bool may_wait = host == "\x1b" || host == "\x1b\x1b" || host == "\x1bO" || host == "\x1b[";
        if (may_wait) continue;
        EXPECT_EQ(decode(host, false), c.pc) << c.name;
    }
}

TEST(KeyDecode, PrefixesWaitForMore) {
    for (const char* prefix : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;", "\x1b[[", "\xe2\x95"}) {
        KeyDecoder d;
        PcKeys out;
        // Stops at the terminating NUL, so a prefix in this list can't contain a zero byte.
        for (const char* p = prefix; *p; ++p) key_decode_byte(d, static_cast<std::uint8_t>(*p), out);
        EXPECT_EQ(out.count, 0) << prefix;
        EXPECT_TRUE(key_decode_pending(d));
    }
}

TEST(KeyDecode, SequenceSplitAcrossReads) {
    KeyDecoder d;
    PcKeys out;
    // The cut falls between the two digits of "15". A decoder that forgot the 1 would read "ESC [
    // 5 ~", which is PgUp (73) and not F5 (63).
    for (char c : std::string("\x1b[1")) key_decode_byte(d, static_cast<std::uint8_t>(c), out);
    EXPECT_EQ(out.count, 0);
    for (char c : std::string("5~")) key_decode_byte(d, static_cast<std::uint8_t>(c), out);
    EXPECT_EQ(Keys(out.bytes, out.bytes + out.count), ext(63));
    EXPECT_FALSE(key_decode_pending(d));
}

TEST(KeyDecode, OverlongReportIsDropped) {
    // Forty digits are more than any built-in integer holds. The report must still be swallowed up
    // to its "~", and the q after it must come out as an ordinary key.
    const std::string report = "\x1b[" + std::string(40, '1') + "~q";
    EXPECT_EQ(decode(report), Keys{'q'});
}

// The keyboard and the clock are global state shared by all tests in the program, so they are put
// back both before and after each test.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyboard_reset();
        // With the manual clock, time passes only through clock_advance_ms, so the ESC pause can
        // be tested to the millisecond without sleeping.
        clock_use_manual(1992, 6, 5, 12, 0, 0);
    }
    void TearDown() override {
        keyboard_reset();
        clock_use_host();
    }
    static Keys read_all() {
        // Takes what is ready now and does not wait: an ESC still inside its pause is not reported
        // as pressed, so it is left out.
        Keys keys;
        while (keyboard_key_pressed()) keys.push_back(keyboard_read_key());
        return keys;
    }
};

TEST_F(KeyboardTest, ExtendedKeyIsReadAsZeroThenScan) {
    keyboard_feed_host_bytes("\x1b[1;2P");
    ASSERT_TRUE(keyboard_key_pressed());
    EXPECT_EQ(keyboard_read_key(), 0);
    // The scan code must count as a waiting key of its own; a caller that polls before each read
    // would otherwise lose it after the 0.
    ASSERT_TRUE(keyboard_key_pressed());
    EXPECT_EQ(keyboard_read_key(), 84);
    EXPECT_FALSE(keyboard_key_pressed());
}

TEST_F(KeyboardTest, EscIsAKeyOnlyAfterThePause) {
    keyboard_feed_host_bytes("\x1b");
    EXPECT_FALSE(keyboard_key_pressed());
    // Ten milliseconds short of the pause there is no key; at exactly the full pause there is. The
    // polls in between must not start the pause again.
    clock_advance_ms(KEYBOARD_ESC_PAUSE_MS - 10);
    EXPECT_FALSE(keyboard_key_pressed());
    clock_advance_ms(10);
    EXPECT_EQ(read_all(), Keys{27});
}

TEST_F(KeyboardTest, LetterWithinThePauseMakesAltLetter) {
    keyboard_feed_host_bytes("\x1b");
    // Still inside the pause, so the x joins the ESC as Alt-X (0, 45). After the pause the same
    // bytes would be two keys, 27 and 'x'.
    clock_advance_ms(20);
    EXPECT_FALSE(keyboard_key_pressed());
    keyboard_feed_host_bytes("x");
    EXPECT_EQ(read_all(), ext(45));
}

TEST_F(KeyboardTest, PauseAcrossMidnightStillEnds) {
    clock_use_manual(1992, 6, 5, 23, 59, 59);
    // The ESC arrives 20 ms before midnight and its pause ends on the next day. A plain difference
    // of times of day would turn negative there and the key would never come.
    clock_advance_ms(980);
    keyboard_feed_host_bytes("\x1b");
    clock_advance_ms(KEYBOARD_ESC_PAUSE_MS);
    EXPECT_EQ(read_all(), Keys{27});
}

TEST_F(KeyboardTest, PushedKeysAndFullQueue) {
    keyboard_push_key('A');
    keyboard_push_extended(68);
    EXPECT_EQ(read_all(), (Keys{'A', 0, 68}));

    // The queue is empty here, so this leaves exactly one free place: too little for the two bytes
    // of F1, enough for the z.
    for (int i = 0; i < KEYBOARD_QUEUE_SIZE - 1; ++i) keyboard_push_key('k');
    keyboard_push_extended(59);  // no room for both bytes: dropped whole
    keyboard_push_key('z');
    const Keys keys = read_all();
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(KEYBOARD_QUEUE_SIZE));
    EXPECT_EQ(keys.back(), 'z');
    // A 0 among the keys would mean that half of the extended key was queued, and the reader would
    // take the z for its scan code.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0), 0);
}

TEST_F(KeyboardTest, TerminalTypeFromTheEnvironment) {
    const char* old = std::getenv("TERM");
    // A copy, because setenv may invalidate the pointer getenv returned. After that, old only
    // tells whether TERM was set at all.
    const std::string saved = old ? old : "";
    for (const auto& [term, scan] : {std::pair{"linux", 0x54}, std::pair{"xterm", 0x85}}) {
        setenv("TERM", term, 1);
        // The reset comes after setenv, so that a terminal type taken from the earlier TERM is not
        // kept.
        keyboard_reset();
        keyboard_feed_host_bytes("\x1b[23~");
        EXPECT_EQ(read_all(), ext(scan)) << term;
    }
    if (old) setenv("TERM", saved.c_str(), 1);
    else unsetenv("TERM");
}

TEST_F(KeyboardTest, HeadlessReadWithNothingQueuedDoesNotWait) {
    EXPECT_FALSE(keyboard_key_pressed());
    // This 0 looks the same as the first half of an extended key, so a caller has to ask
    // keyboard_key_pressed first to tell them apart.
    EXPECT_EQ(keyboard_read_key(), 0);
}

// A paste into the sysop's terminal, far longer than the queue, read one
// key at a time as the line editor reads: every key arrives, in order.
class KeyboardPasteTest : public KeyboardTest {
protected:
    // -1 means not opened. TearDown also runs when an ASSERT in SetUp fails, so it closes only
    // descriptors that were really opened.
    int master = -1, slave = -1;

    void SetUp() override {
        KeyboardTest::SetUp();
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // LOCALCON names the slave side and has to be set before the console is opened; the test
        // then types by writing to the master.
        setenv("LOCALCON", name, 1);
        ASSERT_TRUE(local_console_open());
    }
    void TearDown() override {
        // The console is closed while the pty still exists, and the base fixture's cleanup comes
        // last, in the reverse of the order in SetUp.
        local_console_close();
        unsetenv("LOCALCON");
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        KeyboardTest::TearDown();
    }
    // Keys read until want of them came or the pty stays quiet for a while.
    static Keys read_keys(std::size_t want) {
        Keys keys;
        // The manual clock stands still, so the wait is counted in rounds: 2000 rounds of 500
        // microseconds, at least a second without a key. Each key starts the count again, so a
        // slow but steady paste is not cut off.
        for (int quiet = 0; keys.size() < want && quiet < 2000; ++quiet) {
            // The size is checked here too, so that a surplus key stays queued for the caller to
            // find.
            while (keyboard_key_pressed() && keys.size() < want) {
                keys.push_back(keyboard_read_key());
                quiet = 0;
            }
            usleep(500);
        }
        return keys;
    }
};

struct PasteCase {
    const char* name;
    std::string host;
    Keys keys;
};

// 200 letters; 200 NUL bytes, each two key bytes (Ctrl-2); letters with an F1 every tenth.
std::vector<PasteCase> paste_cases() {
    // The loop below fills these by index, so their order matters: 0 letters, 1 NUL bytes, 2
    // letters with F1.
    std::vector<PasteCase> cases = {{"letters", "", {}}, {"nul bytes", "", {}}, {"F1 among letters", "", {}}};
    for (int i = 0; i < 200; ++i) {
        // Neighbouring letters differ, so a lost or swapped key shows up in the comparison.
        const char letter = static_cast<char>('A' + i % 26);
        cases[0].host += letter;
        cases[0].keys.push_back(letter);
        cases[1].host += '\0';
        cases[1].keys.insert(cases[1].keys.end(), {0, 3});
        // True for i = 0, 10 and so on to 190, which is 20 times. The third case thus has 260 host
        // bytes and 240 key bytes, while the 200 NUL bytes become 400.
        if (i % 10 == 0) {
            cases[2].host += "\x1bOP";
            cases[2].keys.insert(cases[2].keys.end(), {0, 59});
        }
        cases[2].host += letter;
        cases[2].keys.push_back(letter);
    }
    return cases;
}

TEST_F(KeyboardPasteTest, APasteLongerThanTheQueueArrivesWhole) {
    for (const PasteCase& c : paste_cases()) {
        keyboard_reset();
        // The length is passed explicitly because the second paste consists of zero bytes. The
        // whole paste is written before the first key is read, so it must fit the pty's own
        // buffer.
        ASSERT_EQ(write(master, c.host.data(), c.host.size()), static_cast<ssize_t>(c.host.size())) << c.name;
        Keys keys = read_keys(c.keys.size());
        EXPECT_EQ(keys, c.keys) << c.name;
        // read_keys stops at the number wanted, so a key delivered twice would go unnoticed
        // without this check.
        EXPECT_FALSE(keyboard_key_pressed()) << c.name << ": nothing more";
    }
}

}  // namespace
