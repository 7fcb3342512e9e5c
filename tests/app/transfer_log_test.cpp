// Tests of the transfer-log reports: the line format field by field, the
// protocol names and scan kinds, the rows, the log reader's line rules
// (CR, Ctrl-Z, long and endless lines, buffer edges), the filtered walk
// against the full walk on tricky and random logs, a writer appending
// while the walk reads, and the scan and the search run on the input
// fixture's LOCAL session with keys at the local keyboard: their rows
// against a plain reading of tricky logs, totals, the stopped line, the
// listing file, the pause that keeps stacked commands, the search's answer
// widths and early returns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "app/transfer_log.h"
#include "board/user_record.h"
#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/keyboard.h"
#include "platform/utf8_line.h"
#include "support/door_session.h"
#include "tests/app/menu_cases.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/fixtures/input_in_scratch_dir.h"

namespace {

// Parentheses matter here: they ask for 78 copies of the byte, while braces would make a string of
// two characters. 0xCD is the CP437 double horizontal line, and the expected tables put one blank
// before it and CR LF after.
const std::string BARS(78, '\xCD');

// ------------------------------------------------------------ the line format

TEST(TransferLine, FieldRules) {
    // After a four-character prefix the name runs to its comma, then the date takes ten characters
    // and the time five, with one character passed over after each. In "JOHN DOE 05-22-1992 21:15"
    // there is no comma, so the name is empty, the date is "JOHN DOE 0", the "5" is passed over,
    // the time is "-22-1", the "9" is passed over and "92 21:15" is left. The file name also needs
    // a comma, so it is empty and the rest becomes the protocol.
    struct Case {
        const char* why;
        std::string line;
        std::string tag, user, date, time, file, protocol, errors, cps;
    } cases[] = {
        {"a well-formed line", "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650",
         "(D)", "JOHN DOE", "05-22-1992", "21:15", "TEST.ZIP", "Z", "0", "1650"},
        {"only the prefix's second character counts", "xUyzMARY,06-01-1992,08:00,A.TXT,A,12,300",
         "(U)", "MARY", "06-01-1992", "08:00", "A.TXT", "A", "12", "300"},
        {"no commas: empty name and file, date and time by position, the protocol the rest",
         "(U) JOHN DOE 05-22-1992 21:15", "(U)", "", "JOHN DOE 0", "-22-1", "", "92 21:15", "", ""},
        {"no comma after the file name", "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP Z 0 1650",
         "(D)", "JOHN DOE", "05-22-1992", "21:15", "", "TEST.ZIP Z 0", "", ""},
        {"no comma after the errors", "(D) AL,05-22-1992,21:15,F.ZIP,X,3 1650",
         "(D)", "AL", "05-22-1992", "21:15", "F.ZIP", "X", "", "3 1650"},
        {"a protocol code of two letters runs to its comma", "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,ZM,0,11520",
         "(D)", "JOHN DOE", "05-22-1992", "21:15", "TEST.ZIP", "ZM", "0", "11520"},
        {"a protocol that ends the line", "(D) AL,05-22-1992,21:15,F.ZIP,Z", "(D)", "AL", "05-22-1992", "21:15",
         "F.ZIP", "Z", "", ""},
        {"a speed of six digits is kept whole", "(D) AL,05-22-1992,21:15,F.ZIP,8,0,250000",
         "(D)", "AL", "05-22-1992", "21:15", "F.ZIP", "8", "0", "250000"},
        {"a name in UTF-8 is taken as CP437", "(D) J\xC3\x96RG M\xC3\x9CLLER,05-22-1992,21:15,\xC3\x84.ZIP,Z,0,1",
         "(D)", "J\x99RG M\x9ALLER", "05-22-1992", "21:15", "\x8E.ZIP", "Z", "0", "1"},
        {"a name in CP437 stands as it is", "(D) J\x99RG M\x9ALLER,05-22-1992,21:15,A,Z,0,1",
         "(D)", "J\x99RG M\x9ALLER", "05-22-1992", "21:15", "A", "Z", "0", "1"},
        {"a field not wholly UTF-8 is CP437 as it stands", "(D) J\x99RG M\xC3\x9CLLER,05-22-1992,21:15,A,Z,0,1",
         "(D)", "J\x99RG M\xC3\x9CLLER", "05-22-1992", "21:15", "A", "Z", "0", "1"},
        {"a UTF-8 character the code page lacks", "(D) \xC5\x98" "EKA,05-22-1992,21:15,A,Z,0,1",
         "(D)", "?EKA", "05-22-1992", "21:15", "A", "Z", "0", "1"},
        {"a UTF-8 name is cut to 25 characters, not bytes", "(D) " + [] {
             // Thirty two-byte characters make 60 bytes. Converted first and cut afterwards they
             // give 25 bytes of 0x99; a cut at 25 bytes before the conversion would leave twelve
             // characters and half of the thirteenth.
             std::string s;
             for (int i = 0; i < 30; ++i) s += "\xC3\x96";
             return s;
         }() + ",05-22-1992,21:15,A,Z,0,1",
         "(D)", std::string(25, '\x99'), "05-22-1992", "21:15", "A", "Z", "0", "1"},
        {"a Ctrl-Z is a character of its field", "(D) JO\x1AHN,05-22-1992,21:15,A\x1A,Z,0,1",
         "(D)", "JO\x1AHN", "05-22-1992", "21:15", "A\x1A", "Z", "0", "1"},
        {"an empty line", "", "()", "", "", "", "", "", "", ""},
        {"one character", "(", "()", "", "", "", "", "", "", ""},
        {"the prefix alone", "(D)", "(D)", "", "", "", "", "", "", ""},
        {"a short date ends the line", "(D) AL,05-22", "(D)", "AL", "05-22", "", "", "", "", ""},
        {"fields cut to their widths",
         "(D) " + std::string(30, 'N') + ",05-22-1992,21:15,LONGFILENAME123.ZIP,Y,1234567,123456789",
         "(D)", "NNNNNNNNNNNNNNNNNNNNNNNNN", "05-22-1992", "21:15", "LONGFILENAME", "Y", "12345", "123456789"},
        {"the date's and time's separators are not examined", "(D) AL,05-22-1992x21:15yF.ZIP,X,0,9600",
         "(D)", "AL", "05-22-1992", "21:15", "F.ZIP", "X", "0", "9600"},
        {"a NUL byte is data", std::string("(D) JO") + '\0' + "HN,05-22-1992,21:15,A,Z,0,1",
         "(D)", std::string("JO") + '\0' + "HN", "05-22-1992", "21:15", "A", "Z", "0", "1"},
        {"empty fields between commas", "(D) ,,,,,,", "(D)", "", ",,,,,", "", "", "", "", ""},
        {"a Linux host's full path gives its last part", "(D),JOHN DOE,08-04-2026,14:21,/bbs/files/games/FOO.ZIP,Z,0,1640",
         "(D)", "JOHN DOE", "08-04-2026", "14:21", "FOO.ZIP", "Z", "0", "1640"},
        {"so does a DOS path", "(U) AL,05-22-1992,21:15,C:\\UP\\NEW.ZIP,Z,0,1", "(U)", "AL", "05-22-1992", "21:15",
         "NEW.ZIP", "Z", "0", "1"},
    };
    for (const Case& c : cases) {
        TransferLogEntry e;
        // If an empty field were left untouched by the parse, as in the cases of an empty line or
        // the prefix alone, this text would show up as the user name.
        e.user_name = "stale";   // the entry is cleared first
        parse_transfer_line(c.line, e);
        // The views are compared with their lengths, so a NUL inside a name counts as a character
        // and does not end the comparison early.
        EXPECT_EQ(e.direction_tag.view(), c.tag) << c.why;
        EXPECT_EQ(e.user_name.view(), c.user) << c.why;
        EXPECT_EQ(e.date.view(), c.date) << c.why;
        EXPECT_EQ(e.time.view(), c.time) << c.why;
        EXPECT_EQ(e.file_name.view(), c.file) << c.why;
        EXPECT_EQ(e.protocol.view(), c.protocol) << c.why;
        EXPECT_EQ(e.errors.view(), c.errors) << c.why;
        EXPECT_EQ(e.cps.view(), c.cps) << c.why;
    }
}

// A field as a plain reading takes it: its first 255 bytes converted
// whole, sound UTF-8 beyond ASCII as CP437 and anything else as it
// stands, then cut to the field's width.
std::string plain_field(const std::string& raw, std::size_t width) {
    // The cut to 255 bytes has to come before the conversion, because it can turn sound UTF-8 into
    // unsound. Twelve letters and 150 two-byte characters are 312 bytes; the first 255 hold the
    // letters, 121 whole characters and one lone 0xC3, so the field stands as raw bytes.
    const std::string kept = raw.substr(0, 255);
    // CP437 takes one byte for a character that UTF-8 writes in one to four, so the result fits in
    // the input's size. The extra byte keeps the buffer from being of size zero for an empty
    // field.
    std::vector<std::uint8_t> out(kept.size() + 1);
    const long got = utf8_text_to_cp437(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size(), out.data());
    // A negative result means the text is not sound UTF-8, and then no part of it is converted:
    // one bad byte keeps the other characters of the field raw too.
    const std::string text = got < 0 ? kept : std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(got));
    return text.substr(0, width);
}

// Field texts for the parse: ASCII around each width, UTF-8 sound and
// unsound, before, across and past a width, control bytes, empty.
std::vector<std::string> tricky_fields() {
    // The unsound texts include a cut-off lead byte, an overlong form (C0 80) and a surrogate (ED
    // A0 80); the four-byte character is sound but CP437 has no place for it. Literals are split
    // before letters such as "AB" and "EKA" because a hex escape goes on for as long as hex digits
    // follow.
    std::vector<std::string> fields = {
        "", "A", "JOHN DOE", "J\x99RG M\x9ALLER", "J\xC3\x96RG M\xC3\x9CLLER", "J\x99RG M\xC3\x9CLLER",
        "ABC\xC3", "\xC3", "\xC0\x80" "AB", "\xED\xA0\x80", "\xF0\x9F\x98\x80X", "\xC5\x98" "EKA",
        "A\x1B[2JB", "\x01\x7F\x1A\x08\x1F\x20", std::string("NU") + '\0' + "L", "\x80", "\xFF\xFE",
    };
    // The lengths lie below, at and above the field widths 5, 10, 12 and 25, and 60 is far past
    // all of them.
    for (std::size_t n : {4, 5, 9, 10, 11, 12, 13, 24, 25, 26, 60}) {
        const std::string ascii(n, 'N');
        fields.push_back(ascii);
        fields.push_back(ascii + "\xC3\x96");        // a UTF-8 character just past n
        // With n = 25 this is 24 letters, then a character whose two bytes are the 25th and 26th.
        // Counted in characters it is the 25th and must be kept whole, as 0x99.
        fields.push_back(ascii.substr(1) + "\xC3\x96Z");   // one across n
        fields.push_back(ascii + "\xC3");            // cut off past n
        fields.push_back(ascii + "\x99");            // CP437 past n
    }
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "\xC3\x96";
    fields.push_back(wide);
    fields.push_back(std::string(12, 'S') + wide + wide + wide + wide + wide);   // 312 bytes, cut at 255 inside a character
    return fields;
}

TEST(TransferLine, EveryFieldIsWhatThePlainReadingTakes) {
    // None of these texts holds a comma, a slash or a backslash. A comma would move the borders of
    // the fields after it, and a path separator would make the file name only the part behind it,
    // which the plain reading does not model.
    for (const std::string& f : tricky_fields()) {
        // f in each comma field, then in the date's and the time's places.
        const std::string date = (f + std::string(10, '-')).substr(0, 10), time = (f + "-----").substr(0, 5);
        // The date and time are padded or cut to exactly ten and five characters, so their commas
        // fall where the parser passes over a separator by position. That is why a reference that
        // cuts at commas can be compared with it. The cut may split a UTF-8 character, which then
        // makes the field unsound.
        const std::string lines[] = {
            "(D) " + f + ",05-22-1992,21:15,F,Z,0,1",
            "(D) AL,05-22-1992,21:15," + f + ",Z,0,1",
            "(D) AL,05-22-1992,21:15,F," + f + ",0,1",
            "(D) AL,05-22-1992,21:15,F,Z," + f + ",1",
            "(D) AL,05-22-1992,21:15,F,Z,0," + f,
            "(D) AL," + date + "," + time + ",F,Z,0,1",
        };
        for (const std::string& line : lines) {
            SCOPED_TRACE(testing::PrintToString(line));
            std::string rest = line.substr(4);
            // Each call takes a field off the front of the rest together with its comma. Without a
            // comma the field is everything left and the rest becomes empty, so later calls give
            // empty fields.
            auto to_comma = [&rest] {
                const std::size_t at = rest.find(',');
                std::string field = rest.substr(0, at);
                rest.erase(0, at == std::string::npos ? rest.size() : at + 1);
                return field;
            };
            // The order of these declarators is the order of the fields: each is fully evaluated
            // before the next, and each call shortens what the next one sees. The speed is
            // whatever is left and is not cut at a comma.
            const std::string user = to_comma(), when = to_comma(), at = to_comma(), file = to_comma(),
                              protocol = to_comma(), errors = to_comma(), cps = rest;
            TransferLogEntry e;
            parse_transfer_line(line, e);
            EXPECT_EQ(e.user_name.view(), plain_field(user, 25));
            EXPECT_EQ(e.date.view(), plain_field(when, 10));
            EXPECT_EQ(e.time.view(), plain_field(at, 5));
            EXPECT_EQ(e.file_name.view(), plain_field(file, 12));
            EXPECT_EQ(e.protocol.view(), plain_field(protocol, 12));
            EXPECT_EQ(e.errors.view(), plain_field(errors, 5));
            EXPECT_EQ(e.cps.view(), plain_field(cps, 12));
        }
    }
}

// Every text of a equals b's and ends in a NUL at its length.
void expect_same_texts(const TransferLogEntry& a, const TransferLogEntry& b) {
    // The terminating NUL is looked for in the first argument alone, so callers pass the entry
    // under test first and the reference second. Bytes past the length are not compared, since an
    // older text may still be there.
    auto same = [](const auto& x, const auto& y) {
        EXPECT_EQ(x.view(), y.view());
        EXPECT_EQ(x.data[x.len], '\0');
    };
    same(a.direction_tag, b.direction_tag);
    same(a.user_name, b.user_name);
    same(a.date, b.date);
    same(a.time, b.time);
    same(a.file_name, b.file_name);
    same(a.protocol, b.protocol);
    same(a.errors, b.errors);
    same(a.cps, b.cps);
}

// One entry parsed into line after line holds what a fresh one takes, and
// each of its texts still ends in a NUL at its length.
TEST(TransferLine, AReusedEntryHoldsWhatAFreshOneTakes) {
    // Each field of this line is at or over its width (40 letters for 25, 30 for 12, 20 for 12, 9
    // for 5, 30 for 12), so the reused entry is filled to the end before the line under test is
    // parsed into it.
    const std::string long_line = "(U) " + std::string(40, 'W') + ",12-31-2025,23:59," + std::string(30, 'F') + "," +
                                  std::string(20, 'P') + "," + std::string(9, '9') + "," + std::string(30, '7');
    TransferLogEntry reused;
    for (const std::string& f : tricky_fields()) {
        // In the last form "1,2,F,Z,0," is exactly ten characters, so the date takes all of it by
        // position. The text's first character is then passed over as the separator and its next
        // five become the time, which puts the tricky bytes in places the other forms do not
        // reach.
        for (const std::string& line : {"(D) " + f + ",05-22-1992,21:15,F,Z,0,1", "(D) AL,05-22-1992,21:15," + f + ",Z,0,1",
                                        "(D) AL,05-22-1992,21:15,F,Z," + f + ",1", "(D) A,1,2,F,Z,0," + f}) {
            SCOPED_TRACE(testing::PrintToString(line));
            // The long line goes in again before each line under test; otherwise the entry would
            // hold only the leftovers of the previous short one and a field not ended properly
            // could go unseen.
            parse_transfer_line(long_line, reused);
            parse_transfer_line(line, reused);
            TransferLogEntry fresh;
            parse_transfer_line(line, fresh);
            expect_same_texts(reused, fresh);
        }
    }
}

// A line held in a Str255, with an older line's bytes past it, gives the
// entry of the plain parse, its texts ended at their lengths.
TEST(TransferLine, AHeldLineGivesTheEntryOfThePlainParse) {
    Str255 held;
    for (const std::string& f : tricky_fields())
        for (const std::string& line : {"(D) " + f + ",05-22-1992,21:15,F,Z,0,1", "(U) AL,05-22-1992,21:15," + f + ",Z,0,1",
                                        "(D) AL,05-22-1992,21:15,F," + f + ",0,1", "(D) A,1,2,F,Z,0," + f, "(D) " + f}) {
            SCOPED_TRACE(testing::PrintToString(line));
            // The filling is 255 UTF-8 lead bytes. After the shorter assignment they lie just
            // behind the line's end, so a parse that looked past the length would meet non-ASCII
            // bytes and take another path or another text.
            held = std::string(255, '\xC3');
            held = line;
            TransferLogEntry fast, plain;
            parse_held_line(held, fast);
            // The reference parses what the Str255 holds and not the original string: the longest
            // line is over 300 bytes, and the held copy is cut to 255.
            parse_transfer_line(held.view(), plain);
            expect_same_texts(fast, plain);
        }
}

// The direction's tag of each letter and form, set over a tag of another.
TEST(TransferLine, TheDirectionTagOfEachLetter) {
    // The bracketed tag has room for three characters, so a direction of two letters loses its
    // closing bracket: "DX" gives "(DX". The bare form keeps both letters.
    const struct {
        std::string_view letter, tag, bare;
    } cases[] = {{"", "()", ""}, {"D", "(D)", "D"}, {"U", "(U)", "U"}, {"\x01", "(\x01)", "\x01"}, {"DX", "(DX", "DX"}};
    for (const auto& c : cases)
        for (std::string_view before : {"", "U", "QQ"}) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.letter)) + " over " + std::string(before));
            TransferLogEntry e;
            // Each tag is written over an existing one, "(QQ" being the fullest, so a stale letter
            // or bracket would be seen. The bare form is set last over the bracketed one, where
            // the text has to become shorter.
            set_direction(e, before, DIRECTION_BRACKETED);
            set_direction(e, c.letter, DIRECTION_BRACKETED);
            EXPECT_EQ(e.direction_tag.view(), c.tag);
            EXPECT_EQ(e.direction_tag.data[e.direction_tag.len], '\0');
            set_direction(e, c.letter, DIRECTION_LETTER);
            EXPECT_EQ(e.direction_tag.view(), c.bare);
        }
}

TEST(TransferLine, TheSearchKeepsTheBareLetter) {
    TransferLogEntry e;
    parse_transfer_line("(U) AL,05-22-1992,21:15,F.ZIP,X,0,9600", e, DIRECTION_LETTER);
    EXPECT_EQ(e.direction_tag.view(), "U");
    EXPECT_EQ(direction_letter(e), 'U');
    // The same entry is used again on purpose: an empty line must take away the "U" of the line
    // before, and the letter of an empty tag reads as NUL.
    parse_transfer_line("", e, DIRECTION_LETTER);
    EXPECT_EQ(e.direction_tag.view(), "");
    EXPECT_EQ(direction_letter(e), '\0');
}

TEST(TransferLine, ProtocolNames) {
    // Names are padded to the thirteen characters of the protocol column: "Zmodem" gets seven
    // blanks, "External (Q)" one and "External (ZM)" none. A longer code is not cut and makes the
    // column wider. The codes are case-sensitive, so "z" is external, and an empty code gives
    // blanks.
    struct { const char* letter; const char* name; } cases[] = {
        {"A", "ASCII        "}, {"C", "Xmodem CRC   "}, {"F", "Xmodem 1k-g  "}, {"G", "Ymodem-G     "},
        {"O", "Xmodem 1k    "}, {"X", "Xmodem       "}, {"Y", "Ymodem       "}, {"Z", "Zmodem       "},
        {"Q", "External (Q) "}, {"z", "External (z) "}, {"", "             "},
        {"ZM", "External (ZM)"}, {"8", "External (8) "}, {"ZMODEM-8K", "External (ZMODEM-8K)"},
        {"ZZ", "External (ZZ)"}, {"123456789012", "External (123456789012)"},
    };
    for (auto c : cases) EXPECT_EQ(protocol_name(c.letter).view(), c.name) << c.letter;
}

TEST(TransferLine, SpeedsAreNeverShownAsOtherDigits) {
    // The column has four places. A number that needs more is divided by 1000 until it fits and
    // the rest is dropped, not rounded: 999999 gives "999k" and 1048575 gives "1M". Outer blanks
    // and leading zeros go first, so "000000011520" is "11k". A text that is no number stands if
    // it fits, as "2,11", or else keeps three characters and a "+", so "12a45" becomes "12a+".
    struct { const char* cps; const char* shown; } cases[] = {
        {"1650", "1650"}, {"300", "300"}, {"", ""}, {"9999", "9999"},
        {"10000", "10k"}, {"11520", "11k"}, {"250000", "250k"}, {"999999", "999k"}, {"1048575", "1M"},
        {"12345678", "12M"}, {"999999999999", "999G"},
        {"01650", "1650"}, {" 11520 ", "11k"}, {"  900", "900"}, {"2,11", "2,11"}, {"12a45", "12a+"},
        {"+16500", "+16+"}, {"-16500", "-16+"}, {"16 500", "16 +"}, {"123456789012", "123G"}, {"000000011520", "11k"},
    };
    for (auto c : cases) EXPECT_EQ(speed_column(c.cps).view(), c.shown) << c.cps;
}

TEST(TransferLine, Kinds) {
    // The letter must be upper case to count as an upload or a download. The kind for both does
    // not look at it and takes even an entry from an empty line, so such lines are part of a scan
    // of both kinds.
    struct { const char* line; bool up, down; } cases[] = {
        {"(U) A,", true, false}, {"(D) A,", false, true}, {"(u) A,", false, false},
        {"(X) A,", false, false}, {"", false, false},
    };
    for (auto c : cases) {
        TransferLogEntry e;
        parse_transfer_line(c.line, e);
        EXPECT_EQ(transfer_of_kind(e, TRANSFER_UPLOADS), c.up) << c.line;
        EXPECT_EQ(transfer_of_kind(e, TRANSFER_DOWNLOADS), c.down) << c.line;
        EXPECT_TRUE(transfer_of_kind(e, TRANSFER_BOTH)) << c.line;
    }
    EXPECT_EQ(transfer_kind_text(TRANSFER_UPLOADS), "Uploads");
    EXPECT_EQ(transfer_kind_text(TRANSFER_DOWNLOADS), "Downloads");
    EXPECT_EQ(transfer_kind_text(TRANSFER_BOTH), "Uploads/Downloads");
}

TEST(TransferRows, ScanScreenListingAndSearchRows) {
    TransferLogEntry e;
    parse_transfer_line("(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", e);
    // Here "@X030" is the colour code @X03 followed by the error count 0. The count takes five
    // places and three blanks follow, then the speed's four, which gives the seven blanks between
    // "0" and "1650".
    EXPECT_EQ(coded_row_text(scan_screen_row(e)).view(),
              "  @X0C(D)  @X0FTEST.ZIP      @X0E05-22-1992  21:15  @X02Zmodem         @X030       1650");
    EXPECT_EQ(scan_listing_row(e).view(), "(D)TEST.ZIP     05-22-1992 21:15 Zmodem         0       1650");

    // The parse has already cut 123456 errors to "12345", and 98765 is shown as "98k " with a
    // blank to fill the four places, so the row keeps its length.
    parse_transfer_line("(U) JOHN DOE,05-22-1992,21:15,A.TXT,Q,123456,98765", e);
    EXPECT_EQ(coded_row_text(scan_screen_row(e)).view(),
              "  @X0C(U)  @X0FA.TXT         @X0E05-22-1992  21:15  @X02External (Q)   @X0312345   98k ");

    parse_transfer_line("(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,ZM,0,11520", e);
    EXPECT_EQ(coded_row_text(scan_screen_row(e)).view(),
              "  @X0C(D)  @X0FTEST.ZIP      @X0E05-22-1992  21:15  @X02External (ZM)  @X030       11k ");
    EXPECT_EQ(scan_listing_row(e).view(), "(D)TEST.ZIP     05-22-1992 21:15 External (ZM)  0       11k ");

    // The search row puts the brackets round the direction itself, so its entry has to be parsed
    // in the bare-letter form; the scan rows take the tag as the entry holds it.
    parse_transfer_line("(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", e, DIRECTION_LETTER);
    EXPECT_EQ(coded_row_text(search_screen_row(e)).view(),
              "  @X0C(D)  @X0FTEST.ZIP      @X0EJOHN DOE                   @X0A05-22-1992  21:15");
}

// The rows as sent, built at once, against the rows' pieces joined: with
// graphics and without, the setting changed between rows, and the colour
// in force after each the same.
TEST(TransferRows, TheShownRowsAreThePiecesJoined) {
    std::vector<std::string> lines = {
        "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", "(U) JOHN DOE,05-22-1992,21:15,A.TXT,Q,123456,98765",
        "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,ZM,0,11520", "", "(", "(D)", "(D) ,,,,,,",
        "(\x1B) A\x1B[2J,05\x07" "22-1992,21\x7F" "15,F\x08.ZIP,\x01,\x02,\x03\x04",
        "(D) AL,05-22-1992,21:15,F.ZIP,ZMODEM-8K\x1B[,0,250000",
        "(D) " + std::string(40, 'N') + ",05-22-1992,21:15,LONGFILENAME123.ZIP,123456789012345,1234567,12345678901234",
    };
    for (const std::string& f : tricky_fields()) lines.push_back("(D) " + f + ",05-22-1992,21:15," + f + "," + f + "," + f + "," + f);
    // Graphics and the colour in force belong to the session that the whole test program shares,
    // so they are put back at the end. The checks in between do not leave the test early, so the
    // restore is reached.
    const bool saved_graphics = session.caller.ansi_graphics;
    const ShortString<30> saved_colour = session.input.current_colour;
    // The pieces joined and the row built, each made from the same colour in
    // force: the same text, and the same colour left in force.
    auto expect_the_same = [](auto joined, auto built) {
        // Making a row changes the colour in force. It is set to the same value before each of the
        // two ways; otherwise the second would start from the colour the first one left, and could
        // differ for that reason alone.
        session.input.current_colour = "before";
        const std::string want = joined().str();
        const std::string colour_left = session.input.current_colour.str();
        session.input.current_colour = "before";
        EXPECT_EQ(built().str(), want);
        EXPECT_EQ(session.input.current_colour.view(), colour_left);
    };
    TransferLogEntry scan, search;   // kept from line to line, so that each field may hold an older text's bytes past its end
    // The pass with graphics is repeated after the one without, so anything remembered from the
    // plain rows would show in the third pass.
    for (bool graphics : {true, false, true}) {
        for (const std::string& line : lines) {
            SCOPED_TRACE(testing::PrintToString(line) + (graphics ? " with graphics" : " without"));
            session.caller.ansi_graphics = graphics;
            parse_transfer_line(line, scan, DIRECTION_BRACKETED);
            parse_transfer_line(line, search, DIRECTION_LETTER);

            expect_the_same([&] { return shown_row_text(scan_screen_row(scan)); }, [&] { return scan_shown_row(scan); });
            expect_the_same([&] { return shown_row_text(search_screen_row(search)); }, [&] { return search_shown_row(search); });
        }
    }
    session.caller.ansi_graphics = true;
    TransferLogEntry e;
    parse_transfer_line("(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", e);
    // These are the colour codes of the coded row turned into ANSI sequences: 0C becomes 0;1;31
    // (bright, red), 0F becomes 0;1, 0E becomes 0;1;33, and 02 and 03 become 0;32 and 0;36 without
    // the bright attribute.
    EXPECT_EQ(scan_shown_row(e).view(),
              "  \x1B[0;1;31m(D)  \x1B[0;1mTEST.ZIP      \x1B[0;1;33m05-22-1992  21:15  \x1B[0;32mZmodem         "
              "\x1B[0;36m0       1650");
    session.caller.ansi_graphics = saved_graphics;
    session.input.current_colour = saved_colour;
}

// ------------------------------------------------------------ the reader

// A log file in a scratch directory and the lines a walk of it gives.
struct LogFile {
    FileTestDir dir;
    std::string name() const { return dir.name("LOG.TXT"); }
    void put(const std::string& bytes) const { dir.put("LOG.TXT", bytes); }

    // Each call opens the log anew, reads it to its end and closes it, so walks do not depend on
    // one another. The filter and the names let the reader pass over lines; with an empty filter
    // and an empty user name every line comes back.
    std::vector<std::string> walk(const std::string& filter, std::size_t capacity,
                                  std::size_t* read_lines = nullptr, std::string_view user = {},
                                  std::string_view alias = {}) const {
        TransferLogReader r;
        EXPECT_EQ(open_transfer_log(r, name(), filter, capacity), 0);
        // The names are set after the open and before the first line is asked for, so they hold
        // for the whole walk.
        r.user_names[0] = user;
        r.user_names[1] = alias;
        std::vector<std::string> lines;
        Str255 line;
        while (next_transfer_line(r, line)) lines.push_back(line.str());
        close_transfer_log(r);
        if (read_lines) *read_lines = lines.size();
        return lines;
    }
};

TEST(TransferLogReader, LineRules) {
    const std::string long_x(300, 'x');
    // A Ctrl-Z cannot be judged when it is met, since only what follows shows whether it ends the
    // file. After 5000 of them a "c" makes them all data, and the line keeps the first 255; with
    // nothing after them they are dropped, and "b" before them stands alone.
    struct Case {
        const char* why;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF and LF ends", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"a lone CR is dropped", "a\rb\r\n\rc\n", {"ab", "c"}},
        {"a last line without LF", "a\nb", {"a", "b"}},
        {"empty lines are lines", "\n\r\n\n", {"", "", ""}},
        {"an empty file", "", {}},
        {"a last part of CRs only is no line", "x\n\r\r", {"x"}},
        {"a Ctrl-Z that starts a line is a character of it", "a\n\x1A" "b\n", {"a", "\x1A" "b"}},
        {"a Ctrl-Z inside a line is a character of it", "a\nb\x1A" "c\nd\n", {"a", "b\x1A" "c", "d"}},
        {"the run of Ctrl-Z that ends the file is no part of the log", "a\nb\x1A\x1A\x1A", {"a", "b"}},
        {"a run of Ctrl-Z after the last line end", "a\n\x1A\x1A", {"a"}},
        {"Ctrl-Z before the last line end are the line's", "a\n\x1A\r\n", {"a", "\x1A"}},
        {"a long run of Ctrl-Z ends the file", "a\nb" + std::string(5000, '\x1A'), {"a", "b"}},
        {"a long run of Ctrl-Z with text after it", "a\n" + std::string(5000, '\x1A') + "c\n",
         {"a", std::string(255, '\x1A')}},
        {"a long line ended by a long run", "a\n" + std::string(300, 'y') + std::string(5000, '\x1A'),
         {"a", std::string(255, 'y')}},
        {"a long line's Ctrl-Z before a CR are its own", "a\n" + std::string(250, 'y') + "\x1A\x1A\r" + std::string(5000, '\x1A'),
         {"a", std::string(250, 'y') + "\x1A\x1A"}},
        {"a NUL byte is data", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"a long line keeps 255 characters, the rest is passed over", long_x + "\r\nz\n",
         {std::string(255, 'x'), "z"}},
        {"CRs do not count towards the 255", std::string(10, '\r') + long_x + "\n", {std::string(255, 'x')}},
        {"an endless last line", "a\n" + std::string(5000, 'y'), {"a", std::string(255, 'y')}},
    };
    LogFile log;
    for (const Case& c : cases) {
        log.put(c.bytes);
        // The lines must not depend on where a block ends. With a buffer of one byte each CR LF
        // pair and each run of Ctrl-Z is split between reads; 255 and 256 lie at the longest line
        // kept, and the largest buffer holds any of these files in one read.
        for (std::size_t capacity : {1u, 2u, 7u, 64u, 255u, 256u, 4096u, 32768u}) {
            EXPECT_EQ(log.walk("", capacity), c.lines) << c.why << ", buffer " << capacity;
        }
    }
}

TEST(TransferLogReader, AMissingLogAnswersTheOpenResultAndTakesNoMemory) {
    LogFile log;
    int blocks = dos_mem_blocks();
    TransferLogReader r;
    // The answer 2 is the DOS code for a file not found. The block count is compared at once after
    // it, because a failed open is not followed by a close that could give memory back.
    EXPECT_EQ(open_transfer_log(r, log.dir.name("NOLOG.TXT"), "X"), 2);
    EXPECT_EQ(dos_mem_blocks(), blocks);
    log.put("a\n");
    ASSERT_EQ(open_transfer_log(r, log.name(), "X"), 0);
    // An open log holds exactly one memory block, which the close gives back.
    EXPECT_EQ(dos_mem_blocks(), blocks + 1);
    close_transfer_log(r);
    EXPECT_EQ(dos_mem_blocks(), blocks);
}

// The entries of a walk whose user name or file name equals the text.
std::vector<std::string> matches(const std::vector<std::string>& lines, const std::string& text) {
    // The exact comparison is made here again, so a filtered walk may hand over lines that only
    // contain the text but may not lose a matching one. The "U:" and "F:" marks keep a match in
    // one field from passing as a match in the other, and an entry that matches in both gives two
    // rows.
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        TransferLogEntry e;
        parse_transfer_line(line, e);
        if (e.user_name == std::string_view(text)) rows.push_back("U:" + scan_listing_row(e).str());
        if (e.file_name == std::string_view(text)) rows.push_back("F:" + scan_listing_row(e).str());
    }
    return rows;
}

// No line can hold "\r" or "A\nB", since the reader drops CRs and splits at LFs, yet the raw file
// has CRs to find. The names with CP437 letters stand in the file in UTF-8 as well, where a search
// for their own bytes alone would miss them, and "?" is what a character outside CP437 turns into.
const char* const filters[] = {"JOHN DOE", "TEST.ZIP", "J", "JOHN DOE JR", "E", "\r", "A\nB", "1234567890123456789012345",
                               "J\x99RG M\x9ALLER", "J?RG M\x9ALLER", "\x99\x9A", "?"};
// Some buffers are shorter than the eight letters of "JOHN DOE", and others lie at or near the
// search steps of 16, 32 and 64, so a name often falls across the end of a block or a step.
const std::size_t capacities[] = {1, 3, 8, 16, 17, 31, 70, 255, 300, 4096, 32768};

// Lines that test every way a name can hide or seem to be there.
const std::string tricky_log = std::string() +
    "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650\r\n"
    "(D) JO\rHN DOE,05-22-1992,21:15,CR.ZIP,Z,0,1650\r\n"          // the CR is dropped: his line
    "(D) JOHN DOE\r,05-22-1992,21:15,CRCOMMA.ZIP,Z,0,1650\r\n"
    "(U) JOHN DOE\r\r\n"                                          // two CRs before the LF
    "(D) john doe,05-22-1992,21:15,CASE.ZIP,Z,0,1650\r\n"
    "(D) JOHN DOE JR,05-22-1992,21:15,JR.ZIP,Z,0,1650\r\n"
    "(D) XJOHN DOE,05-22-1992,21:15,X.ZIP,Z,0,1650\r\n"
    "(D) AL,05-22-1992,21:15,JOHN DOE,Z,0,1650\r\n"                // the name as a file name
    "JOHN DOE,05-22-1992\r\n"
    "(D) JOHN DOE\n"
    "(D) JOHN DOE,\n"
    "(U) JOHN DOE,05-22-1992,21:15,TEST.ZIP\n"
    "\n\n\r\n"
    "no commas at all\r\n"
    "(D) JOHN" "\n" " DOE,05-22-1992,21:15,SPLIT.ZIP,Z,0,1\r\n"   // split over two lines
    "(D) " + std::string(300, 'J') + "\r\n" +
    "(D) " + std::string(251, 'A') + "JOHN DOE,past the 255th character\r\n" +
    "(D) " + std::string(245, 'A') + "JOHN DOE,05-22\r\n" +
    "(D) JOHN DOE," + std::string(400, '\r') + "05-22-1992,21:15,MANYCR.ZIP,Z,0,1\r\n" +
    "(D) JO" + '\0' + "N DOE,05-22-1992,21:15,NUL.ZIP,Z,0,1\r\n" +
    "(D) JOHN DOE,05-22-1992,21:15,test.zip,Z,0,1650\r\n"
    "(D) J\xC3\x96RG M\xC3\x9CLLER,05-22-1992,21:15,UTF8.ZIP,Z,0,1\r\n"     // his name in UTF-8
    "(D) J\x99RG M\x9ALLER,05-22-1992,21:15,CP437.ZIP,Z,0,1\r\n"           // and in CP437
    "(D) J\xC5\x98RG M\xC3\x9CLLER,05-22-1992,21:15,NONE.ZIP,Z,0,1\r\n"   // a letter CP437 lacks: "J?RG"
    "(D) J\x99RG M\xC3\x9CLLER,05-22-1992,21:15,MIXED.ZIP,Z,0,1\r\n"      // neither: CP437 as it stands
    "(D) \xC3\x96\xC3\x9C,05-22-1992,21:15,\xC3\x96\xC3\x9C,Z,0,1\r\n"
    "(D) JOHN\x1A" "DOE,05-22-1992,21:15,CTRLZ.ZIP,Z,0,1\r\n"
    "(U) MARY,05-22-1992,21:15,TEST.ZIP,Z,0,1650\r\n"
    "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650";   // no line end

// Each test of the filtered walk runs at each width of its search step.
class FilteredWalk : public testing::TestWithParam<std::size_t> {
protected:
    // The step is a global of the program under test, so the tear-down sets 64 again for the tests
    // that run afterwards in the same process.
    void SetUp() override { transfer_search_step = GetParam(); }
    void TearDown() override { transfer_search_step = 64; }
};
INSTANTIATE_TEST_SUITE_P(EachStep, FilteredWalk, testing::Values(64, 32, 16, 1));

TEST_P(FilteredWalk, TheFilteredWalkGivesTheMatchesOfTheFullWalk) {
    LogFile log;
    // A Ctrl-Z between two copies is data and joins the unfinished last line to the next copy's
    // first, while two at the end are dropped. The run of 70000 letters is longer than two of the
    // largest buffers, and the "JOHN DOE" behind it lies past the 255th character, so it must not
    // match.
    std::vector<std::string> logs = {tricky_log, tricky_log + "\x1A" + tricky_log, tricky_log + "\x1A\x1A",
                                     tricky_log + "\n" + std::string(70000, 'J') + "JOHN DOE,x\n" + tricky_log};
    for (const std::string& bytes : logs) {
        log.put(bytes);
        for (std::size_t capacity : capacities) {
            // The full walk is read once for each buffer size and serves as the reference for
            // every filter.
            const std::vector<std::string> all = log.walk("", capacity);
            for (const char* filter : filters) {
                EXPECT_EQ(matches(log.walk(filter, capacity), filter), matches(all, filter))
                    << "filter " << filter << ", buffer " << capacity;
            }
        }
    }
    log.put(tricky_log);
    // The fixed counts keep the comparison above from passing with both sides empty. His lines
    // leave out "(D) JOHN DOE", whose name is empty for want of a comma, and "JOHN
    // DOE,05-22-1992", whose first four letters are taken as the prefix.
    EXPECT_EQ(matches(log.walk("", 32768), "JOHN DOE").size(), 9u) << "eight of his lines and one file name";
    EXPECT_EQ(matches(log.walk("J\x99RG M\x9ALLER", 32768), "J\x99RG M\x9ALLER").size(), 2u) << "UTF-8 and CP437";
    // Both rows come from a single line that has the text in both fields.
    EXPECT_EQ(matches(log.walk("\x99\x9A", 32768), "\x99\x9A").size(), 2u) << "a name and a file name in UTF-8";
}

TEST_P(FilteredWalk, TheFilteredWalkOnRandomLogs) {
    // Names come whole and in halves, so they are formed, broken and split by a CR at random. The
    // comma is listed three times to make lines with several fields likelier, and three runs of
    // 120 letters go past the 255 characters of a line.
    const std::vector<std::string> pieces = {
        "(D) ", "(U) ", "JOHN DOE", "JOHN", " DOE", "JO", "HN DOE", ",", ",", ",", "05-22-1992", "21:15", "TEST.ZIP",
        "Z", "0", "1650", "\r\n", "\n", "\r", std::string(1, '\0'), "x", std::string(120, 'a'), "E", "J"};
    // The seed is fixed, and the generator's own numbers are used with a remainder, not through a
    // library distribution, so a failing round comes back the same on each run.
    std::mt19937 random(20261224);
    LogFile log;
    for (int round = 0; round < 150; ++round) {
        std::string bytes;
        int n = static_cast<int>(random() % 400);
        for (int i = 0; i < n; ++i) bytes += pieces[random() % pieces.size()];
        // About one log in eight gets a Ctrl-Z somewhere. The added 1 allows the place after the
        // last byte and avoids a remainder by zero when the log is empty.
        if (random() % 8 == 0) bytes.insert(random() % (bytes.size() + 1), 1, '\x1A');
        log.put(bytes);
        std::size_t capacity = capacities[random() % std::size(capacities)];
        const std::vector<std::string> all = log.walk("", capacity);
        for (const char* filter : {"JOHN DOE", "TEST.ZIP", "J", "E"}) {
            ASSERT_EQ(matches(log.walk(filter, capacity), filter), matches(all, filter))
                << "round " << round << ", filter " << filter << ", buffer " << capacity;
        }
    }
}

// With user names the walk gives the lines of the walk without them that
// user_name_may_be lets through, filtered or not.
TEST_P(FilteredWalk, TheUserNamesPassOverWhatTheNameTestRefuses) {
    LogFile log;
    // These lines have the name cut by a CR, followed by a CR, after a prefix without a blank, at
    // the start of a longer name, as a file name and without any prefix, besides lines with little
    // or nothing in them.
    const std::string sysop_log = "(D) SYSOP,05-22-1992,21:15,S.ZIP,Z,0,1\r\n(D) SYS\rOP,05-22-1992,21:15,CR.ZIP,Z,0,1\r\n"
                                  "(D) SYSOP\r,05-22-1992,21:15,S.ZIP,Z,0,1\r\n(D),SYSOP,08-04-2026,14:21,L.ZIP,Z,0,1\n"
                                  "(D) SYSOPOULOS,05-22-1992,21:15,SYSOP.ZIP,Z,0,1\r\nSYSOP\r\n(D)\r\n(D),\n,,,,\n"
                                  "(\x99)\x99JOHN SMITH,05-22-1992,21:15,SYSOP.ZIP,Z,0,1\r\n(D) SYSOP\x99,05-22-1992,21:15,A,Z,0,1\r\n";
    const std::vector<std::string> logs = {tricky_log, sysop_log + tricky_log + "\x1A" + sysop_log,
                                           tricky_log + "\n" + std::string(70000, 'J') + "JOHN DOE,x\n" + sysop_log};
    // The slice of 25 characters from the log is "JOHN DOE,05-22-1992,21:15": as long as a name
    // can be, found in the file byte for byte, but with commas in it. The last two pairs test an
    // empty alias and no names at all, which turns the name test off.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"JOHN DOE", "JOHN DOE"}, {"JOHN DOE", "SYSOP"}, {"SYSOP", "SYSOP"}, {"J\x99RG M\x9ALLER", "MARY"},
        {std::string_view(tricky_log).substr(4, 25), "X"}, {"SYSOP", ""}, {"", ""}};
    for (const std::string& bytes : logs) {
        log.put(bytes);
        for (std::size_t capacity : {std::size_t{16}, std::size_t{255}, std::size_t{4096}, std::size_t{32768}}) {
            for (const char* filter : {"", "JOHN DOE", "SYSOP", "J", "\r"}) {
                for (const auto& [user, alias] : names) {
                    // The expected lines come from the same filter without names, passed through
                    // the name test here. So this checks that the walk agrees with the name test,
                    // not that the name test itself is right.
                    std::vector<std::string> expected;
                    for (const std::string& line : log.walk(filter, capacity))
                        if (user.empty() || user_name_may_be(line, {user, alias})) expected.push_back(line);
                    EXPECT_EQ(log.walk(filter, capacity, nullptr, user, alias), expected)
                        << "filter " << testing::PrintToString(filter) << ", buffer " << capacity << ", names " << user
                        << " and " << alias;
                }
            }
        }
    }
}

TEST(TransferLogReader, TheFilterPassesOverLinesThatCannotMatch) {
    LogFile log;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "(D) MARY SMITH,05-22-1992,21:15,FILE" + std::to_string(i) + ".ZIP,Z,0,1650\r\n";
    bytes += "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650\r\n";
    // The doubled text puts one of his lines in the middle of the log and one at its end, so the
    // walk has to go on correctly after a match.
    log.put(bytes + bytes);
    std::size_t returned = 0;
    std::vector<std::string> lines = log.walk("JOHN DOE", 4096, &returned);
    // The lines returned are counted before any matching: of 2002 in the log, the reader itself
    // must pass over the 2000 that lack the text. Checking the matches alone would not show
    // whether it had.
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(matches(lines, "JOHN DOE").size(), 2u);
}

// A write that reaches the host in two pieces with a pause between, so
// that a reader that did not wait for the writer's lock would find half a line.
long write_in_two_pieces(int fd, const void* buf, unsigned long n) {
    const unsigned long half = n / 2;
    long first = dos_real_backend.write(fd, buf, half);
    // An error or a short first write is reported as it is and the second half is not sent, just
    // as a plain write would answer.
    if (first != static_cast<long>(half)) return first;
    usleep(200);
    long second = dos_real_backend.write(fd, static_cast<const char*>(buf) + half, n - half);
    // When the second half fails, the bytes of the first are still in the file, so their number is
    // returned as a short write.
    return second < 0 ? first : first + second;
}

TEST(TransferLogReader, AWritersLineIsNeverReadTorn) {
    constexpr int LINES = 400;
    // The number in the file name gives each line its place, so a lost, repeated or torn line
    // differs from the one expected there. A line is 50 characters, well within the 80.
    auto line_of = [](int i) {
        char text[80];
        std::snprintf(text, sizeof text, "(D) JOHN DOE,05-22-1992,21:15,F%06d.ZIP,Z,0,1650", i);
        return std::string(text);
    };
    for (std::size_t capacity : {std::size_t{64}, std::size_t{4096}, std::size_t{TRANSFER_LOG_BUFFER}}) {
        LogFile log;
        // The log must exist before the fork, because the parent may start its first walk before
        // the writer has opened the file, and each walk expects the open to succeed.
        log.put("");
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // The backend is handed over by its address, so the copy is static and lives as long
            // as the child. After the fork the change stays in the child, and the parent goes on
            // reading through its own backend.
            static DosFileBackend pieces = dos_real_backend;
            pieces.write = write_in_two_pieces;
            dos_use_backend(&pieces);
            int h = dos_file_open_append(log.name());
            // The child leaves by _exit so that it runs no destructors of the objects it shares a
            // copy of and flushes no test output a second time. The codes 3 and 4 tell a failed
            // open from a failed append.
            if (h < 0) _exit(3);
            for (int i = 1; i <= LINES; ++i) {
                // Odd lines end in CR LF and even ones in LF, so the reader meets both ends while
                // the file grows.
                const std::string bytes = line_of(i) + (i % 2 ? "\r\n" : "\n");
                if (dos_file_append(h, bytes.data(), static_cast<std::uint16_t>(bytes.size())) !=
                    static_cast<long>(bytes.size()))
                    _exit(4);
            }
            dos_file_close(h);
            _exit(0);
        }
        // Walks while the writer appends, then once after: every line whole
        // and in order, and at the end all of them.
        int status = 0;
        for (bool ended = false, last = false; !last;) {
            // The flag is taken over before the walk, so the last walk begins after the writer is
            // known to have ended and must find all 400 lines. Judged after the walk, it could ask
            // for the full count from a walk that began too early.
            last = ended;
            std::vector<std::string> lines = log.walk("JOHN DOE", capacity);
            // A walk during the writing may see any number of lines, but they must be the first
            // ones in order: line i of the walk is line i + 1 of the writer.
            for (std::size_t i = 0; i < lines.size(); ++i)
                ASSERT_EQ(lines[i], line_of(static_cast<int>(i) + 1)) << "buffer " << capacity;
            if (last) {
                EXPECT_EQ(lines.size(), std::size_t{LINES}) << "buffer " << capacity;
            }
            // With WNOHANG the call returns at once while the writer still runs. Once it has been
            // collected, the test of "ended" comes first and the call is not made again, which
            // would fail for a child already waited for.
            ended = ended || waitpid(writer, &status, WNOHANG) == writer;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer: " << status;
    }
}

// ------------------------------------------------------------ the reports

// The scan and the search on the input fixture's LOCAL session, the caller
// JOHN DOE, the log in the scratch directory, the listing file there too.
class Reports : public InputTestInScratchDir {
protected:
    void SetUp() override {
        // The base set-up comes first, since the settings below change the session and use the
        // scratch directory it prepares.
        InputTestInScratchDir::SetUp();
        set_sys_byte(pcb_sys::node_number, 1);
        set_user_text(user::name, "JOHN DOE");
        // Tests that want the "More:" question set a page length of their own after this.
        set_user_byte(user::page_length, 0);
        transfer_log_path = dir.name("DOWNLOAD.TXT");
    }
    void log(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        dir.put("DOWNLOAD.TXT", bytes);
    }
    // n downloads of JOHN DOE, FILE1.ZIP to FILEn.ZIP.
    void his_downloads(int n) {
        std::vector<std::string> lines;
        // The rows differ in their number alone, so a test can count them by "FILE" and still tell
        // which one was shown last.
        for (int i = 1; i <= n; ++i) lines.push_back("(D) JOHN DOE,05-22-1992,21:15,FILE" + std::to_string(i) + ".ZIP,Z,0,1650");
        log(lines);
    }
};

// The rows of a plain reading of the log: every line parsed, those whose
// user name (or, for the search by file, file name) is the text, as the
// listing file or the search's screen shows them.
std::vector<std::string> reference_rows(const LogFile& log, const std::string& text, bool search, bool by_file = false) {
    std::vector<std::string> rows;
    // The log is read without filter or names and each entry is compared here, so the reference
    // does not depend on what the reports use to pass over lines.
    for (const std::string& line : log.walk("", 4096)) {
        TransferLogEntry e;
        // The direction's form must suit the row made below: the listing row takes the tag with
        // its brackets, while the search row adds them to a bare letter.
        parse_transfer_line(line, e, search ? DIRECTION_LETTER : DIRECTION_BRACKETED);
        if ((by_file ? e.file_name.view() : e.user_name.view()) != text) continue;
        if (!search) {
            rows.push_back(scan_listing_row(e).str());
            continue;
        }
        const ColouredRow row = search_screen_row(e);
        std::string shown;
        // The pieces' texts are joined without their colours, because the output they are compared
        // with has no colour sequences in it.
        for (std::uint8_t i = 0; i < row.count; ++i) shown += row.pieces[i].text.str();
        rows.push_back(shown);
    }
    return rows;
}

// The table rows between the heading's second rule and the closing rule.
std::vector<std::string> table_rows(const std::string& out) {
    const std::string rule = " " + BARS + "\r\n";
    std::size_t at = out.find(rule);
    // The rule stands above the heading, below it and after the rows, so the second one found is
    // where the rows begin. When the first is missing the value is passed on unchanged, as adding
    // the rule's 81 characters to npos would wrap round to 80 and search from there.
    at = at == std::string::npos ? at : out.find(rule, at + rule.size());
    std::vector<std::string> rows;
    if (at == std::string::npos) return rows;
    const std::size_t end = out.find(rule, at + rule.size());
    // Without a closing rule the end is npos, and the rows then run on to the last CR LF of the
    // text.
    for (at += rule.size(); at < end;) {
        std::size_t eol = out.find("\r\n", at);
        if (eol == std::string::npos || eol > end) break;
        rows.push_back(out.substr(at, eol - at));
        at = eol + 2;
    }
    return rows;
}

TEST_F(Reports, TheScanAndTheSearchGiveTheRowsOfAPlainReading) {
    // With its CR LF the filler ends 28 bytes before the end of the block, so the border falls
    // inside the next line's time: "(D) JOHN DOE,05-22-1992,21:1" is in one block and the "5" in
    // the next.
    const std::string filler(TRANSFER_LOG_BUFFER - 30, 'x');   // puts the next lines across a block's end
    // A name of 25 characters, the most the parse keeps: as it stands,
    // with more after it, and with its last character another.
    const std::string log = tricky_log + "\r\n"
        "(D) ABCDEFGHIJKLMNOPQRSTUVWXY,05-22-1992,21:15,LONG1.ZIP,Z,0,1\r\n"
        "(U) ABCDEFGHIJKLMNOPQRSTUVWXYZ,05-22-1992,21:15,LONG2.ZIP,Z,0,1\r\n"
        "(D) ABCDEFGHIJKLMNOPQRSTUVWXZ,05-22-1992,21:15,LONG3.ZIP,Z,0,1\r\n";
    std::string lf_log = log;
    // The search starts from the beginning each time, so of two CRs before an LF both go in turn.
    // CRs that stand elsewhere in a line are kept.
    for (std::size_t at; (at = lf_log.find("\r\n")) != std::string::npos;) lf_log.replace(at, 2, "\n");
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"CR LF ends", log},
        {"LF ends", lf_log},
        {"lines across a block's end", filler + "\r\n" + log + "\n" + filler.substr(7) + "\r\n" + log},
        {"a Ctrl-Z inside and a run of them at the end", log + "\x1A" + log + "\x1A\x1A\x1A"},
    };
    const char* const callers[] = {"JOHN DOE", "J\x99RG M\x9ALLER", "MARY", "JOHN DOE JR", "ABCDEFGHIJKLMNOPQRSTUVWXY"};
    for (const Case& c : cases) {
        dir.put("DOWNLOAD.TXT", c.bytes);
        // The reference log is a second copy in a directory of its own, so the plain reading does
        // not touch the file the reports have open.
        LogFile plain;
        plain.put(c.bytes);
        for (const char* caller : callers) {
            SCOPED_TRACE(std::string(c.why) + ", caller " + caller);
            set_user_text(user::name, caller);
            keyboard_reset();
            // This Enter is for the pause at the end of the scan.
            type("\r");
            scan_transfer_log(TRANSFER_BOTH, true);
            std::vector<std::string> listed = table_rows(dir.get("KSX-01.LST"));
            EXPECT_EQ(listed, reference_rows(plain, caller, false));

            // The sysop's searches, typed in lower case: by this name where
            // it can be typed as ASCII, and by a file name.
            for (bool by_file : {false, true}) {
                std::string asked = by_file ? "test.zip" : caller;
                // A name whose second character lies outside ASCII is left out of the typed
                // searches. Each caller has at least two characters, so the index is valid.
                if (!by_file && static_cast<unsigned char>(asked[1]) >= 0x80) continue;
                // The cast keeps tolower from being given a negative value, which is undefined for
                // any character from 0x80 up where char is signed.
                for (char& ch : asked) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                const std::string looked_for = upper_case_text(asked).str();
                (void)sent();
                keyboard_reset();
                // The first Enter ends the answer and the second the pause after the table.
                type(asked + "\r\r");
                search_transfer_log(by_file ? SEARCH_BY_FILE : SEARCH_BY_USER);
                // The answer is compared in upper case but the log as it stands, so the entry
                // "test.zip" is in neither list while "TEST.ZIP" is in both.
                EXPECT_EQ(table_rows(sent()), reference_rows(plain, looked_for, true, by_file)) << "asked " << asked;
            }
        }
    }
}

TEST_F(Reports, TheScanShowsHeadingRowsAndTotal) {
    log({"(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", "(U) JOHN DOE,05-23-1992,10:00,UP.ZIP,G,0,2000",
         "(D) MARY SMITH,05-22-1992,21:15,OTHER.ZIP,Z,0,1650"});
    type("\r");
    scan_transfer_log(TRANSFER_DOWNLOADS, false);
    std::string out = sent();
    EXPECT_NE(out.find(" ACTION: Scanning DOWNLOAD.TXT By Downloads...\r\n " + BARS + "\r\n"
                       "  UD?  FILENAME      DATE        TIME   PROTOCOL       ERRORS  CPS\r\n " + BARS + "\r\n"
                       "  (D)  TEST.ZIP      05-22-1992  21:15  Zmodem         0       1650\r\n " + BARS + "\r\n"
                       "  Total Files Scanned: 1\r\n"),
              std::string::npos) << out;
    // This file is the caller's own but an upload, and the next one is a download of someone else,
    // so each is left out by a different test.
    EXPECT_EQ(count_of(out, "UP.ZIP"), 0);
    EXPECT_EQ(count_of(out, "OTHER.ZIP"), 0);
    EXPECT_EQ(count_of(out, "Press (Enter) to continue:"), 1);
}

TEST_F(Reports, TheStoppedLineCountsButIsNotShown) {
    his_downloads(30);
    set_user_byte(user::page_length, 13);   // the count starts at 0 here: four heading lines, then rows
    // N and the first Enter answer "More:", and the second Enter ends the final pause.
    type("N\r\r");
    scan_transfer_log(TRANSFER_DOWNLOADS, false);
    std::string out = sent();
    std::size_t more = out.find("More:");
    ASSERT_NE(more, std::string::npos) << out;
    EXPECT_EQ(count_of(out.substr(0, more), "  (D)  FILE"), 10) << out;
    EXPECT_EQ(count_of(out, "  (D)  FILE"), 10) << "nothing after the stop";
    // The eleventh line has been read and counted when the question is asked, but it is not shown
    // after the N: ten rows on the screen and a total of eleven.
    EXPECT_NE(out.find("Total Files Scanned: 11\r\n"), std::string::npos);
}

TEST_F(Reports, TheListingFileHoldsThePlainTable) {
    log({"(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", "(U) JOHN DOE,05-23-1992,10:00,UP.ZIP,G,0,2000"});
    // The old listing is longer than the new one, so if it were only written over and not emptied,
    // the rest of it would follow the total. The whole file is compared, which shows that.
    dir.put("KSX-01.LST", std::string(5000, 'o'));   // an older listing is replaced
    type("\r");
    scan_transfer_log(TRANSFER_BOTH, true);
    // The listing is not the screen's text copied: the tag stands right before the file name, and
    // the heading has six blanks between PROTOCOL and ERRORS where the screen has seven.
    EXPECT_EQ(dir.get("KSX-01.LST"),
              " ACTION: Scanning DOWNLOAD.TXT By Uploads/Downloads...\r\n " + BARS + "\r\n"
              "  UD?  FILENAME      DATE        TIME   PROTOCOL      ERRORS  CPS\r\n " + BARS + "\r\n"
              "(D)TEST.ZIP     05-22-1992 21:15 Zmodem         0       1650\r\n"
              "(U)UP.ZIP       05-23-1992 10:00 Ymodem-G       0       2000\r\n " + BARS + "\r\n"
              "  Total Files Scanned: 2\r\n");
}

TEST_F(Reports, AStoppedListingHoldsTheShownRowsAndTheTotal) {
    his_downloads(30);
    set_user_byte(user::page_length, 13);   // the count starts at 0 here: four heading lines, then rows
    type("N\r\r");
    scan_transfer_log(TRANSFER_DOWNLOADS, true);
    std::string listing = dir.get("KSX-01.LST");
    // The line at which the scan was stopped is kept out of the file as it is off the screen,
    // though the total counts it.
    EXPECT_EQ(count_of(listing, "(D)FILE"), 10);
    EXPECT_NE(listing.find("  Total Files Scanned: 11\r\n"), std::string::npos);
}

TEST_F(Reports, LogTextIsShownAsDataNotAsMacros) {
    log({"(D) JOHN DOE,05-22-1992,21:15,@WAIT@,Z,0,1650", "(D) JOHN DOE,05-22-1992,21:15,$NAME$@X4F,Z,0,1650"});
    type("\r");
    scan_transfer_log(TRANSFER_DOWNLOADS, false);
    std::string out = sent();
    // The six characters of "@WAIT@" are followed by eight blanks, the same fourteen places any
    // file name gets. Expanded as a macro, the text would vanish from the row or ask for a second
    // Enter.
    EXPECT_NE(out.find("  (D)  @WAIT@        05-22-1992"), std::string::npos) << out;
    EXPECT_NE(out.find("  (D)  $NAME$@X4F    05-22-1992"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "Press (Enter) to continue:"), 1) << "no pause came from the log";
}

TEST_F(Reports, ControlBytesInTheLogAreBlanksOnTheLineAndInTheListing) {
    log({"(D) JOHN DOE,05-22-1992,21:15,\x1B]0;X\x07.ZIP,Z,0,1650", "(D) JOHN DOE,05-22-1992,21:15,A\x08\x08\x08" "B\x7F,Z\x1B" "c,0\x1B[6n,16\x1B[?1049h"});
    type("\r");
    scan_transfer_log(TRANSFER_DOWNLOADS, true);
    std::string out = sent();
    EXPECT_NE(out.find("  (D)   ]0;X .ZIP    05-22-1992  21:15  Zmodem         0       1650\r\n"), std::string::npos) << out;
    // Each control byte becomes one blank, so the columns stay in line. The error count keeps five
    // bytes, "0", ESC and "[6n"; the speed is no number and longer than four, so it keeps "16",
    // the blank for ESC and the "+".
    EXPECT_NE(out.find("  (D)  A   B         05-22-1992  21:15  External (Z c)  0 [6n   16 +\r\n"), std::string::npos) << out;
    std::string listing = dir.get("KSX-01.LST");
    EXPECT_NE(listing.find("(D) ]0;X .ZIP   05-22-1992 21:15 Zmodem         0       1650\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(D)A   B        05-22-1992 21:15 External (Z c)  0 [6n   16 +\r\n"), std::string::npos) << listing;
    // The form feed is allowed besides CR and LF. The cast is needed because CP437 bytes from 0x80
    // up, such as the rule's, are negative where char is signed and would fail the comparison.
    for (const std::string& text : {out, listing})
        for (char c : text)
            EXPECT_TRUE(c == '\r' || c == '\n' || c == '\f' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST_F(Reports, ThePauseKeepsTheStackedCommandsOnABareEnter) {
    his_downloads(1);
    // A bare Enter at the pause leaves the stacked "D Q" whole. An answer takes its place: with
    // "Q" stacked, typing "i" leaves "I", in upper case, and the "Q" is gone.
    struct { const char* stacked; const char* typed; const char* after; } cases[] = {
        {"Q", "\r", "Q"}, {"D Q", "\r", "D Q"}, {"Q", "i\r", "I"}, {"", "\r", ""},
    };
    for (auto c : cases) {
        keyboard_reset();
        session.input.command_line = c.stacked;
        type(c.typed);
        scan_transfer_log(TRANSFER_DOWNLOADS, false);
        EXPECT_EQ(session.input.command_line.view(), c.after) << c.stacked << " / " << c.typed;
    }
}

TEST_F(Reports, TheReaderGivesItsMemoryBack) {
    his_downloads(3);
    int blocks = dos_mem_blocks();
    type("\r");
    scan_transfer_log(TRANSFER_BOTH, false);
    // The count is the same as before the scan, so the block that the open log holds has been
    // given back by the time the scan returns.
    EXPECT_EQ(dos_mem_blocks(), blocks);
}

TEST_F(Reports, TheSearchByFileNameMatchesTheUpperCasedAnswerExactly) {
    // The second line differs in case and the last has one letter more, so neither is counted. The
    // prompt shows the answer as typed, while the heading shows the upper-case text that is looked
    // for.
    log({"(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650", "(U) MARY SMITH,05-22-1992,21:15,test.zip,Z,0,1650",
         "(U) AL,05-23-1992,08:00,TEST.ZIP,Z,0,1650", "(D) BOB,05-23-1992,09:00,TEST.ZIPX,Z,0,1650"});
    type("test.zip\r\r");
    search_transfer_log(SEARCH_BY_FILE);
    std::string out = sent();
    EXPECT_NE(out.find("Enter The Filename To Scan For: test.zip"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nACTION: Scanning DOWNLOAD.TXT By Filename (TEST.ZIP)...\r\n " + BARS + "\r\n"
                       "  UD?  FILENAME      USERNAME                   DATE        TIME   \r\n " + BARS + "\r\n"
                       "  (D)  TEST.ZIP      JOHN DOE                   05-22-1992  21:15\r\n"
                       "  (U)  TEST.ZIP      AL                         05-23-1992  08:00\r\n " + BARS + "\r\n"
                       "  Total Files Scanned: 2\r\n"),
              std::string::npos) << out;
}

TEST_F(Reports, TheSearchAnswerIsCutToTheFieldsWidth) {
    // Both names are as long as their fields allow, 25 and 12. The answers typed are longer, 26
    // and 15 letters, and could match nothing if they were not cut to the same widths.
    log({"(D) ABCDEFGHIJKLMNOPQRSTUVWXY,05-22-1992,21:15,ABCDEFGHIJKL,Z,0,1650"});
    type("abcdefghijklmnopqrstuvwxyz\r\r");
    search_transfer_log(SEARCH_BY_USER);
    std::string out = sent();
    EXPECT_NE(out.find("(ABCDEFGHIJKLMNOPQRSTUVWXY)"), std::string::npos) << out;
    EXPECT_NE(out.find("Total Files Scanned: 1\r\n"), std::string::npos) << out;
    keyboard_reset();
    type("abcdefghijklmno\r\r");
    search_transfer_log(SEARCH_BY_FILE);
    out = sent();
    EXPECT_NE(out.find("(ABCDEFGHIJKL)"), std::string::npos) << out;
    EXPECT_NE(out.find("Total Files Scanned: 1\r\n"), std::string::npos) << out;
}

TEST_F(Reports, TheSearchShowsTheStoppedLineAndCountsIt) {
    his_downloads(30);
    set_user_byte(user::page_length, 15);
    // The keys are the answer to the prompt, the N at "More:" with its Enter, and the Enter of the
    // final pause.
    type("john doe\rN\r\r");
    search_transfer_log(SEARCH_BY_USER);
    std::string out = sent();
    std::size_t more = out.find("More:");
    ASSERT_NE(more, std::string::npos) << out;
    // The number of rows before the question is taken from the output, so the test does not depend
    // on how many lines the prompt and heading use. Unlike in the scan, one more row comes after
    // the question, and it is the one numbered next.
    int before = count_of(out.substr(0, more), "  (D)  FILE");
    EXPECT_EQ(count_of(out.substr(more), "  (D)  FILE" + std::to_string(before + 1) + ".ZIP"), 1) << out;
    EXPECT_EQ(count_of(out, "  (D)  FILE"), before + 1) << "nothing after the stopped line";
    EXPECT_NE(out.find("Total Files Scanned: " + std::to_string(before + 1) + "\r\n"), std::string::npos) << out;
}

TEST_F(Reports, AnEmptyAnswerOrAnEndedSessionEndsTheSearchAtOnce) {
    his_downloads(1);
    // One Enter is all that is typed: the empty answer returns at once, with no table and no pause
    // to wait for another key.
    type("\r");
    search_transfer_log(SEARCH_BY_USER);
    std::string out = sent();
    EXPECT_EQ(count_of(out, "ACTION:"), 0);
    EXPECT_EQ(count_of(out, "Press (Enter)"), 0);

    // The keyboard time-out ends the session at the prompt, with nothing
    // typed or with part of a name that the log holds.
    for (const char* typed : {"", "JOHN DOE", "FILE1.ZIP"}) {
        for (SearchKind kind : {SEARCH_BY_USER, SEARCH_BY_FILE}) {
            keyboard_reset();
            // Each round ends with the session logged off, so the flag is cleared before the next;
            // otherwise the check below could pass on the round before.
            session.end.logged_off = false;
            // No Enter follows, so the prompt waits until the time-out. The typed parts are
            // complete names from the log, and a search begun with them would show a heading and a
            // total.
            type(typed);
            search_transfer_log(kind);
            out = sent();
            EXPECT_TRUE(session.end.logged_off) << typed;
            EXPECT_EQ(count_of(out, "ACTION:"), 0) << typed << "\n" << out;
            EXPECT_EQ(count_of(out, "Total Files Scanned"), 0) << typed << "\n" << out;
        }
    }
}

TEST_F(Reports, AMissingLogEndsInTheRunTimeErrorPath) {
    // The statement runs in a child process, so neither the pushed key nor the exit touches this
    // one. The error file is written to the scratch directory, where it can be read afterwards;
    // the 2 in it is the same code the failed open gives.
    EXPECT_EXIT(
        {
            keyboard_push_key('\r');   // ends the fatal pause at once
            scan_transfer_log(TRANSFER_BOTH, false);
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_NE(dir.get("$door.err").find("Runtime error: 2 PC="), std::string::npos) << dir.get("$door.err");
}

}  // namespace
