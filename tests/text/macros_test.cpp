// Macro expansion: every value token, the colour words and codes, the scan
// order with its pass and replacement limits, the action tokens and the
// conference test, and re-entry through an action token that displays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/time_count.h"
#include "board/user_record.h"
#include "console/local_screen.h"
#include "support/number_text.h"
#include "support/saved_strings.h"
#include "tests/text/text_fixture.h"

namespace {

using MacroTest = TextTest;

// These helpers write straight into the raw bytes of the session's records, so a value has to be
// in the record's own form: text fields, 16-bit little-endian numbers and 8-byte MBF totals. A
// negative number is passed as its 16-bit pattern, as DownloadAllowance does with -5.
void set_sys_text_field(RecordField f, std::string_view text) { set_field_text(session.pcb_sys.bytes, f, text); }
void set_sys_number(RecordField f, std::uint16_t v) { put_u16le(session.pcb_sys.bytes + f.offset, v); }
void set_user_text_field(RecordField f, std::string_view text) { set_field_text(session.user.bytes, f, text); }
void set_user_number(RecordField f, std::uint16_t v) { put_u16le(session.user.bytes + f.offset, v); }
void set_user_total(RecordField f, double v) { encode_mbf(v, session.user.bytes + f.offset, 8); }

// A session with a value behind every value token.
void fill_session() {
    // Some of these values feed more than one token, so a change here can move several rows of the
    // table below: connect_speed is behind "$C$" and "@BPS@", minutes_left behind "$TIME$" and
    // "@TIMELEFT@", and the download fields work together.
    session.macro.param_text2 = "two";
    session.macro.param_text3 = "three";
    session.macro.param_text4 = "four";
    session.macro.param_word5 = 1200;
    // The largest 16-bit value, expected as "65,535", so the word has to be read as unsigned.
    session.macro.param_word6 = 65535;
    // With its sign this is exactly 8 characters, the most that long_str keeps, so no digit is
    // lost before the commas go in.
    session.macro.param_long7 = -1234567;
    encode_mbf(2500, session.macro.param_single8, 4);
    set_sys_text_field(pcb_sys::connect_speed, "2400");
    set_sys_text_field(pcb_sys::port_speed, "19200");
    session.start.comm_port = 2;
    session.start.door_res_name = "C:\\PCB\\DOOR.RES";
    session.start.system_dir = "C:\\PCB";
    session.caller.first_name = "JOHN";
    session.start.scratch_archive_name = "KSX-01.ZIP";
    session.start.mail_archive_name = "KSX-01.LST";
    // The blanks at the end are there to be dropped: "$SYSOP$" is expected without them, and so is
    // "@BOARDNAME@". savestr stores both texts, and the fixture's TearDown frees them.
    savestr(session.board.sysop_name, "THE SYSOP   ");
    session.caller.user_name = "JOHN DOE";
    // Kept different from current_conference below, so that "$CONF$" (3) and "$CONFNUM$" (0) can
    // be told apart.
    session.user.bytes[user::conf_byte.offset] = 3;
    set_sys_number(pcb_sys::minutes_left, 1234);
    session.board.node_text = "5";
    session.caller.current_conference = 0;
    savestr(session.board.board_name, "KESTRIX TEST BOARD ");
    // The allowance left is the daily limit plus the extra kilobytes less what was used today:
    // 2000 + 48 - 1024/1024 = 2047, shown as "2,047k". "@BYTELIMIT@" shows the 2000 alone.
    set_sys_number(pcb_sys::download_k_allowed, 2000);
    set_user_number(user::extra_download_k, 48);
    set_user_total(user::day_bytes, 1024);
    set_user_text_field(user::city, "SPRINGFIELD, IL");
    set_user_text_field(user::data_phone, "555-1234");
    set_user_text_field(user::home_phone, "555-9876");
    // 5000000 / 1024 is 4882.8; the fraction is dropped, not rounded, which gives "4,882k".
    set_user_total(user::download_bytes, 5000000);
    set_user_number(user::downloads, 12);
    set_user_text_field(user::expiry_date, "921231");
    set_user_text_field(user::last_date_on, "920605");
    set_user_text_field(user::last_time_on, "09:15");
    set_user_number(user::times_on, 1500);
    session.caller.security_level = 110;
    set_sys_number(pcb_sys::time_allowed, 60);
    set_user_total(user::upload_bytes, 2048);
    set_user_number(user::uploads, 3);
    session.board.event_time = "23:30";
    session.start.home_dir = "C:\\DOORS";
}

// The expected text is a std::string, not a pointer, because the "@TIMEUSED@" row is worked out at
// run time and its text must outlive the temporary it comes from.
struct ValueCase {
    const char* token;
    std::string expected;
};

TEST_F(MacroTest, EveryValueTokenGivesItsValue) {
    fill_session();
    const std::vector<ValueCase> cases = {
        {"$2$", "two"}, {"$3$", "three"}, {"$4$", "four"},
        {"$5W$", "1,200"}, {"$6W$", "65,535"}, {"$7L$", "-1,234,567"}, {"$8S$", "2,500"},
        {"$C$", "2400"}, {"$B$", "19200"}, {"$N$", "2"}, {"$R$", "C:\\PCB\\DOOR.RES"},
        {"$@$", "@C:\\PCB\\$DOOR.NAM"}, {"$FIRST$", "JOHN"}, {"$SCRATCH$", "KSX-01.ZIP"},
        {"$MAIL$", "KSX-01.LST"}, {"$SYSOP$", "THE SYSOP"}, {"$NAME$", "JOHN DOE"}, {"$CONF$", "3"},
        {"$TIME$", "1,234"}, {"$NODE$", "5"}, {"$CONFNUM$", "0"}, {"@BOARDNAME@", "KESTRIX TEST BOARD"},
        {"@BYTELIMIT@", "2,000k"}, {"@BYTESLEFT@", "2,047k"}, {"@CITY@", "SPRINGFIELD, IL"},
        {"@DATAPHONE@", "555-1234"}, {"@DAYBYTES@", "1k"}, {"@DLBYTES@", "4,882k"}, {"@DLFILES@", "12"},
        {"@EXPDATE@", "12-31-92"}, {"@FIRST@", "JOHN"}, {"@HOMEPHONE@", "555-9876"}, {"@INCONF@", ""},
        {"@LASTDATEON@", "06-05-92"}, {"@LASTTIMEON@", "09:15"}, {"@NUMCALLS@", "-1"},
        {"@NUMTIMESON@", "1,500"}, {"@SECURITY@", "110"}, {"@SYSDATE@", "06-05-92"}, {"@SYSTIME@", "14:30"},
        {"@TIMELEFT@", "1,234"}, {"@TIMELIMIT@", "60"}, {"@TIMEUSED@", insert_commas(int_str(minutes_used())).str()},
        {"@UPBYTES@", "2k"}, {"@UPFILES@", "3"}, {"@USER@", "JOHN DOE"}, {"$LASTMSGNO$", "0"},
        {"$MSGCOUNT$", "0"}, {"$YES$", "YES"}, {"$NO$", "NO"}, {"@EVENT@", "23:30"},
        {"$PLAY$", "C:\\DOORS"}, {"@BPS@", "2400"},
    };
    for (const ValueCase& c : cases) {
        // The angle brackets prove that the neighbouring text survives, and they make an empty
        // value such as that of "@INCONF@" visible as "<>".
        EXPECT_EQ(expand(std::string("<") + c.token + ">"), "<" + c.expected + ">") << c.token;
    }
}

TEST_F(MacroTest, TheTableHoldsSeventyOneTokensOfAtMostTwelveCharacters) {
    for (int i = 0; i < MACRO_COUNT; ++i) {
        EXPECT_LE(macro_table[i].size(), 12u) << i;
        EXPECT_TRUE(macro_table[i][0] == '$' || macro_table[i][0] == '@') << i;
    }
    // The position in the table is the scan order, so moving an entry changes which token is
    // handled first. "$DISP-", "$IFMEMBER-" and "@X" are only beginnings of tokens; what follows
    // them is read from the text.
    EXPECT_EQ(macro_table[0], "$DISP-");
    EXPECT_EQ(macro_table[66], "$IFMEMBER-");
    EXPECT_EQ(macro_table[68], "@X");
    EXPECT_EQ(macro_table[70], "@BPS@");
}

TEST_F(MacroTest, TextsWithoutTokensComeBackUnchanged) {
    EXPECT_EQ(expand("Hello"), "Hello");
    EXPECT_EQ(expand(""), "");
    EXPECT_EQ(expand("$FOO$ @BAR@ $ @"), "$FOO$ @BAR@ $ @");
    // "$DISP-" is in the table, yet expansion leaves it and its argument in the text.
    EXPECT_EQ(expand("$DISP-PROCHAT"), "$DISP-PROCHAT");
}

// Three conditions must hold together for a text to be left alone: capture is on, a language is
// set and the text is in braces. Each later check takes one of them away and expects the name to
// be put in; the braces themselves stay.
TEST_F(MacroTest, CaptureWithALanguageLeavesBracedTextsAlone) {
    session.caller.first_name = "JOHN";
    session.output.capture_on = true;
    set_sys_text_field(pcb_sys::language, ".GER");
    EXPECT_EQ(expand("{abc $FIRST$}"), "{abc $FIRST$}");
    EXPECT_EQ(expand("abc $FIRST$"), "abc JOHN");
    set_sys_text_field(pcb_sys::language, "");
    EXPECT_EQ(expand("{abc $FIRST$}"), "{abc JOHN}");
    session.output.capture_on = false;
    set_sys_text_field(pcb_sys::language, ".GER");
    EXPECT_EQ(expand("{abc $FIRST$}"), "{abc JOHN}");
}

// The fresh session has no sysop name, node text or board name saved. These tokens then stay as
// written instead of turning into empty text.
TEST_F(MacroTest, UnavailableBoardTextsLeaveTheirTokens) {
    EXPECT_EQ(expand("$SYSOP$ $NODE$ @BOARDNAME@"), "$SYSOP$ $NODE$ @BOARDNAME@");
}

TEST_F(MacroTest, RepeatedTokensAreAllReplacedOverSeveralPasses) {
    session.caller.first_name = "JO";
    EXPECT_EQ(expand("$FIRST$ $FIRST$"), "JO JO");
    session.caller.user_name = "X";
    std::string twelve, thirty;
    // One pass replaces at most 10 of the same token, so 12 need a second pass and 30 a third. The
    // longest input here is 30 * 7 = 210 characters, within the 255 that Str255 holds.
    for (int i = 0; i < 12; ++i) twelve += "$NAME$";
    for (int i = 0; i < 30; ++i) thirty += "$FIRST$";
    EXPECT_EQ(expand(twelve), std::string(12, 'X'));
    std::string expected;
    for (int i = 0; i < 30; ++i) expected += "JO";
    EXPECT_EQ(expand(thirty), expected);
}

TEST_F(MacroTest, AValueHoldingItsOwnTokenIsPutInOnce) {
    // The value is text: its "$NAME$" is not looked at again.
    session.caller.user_name = "$NAME$x";
    EXPECT_EQ(expand("$NAME$"), "$NAME$x");
    EXPECT_EQ(expand("$NAME$ $NAME$"), "$NAME$x $NAME$x");
}

TEST_F(MacroTest, AnUnavailableTokenUsesUpThePassesOfLaterTokens) {
    // "$SYSOP$" (index 16) is found on every pass without being replaced;
    // after 20 passes "$NAME$" (17) gets one step of 10 replacements.
    session.caller.user_name = "N";
    std::string text = "$SYSOP$";
    for (int i = 0; i < 11; ++i) text += "$NAME$";
    // The eleventh "$NAME$" stays because the single step left for it stops at 10.
    EXPECT_EQ(expand(text), "$SYSOP$" + std::string(10, 'N') + "$NAME$");
}

TEST_F(MacroTest, ValuesAndParameterTextsAreInsertedAsText) {
    session.caller.ansi_graphics = true;
    session.caller.user_name = "@X4FBOB";
    // The "@X4F" that came in with the name stays as plain characters, while the "@X0E" of the
    // text itself becomes a colour sequence.
    EXPECT_EQ(expand("$NAME$@X0E!"), "@X4FBOB\033[0;1;33m!");
    session.caller.first_name = "JOHN";
    session.macro.param_text2 = "$FIRST$ @X0E";
    EXPECT_EQ(expand("[$2$]"), "[$FIRST$ @X0E]");
    // A code of the text that a value would finish is cut short, and goes.
    session.caller.user_name = "4FBOB";
    EXPECT_EQ(expand("@X$NAME$"), "4FBOB");
}

TEST_F(MacroTest, NumbersCarryThousandsCommas) {
    session.macro.param_word5 = 1200;
    EXPECT_EQ(expand("in $5W$ minutes"), "in 1,200 minutes");
    // The cut to 8 digits comes before the commas: 123456789 becomes 12345678 and then
    // "12,345,678".
    session.macro.param_long7 = 123456789;   // long_str keeps 8 characters
    EXPECT_EQ(expand("$7L$"), "12,345,678");
}

TEST_F(MacroTest, ValuesAreCutTo128AndTheTextTo255) {
    session.macro.param_text2 = std::string(128, 'a');
    session.macro.param_text3 = std::string(128, 'b');
    // The second value fits only as far as the text's limit: 128 + 127 = 255, so its last
    // character is lost.
    EXPECT_EQ(expand("$2$$3$"), std::string(128, 'a') + std::string(127, 'b'));
    session.start.system_dir = std::string(50, 'D');
    // The sum is "@", the 50 characters of the directory and the 10 of "\$DOOR.NAM".
    EXPECT_EQ(expand("$@$").size(), 1u + 50u + 10u);
}

TEST_F(MacroTest, DownloadAllowance) {
    // 32767 stands for no limit, and both tokens then show a word instead of a number.
    set_sys_number(pcb_sys::download_k_allowed, 32767);
    EXPECT_EQ(expand("@BYTELIMIT@ @BYTESLEFT@"), "Unlimited Unlimited");
    set_sys_number(pcb_sys::download_k_allowed, 100);
    set_user_number(user::extra_download_k, 0);
    // 51200 bytes are 50k, which leaves 100 - 50 = 50. With the 500000 bytes set below, about 488k
    // are used and the result stops at 0 instead of going negative.
    set_user_total(user::day_bytes, 51200);
    EXPECT_EQ(expand("@BYTESLEFT@"), "50k");
    EXPECT_EQ(download_k_left(), 50);
    set_user_total(user::day_bytes, 500000);
    EXPECT_EQ(download_k_left(), 0);
    set_sys_number(pcb_sys::download_k_allowed, static_cast<std::uint16_t>(-5));
    set_user_total(user::day_bytes, 0);
    EXPECT_EQ(expand("@BYTELIMIT@"), "-5k");
    // The limit is a signed number, as the "-5k" above shows, but the extra kilobytes are
    // unsigned: 32000 + 40000 = 72000, which is held at 65535.
    set_sys_number(pcb_sys::download_k_allowed, 32000);
    set_user_number(user::extra_download_k, 40000);
    EXPECT_EQ(download_k_left(), 65535);
}

TEST_F(MacroTest, Formatters) {
    EXPECT_EQ(yymmdd_to_date("910704"), "07-04-91");
    // A date that is too short is filled with blanks, so the result keeps its 8 characters.
    EXPECT_EQ(yymmdd_to_date("92"), "  -  -92");
    std::uint8_t total[8];
    encode_mbf(2047, total, 8);
    EXPECT_EQ(kbytes_text(total), "1k");
    encode_mbf(-2048, total, 8);
    EXPECT_EQ(kbytes_text(total), "-2k");
    // 2e9 / 1024 is exactly 1953125; kbytes_text puts in no commas itself.
    encode_mbf(2e9, total, 8);
    EXPECT_EQ(kbytes_text(total), "1953125k");
    EXPECT_EQ(system_callers(), -1);
}

TEST_F(MacroTest, ColourWordsFollowTheCallersGraphics) {
    // Without graphics the colour words and codes still leave the text; they just put nothing in
    // their place.
    EXPECT_EQ(expand("$YELLOW$Hi@X1F!"), "Hi!");
    session.caller.ansi_graphics = true;
    EXPECT_EQ(expand("$RED$$GREEN$$YELLOW$$BLUE$"), "\033[0;1;31m\033[0;1;32m\033[0;1;33m\033[0;1;34m");
    EXPECT_EQ(expand("$MAGENTA$$CYAN$$WHITE$$GRAY$"), "\033[0;1;35m\033[0;1;36m\033[0;1;37m\033[0m");
    EXPECT_EQ(expand("$DEFAULT$"), "\033[0m");
    // The board's default colour is the parameter list of the sequence, without the escape and the
    // "m". While it is empty, "$DEFAULT$" gives the plain reset.
    session.board.default_colour = "0;1;37";
    EXPECT_EQ(expand("$DEFAULT$"), "\033[0;1;37m");
    EXPECT_EQ(colour_text(9), "");
}

struct CodeCase {
    const char* code;
    const char* expected;
};

TEST_F(MacroTest, ColourCodes) {
    session.caller.ansi_graphics = true;
    // The first digit is the background and the second the foreground, in the PC's colour order,
    // where 1 is blue and 4 is red. In "@XCE", C is 8 + 4, blink (5) and red background (41), and
    // E is bright yellow (1;33). Foreground 7 and background 0 add no number. Lower-case digits
    // and other characters make the code invalid, and it vanishes.
    const CodeCase cases[] = {
        {"@X0E", "\033[0;1;33m"}, {"@X07", "\033[0m"}, {"@X1F", "\033[0;1;44m"}, {"@X8F", "\033[0;1;5m"},
        {"@XCE", "\033[0;1;33;5;41m"}, {"@X70", "\033[0;30;47m"}, {"@X40", "\033[0;30;41m"},
        {"@X01", "\033[0;34m"}, {"@X0e", ""}, {"@XG0", ""}, {"@X/0", ""},
    };
    for (const CodeCase& c : cases) EXPECT_EQ(expand(c.code), c.expected) << c.code;
    EXPECT_EQ(expand("A@X1"), "A");
    EXPECT_EQ(expand("A@X"), "A");
    // Equal codes are replaced together, so both "@X0E" are done before "@X0F". That is why
    // current_colour ends as the colour of "@X0F", although "@X0E" stands last in the text.
    EXPECT_EQ(expand("@X0EA@X0FB@X0EC"), "\033[0;1;33mA\033[0;1mB\033[0;1;33mC");
    EXPECT_EQ(session.input.current_colour, "\033[0;1m");   // the last sequence made
}

TEST_F(MacroTest, WithoutGraphicsColourIsNothing) {
    EXPECT_EQ(ansi_colour("0;1;33"), "");
    EXPECT_EQ(colour_code_text("@X0E"), "");
    session.caller.ansi_graphics = true;
    // Besides returning the sequence, ansi_colour records it in current_colour.
    EXPECT_EQ(ansi_colour("0;1;33"), "\033[0;1;33m");
    EXPECT_EQ(session.input.current_colour, "\033[0;1;33m");
}

TEST_F(MacroTest, ScreenTokens) {
    session.output.line_count = 17;
    EXPECT_EQ(expand("@CLS@Top"), "\033[2J\fTop");
    // Clearing the screen also restarts the line count used for paging, here from 17 to 1.
    EXPECT_EQ(session.output.line_count, 1);
    EXPECT_EQ(expand("a$CLREOL$b"), "a\033[Kb");
    std::string many;
    for (int i = 0; i < 12; ++i) many += "@CLS@";
    // Ten of the twelve tokens give a clear sequence; the other two vanish without one.
    EXPECT_EQ(expand(many), std::string() + [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "\033[2J\f";
        return s;
    }());
}

TEST_F(MacroTest, ConferenceTest) {
    EXPECT_EQ(expand("[$IFMEMBER-0$]"), "[YES]");
    // A missing number counts as conference 0, and the closing "$" may be missing too when the
    // text ends there, as a later check shows.
    EXPECT_EQ(expand("[$IFMEMBER-$]"), "[YES]");
    // Out of range (this system has only conference 0): the text stays.
    EXPECT_EQ(expand("[$IFMEMBER-3$]"), "[$IFMEMBER-3$]");
    EXPECT_EQ(expand("[$IFMEMBER-0$ $IFMEMBER-0$]"), "[YES YES]");
    EXPECT_EQ(expand("$IFMEMBER-0"), "YES");
    // 65536 wraps round to 0, which is a conference that exists, so the answer is "YES" and not
    // the unchanged text that 3 gives.
    EXPECT_EQ(expand("[$IFMEMBER-65536$]"), "[YES]");   // the number is 16-bit
}

}  // namespace
