// A paste into the sysop's terminal that is longer than the PC keyboard's
// 64-key buffer: build/kestrix runs LOCAL in a tmux pane (its controlling
// terminal is the sysop's console), 200 characters are pasted at the
// "Command?" prompt, which takes 255, and every one of them is echoed, in
// order, on the pane and in the capture file. Skipped where tmux is missing.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/board.h"
#include "tests/harness/tmux_pane.h"

namespace {

using board_fixture::Board;

// 200 characters that repeat nowhere within the paste's length, starting
// with a letter that names no command.
std::string paste_text() {
    std::string text = "X";
    for (int i = 1; i < 200; ++i) text += static_cast<char>(i % 3 == 0 ? '0' + i % 10 : 'A' + (i * 7) % 26);
    return text;
}

// The text without its line ends and without the colour sequences of the echo.
std::string plain_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~' && text[i] != '[')) ++i;
            continue;
        }
        if (text[i] != '\r' && text[i] != '\n') out += text[i];
    }
    return out;
}

TEST(KeyboardPaste, APasteLongerThanTheKeyBufferArrivesWhole) {
    if (!harness::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    Board board;
    board.write_all();
    harness::TmuxPane terminal("paste", "pane", true);
    const std::string script = "cd '" + board.root.string() + "' || exit 1\n" +
                               "env -u LOCALCON -u COMDEV DOSDRIVE_C='" + board.root.string() +
                               "' DOSCLOCK='1992-06-05 21:30:00' PRODEBUG=ON '" + KESTRIX_BINARY +
                               "' 'C:\\PCB\\KESTRIX.CFG' 'C:\\PCB' LOCAL\n"
                               "echo EXIT=$?\n";
    ASSERT_TRUE(terminal.start_script(board.root.string() + ".sh", script));
    ASSERT_TRUE(terminal.shows("Press (Enter) to continue:")) << terminal.capture();
    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Command?")) << terminal.capture();

    const std::string text = paste_text();
    terminal.paste(text);
    ASSERT_TRUE(terminal.shows(text.substr(text.size() - 20), 5)) << terminal.capture();
    EXPECT_NE(plain_text(terminal.capture()).find(text), std::string::npos) << terminal.capture();

    terminal.keys("Enter");
    ASSERT_TRUE(terminal.shows("Command?")) << terminal.capture();
    terminal.keys("Q Enter");
    ASSERT_TRUE(terminal.shows("EXIT=", 10)) << terminal.capture();
    EXPECT_NE(terminal.capture().find("EXIT=0"), std::string::npos) << terminal.capture();
    const std::string sent = plain_text(Board::read_file(board.root / "DEBUG.OUT"));
    EXPECT_NE(sent.find(text), std::string::npos) << "the echo of the whole paste: " << sent;
    std::filesystem::remove(board.root.string() + ".sh");
}

}  // namespace
