// Whole-session tests of text from the BBS's files as data: a remote caller
// on a socket whose name and city hold action tokens, and transfer logs
// whose fields hold control bytes, a Ctrl-Z, UTF-8, a protocol code of two
// letters and speeds wider than their column. The test is the caller and
// reads everything the door put on his line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/text_checks.h"
#include "tests/harness/remote_fixture.h"
#include "tests/whole_session/report_colours.h"

namespace {

using namespace remote_fixture;
using report_colours::ansi;
using report_colours::totals;

// The minutes used that the last "(N used, M left)" prompt showed, or -1.
int last_minutes_used(const std::string& seen) {
    std::size_t at = seen.rfind(" used, ");
    if (at == std::string::npos) return -1;
    std::size_t from = at;
    while (from > 0 && seen[from - 1] >= '0' && seen[from - 1] <= '9') --from;
    if (from == at) return -1;
    return std::stoi(seen.substr(from, at - from));
}

// A remote caller of the given name (PCBOARD.SYS and his record alike) and city.
void make_caller(Board& board, const std::string& name, const std::string& first, const std::string& city) {
    board.users[1] = make_user_record({.name = name, .city = city});
    make_remote_call(board, {.first_name = first, .full_name = name, .connect_speed = "9600"});
}

struct NameCase {
    const char* why;
    const char* name;
    const char* first;
    const char* city;
};

// The fault report's header, with the caller's name in it, is made at the
// start and again every minute; the clock runs 60 times fast, so the
// caller waits at the menu until the prompt shows three minutes more.
TEST(LogText, NamesWithActionTokensReachTheMenuRingNothingAndQuit) {
    const NameCase cases[] = {
        {"a pause in the name", "JO @WAIT@ DOE", "JO", "@WAIT@"},
        {"a bell in the name", "@BEEP@ JO", "@BEEP@", "@BEEP@ TOWN"},
        {"a clear screen and More", "JO @CLS@@MORE@", "JO", "$NONSTOP$"},
    };
    for (const NameCase& c : cases) {
        Board board;
        make_caller(board, c.name, c.first, c.city);
        RemoteDoor door(board, LINE_SOCKET, {{"DOSCLOCK", "1992-06-05 21:30:00 x60"}});
        ASSERT_TRUE(door.wait_for("Kestrix Version")) << c.why << "\n" << door.seen;
        ASSERT_TRUE(door.wait_for("continue:")) << c.why << "\n" << door.seen;
        door.type("\r");
        ASSERT_TRUE(door.wait_for("Command?")) << c.why << "\n" << door.seen;
        const int first_used = last_minutes_used(door.seen);
        ASSERT_GE(first_used, 0) << c.why << "\n" << door.seen;
        while (last_minutes_used(door.seen) < first_used + 3) {
            door.type("\r");
            ASSERT_TRUE(door.wait_for("Command?")) << c.why << "\n" << door.seen;
        }
        door.type("Q\r");
        EXPECT_EQ(door.finish(), 0) << c.why << "\n" << door.errors();
        EXPECT_EQ(door.seen.find('\a'), std::string::npos) << c.why << ": a bell went out";
        EXPECT_EQ(count_of(door.seen, "Press (Enter)"), 1) << c.why << ": only the title's pause";
        EXPECT_NE(door.seen.find("Now Returning To"), std::string::npos) << c.why;
        EXPECT_FALSE(fs::exists(board.root / "$door.err")) << c.why << "\n" << board.door_err();
    }
}

// What the door sent for one report: from the title to the menu, the
// command and its keys, the report up to its total, Enter, and Q.
std::string report_session(Board& board, const std::string& command) {
    RemoteDoor door(board, LINE_SOCKET);
    EXPECT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    EXPECT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type(command);
    EXPECT_TRUE(door.wait_for("Total Files Scanned")) << door.seen;
    EXPECT_TRUE(door.wait_for("continue:")) << door.seen;
    door.type("\r");
    EXPECT_TRUE(door.wait_for("Command?")) << door.seen;
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
    return door.seen;
}

// The report's part of what was sent: from its heading to its total.
std::string report_part(const std::string& seen) {
    std::size_t from = seen.find("ACTION:");
    std::size_t to = seen.find("Total Files Scanned", from);
    if (from == std::string::npos || to == std::string::npos) return "";
    return seen.substr(from, to - from);
}

// Escape sequences a terminal acts on, beyond the colours the door sends.
const char* const ACTING_SEQUENCES[] = {"\x1B]", "\x1B" "c", "\x1B[6n", "\x1B[?1049h", "\x08", "\x07", "\x7F"};

// Every ESC in text begins a colour sequence (ESC [ digits and ; m).
bool only_colour_escapes(const std::string& text) {
    for (std::size_t p = text.find('\x1B'); p != std::string::npos; p = text.find('\x1B', p + 1)) {
        std::size_t q = p + 1;
        if (q >= text.size() || text[q] != '[') return false;
        ++q;
        while (q < text.size() && ((text[q] >= '0' && text[q] <= '9') || text[q] == ';')) ++q;
        if (q >= text.size() || text[q] != 'm') return false;
    }
    return true;
}

// Control bytes other than the line ends and colour escapes in text.
std::string stray_controls(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\r' && c != '\n' && c != '\x1B') || b == 0x7F) out += std::to_string(b) + " ";
    }
    return out;
}

TEST(LogText, ControlBytesInLogNamesReachNoTerminal) {
    Board board;
    make_caller(board, "SYSOP", "SYSOP", "HOME");
    board.pcboard_sys = make_pcboard_sys({.user_number = 1, .first_name = "SYSOP", .full_name = "SYSOP",
                                          .connect_speed = "9600"});
    board.download_txt = {
        "(D) \x1B]0;OWNED\x07,06-03-1992,18:30,TEST.ZIP,Z,0,1650",
        "(D) \x1B" "cRESET,06-03-1992,18:31,TEST.ZIP,Z,0,1650",
        "(D) ASK\x1B[6n,06-03-1992,18:32,TEST.ZIP,Z,0,1650",
        "(D) ALT\x1B[?1049h,06-03-1992,18:33,TEST.ZIP,Z,0,1650",
        "(D) MARY\x08\x08\x08\x08JOHN\x7F,06-03-1992,18:34,TEST.ZIP,Z,0,1650",
        "(D) SYSOP,06-03-1992,18:35,\x1B]2;T\x07.ZIP,Z\x1B[6n,0\x08,1650\x1B" "c",
    };
    board.write_all();
    for (const char* command : {"F\rTEST.ZIP\r", "D\r"}) {
        const std::string seen = report_session(board, command);
        const std::string part = report_part(seen);
        ASSERT_FALSE(part.empty()) << command << "\n" << seen;
        for (const char* sequence : ACTING_SEQUENCES)
            EXPECT_EQ(part.find(sequence), std::string::npos) << command << ": " << sequence << " went out";
        EXPECT_TRUE(only_colour_escapes(part)) << command << "\n" << part;
        EXPECT_EQ(stray_controls(part), "") << command;
    }
    const std::string searched = report_session(board, "F\rTEST.ZIP\r");
    EXPECT_NE(searched.find(" ]0;OWNED "), std::string::npos) << "the rest of the name shows";
    EXPECT_NE(searched.find("MARY    JOHN "), std::string::npos);
    EXPECT_EQ(totals(searched), std::vector<std::string>{"5"});
}

TEST(LogText, ACtrlZInsideANameHidesNoLaterLine) {
    Board board;
    make_caller(board, "JOHN DOE", "JOHN", "HOME");
    Board::write_file(board.path("DOWNLOAD.TXT"),
                      "(D) JOHN DOE,06-03-1992,18:30,BEFORE.ZIP,Z,0,1650\r\n"
                      "(U) RAW\x1ANAME,06-03-1992,18:31,RAW.ZIP,Z,0,1650\r\n"
                      "(D) JOHN DOE,06-03-1992,18:32,A\x1A" "B.ZIP,Z,0,1650\r\n"
                      "(D) JOHN DOE,06-03-1992,18:33,AFTER.ZIP,Z,0,1650\r\n"
                      "\x1A\x1A\x1A");
    const std::string seen = report_session(board, "A\r");
    EXPECT_NE(seen.find("BEFORE.ZIP"), std::string::npos);
    EXPECT_NE(seen.find("A B.ZIP"), std::string::npos) << "his Ctrl-Z is a character, shown as a blank";
    EXPECT_NE(seen.find("AFTER.ZIP"), std::string::npos) << "the line after a Ctrl-Z";
    EXPECT_EQ(totals(seen), std::vector<std::string>{"3"});
}

TEST(LogText, AUtf8AndACp437LineOfOneCallerBothMatch) {
    Board board;
    const std::string cp437_name = "J\x99RG M\x9ALLER";
    make_caller(board, cp437_name, "J\x99RG", "K\x99LN");
    board.download_txt = {
        "(D) J\xC3\x96RG M\xC3\x9CLLER,06-03-1992,18:30,\xC3\x9C" "BER.ZIP,Z,0,1650",   // Icy Board's UTF-8
        "(U) J\x99RG M\x9ALLER,06-03-1992,18:31,CP437.ZIP,Z,0,1650",
        "(D) J\xC3\x96RG M\xC3\x9CLLERS,06-03-1992,18:32,OTHER.ZIP,Z,0,1650",
        "(D) JORG MULLER,06-03-1992,18:33,PLAIN.ZIP,Z,0,1650",
    };
    board.write_all();
    const std::string seen = report_session(board, "A\r");
    EXPECT_EQ(totals(seen), std::vector<std::string>{"2"});
    EXPECT_NE(seen.find("\x9A" "BER.ZIP"), std::string::npos) << "the UTF-8 file name shown in CP437";
    EXPECT_NE(seen.find("CP437.ZIP"), std::string::npos);
    EXPECT_EQ(seen.find("\xC3"), std::string::npos) << "no UTF-8 sent to a CP437 caller";
    EXPECT_EQ(seen.find("OTHER.ZIP"), std::string::npos);
    EXPECT_EQ(seen.find("PLAIN.ZIP"), std::string::npos);
}

TEST(LogText, ATwoLetterProtocolAndAWideSpeedInOneRow) {
    Board board;
    make_caller(board, "JOHN DOE", "JOHN", "HOME");
    board.download_txt = {
        "(D) JOHN DOE,06-03-1992,18:30,TEST.ZIP,ZM,0,11520",
        "(D) JOHN DOE,06-03-1992,18:31,FAST.ZIP,8,2,250000",
    };
    board.write_all();
    const std::string seen = report_session(board, "D\r");
    EXPECT_NE(seen.find(ansi("@X0FTEST.ZIP      @X0E06-03-1992  18:30  @X02External (ZM)  @X030       11k \r\n")),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find(ansi("@X02External (8)   @X032       250k\r\n")), std::string::npos) << seen;
    EXPECT_EQ(seen.find("1152"), std::string::npos) << "never other digits";
    EXPECT_EQ(seen.find("2500"), std::string::npos);
}

}  // namespace
