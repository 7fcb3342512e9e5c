// The UTF-8 line codec: code page 437 out as UTF-8, UTF-8 in as one CP437
// key a sequence, and every unsound or cut-off sequence as "?" keys,
// however the bytes are split into blocks.
#include "platform/utf8_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The buffer is sized for the worst case, UTF8_LINE_MAX_OUT bytes out for each byte in, and then
// cut to the length the encoder returns. The one byte extra keeps it from being empty when the
// input is.
Bytes encode(const Bytes& in) {
    Bytes out(in.size() * UTF8_LINE_MAX_OUT + 1);
    out.resize(utf8_line_encode(in.data(), in.size(), out.data()));
    return out;
}

// Decodes the bytes in blocks of at most block bytes; with end, the
// sequence left waiting is flushed as the line's pause would.
Bytes decode(const Bytes& in, std::size_t block, bool end = true) {
    Utf8LineDecoder d;
    Bytes out;
    for (std::size_t at = 0; at < in.size(); at += block) {
        const std::size_t count = std::min(block, in.size() - at);
        // A block may give count + 1 keys, so 64 bytes of room hold only while a block carries at
        // most 63 bytes. The inputs in these tests are all shorter than that, even where the block
        // size passed is 64.
        std::uint8_t buf[64];
        const std::size_t n = utf8_line_decode(d, in.data() + at, count, buf);
        // The one key above the count comes from a sequence left waiting by the block before. With
        // E2 95 waiting, a block of just Enter gives two keys, "?" for the cut sequence and then
        // Enter itself.
        EXPECT_LE(n, count + 1);
        out.insert(out.end(), buf, buf + n);
    }
    if (end) {
        std::uint8_t last = 0;
        if (utf8_line_flush(d, &last) == 1) out.push_back(last);
        // Whether or not the flush gave a key, the decoder must come out of it with nothing
        // waiting, ready for a fresh sequence.
        EXPECT_FALSE(utf8_line_pending(d));
    }
    return out;
}

struct EncodeCase {
    const char* name;
    Bytes cp437;
    std::string utf8;
};

// Bytes below 0x80 must pass unchanged, control bytes and 0x7F included, or cursor keys and ANSI
// sequences would break on the line. The nul case gives its length, 2, because a string made from
// the literal alone would end at the nul.
const EncodeCase encode_cases[] = {
    {"ascii as it is", bytes("Command? "), "Command? "},
    {"control bytes as they are", {0x01, 0x07, 0x08, 0x0D, 0x0A, 0x1B, 0x18, 0x7F}, "\x01\x07\x08\r\n\x1b\x18\x7f"},
    {"nul as it is", {0x00, 'A'}, std::string("\0A", 2)},
    {"double-line corners", {0xC9, 0xBB, 0xC8, 0xBC}, "\u2554\u2557\u255a\u255d"},
    {"double-line bars and tees", {0xCD, 0xBA, 0xCC, 0xB9}, "\u2550\u2551\u2560\u2563"},
    {"accented letters", {0x82, 0x81, 0x80}, "\u00e9\u00fc\u00c7"},
    {"shades and blocks", {0xB0, 0xB1, 0xB2, 0xDB}, "\u2591\u2592\u2593\u2588"},
    {"greek and maths", {0xE0, 0xE1, 0xE3, 0xF1, 0xFB}, "\u03b1\u00df\u03c0\u00b1\u221a"},
    {"the last byte is a no-break space", {0xFF}, "\u00a0"},
    {"inside an ANSI sequence", {0x1B, '[', '1', ';', '3', '3', 'm', 0xCD}, "\x1b[1;33m\u2550"},
};

TEST(Utf8LineEncode, CodePageBytesBecomeTheirUnicodeForms) {
    for (const EncodeCase& c : encode_cases) EXPECT_EQ(encode(c.cp437), bytes(c.utf8)) << c.name;
}

// 0xFF becomes U+00A0, two bytes, and 0xCD becomes U+2550, three. The way back works only because
// no two high bytes share a Unicode character.
TEST(Utf8LineEncode, EveryHighByteTakesAtMostThreeBytesAndComesBackAsItself) {
    for (int b = 128; b < 256; ++b) {
        const Bytes out = encode({static_cast<std::uint8_t>(b)});
        EXPECT_GE(out.size(), 2u) << b;
        EXPECT_LE(out.size(), UTF8_LINE_MAX_OUT) << b;
        EXPECT_EQ(decode(out, out.size()), Bytes{static_cast<std::uint8_t>(b)}) << b;
    }
}

struct DecodeCase {
    const char* name;
    std::string utf8;
    Bytes keys;
};

// The number of "?" keys is the point of the unsound cases. A lead byte takes its continuations
// with it even when the whole is invalid, so the overlong E0 80 AF is one "?", while 80 BF, with
// no lead, is two. The byte that cuts a sequence short is not lost: C3 C3 A9 gives "?" for the
// first lead and then 130 for the complete pair.
const DecodeCase decode_cases[] = {
    {"ascii", "q\r", {'q', '\r'}},
    {"control keys", "\x03\x08\x1b\x7f", {0x03, 0x08, 0x1b, 0x7f}},
    {"e acute is 130", "\u00e9", {130}},
    {"a name with accents", "Ren\u00e9 M\u00fcller", {'R', 'e', 'n', 130, ' ', 'M', 0x81, 'l', 'l', 'e', 'r'}},
    {"a box character", "\u2550", {0xCD}},
    {"no-break space", "\u00a0", {0xFF}},
    {"euro sign: not in the code page", "\u20ac", {'?'}},
    {"an emoji: not in the code page", "\U0001F600", {'?'}},
    {"a smiley glyph is no control key", "\u263a", {'?'}},
    {"a C1 control", "\xc2\x80", {'?'}},
    {"overlong slash in two", "\xc0\xaf", {'?'}},
    {"overlong in two, C1 lead", "\xc1\x81", {'?'}},
    {"overlong slash in three", "\xe0\x80\xaf", {'?'}},
    {"overlong slash in four", "\xf0\x80\x80\xaf", {'?'}},
    {"overlong nul", "\xc0\x80", {'?'}},
    {"a surrogate", "\xed\xa0\x80", {'?'}},
    {"the last surrogate", "\xed\xbf\xbf", {'?'}},
    {"past U+10FFFF", "\xf4\x90\x80\x80", {'?'}},
    {"lead F5", "\xf5\x80\x80\x80", {'?'}},
    {"a lone continuation", "\x80", {'?'}},
    {"two lone continuations", "\x80\xbf", {'?', '?'}},
    {"bytes that never lead", "\xf8\xfe\xff", {'?', '?', '?'}},
    {"cut short by a letter", "\xc3Q", {'?', 'Q'}},
    {"cut short by Enter", "\xe2\x95\r", {'?', '\r'}},
    {"cut short by a new sequence", "\xc3\xc3\xa9", {'?', 130}},
    {"a four-byte lead cut by a two-byte character", "\xf0\x9f\xc3\xa9x", {'?', 130, 'x'}},
    {"cut off at the end", "ab\xe2\x95", {'a', 'b', '?'}},
    {"too many continuations", "\xc3\xa9\xa9", {130, '?'}},
};

TEST(Utf8LineDecode, EachSequenceIsOneKey) {
    for (const DecodeCase& c : decode_cases) EXPECT_EQ(decode(bytes(c.utf8), 64), c.keys) << c.name;
}

// The answers are those of the unsplit test, so what the decoder keeps between calls must be
// enough to go on from. In blocks of two, the euro sign's E2 82 gives no key and the AC that
// follows gives its single "?".
TEST(Utf8LineDecode, TheSameKeysHoweverTheBytesAreSplit) {
    for (const DecodeCase& c : decode_cases)
        for (std::size_t block = 1; block <= 4; ++block) EXPECT_EQ(decode(bytes(c.utf8), block), c.keys) << c.name << ", blocks of " << block;
}

TEST(Utf8LineDecode, ASequenceCutByTheBlockWaitsForTheRest) {
    Utf8LineDecoder d;
    std::uint8_t out[8];
    const Bytes first = {'x', 0xE2, 0x95};
    ASSERT_EQ(utf8_line_decode(d, first.data(), first.size(), out), 1u);
    EXPECT_EQ(out[0], 'x');
    EXPECT_TRUE(utf8_line_pending(d));
    // 0x90 completes E2 95 90, which is U+2550, the double bar at 0xCD. On its own the same byte
    // would be a lone continuation and give "?".
    const Bytes rest = {0x90};
    ASSERT_EQ(utf8_line_decode(d, rest.data(), rest.size(), out), 1u);
    EXPECT_EQ(out[0], 0xCD);
    EXPECT_FALSE(utf8_line_pending(d));
    EXPECT_EQ(utf8_line_flush(d, out), 0u) << "nothing was waiting";
}

TEST(Utf8LineDecode, AWaitingSequenceFlushesAsOneQuestionMark) {
    Utf8LineDecoder d;
    std::uint8_t out[8];
    // Three bytes of a four-byte character: the flush answers for the sequence, not for its bytes,
    // so one "?" comes out and not three.
    const Bytes lead = {0xF0, 0x9F, 0x98};
    EXPECT_EQ(utf8_line_decode(d, lead.data(), lead.size(), out), 0u);
    ASSERT_EQ(utf8_line_flush(d, out), 1u);
    EXPECT_EQ(out[0], '?');
    const Bytes next = {'A'};
    ASSERT_EQ(utf8_line_decode(d, next.data(), next.size(), out), 1u);
    EXPECT_EQ(out[0], 'A') << "the flushed sequence is forgotten";
}

TEST(Utf8LineDecode, RandomBytesNeverOverrunTheirRoomNorStall) {
    // The fixed seed gives the same 200 inputs on every run, so a failure can be repeated.
    std::mt19937 random(1992);
    for (int round = 0; round < 200; ++round) {
        Bytes in(1 + random() % 40);
        for (std::uint8_t& b : in) b = static_cast<std::uint8_t>(random());
        const Bytes keys = decode(in, 1 + random() % 7);
        EXPECT_GE(keys.size(), 1u);
        // Each key uses up at least one byte, so the keys cannot outnumber the input. The lower
        // bound holds because decode flushes at the end: an input that is only the start of a
        // sequence still gives its "?".
        EXPECT_LE(keys.size(), in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            // A byte below 0x80 is never part of a longer sequence, so it must come out even right
            // after an unfinished lead. Only its presence is checked, not its place or how often
            // it comes.
            if (in[i] >= 0x80) continue;
            EXPECT_NE(std::find(keys.begin(), keys.end(), in[i]), keys.end()) << "ascii is never swallowed";
        }
    }
}

// A whole text, as a field of a file: UTF-8 when it is sound UTF-8 beyond
// ASCII, else CP437 as it stands (-1).
struct TextCase {
    const char* why;
    std::string in;
    long answer;          // the bytes written, or -1
    std::string cp437;    // what they are
};

TEST(Utf8Text, SoundUtf8BeyondAsciiBecomesCp437AndAnythingElseIsNotUtf8) {
    // One unsound sequence refuses the whole text: C3 96 96 begins with a good letter and still
    // answers -1. Some literals are split in two because a hex escape runs on through every hex
    // digit, so "\x98EKA" would take the E into the number.
    const TextCase cases[] = {
        {"two letters of the code page", "J\xC3\x96RG M\xC3\x9CLLER", 11, "J\x99RG M\x9ALLER"},
        {"a character the code page lacks", "\xC5\x98" "EKA", 4, "?EKA"},
        {"box drawing, three bytes", "\xE2\x95\x90", 1, "\xCD"},
        {"four bytes, no such character", "A\xF0\x9F\x98\x80", 2, "A?"},
        {"plain ASCII is not taken as UTF-8", "JOHN DOE", -1, ""},
        {"the empty text", "", -1, ""},
        {"CP437 letters as they stand", "J\x99RG M\x9ALLER", -1, ""},
        {"a sequence cut off at the end", "M\xC3", -1, ""},
        {"a lead byte without its continuation", "\xC3" "A", -1, ""},
        {"a lone continuation byte", "\xC3\x96\x96", -1, ""},
        {"an overlong form", "\xC0\xAF", -1, ""},
        {"a surrogate", "\xED\xA0\x80", -1, ""},
        {"past the last code point", "\xF4\x90\x80\x80", -1, ""},
        {"a byte that never begins a sequence", "\xF8\x88\x80\x80\x80", -1, ""},
    };
    for (const TextCase& c : cases) {
        const Bytes in = bytes(c.in);
        // The text gets exactly as many bytes of room as it has itself, since CP437 is never
        // longer than its UTF-8. The last byte, 0xEE, stands just past that room and must survive,
        // also where the answer is -1.
        Bytes out(in.size() + 1, 0xEE);
        const long n = utf8_text_to_cp437(in.data(), in.size(), out.data());
        EXPECT_EQ(n, c.answer) << c.why;
        if (n >= 0) {
            EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.cp437) << c.why;
        }
        EXPECT_EQ(out.back(), 0xEE) << c.why << ": nothing past the room";
    }
}

TEST(Utf8Text, EveryHighByteOfTheCodePageComesBackFromItsUtf8) {
    for (int b = 128; b < 256; ++b) {
        const Bytes one{static_cast<std::uint8_t>(b)};
        // This ties the whole-text reader to the line encoder: what one writes for a high byte,
        // the other must read as that same byte.
        const Bytes utf8 = encode(one);
        std::uint8_t out[4];
        ASSERT_EQ(utf8_text_to_cp437(utf8.data(), utf8.size(), out), 1) << b;
        EXPECT_EQ(out[0], b);
    }
}

}  // namespace
