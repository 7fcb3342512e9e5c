// The tmux pane of the whole-session tests (see tmux_pane.h).
#include "tests/harness/tmux_pane.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fixtures/host_command.h"
#include "tests/harness/door_idle.h"
#include "tests/harness/wait.h"

namespace harness {

// Walks the text once with a pen that holds the current colours and attributes, which each
// character copies into its cell. The pen isn't reset at a newline, so a colour set on one row
// carries on to the next until a sequence changes it. Empty text gives one empty row, and text
// ending in a newline gives an empty last row.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& text) {
    std::vector<std::vector<PaneCell>> rows(1);
    PaneCell pen;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            // The sequence runs to its final byte, 0x40 to 0x7e. If the text ends first, j stops
            // at the end of the text and the outer loop finishes without adding a cell.
            std::size_t j = i + 2;
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
            if (j < text.size() && text[j] == 'm') {
                std::vector<int> params;
                std::stringstream ss(text.substr(i + 2, j - i - 2));
                std::string item;
                while (std::getline(ss, item, ';')) params.push_back(item.empty() ? 0 : std::stoi(item));
                // "ESC[m" has no parameters and means the same as "ESC[0m", a full reset.
                if (params.empty()) params.push_back(0);
                for (std::size_t k = 0; k < params.size(); ++k) {
                    const int v = params[k];
                    if (v == 0) pen = PaneCell{};
                    else if (v == 1) pen.bold = true;
                    else if (v == 5) pen.blink = true;
                    else if (v == 22) pen.bold = false;
                    else if (v == 25) pen.blink = false;
                    else if (v >= 30 && v <= 37) pen.fg = v - 30;
                    else if (v == 39) pen.fg = -1;
                    else if (v >= 40 && v <= 47) pen.bg = v - 40;
                    else if (v == 49) pen.bg = -1;
                    else if (v >= 90 && v <= 97) { pen.fg = v - 90; pen.bold = true; }
                    else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                        (v == 38 ? pen.fg : pen.bg) = params[k + 2] % 8;
                        // Steps over the 5 and the colour index, which would otherwise be read as
                        // codes of their own: the 5 would switch blink on.
                        k += 2;
                    }
                }
            }
            // Sequences that end in something other than m are dropped here too, leaving pen and
            // cells as they were.
            i = j + 1;
            continue;
        }
        if (c == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        // The lead byte gives the length of the UTF-8 character, so a box-drawing character
        // starting with 0xE2 takes three bytes and still fills one cell.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        PaneCell cell = pen;
        cell.ch = text.substr(i, len);
        rows.back().push_back(cell);
        i += len;
    }
    return rows;
}


int pc_attribute(const PaneCell& cell) {
    // The two numberings swap the red and blue bits: ANSI red 1 is PC 4, ANSI blue 4 is PC 1,
    // while green 2 stays 2.
    static constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int fg = cell.fg < 0 ? 7 : ansi_to_pc[cell.fg];
    const int bg = cell.bg < 0 ? 0 : ansi_to_pc[cell.bg];
    // Bold yellow on blue has fg 3 and bg 4, which map to 6 and 1, so the result is 6 + 16 + 8 =
    // 30, or 0x1E.
    return fg + 16 * bg + (cell.bold ? 8 : 0) + (cell.blink ? 128 : 0);
}

// The cell at to is left out, and a row shorter than to simply ends the text early, without
// padding.
std::string cells_text(const std::vector<PaneCell>& row, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t x = from; x < to && x < row.size(); ++x) s += row[x].ch.empty() ? " " : row[x].ch;
    return s;
}

TmuxPane::TmuxPane(const std::string& tag, const std::string& session, bool utf8_locale)
    : target(session), utf8(utf8_locale) {
    static int panes = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps apart
    // the panes within one process.
    socket = "kestrix-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++panes);
}

TmuxPane::~TmuxPane() { kill_server(); }

bool TmuxPane::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// TMUX is unset so that a test run from inside a tmux session isn't taken for a nested one, and
// /dev/null as the configuration keeps the user's own settings out.
std::string TmuxPane::tmux(const std::string& args) const {
    return std::string("env -u TMUX ") + (utf8 ? "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u" : "tmux") + " -L " + socket +
           " -f /dev/null " + args;
}

bool TmuxPane::start(const std::string& command, int columns, int rows) {
    // A server starting on a heavily loaded machine now and then exits
    // before its client reaches it ("server exited unexpectedly"), leaving
    // nothing behind, so the start is tried up to three times.
    const std::string line = tmux("new-session -d -s " + target + " -x " + std::to_string(columns) + " -y " +
                                  std::to_string(rows) + " " + shell_quoted(command)) +
                             " \\; set-option -t " + target + " remain-on-exit on >/dev/null";
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
        up = std::system(line.c_str()) == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Stays true once any start has worked, so a later failed start doesn't stop kill_server from
    // ending the server that is already up.
    started = started || up;
    return up;
}

bool TmuxPane::start_script(const std::string& path, const std::string& script, int columns, int rows) {
    // The stream is a temporary, closed at the end of this statement, so the script is fully
    // written before sh opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
    return start("sh " + shell_quoted(path), columns, rows);
}

void TmuxPane::kill_session() const { run_host_command(tmux("kill-session -t " + target) + " 2>/dev/null"); }

void TmuxPane::kill_server() {
    if (started) run_host_command(tmux("kill-server") + " 2>/dev/null");
    // Makes a second call do nothing, so the destructor may follow an explicit kill_server.
    started = false;
}

std::string TmuxPane::capture(bool colours, bool joined) const {
    return run_host_command(tmux(std::string("capture-pane -p") + (joined ? " -J" : "") + " -t " + target +
                                 (colours ? " -e -N" : "")));  // -N: blanks drawn at a row's end are cells too
}

std::vector<std::vector<PaneCell>> TmuxPane::cells() const {
    std::vector<std::vector<PaneCell>> rows = parse_pane(capture(true));
    // Rows are added before the widths are filled, so the added ones get their 80 blanks too and
    // callers can index any cell of an 80 by 25 screen.
    if (rows.size() < 25) rows.resize(25);
    for (auto& r : rows)
        if (r.size() < 80) r.resize(80, PaneCell{" "});
    return rows;
}

// y counts from 0; cells guarantees rows 0 to 24 whatever the capture returned.
std::string TmuxPane::row(int y) const {
    std::string s = cells_text(cells()[static_cast<std::size_t>(y)]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string TmuxPane::display(const std::string& format) const {
    std::string out = run_host_command(tmux("display -p -t " + target + " " + shell_quoted(format)));
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// k goes into the shell line unquoted, so one call can send several key names separated by blanks,
// and text with blanks or shell characters must arrive already quoted.
void TmuxPane::keys(const std::string& k, bool literal) const {
    run_host_command(tmux("send-keys -t " + target + (literal ? " -l " : " ") + k));
}

void TmuxPane::paste(const std::string& text) const {
    // The -- keeps text that starts with a dash from being read as an option.
    run_host_command(tmux("set-buffer -b paste -- " + shell_quoted(text)));
    run_host_command(tmux("paste-buffer -d -b paste -t " + target));
}

bool TmuxPane::shows(const std::string& text, int seconds) const {
    // Each check takes a fresh capture, so text that appears and is gone again between two checks
    // can be missed.
    return wait_until([&] { return capture().find(text) != std::string::npos; }, seconds * 1000, 20);
}

bool TmuxPane::row_shows(int y, const std::string& text, int seconds) const {
    return wait_until([&] { return row(y).find(text) != std::string::npos; }, seconds * 1000, 20);
}

pid_t TmuxPane::door_pid() const {
    return newest_child_of(static_cast<pid_t>(std::atol(display("#{pane_pid}").c_str())));
}

bool TmuxPane::door_idle(int timeout_ms, int at_least_ms) const {
    const pid_t pid = door_pid();
    if (pid <= 0) return false;
    // What tmux typed and the door has not read waits in the pane's tty.
    const int tty = ::open(display("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // If the tty couldn't be opened, the unread-input condition counts as met and the result rests
    // on wait_door_idle's own checks.
    const bool idle = wait_door_idle(pid, [&] { return tty < 0 || bytes_not_taken(tty) == 0; }, timeout_ms, at_least_ms);
    if (tty >= 0) ::close(tty);
    return idle;
}

}  // namespace harness
