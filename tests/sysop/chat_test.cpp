// Tests of the chat and the node file: a node record's fields and status
// texts, the node list's lines, the chat-request poll (once per run, its
// interval, the network switch), node files of odd lengths and one being
// rewritten while it is read, and the chat's colours, word wrap, ending
// keys and bookkeeping, on a LOCAL session with the sysop's keys queued.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/dos_fault.h"
#include "platform/file_handles.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "support/saved_strings.h"
#include "sysop/chat.h"
#include "sysop/node_status.h"
#include "tests/console/input_fixture.h"
#include "tests/fixtures/text_checks.h"
#include "tests/sysop/node_record_text.h"

namespace {

// Copies at most NODE_RECORD_SIZE bytes. A shorter string leaves the rest of the record zero,
// since rec starts zeroed, and a longer one is cut without a word.
NodeRecord to_record(const std::string& bytes) {
    NodeRecord rec{};
    for (std::size_t i = 0; i < NODE_RECORD_SIZE && i < bytes.size(); ++i) rec.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    return rec;
}

// The heading as sent, blank line before it not included: the list tests put "\r\n" in front
// themselves. With that one it makes three line ends, the 3 in the tests that count "\r\n".
const std::string LIST_HEAD = "Node          Status                     Caller\r\n"
                              "----   ---------------------   -------------------------\r\n";

// Makes this session node 3 of a networked board with a 30-second poll interval, so a record whose
// target is 3 is a request to it. The file itself is not made here: a test that never calls
// put_nodes runs without one.
class NodeFile : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The saved name belongs to the session, not to the test, so TearDown has to free it
        // before the base fixture is taken down.
        savestr(session.board.node_file, dir.name("NODES.DAT"));
        session.board.network = true;
        session.board.node_text = "3";
        session.board.node_check_seconds = 30;
        session.output.current_line = "\nCommand? ";
    }
    void TearDown() override {
        free_saved(session.board.node_file);
        InputTest::TearDown();
    }
    // Replaces the whole file; tests call it again between two polls to change what the next read
    // finds.
    void put_nodes(const std::string& bytes) { dir.put("NODES.DAT", bytes); }
    // Polls after moving the clock on by seconds.
    void poll_after(int seconds) {
        // The product is an int: the longest step used, 12 * 3600 seconds, gives 43,200,000 ms and
        // fits.
        clock_advance_ms(seconds * 1000);
        check_chat_request();
    }
};

// The last rows hold the fallback: a code without a text of its own, such as a small 'a', a zero
// byte or a digit, reads like 'C'. The text ends in a blank. A blank code is not a zero byte: it
// has its own text.
TEST(NodeRecordFields, StatusCodesNameTheirTexts) {
    struct Case {
        char code;
        const char* text;
    } cases[] = {
        {' ', "No Caller this Node"}, {'A', "Available for Chat"},  {'D', "Out of Code in Door"},
        {'L', "Auto Logoff Pending"}, {'R', "Chat Request Sent"},   {'U', "Unavailable for Chat"},
        {'T', "Transferring a File"}, {'E', "Entering a Message"},  {'G', "Chatting with Group"},
        {'X', "Drop to DOS Pending"}, {'C', "Chatting with Node "}, {'a', "Chatting with Node "},
        {'\0', "Chatting with Node "}, {'5', "Chatting with Node "},
    };
    // The code is printed as a number, since a zero byte or a blank would not show in a failure
    // message.
    for (const Case& c : cases) EXPECT_EQ(node_status_text(c.code), c.text) << int(c.code);
}

// The target is read from the digits of the first field whatever letter stands there: "R3" gives
// 3, "12" gives 12 and "A" gives 0. A record is unused when its node number starts with a blank,
// so " 5" is unused, while a record of zero bytes counts as used with empty texts.
TEST(NodeRecordFields, ParseTheRecordsBytes) {
    struct Case {
        std::string bytes;
        bool unused;
        int target;
        const char* name;
        const char* city;
    } cases[] = {
        {node_record("A", "2", "JOHN DOE"), false, 0, "JOHN DOE", ""},
        {node_record("R3", "5", "ANN", "SPRINGFIELD"), false, 3, "ANN", "SPRINGFIELD"},
        {node_record("12", "12", "X"), false, 12, "X", ""},
        {node_record("R3", " 5", "ANN"), true, 3, "ANN", ""},
        {node_record("R ", "", ""), true, 0, "", ""},
        // A torn record: its control bytes show as blanks and end no line.
        {node_record("A", "7\n", "BO\rB\x1b[2J", "X\bY\x7f"), false, 0, "BO B [2J", "X Y"},
        {std::string(53, '\0'), false, 0, "", ""},
    };
    for (const Case& c : cases) {
        NodeRecord rec = to_record(c.bytes);
        EXPECT_EQ(node_record_unused(rec), c.unused) << c.bytes;
        EXPECT_EQ(node_chat_target(rec), c.target) << c.bytes;
        EXPECT_EQ(node_field_text(rec, node_rec::name).view(), c.name) << c.bytes;
        EXPECT_EQ(node_field_text(rec, node_rec::city).view(), c.city) << c.bytes;
    }
}

// Each line is a blank, the number padded to two columns, four blanks, the status padded to 24
// columns, then the name. " - " and the city follow only when there is a city. The
// erase-to-end-of-line sequence is sent even without ANSI graphics. Names that look like display
// macros must come out letter for letter.
TEST_F(NodeFile, ListsEachUsedRecordOnALineOfItsOwn) {
    struct Case {
        std::string record;
        std::string line;   // as sent, without colours (no ANSI graphics)
    } cases[] = {
        {node_record("A", "2", "JOHN DOE"), " 2     Available for Chat      JOHN DOE"},
        {node_record("C", "4", "MARY ROE", "BOSTON, MA"), " 4     Chatting with Node      MARY ROE - BOSTON, MA"},
        {node_record(" ", "10", ""), " 10    No Caller this Node     "},
        {node_record("U", "6", "$DISP-SECRET @CLS@ @WAIT@"), " 6     Unavailable for Chat    $DISP-SECRET @CLS@ @WAIT@"},
        {node_record("X", "7", "BO\rB", "A\nB"), " 7     Drop to DOS Pending     BO B - A B"},
    };
    std::string file, expected = "\r\n" + LIST_HEAD;
    for (const Case& c : cases) {
        file += c.record;
        expected += c.line + "\033[K\r\n";
    }
    file += node_record("A", " ", "HIDDEN");   // unused: not listed
    put_nodes(file);
    session.output.line_count = 1;
    show_node_status();
    EXPECT_EQ(sent(), expected);
}

// Number red, status green, name cyan. The padding blanks belong to the column before them, so
// each colour change stands directly in front of the next column's text.
TEST_F(NodeFile, TheListShowsItsColoursWithAnsiGraphics) {
    session.caller.ansi_graphics = true;
    put_nodes(node_record("A", "2", "JOHN DOE"));
    session.output.line_count = 1;
    show_node_status();
    std::string out = sent();
    EXPECT_NE(out.find("\033[0;1;31m 2     \033[0;1;32mAvailable for Chat      \033[0;1;36mJOHN DOE\033[K\r\n"),
              std::string::npos)
        << out;
}

// Three ways to have no file: no name set, a name in a directory that does not exist, and a plain
// name whose file was never made.
TEST_F(NodeFile, AMissingOrUnnamedNodeFileListsAndPollsNothing) {
    for (const char* name : {"", "NONE/NODES.DAT", "NODES.DAT"}) {
        // The empty name is stored as it is and not joined to the test directory, which would turn
        // it into a path.
        savestr(session.board.node_file, *name ? dir.name(name) : "");
        show_node_status();
        check_chat_request();
        // Takes back the time of the last poll. Otherwise the next name could fall inside the
        // 30-second interval and pass without the poll having tried it.
        session.chat.last_request_check = 0;
        EXPECT_EQ(sent(), "") << name;
    }
}

// The record is a request to this node, so silence here can only come from the refused open and
// not from a file with nothing to announce.
TEST_F(NodeFile, ANodeFileThatWillNotOpenListsAndPollsNothingSilently) {
    put_nodes(node_record("R3", "1", "ANN"));
    dos_use_backend(&dos_fault_backend);
    dos_fault_reset();
    dos_fault_deny(dir.name("NODES.DAT"));
    std::int64_t before = clock_monotonic_ms();
    show_node_status();
    check_chat_request();
    std::int64_t waited = clock_monotonic_ms() - before;
    // The usual backend is put back before the checks. Nothing between the two switches may leave
    // the test early, or the tests after it would run on the fault backend.
    dos_use_backend(nullptr);
    EXPECT_EQ(sent(), "") << "no list, no request, no DOS error line";
    EXPECT_LT(waited, 1000) << "and no pause";
}

// PCBOARD.DAT names the node file by a host path longer than a DOS name
// may be: the file of that whole name is listed and polled, without a DOS
// error line or its pause.
TEST_F(NodeFile, ANodeFileNamedByAHostPathOfOver64CharactersIsListedAndPolled) {
    // The name is 65 characters by itself, 55 for the directory and 10 for "/NODES.DAT", so the
    // full path passes 64 wherever the test directory lies.
    const std::string name = "Nodes-of-the-board-kept-in-a-directory-with-a-long-name/NODES.DAT";
    dir.put(name, node_record("R3", "1", "ANN"));
    savestr(session.board.node_file, dir.name(name));
    // A precondition of the test: with a path of 64 characters or fewer the checks below would
    // pass without touching the long-name case.
    ASSERT_GT(dir.name(name).size(), 64u);
    std::int64_t before = clock_monotonic_ms();
    show_node_status();
    check_chat_request();
    std::int64_t waited = clock_monotonic_ms() - before;
    std::string out = sent();
    EXPECT_NE(out.find("(ANN) on node (1) wants to CHAT with you!"), std::string::npos) << out;
    // The first row must follow the heading directly, with nothing between them. The list and the
    // poll are both in out, since sent() is called once for the two.
    EXPECT_NE(out.find(LIST_HEAD + " 1 "), std::string::npos) << out;
    EXPECT_EQ(out.find("DOS error"), std::string::npos) << out;
    EXPECT_LT(waited, 1000) << "no pause";
}

// The file's mode lets its owner read and nothing else, so an open that also asked for write
// access would be refused. The list and the poll must ask for reading alone.
TEST_F(NodeFile, ANodeFileTheDoorMayOnlyReadIsListedAndPolled) {
    put_nodes(node_record("R3", "1", "ANN"));
    std::filesystem::permissions(dir.name("NODES.DAT"), std::filesystem::perms::owner_read);
    show_node_status();
    check_chat_request();
    std::string out = sent();
    EXPECT_NE(out.find("ANN"), std::string::npos) << out;
    EXPECT_NE(out.find("(ANN) on node (1) wants to CHAT with you!"), std::string::npos) << out;
    EXPECT_EQ(out.find("DOS error"), std::string::npos) << out;
}

// Four idle records come first, so the poll has to walk past them to the fifth. The number
// announced is the record's place in the file, which here equals its number field; tests with a
// single record of number 5 expect node (1).
TEST_F(NodeFile, OnNode3TheRequestOfNode5IsAnnouncedOncePerRun) {
    std::string file;
    for (int n = 1; n <= 4; ++n) file += node_record("A", std::to_string(n), "CALLER " + std::to_string(n));
    file += node_record("R3", "5", "ANN", "DALLAS");
    put_nodes(file);
    // Counted before the poll and compared after it: a handle left open by each poll would use up
    // the table during a long session.
    int handles = dos_open_handles();
    check_chat_request();
    EXPECT_EQ(dos_open_handles(), handles) << "the node file is closed after the poll";
    std::string out = sent();
    EXPECT_EQ(count_of(out, "(ANN) on node (5) wants to CHAT with you!"), 1) << out;
    EXPECT_NE(out.find("(ANN) on node (5) wants to CHAT with you!\a\r\n"), std::string::npos) << out;
    EXPECT_FALSE(session.chat.chat_requests_enabled);
    EXPECT_EQ(session.output.line_count, LINE_COUNT_CANCELLED) << "the waiting input line is redrawn";

    // Every step is 60 seconds, twice the interval, so the silence comes from the cleared
    // chat_requests_enabled and not from a poll that was not yet due.
    for (int i = 0; i < 5; ++i) poll_after(60);
    EXPECT_EQ(sent(), "") << "no later poll of the run announces anything";
}

// The walk goes on after a match, although the first announcement stops later polls. The target
// alone decides: "x3" counts like "R3", and this node's own record is not left out. BOB has no
// target, DAN's is 4 and GONE's record is unused. EVE's number, 6, is her place in the file, the
// unused record being counted.
TEST_F(NodeFile, OnePollAnnouncesEveryMatchingRecord) {
    put_nodes(node_record("R3", "1", "ANN") + node_record("A", "2", "BOB") + node_record("R3", "3", "SELF") +
              node_record("R4", "4", "DAN") + node_record("R3", " ", "GONE") + node_record("x3", "6", "EVE"));
    check_chat_request();
    std::string out = sent();
    EXPECT_NE(out.find("(ANN) on node (1) wants"), std::string::npos) << out;
    EXPECT_NE(out.find("(SELF) on node (3) wants"), std::string::npos) << out;
    EXPECT_NE(out.find("(EVE) on node (6) wants"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "wants to CHAT with you!"), 3) << out;
}

// The name comes from a file other nodes write. Sent through macro expansion, "@CLS@" or "@WAIT@"
// would act on this caller's screen instead of being shown.
TEST_F(NodeFile, TheNameOfARequestIsShownAsItStandsNotAsMacros) {
    put_nodes(node_record("R3", "5", "@CLS@$DISP-X$ @WAIT@"));
    check_chat_request();
    std::string out = sent();
    EXPECT_NE(out.find("(@CLS@$DISP-X$ @WAIT@) on node (1) wants to CHAT with you!"), std::string::npos) << out;
}

// The interval runs from the last read, not from the last call. Reads fall at 0 and 30 seconds;
// the calls at 10 and 20 neither read nor restart the count, or the one at 30 would still be
// silent. Exactly 30 seconds is already due.
TEST_F(NodeFile, PollsReadTheFileOnlyOnceInTheirInterval) {
    put_nodes(node_record("A", "5", "ANN"));
    check_chat_request();
    put_nodes(node_record("R3", "5", "ANN"));
    poll_after(10);
    poll_after(10);
    EXPECT_EQ(sent(), "") << "20 seconds after the first poll of a 30-second interval";
    poll_after(10);
    EXPECT_NE(sent().find("(ANN) on node (1)"), std::string::npos);
}

// In seconds since midnight the first poll is at 86390 and the last at 20. A plain difference
// would be negative and hold polls back for nearly a day; with the 86400 of the passed midnight
// added it is 30, and the poll is due.
TEST_F(NodeFile, APollAcrossMidnightStillComesInItsInterval) {
    clock_use_manual(1992, 6, 5, 23, 59, 50);
    put_nodes(node_record("A", "5", "ANN"));
    check_chat_request();
    put_nodes(node_record("R3", "5", "ANN"));
    poll_after(20);   // 00:00:10
    EXPECT_EQ(sent(), "");
    poll_after(10);   // 00:00:20, 30 seconds on
    EXPECT_NE(sent().find("(ANN) on node (1)"), std::string::npos);
}

// The clock reads 11:59:50, then 23:59:50, and the last poll falls at 00:00:20, past the second
// midnight. The record stays idle until just before that poll, so no earlier one can announce it
// and switch the polling off.
TEST_F(NodeFile, PollsGoOnPastASecondMidnight) {
    clock_use_manual(1992, 6, 5, 23, 59, 50);
    put_nodes(node_record("A", "5", "ANN"));
    check_chat_request();
    poll_after(12 * 3600);   // the next day's noon
    poll_after(12 * 3600);   // and the midnight after it
    put_nodes(node_record("R3", "5", "ANN"));
    poll_after(30);
    EXPECT_NE(sent().find("(ANN) on node (1)"), std::string::npos) << "a day and more after the first poll";
}

// The file holds a request and every poll is past its interval, so the network switch is the only
// thing that keeps them silent. Nothing was announced, hence requests stay enabled.
TEST_F(NodeFile, NoPollReadsTheNodeFileOfABoardWithoutNetwork) {
    session.board.network = false;
    put_nodes(node_record("R3", "5", "ANN"));
    for (int i = 0; i < 3; ++i) poll_after(60);
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(session.chat.chat_requests_enabled);
}

// Without a number the node counts as 0, and so do the targets of all three records. A bare
// comparison would find 0 equal to 0 and announce each of them, idle ones included.
TEST_F(NodeFile, ANodeTextWithoutANumberMatchesNoRecord) {
    session.board.node_text = "";
    put_nodes(node_record("A", "1", "IDLE") + node_record("  ", "2", "") + node_record("R0", "3", "ZERO"));
    check_chat_request();
    EXPECT_EQ(sent(), "");
}

// Only whole records of 53 bytes are listed; a remainder is dropped. The garbage is 211 bytes,
// three records and 52 bytes over, one short of a fourth. Its own CR and LF must turn into blanks,
// or the count of line ends would come out too high.
TEST_F(NodeFile, NodeFilesOfAnyLengthListAndPollWithoutHarm) {
    const std::string one = node_record("A", "1", "ANN");
    struct Case {
        const char* name;
        std::string bytes;
        int lines;   // node lines listed
    } cases[] = {
        {"empty", "", 0},
        {"one byte short of a record", one.substr(0, 52), 0},
        {"two records and a partial third", one + one + one.substr(0, 17), 2},
        {"one record and a byte", one + "R", 1},
        {"binary garbage", std::string("\xff\x00\x1b[2J\r\n\b\x07", 11) + std::string(200, '\x9b'), 3},
    };
    for (const Case& c : cases) {
        put_nodes(c.bytes);
        // The list must run through without stopping, as text from a pause would upset the exact
        // comparisons below.
        session.output.line_count = LINE_COUNT_NONSTOP;
        show_node_status();
        std::string out = sent();
        if (c.bytes.size() < 53) {
            EXPECT_EQ(out, "\r\n" + LIST_HEAD) << c.name;
        } else {
            // Three line ends belong to the blank line and the two heading lines, the others to
            // the node lines: two whole records and a partial one give 5.
            EXPECT_EQ(count_of(out, "\r\n"), 3 + c.lines) << c.name << ": " << out;
        }
        session.chat.last_request_check = 0;
        check_chat_request();
        EXPECT_EQ(sent(), "") << c.name;
    }
}

// The newer form is told by its header alone: a version of 150 or more,
// at least one node and records of 189 bytes; anything else is the older
// form's records.
TEST(WideNodeFile, TheHeaderTellsTheForm) {
    // The header is three words, low byte first: version, node count, record size.
    // "\x98\x00\x2c\x01\xbd\x00" reads as 152, 0x012C = 300 and 189. The lengths are given to
    // std::string because the zero bytes would otherwise end the text. Five bytes are refused even
    // though what is there fits the newer form.
    const struct {
        const char* name;
        std::string head;
        bool wide;
        std::uint16_t nodes;
    } cases[] = {
        {"version 150, 4 nodes", std::string("\x96\x00\x04\x00\xbd\x00", 6), true, 4},
        {"version 152, 300 nodes", std::string("\x98\x00\x2c\x01\xbd\x00", 6), true, 300},
        {"version 149", std::string("\x95\x00\x04\x00\xbd\x00", 6), false, 0},
        {"no nodes", std::string("\x96\x00\x00\x00\xbd\x00", 6), false, 0},
        {"records of 128", std::string("\x96\x00\x04\x00\x80\x00", 6), false, 0},
        {"five bytes", std::string("\x96\x00\x04\x00\xbd", 5), false, 0},
        {"an older record", node_record("R3", "5", "ANN").substr(0, 6), false, 0},
    };
    for (const auto& c : cases) {
        // Starts at 0 for every case, so that a count written for a refused header shows up as a
        // failure.
        std::uint16_t nodes = 0;
        EXPECT_EQ(wide_node_header_found(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size(), nodes),
                  c.wide) << c.name;
        EXPECT_EQ(nodes, c.nodes) << c.name;
    }
    // The flags of 1 to 8 nodes take a byte each, of 9 two.
    EXPECT_EQ(wide_node_records_offset(1), 8u);
    EXPECT_EQ(wide_node_records_offset(8), 8u);
    EXPECT_EQ(wide_node_records_offset(9), 10u);
    // Six header bytes and two sets of flags, one bit a node, rounded up to whole bytes. For 300
    // nodes a set takes 38 bytes, so the records start at 82; for 9 nodes it takes 2, which gives
    // 10.
    EXPECT_EQ(wide_node_records_offset(300), 6u + 2 * 38);
}

// A node file of the newer form lists each node that is up by its number,
// with its whole name, and skips a node that is down.
TEST_F(NodeFile, TheNewerFormListsEachNodeThatIsUp) {
    // Five nodes put the first record at byte 8 and nine put it at byte 10, so a fixed offset
    // would fail one of the two runs.
    for (std::size_t count : {5u, 9u}) {
        // A status of zero marks a node that is down, a blank one that is up without a caller. The
        // number shown is the node's place in the file, so leaving out node 2 does not renumber
        // the nodes after it.
        std::vector<WideNode> nodes = {
            {'A', 0, "JOHN DOE", "SPRINGFIELD, IL"},
            {0, 0, "NOBODY", ""},
            {' ', 0, "", ""},
            {'R', 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "DALLAS, TX"},
            {'U', 0, "MARY\rROE", "BOSTON, MA"},
        };
        while (nodes.size() < count) nodes.push_back({0, 0, "", ""});
        put_nodes(wide_node_file(nodes));
        session.output.line_count = LINE_COUNT_NONSTOP;
        show_node_status();
        EXPECT_EQ(sent(), "\r\n" + LIST_HEAD +
                              " 1     Available for Chat      JOHN DOE - SPRINGFIELD, IL\033[K\r\n"
                              " 3     No Caller this Node     \033[K\r\n"
                              " 4     Chat Request Sent       ABCDEFGHIJKLMNOPQRSTUVWXYZ - DALLAS, TX\033[K\r\n"
                              " 5     Unavailable for Chat    MARY ROE - BOSTON, MA\033[K\r\n")
            << count << " nodes";
    }
}

// A chat request of the newer form: the paging letter, with the pager
// field naming this node (3); pages of other nodes, and a pager field
// without the letter, are none.
TEST_F(NodeFile, TheNewerFormsChatRequestIsAnnounced) {
    // 259 is 256 + 3: a comparison of the pager field's low byte alone would take that page for
    // one to node 3. The fourth record has the right pager but is down. The 3 announced for ANN is
    // her place in the file.
    put_nodes(wide_node_file({{'A', 3, "NOT PAGING", ""},
                              {'R', 2, "PAGES NODE 2", ""},
                              {'R', 3, "ANN", "DALLAS, TX"},
                              {0, 3, "DOWN NODE", ""},
                              {'R', 259, "PAGES NODE 259", ""}}));
    check_chat_request();
    std::string out = sent();
    EXPECT_EQ(count_of(out, "wants to CHAT with you!"), 1) << out;
    EXPECT_NE(out.find("(ANN) on node (3) wants to CHAT with you!\a\r\n"), std::string::npos) << out;
    EXPECT_FALSE(session.chat.chat_requests_enabled);
}

// A file of the newer form cut short, or with more records than its
// header names: the walk lists what is there, up to the header's count.
TEST_F(NodeFile, TheNewerFormCutShortOrOverlongListsWhatItNames) {
    // With two nodes the header and flags take 8 bytes and each record 189. The cut at 8 + 189 +
    // 90 therefore leaves one whole record and 90 bytes of the second, which must not be listed.
    const std::string two = wide_node_file({{'A', 0, "ANN", ""}, {'A', 0, "BOB", ""}});
    const struct {
        const char* name;
        std::string bytes;
        int lines;
    } cases[] = {
        {"the header alone", two.substr(0, 6), 0},
        {"the flags, no record", two.substr(0, 8), 0},
        {"a record and a half", two.substr(0, 8 + 189 + 90), 1},
        {"whole", two, 2},
        {"a record beyond the count", two + two.substr(8, 189), 2},
    };
    for (const auto& c : cases) {
        put_nodes(c.bytes);
        session.output.line_count = LINE_COUNT_NONSTOP;
        show_node_status();
        std::string out = sent();
        EXPECT_EQ(count_of(out, "Available for Chat"), c.lines) << c.name << ": " << out;
        // Makes the next poll due at once, so every shape of the file is polled as well as listed.
        session.chat.last_request_check = 0;
        check_chat_request();
        EXPECT_EQ(sent(), "") << c.name;
    }
}

TEST_F(NodeFile, ATenMegabyteNodeFileEndsTheWalkAtTheLastNumberedRecord) {
    // Every record is node 1 in use and idle: the poll walks all it can name.
    std::string big;
    // 10u << 20 is 10,485,760 bytes. The loop fits 197,844 records of 53 bytes and leaves 28
    // bytes.
    big.reserve(10u << 20);
    const std::string one = node_record("A", "1", "ANN");
    while (big.size() + 53 <= (10u << 20)) big += one;
    // The 28 bytes left over take the start of a record that asks for node 3. It is never whole,
    // so the poll must not announce it.
    big += node_record("R3", "9", "TOO FAR").substr(0, (10u << 20) - big.size());
    put_nodes(big);
    check_chat_request();
    EXPECT_EQ(sent(), "");

    // The list stops at the first "More:" answered N, and reads the rest unshown.
    session.user.bytes[user::page_length.offset] = 23;
    session.output.line_count = 1;
    // The answer is queued before the list starts, because show_node_status returns only once its
    // "More:" prompt has been answered.
    type("N\r");
    show_node_status();
    std::string out = sent();
    // The two bounds stand for about one page of 23 lines: fewer than 30 shows that the N stopped
    // the output, more than 10 that the list had begun.
    EXPECT_LT(count_of(out, "Available for Chat"), 30) << out.substr(0, 2000);
    EXPECT_GT(count_of(out, "Available for Chat"), 10);
}

// The writer changes between 60 whole records and 391 bytes, seven records and 20 bytes of an
// eighth. A read may catch either, a mixture or an empty file, so the test holds only an upper
// limit on the lines. No record names a node to call, so a mixture must not look like a request
// either.
TEST_F(NodeFile, ANodeFileRewrittenWhileReadGivesNoMoreLinesThanRecords) {
    // Another process rewrites the file over and over, truncating it first,
    // while the list and the poll read it.
    const int records = 60;
    std::string a, b;
    for (int n = 1; n <= records; ++n) {
        a += node_record("A", std::to_string(n % 100), "AAAAAAAAAAAAAAAAAAAAAAAAA", "CITY A");
        b += node_record("U", std::to_string(n % 100), "BBBBBBBBBB", "");
    }
    put_nodes(a);
    // Written by the test and read by the writer thread, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        bool flip = false;
        while (!stop) {
            dir.put("NODES.DAT", (flip = !flip) ? a : b.substr(0, 53 * 7 + 20));
        }
    });
    for (int i = 0; i < 40; ++i) {
        session.output.line_count = LINE_COUNT_NONSTOP;
        show_node_status();
        std::string out = sent();
        // EXPECT and not ASSERT: leaving the function here would destroy a thread that has not
        // been joined, which ends the whole test program.
        EXPECT_LE(count_of(out, "\r\n"), 3 + records) << out;
        session.chat.last_request_check = 0;
        check_chat_request();
        EXPECT_EQ(sent(), "");
    }
    // The flag has to be set before the join, or the writer would loop for ever. The join has to
    // come before the fixture goes, since the thread uses dir and the local strings.
    stop = true;
    writer.join();
}

// The chat: keys shown one at a time, with the local cursor placed first.
class ChatKeys : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The colour in front of each key is sent only with ANSI graphics, and the table's
        // expected output starts with it.
        session.caller.ansi_graphics = true;
    }
};

// The caller's keys are shown in bright white, the sysop's in bright green.
const std::string WHITE = "\033[0;1;37m";
const std::string GREEN = "\033[0;1;32m";

// A printable key starts a new line from column 79 on, and from column 69 on when the key before
// it was a blank, so that a new word is not begun near the edge. A blank at 79 becomes the line
// end itself and is not carried over. Keys that show nothing still send their colour, so the
// expected text is never quite empty.
TEST_F(ChatKeys, EachKeyIsShownByTheTable) {
    struct Case {
        const char* name;
        int column;
        std::uint8_t key;
        std::uint8_t previous;
        std::string shown;   // after the colour
    } cases[] = {
        {"a letter", 10, 'x', 'a', "x"},
        {"a letter at 70 after a blank wraps the word", 70, 'X', ' ', "\r\nX"},
        {"a letter at 69 after a blank wraps the word", 69, 'X', ' ', "\r\nX"},
        {"a letter at 68 after a blank stays", 68, 'X', ' ', "X"},
        {"a letter at 70 inside a word stays", 70, 'X', 'a', "X"},
        {"a letter at 79 wraps", 79, 'X', 'a', "\r\nX"},
        {"a letter at 78 stays", 78, 'X', 'a', "X"},
        {"a blank at 79 ends the line", 79, ' ', 'a', "\r\n"},
        {"a blank at 78 is a blank", 78, ' ', 'a', " "},
        {"a blank at 75 after a blank", 75, ' ', ' ', " "},
        {"CR ends the line", 40, '\r', 'a', "\r\n"},
        {"BS rubs out", 5, '\b', 'a', "\b \b"},
        {"DEL rubs out", 5, 127, 'a', "\b \b"},
        {"BS in column 1 does nothing", 1, '\b', 'a', ""},
        {"LF shows nothing", 5, '\n', 'a', ""},
        {"Ctrl-Z shows nothing", 5, 26, 'a', ""},
        {"ESC shows nothing", 5, 27, 'a', ""},
        {"no key shows nothing", 5, 255, 'a', ""},
    };
    for (bool caller : {true, false}) {
        for (const Case& c : cases) {
            // Column - 1 characters are put into the current line so that it agrees with the
            // cursor: for column 70 it holds 69 dots. What go_to sends is then read away, leaving
            // only the key's own output.
            session.output.current_line = std::string(c.column - 1, '.');
            go_to(c.column, 5);
            (void)sent();
            chat_key(c.key, c.previous, caller);
            EXPECT_EQ(sent(), (caller ? WHITE : GREEN) + c.shown) << c.name << (caller ? " (caller)" : " (sysop)");
        }
    }
}

// In the attribute the low four bits are the text colour and the high ones the background: 0x0F is
// bright white on black, 0x0A bright green on black. The second key lands in column 2, since the
// first moved the cursor on.
TEST_F(ChatKeys, TheColoursShowOnTheLocalScreenToo) {
    go_to(1, 3);
    chat_key('c', '?', true);
    chat_key('s', 'c', false);
    EXPECT_EQ(screen_cell(1, 3).ch, 'c');
    EXPECT_EQ(screen_cell(1, 3).attr, 0x0F) << "bright white";
    EXPECT_EQ(screen_cell(2, 3).ch, 's');
    EXPECT_EQ(screen_cell(2, 3).attr, 0x0A) << "bright green";
}

// The return value tells the chat to end. 27 does so only from the sysop, while 227 does so
// whichever side it is marked with; it is what the chat gets as a key when the session is over.
TEST_F(ChatKeys, OnlyTheSysopsEscEndsTheChat) {
    EXPECT_FALSE(chat_key(27, 'a', true));
    EXPECT_TRUE(chat_key(27, 'a', false));
    EXPECT_TRUE(chat_key(227, 'a', true));
    EXPECT_TRUE(chat_key(227, 'a', false));
    EXPECT_FALSE(chat_key('a', 'a', false));
}

// Puts the caller log in the test directory so it can be read back, and sets a known activity code
// that the chat has to restore when it ends.
class Chat : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        savestr(session.board.caller_log, dir.name("CALLER"));
        session.status.activity_code = '3';
    }
    void TearDown() override {
        free_saved(session.board.caller_log);
        InputTest::TearDown();
    }
    // Rows are joined with a newline, so a search finds a text only if it stands whole in one row.
    std::string screen_text() {
        std::string all;
        for (int row = 1; row <= 25; ++row) all += screen_row_text(row) + "\n";
        return all;
    }
};

// The keys are queued first because sysop_chat returns only when the chat has ended; without the
// final ESC it would wait on. The display starts switched off, so finding the typed text on the
// local screen shows that the chat turned it on.
TEST_F(Chat, TheSysopTypesAndLeavesWithEsc) {
    set_field_flag(session.pcb_sys.bytes, pcb_sys::display_on, false);
    type("hi there\r\x1b");
    sysop_chat();
    std::string out = sent();
    EXPECT_NE(out.find("Sysop CHAT active at 12:00"), std::string::npos) << out;
    EXPECT_NE(out.find("hi there\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sysop CHAT ended at 12:00"), std::string::npos) << out;
    EXPECT_EQ(out.find("Press (ESC)"), std::string::npos) << "the local screen's alone";
    EXPECT_NE(screen_text().find("Press (ESC) to exit chat mode."), std::string::npos) << screen_text();
    EXPECT_NE(screen_text().find("hi there"), std::string::npos) << "the display is switched on";
    std::string log = dir.get("CALLER");
    EXPECT_NE(log.find("Sysop CHAT active at 12:00"), std::string::npos) << log;
    EXPECT_NE(log.find("Sysop CHAT ended at 12:00"), std::string::npos) << log;
    EXPECT_FALSE(session.chat.chat_active);
    EXPECT_EQ(session.status.activity_code, '3');
}

// The second call must return without a closing line and without clearing the flag, which belongs
// to the chat already running.
TEST_F(Chat, NoChatStartsInsideAChat) {
    session.chat.chat_active = true;
    type("x");
    sysop_chat();
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(session.chat.chat_active);
}

// No key is queued: the end of the session must itself deliver the 227 that ends the loop. The
// chat still takes its ordinary way out, so the closing line is sent and the activity code
// restored.
TEST_F(Chat, TheEndOfTheSessionEndsTheChatWithTheClosingLine) {
    session.end.logged_off = true;
    sysop_chat();
    std::string out = sent();
    EXPECT_NE(out.find("Sysop CHAT ended at"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xe3"), std::string::npos) << "the 227 is not shown";
    EXPECT_FALSE(session.chat.chat_active);
    EXPECT_EQ(session.status.activity_code, '3');
}

// The caller on the test line behind COM1, the sysop at the keyboard.
class ChatWithCaller : public Chat {
protected:
    // The base fixture's port is closed and the interrupt state cleared before the test line goes
    // in. The session fields that choose the port must be set before open_port, which works from
    // them.
    void SetUp() override {
        Chat::SetUp();
        close_port();
        uart_detach_all();
        pic_reset();
        test_line_install(1);
        session.caller.local_login = false;
        session.start.comm_port = 1;
        session.start.use_bios_comm = false;
        session.caller.ansi_graphics = true;
        open_port();
    }
    // The port is closed while the test line is still there, and the session is made local again
    // before the base fixtures, which are built for a LOCAL session, clean up.
    void TearDown() override {
        close_port();
        uart_detach_all();
        test_line_remove(1);
        pic_reset();
        session.caller.local_login = true;
        Chat::TearDown();
    }
};

// The caller's bytes are written as two literals because "\x1bc" would be read as one longer hex
// escape. In the expected text the two colours in a row are the caller's ESC, which sends its
// colour and no character.
TEST_F(ChatWithCaller, TheCallersEscDoesNotEndItTheSysopsDoes) {
    (void)test_line_caller_receives(1);
    // The caller's bytes come in at the first give-up; the sysop's ESC is
    // known as one only after its pause, so it comes last.
    test_line_caller_sends(1, "ab\x1b" "c");
    keyboard_feed_host_bytes("\x1b");
    sysop_chat();
    std::string out = test_line_caller_receives(1);
    EXPECT_NE(out.find(WHITE + "a" + WHITE + "b" + WHITE + WHITE + "c"), std::string::npos) << out;
    std::size_t end = out.find("Sysop CHAT ended at");
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_GT(end, out.find(WHITE + "c")) << "the chat went on after the caller's ESC";
    EXPECT_EQ(session.status.activity_code, '3');
}

// No ESC is queued, so only the lost carrier can end the chat; if it went unnoticed, sysop_chat
// would not return. Whether "hi" still arrives is left open.
TEST_F(ChatWithCaller, ALostCarrierEndsTheChatWithTheClosingLine) {
    (void)test_line_caller_receives(1);
    test_line_caller_sends(1, "hi");
    test_line_set_carrier(1, false);
    sysop_chat();
    std::string out = sent();
    EXPECT_NE(out.find("Sysop CHAT ended at"), std::string::npos) << out;
    EXPECT_NE(dir.get("CALLER").find("Sysop CHAT ended at"), std::string::npos);
    EXPECT_FALSE(session.chat.chat_active);
}

}  // namespace
