// The README's run command typed in a fresh terminal: scripts/run-sample
// --fresh runs in a tmux pane of 80 by 25 on its own tmux server, and what
// the pane shows is read back with its colours (capture-pane -e): the
// title line on red and its pause, then the menu box in its double-line
// frame and colours with every line 79 columns, the status rows free of
// caller output, the "Command?" prompt with its time prefix, and after Q
// the farewell with the BBS name from the sample's door configuration and
// the door's exit code 0, which the pane's shell prints after it. Then
// the caller's demo, scripts/run-sample --door, run again and again on one
// copy of the sample: a run whose time runs out (which blanks PCBOARD.SYS),
// then runs at the host's present hour and at hours far from the sample's
// logon time, each reaching the menu. Skipped where tmux is not installed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "platform/cp437.h"
#include "tests/fixtures/file_test_dir.h"
#include "tests/harness/tmux_pane.h"
#include "tests/harness/wait.h"

namespace {

namespace fs = std::filesystem;

// One character cell of the pane: its UTF-8 text and its colours as a PC attribute.
struct ShownCell {
    std::string ch = " ";
    int attr = 0x07;
    bool operator==(const ShownCell&) const = default;
};

// The pane as "capture-pane -p -e" prints it, as rows of shown cells.
std::vector<std::vector<ShownCell>> pane_cells(const std::string& text) {
    std::vector<std::vector<ShownCell>> rows;
    for (const std::vector<harness::PaneCell>& row : harness::parse_pane(text)) {
        std::vector<ShownCell>& out = rows.emplace_back();
        for (const harness::PaneCell& c : row) out.push_back(ShownCell{c.ch, harness::pc_attribute(c)});
    }
    return rows;
}

std::string row_text(const std::vector<ShownCell>& row) {
    std::string s;
    for (const ShownCell& c : row) s += c.ch;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Columns up to the row's last non-blank cell.
int row_width(const std::vector<ShownCell>& row) {
    int last = 0;
    for (std::size_t x = 0; x < row.size(); ++x)
        if (row[x].ch != " ") last = static_cast<int>(x) + 1;
    return last;
}

// The cells a menu line shows from column 1: each character (code page
// 437, drawn in UTF-8) in the colour of the "@Xbf" code before it.
std::vector<ShownCell> menu_line_cells(const std::string& line) {
    std::vector<ShownCell> cells;
    int attr = 0x07;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "@X") == 0) {
            attr = std::stoi(line.substr(i + 2, 2), nullptr, 16);
            i += 3;
            continue;
        }
        char utf8[4] = {};
        std::size_t n = cp437_to_utf8(static_cast<std::uint8_t>(line[i]), utf8);
        cells.push_back(ShownCell{std::string(utf8, n), attr});
    }
    return cells;
}

// Line 3 of the sample's door configuration: the BBS name.
std::string sample_bbs_name() {
    std::istringstream config(read_host_file(fs::path(KESTRIX_SOURCE_DIR) / "sample" / "KESTRIX.CFG"));
    std::string line;
    for (int i = 0; i < 3 && std::getline(config, line); ++i) {}
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

class RunCommand : public ::testing::Test {
protected:
    harness::TmuxPane pane{"run", "run"};
    FileTestDir scratch;   // the copy of the sample board, in place of build/sample-board

    void SetUp() override {
        if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }
    std::string capture(bool colours) const { return pane.capture(colours); }
    void keys(const std::string& k) const { pane.keys(k); }

    // The shell command of scripts/run-sample with options, in a clean
    // environment but for the settings given (such as DOSCLOCK=...), the
    // board copy in the scratch directory; the pane shows EXIT=n after it.
    std::string run_sample(const std::string& options, const std::string& settings = "") const {
        const std::string build_dir = fs::path(KESTRIX_BINARY).parent_path().string();
        return "env -u LOCALCON -u COMDEV -u DOSCLOCK -u PRODEBUG -u CAPFILE KESTRIX_BUILD_DIR='" + build_dir +
               "' KESTRIX_SAMPLE_BOARD='" + board().string() + "' " + settings + " '" + KESTRIX_SOURCE_DIR +
               "/scripts/run-sample' " + options + "; echo EXIT=$?";
    }
    fs::path board() const { return scratch.root / "board"; }

    // Starts the pane "run" of 80 by 25 running command, kept once it ends.
    bool start(const std::string& command) { return pane.start(command); }
    void stop() const { pane.kill_session(); }

    bool shows(const std::string& text, int seconds = 10) const { return pane.shows(text, seconds); }
};

TEST_F(RunCommand, TheSampleBoardInAFreshTerminal) {
    ASSERT_TRUE(start(run_sample("--fresh")));

    // The title line on red, 79 columns, and its pause. The run command
    // builds first, which is quick when the build is up to date.
    ASSERT_TRUE(shows("Press (Enter) to continue:", 90)) << capture(false);
    auto rows = pane_cells(capture(true));
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(row_text(rows[0]), "  Kestrix Version 2.0a                  Compiled 06/09/92");
    ASSERT_GE(rows[0].size(), 79u) << "the red background reaches column 79";
    for (int x = 1; x < 79; ++x) EXPECT_EQ(rows[0][x].attr, 0x40) << "column " << x + 1;
    EXPECT_TRUE(rows[0].size() == 79 || rows[0][79].attr != 0x40) << "and no further";

    keys("Enter");
    ASSERT_TRUE(shows("Command?")) << capture(false);
    rows = pane_cells(capture(true));
    ASSERT_GE(rows.size(), 25u);

    // The box, the sysop's block included (LOCAL: the sysop is the caller),
    // cell by cell in its characters and colours.
    const std::vector<std::string> box = menu_box_lines(true);
    int top = -1;
    for (int y = 0; y < 25 && top < 0; ++y)
        if (row_text(rows[y]).find("\u2554") != std::string::npos) top = y;
    ASSERT_GE(top, 0) << capture(false);
    ASSERT_LE(top + static_cast<int>(box.size()), 23) << capture(false);
    for (std::size_t i = 0; i < box.size(); ++i) {
        const std::vector<ShownCell>& row = rows[top + i];
        const std::vector<ShownCell> want = menu_line_cells(box[i]);
        EXPECT_EQ(row_width(row), 79) << "menu line " << i + 1 << ": " << row_text(row);
        ASSERT_GE(row.size(), want.size()) << "menu line " << i + 1;
        for (std::size_t x = 1; x < want.size(); ++x)
            EXPECT_EQ(row[x], want[x]) << "menu line " << i + 1 << " column " << x + 1 << ": " << row[x].ch;
    }

    // The prompt below the box, yellow, after the time prefix.
    int prompt = -1;
    for (int y = top + static_cast<int>(box.size()); y < 23; ++y)
        if (row_text(rows[y]).find("Command?") != std::string::npos) prompt = y;
    ASSERT_GE(prompt, 0) << capture(false);
    const std::string prompt_text = row_text(rows[prompt]);
    EXPECT_NE(prompt_text.find(" used, "), std::string::npos) << prompt_text;
    EXPECT_NE(prompt_text.find(" left) Command?"), std::string::npos) << prompt_text;
    std::size_t column = 0, bytes = 0;
    while (bytes < prompt_text.find("Command?")) bytes += rows[prompt][column++].ch.size();
    EXPECT_EQ(rows[prompt][column].attr, 0x0E) << "Command? in bright yellow";

    // The status rows hold nothing of the caller's.
    for (int y : {23, 24})
        for (const char* caller_text : {"Command", "used", "KESTRIX", "Kestrix", "\u2550", "Press"})
            EXPECT_EQ(row_text(rows[y]).find(caller_text), std::string::npos) << "row " << y + 1 << ": " << row_text(rows[y]);

    // Q: the farewell with the BBS name, and the door ends with 0.
    keys("Q Enter");
    ASSERT_TRUE(shows("EXIT=", 20)) << capture(false);
    EXPECT_NE(capture(false).find("EXIT=0\n"), std::string::npos) << capture(false);
    const std::string name = sample_bbs_name();
    ASSERT_FALSE(name.empty());
    EXPECT_NE(capture(false).find("Now Returning To " + name + " ..."), std::string::npos) << capture(false);
}

// The caller's demo logs its caller on at the minute it starts, whatever
// the hour, and each run starts from the sample's PCBOARD.SYS, even after
// a run that ended by the time limit and so blanked the board's copy.
TEST_F(RunCommand, TheCallersDemoReachesTheMenuAtAnyHourRunAfterRun) {
    const std::string sample_sys = read_host_file(fs::path(KESTRIX_SOURCE_DIR) / "sample" / "PCBOARD.SYS");
    ASSERT_EQ(sample_sys.size(), 128u);

    // A clock a thousand times fast: left at the title's pause, the caller
    // meets the keyboard time-out, and the door blanks PCBOARD.SYS.
    ASSERT_TRUE(start(run_sample("--fresh --door", "DOSCLOCK='2027-01-03 03:00:00 x1000'")));
    ASSERT_TRUE(shows("EXIT=", 60)) << capture(false);
    EXPECT_NE(capture(false).find("EXIT=0\n"), std::string::npos) << capture(false);
    EXPECT_NE(read_host_file(board() / "CALLER").find("Keyboard Time Expired!"), std::string::npos)
        << read_host_file(board() / "CALLER");
    const std::string blanked = read_host_file(board() / "PCBOARD.SYS");
    ASSERT_EQ(blanked.size(), 128u);
    EXPECT_EQ(blanked.substr(9, 119), std::string(119, ' ')) << "blanked for the BBS at logoff";
    stop();

    const struct {
        const char* what;
        std::string settings;
        const char* logon;   // the logon time the door shows, "" for the host's own
    } runs[] = {
        {"the host's present hour", "", ""},
        {"the host's present hour, again", "", ""},
        {"at three in the morning", "DOSCLOCK='2027-01-03 03:00:10'", "03:00"},
        {"a minute before midnight", "DOSCLOCK='2027-01-03 23:59:00'", "23:59"},
        {"at midnight", "DOSCLOCK='2027-01-04 00:00:00'", "00:00"},
    };
    for (const auto& r : runs) {
        ASSERT_TRUE(start(run_sample("--door", r.settings))) << r.what;
        ASSERT_TRUE(shows("Press (Enter) to continue:", 90)) << r.what << "\n" << capture(false);
        if (*r.logon) {
            std::istringstream pane(capture(false));
            std::string caller_row;
            while (std::getline(pane, caller_row) && caller_row.find("JOHN DOE - ") == std::string::npos) {}
            EXPECT_NE(caller_row.find(std::string(" ") + r.logon + " "), std::string::npos)
                << r.what << ": the status row's logon time\n" << capture(false);
        }
        keys("Enter");
        ASSERT_TRUE(shows("Command?")) << r.what << "\n" << capture(false);
        EXPECT_NE(capture(false).find("JOHN DOE"), std::string::npos) << r.what << "\n" << capture(false);
        keys("Q Enter");
        ASSERT_TRUE(shows("EXIT=", 20)) << r.what << "\n" << capture(false);
        EXPECT_NE(capture(false).find("EXIT=0\n"), std::string::npos) << r.what << "\n" << capture(false);
        EXPECT_EQ(capture(false).find("Time Limit Exceeded!"), std::string::npos) << r.what << "\n" << capture(false);
        stop();
    }
    EXPECT_EQ(read_host_file(fs::path(KESTRIX_SOURCE_DIR) / "sample" / "PCBOARD.SYS"), sample_sys)
        << "the sample itself is never written";
}

}  // namespace
