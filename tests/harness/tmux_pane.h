// A real terminal for the whole-session tests: one tmux server of the
// test's own (its socket named after the test process), with one pane
// that runs a command the test gives, the pane kept after the command
// ends. The test types into the pane (send-keys, or a paste from a tmux
// buffer), reads back what it shows (capture-pane, with its colours as
// rows of cells), and waits for the door the pane runs to be idle at its
// key wait. Skipped by the tests where tmux is missing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace harness {

struct PaneCell {
    std::string ch;
    int fg = -1, bg = -1;  // ANSI colour numbers, -1 the terminal's default
    bool bold = false, blink = false;
};

// Reads "tmux capture-pane -p -e" output into rows of cells.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& text);

// The PC attribute a cell's colours stand for (default colours are light
// grey on black; ANSI and PC colour numbers map onto each other both ways).
int pc_attribute(const PaneCell& cell);

struct TmuxPane {
    std::string socket;
    std::string target;    // the session, and its one pane
    bool utf8 = false;     // the C.UTF-8 locale, and tmux told the terminal speaks UTF-8
    bool started = false;

    // A pane on a server of its own, named after tag, the test process and
    // the panes made so far (a socket path must stay short).
    explicit TmuxPane(const std::string& tag, const std::string& session = "pane", bool utf8_locale = false);
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    static bool available();

    // A tmux command line on this server.
    std::string tmux(const std::string& args) const;
    // Starts the pane of columns by rows running command (for the shell);
    // tried again when the server did not come up. True when it runs.
    bool start(const std::string& command, int columns = 80, int rows = 25);
    // Writes script to path and starts the pane running it with sh.
    bool start_script(const std::string& path, const std::string& script, int columns = 80, int rows = 25);
    void kill_session() const;   // the pane's session, the server kept for the next start
    void kill_server();

    // The pane's rows as text; with colours, the SGR sequences too and the
    // blanks drawn at the end of a row (not those erased there); joined,
    // a row that wrapped as one line.
    std::string capture(bool colours = false, bool joined = false) const;
    // The pane's rows as cells, 25 of 80 at least.
    std::vector<std::vector<PaneCell>> cells() const;
    // Row y as text, trailing blanks removed.
    std::string row(int y) const;
    // A format of the pane's (display-message -p), such as "#{cursor_flag}".
    std::string display(const std::string& format) const;

    // Sends tmux key names (or literal text with literal).
    void keys(const std::string& k, bool literal = false) const;
    // Pastes text into the pane in one piece, as a terminal's paste does.
    void paste(const std::string& text) const;

    // Waits up to seconds for the pane to show text (in row y when y >= 0).
    bool shows(const std::string& text, int seconds = 10) const;
    bool row_shows(int y, const std::string& text, int seconds = 10) const;

    // The door the pane's command runs: the newest child of the pane's process.
    pid_t door_pid() const;
    // Waits for the pane's door to be idle at its key wait (door_idle.h),
    // with all the pane typed read by it.
    bool door_idle(int timeout_ms = 10000, int at_least_ms = 0) const;
};

// The text of cells from..to of a row, a blank for an empty cell.
std::string cells_text(const std::vector<PaneCell>& row, std::size_t from = 0, std::size_t to = 80);

}  // namespace harness
