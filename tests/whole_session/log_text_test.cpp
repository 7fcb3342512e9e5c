// Whole-session tests of text from the BBS's files as data: a remote caller
// on a socket whose name and city hold action tokens, and transfer logs
// whose fields hold control bytes, a Ctrl-Z, UTF-8, a protocol code of two
// letters and speeds wider than their column. The test is the caller and
// reads everything the door put on his line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/whole_session/remote_fixture.h"

namespace {

using namespace remote_fixture;

// The minutes used that the last "(N used, M left)" prompt showed, or -1.
int last_minutes_used(const std::string& seen) {
    std::size_t at = seen.rfind(" used, ");
    if (at == std::string::npos) return -1;
    std::size_t from = at;
    while (from > 0 && seen[from - 1] >= '0' && seen[from - 1] <= '9') --from;
    if (from == at) return -1;
    return std::stoi(seen.substr(from, at - from));
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A remote caller of the given name (PCBOARD.SYS and his record alike) and city.
void make_caller(Board& board, const std::string& name, const std::string& first, const std::string& city) {
    board.users[1] = make_user_record({.name = name, .city = city});
    board.dat_lines[52] = "COM1";
    PcbSysSpec spec;
    spec.connect_speed = "9600";
    spec.full_name = name;
    spec.first_name = first;
    board.pcboard_sys = make_pcboard_sys(spec);
    board.door_config[0] = "INTERRUPT";
    board.write_all();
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
        EXPECT_EQ(count_of(door.seen, "Press (Enter)"), 1u) << c.why << ": only the title's pause";
        EXPECT_NE(door.seen.find("Now Returning To"), std::string::npos) << c.why;
        EXPECT_FALSE(fs::exists(board.root / "$door.err")) << c.why << "\n" << board.door_err();
    }
}

}  // namespace
