// A real terminal for whole-session tests: one tmux server of the test's
// own (its socket named after the test process), in the UTF-8 locale, with
// one pane of 80 by 25 that runs a shell script the test writes. The test
// types into the pane (send-keys, or a paste from a tmux buffer) and reads
// back what it shows (capture-pane). Skipped where tmux is missing.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/fixtures/host_command.h"
#include "tests/fixtures/tmux_pane.h"

struct TmuxTerminal {
    std::string socket;
    bool started = false;

    explicit TmuxTerminal(const std::string& tag) : socket("kestrix-" + tag + "-" + std::to_string(::getpid())) {}
    ~TmuxTerminal() {
        if (started) run_host_command(tmux("kill-server") + " 2>/dev/null");
    }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

    // A tmux command line on this server, in the UTF-8 locale.
    std::string tmux(const std::string& args) const {
        return "env -u TMUX LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -L " + socket + " -f /dev/null " + args;
    }
    // Starts the pane running script (written to path first); the pane stays after it ends.
    bool start(const std::filesystem::path& path, const std::string& script) {
        std::ofstream(path) << script;
        started = start_tmux_session((tmux("new-session -d -s pane -x 80 -y 25 \"sh '" + path.string() + "'\"") +
                               " \\; set-option -t pane remain-on-exit on >/dev/null")
                                  .c_str()) == 0;
        return started;
    }
    // The pane's rows as text; with colours, the SGR sequences too.
    std::string capture(bool colours = false) const {
        return run_host_command(tmux(std::string("capture-pane -p -t pane") + (colours ? " -e" : "")));
    }
    // Sends tmux key names (or literal text with literal).
    void keys(const std::string& k, bool literal = false) const {
        run_host_command(tmux(std::string("send-keys -t pane ") + (literal ? "-l " : "") + k));
    }
    // Pastes text into the pane in one piece, as a terminal's paste does.
    void paste(const std::string& text) const {
        run_host_command(tmux("set-buffer -b paste -- '" + text + "'"));
        run_host_command(tmux("paste-buffer -d -b paste -t pane"));
    }
    // Polls the pane until it shows text, for up to seconds.
    bool shows(const std::string& text, int seconds = 10) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (capture().find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};
