// The attached console of LOCALCON="listen:PATH": the listening socket
// bound once the node is known, a console that says hello taken as the
// terminal, a second one refused unless it takes over, the farewell to one
// let go, and the held-back frame drawn when due. Stands in for nothing on
// the PC: it lets a sysop see a headless node from any terminal. Calls the
// listening socket, the pty relay, the keyboard's reset, the standard
// error copy, the clock, the time slice and the terminal part of the
// console.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/console_listen.h"
#include "platform/console_protocol.h"
#include "platform/console_pty_relay.h"
#include "platform/host_fd.h"
#include "platform/keyboard.h"
#include "platform/local_console.h"
#include "platform/local_console_state.h"
#include "platform/standard_error.h"
#include "platform/time_slice.h"

using namespace local_console_detail;

namespace {

constexpr std::int64_t LISTEN_SERVICE_MS = 25;  // a busy door looks at the listening socket this often
constexpr int HELLOS_PER_SERVICE = 8;  // consoles answered per look; more wait for the next one
constexpr char TAKEN_OVER[] = "taken over by another console";

// The node's name in the console's lines.
std::string node_words() {
    const std::string node = console_listen_node();
    return node.empty() ? std::string("this node") : "node " + node;
}

// Makes the socket of a console whose hello was accepted the console:
// answered, watched for keys, its TERM the one the keys are decoded for,
// drawn afresh at the next flush.
void attach_console(int fd, const ConsoleHello& hello) {
    console.fd = fd;
    console.socket = true;
    console.hello = hello;
    console.input = true;
    console.has_saved = false;
    console.raw = false;
    console.suspended = false;
    console.stalled = false;
    console.view_columns = hello.columns < SCREEN_COLUMNS ? hello.columns : SCREEN_COLUMNS;
    console.view_rows = hello.rows < SCREEN_MAX_ROWS ? hello.rows : SCREEN_MAX_ROWS;
    setenv("TERM", hello.term.c_str(), 1);  // for the key decoder, and a shell run from the console
    keyboard_reset();
    console_socket_send_line(fd, std::string(CONSOLE_ACCEPT_WORD) + " " + node_words() + "\n");
    watch_input();
    console.full_redraw = true;
    console.last_frame_ms = 0;
    console.frame_held = false;
    console.next_key_look_ms = 0;
    console.keys_left = false;
}

}  // namespace

namespace local_console_detail {

// Lets the attached console go (with a farewell line when one is given)
// and runs headless again.
void detach_console(std::string_view farewell) {
    if (!console.socket) return;
    if (console.relaying) console_pty_relay_close(console.relay);
    console.relaying = false;
    if (!farewell.empty()) {
        const std::string bye = std::string(GIVE_BACK) + "\r\n" + CONSOLE_BYE_MARK + std::string(farewell) + "\r\n";
        console_socket_send(console.fd, bye.data(), bye.size());
    }
    unwatch_input();
    close(console.fd);
    console.fd = -1;
    console.socket = false;
    console.input = false;
    console.suspended = false;
    console.stalled = false;
    console.frame_held = false;
    console.view_columns = SCREEN_COLUMNS;
    console.view_rows = SCREEN_MAX_ROWS;
}

// Binds the listening socket once its path is known; a failure is reported once.
void bind_listener() {
    if (console.listen_held || console.listen_failed || console_listen_fd() >= 0) return;
    const std::string node = console_listen_node();
    if (node.empty() && console_listen_needs_node(console.listen_pattern)) return;
    std::string error;
    const std::string path = console_listen_path_for(console.listen_pattern, node);
    if (console_listen_start(path, error)) {
        time_slice_watch(SLICE_LISTEN, console_listen_fd());
        return;
    }
    console.listen_failed = true;
    const ConsoleListenHooks& hooks = console_listen_hooks();
    if (console.listen_pattern.empty() && console_listen_failure() == ListenFailure::directory) {
        // The default place taken by another user keeps no caller from his door: headless, and said.
        const std::string note = "No console socket for " + node_words() + ": " + error;
        standard_error_copy(note + "\r\n");
        if (hooks.log_line) hooks.log_line(note);
        return;
    }
    if (console_listen_failure() == ListenFailure::in_use) {
        std::string who = node_words();
        who[0] = 'N';
        error = who + ": console socket in use by another door: " + path;
    }
    if (hooks.fault) hooks.fault(error);
}

// Serves the listening socket when a wait found a peer at it, or every
// little while for a door too busy to wait: binds it when it can, takes a
// console, refuses a second one, hands over on a take-over. True when a
// console attached.
bool serve_listener() {
    if (!console.listening || console.serving || console.suspended) return false;
    const std::int64_t now = clock_real_coarse_ms();  // read at every write: the cheap one
    if (!time_slice_input_reported(SLICE_LISTEN) && !time_slice_input_reported(SLICE_LISTEN_PEER) &&
        now < console.next_service_ms)
        return false;
    console.next_service_ms = now + LISTEN_SERVICE_MS;
    console.serving = true;
    bind_listener();
    bool attached = false;
    if (console_listen_fd() >= 0) {
        time_slice_input_taken(SLICE_LISTEN);
        ConsoleHello hello;
        for (int n = 0, fd; n < HELLOS_PER_SERVICE && (fd = console_listen_poll(hello)) >= 0; ++n) {
            HostFd peer(fd);
            if (console.socket && !hello.takeover) {
                console_socket_send_line(peer.get(), std::string(CONSOLE_REFUSE_WORD) + " a console is attached to " +
                                                         node_words() + " already (--takeover takes it over)\n");
                continue;
            }
            detach_console(TAKEN_OVER);
            attach_console(peer.release(), hello);
            attached = true;
        }
        // A hello that comes later ends the wait it comes in.
        time_slice_watch(SLICE_LISTEN_PEER, console_listen_newest_waiting());
    }
    console.serving = false;
    return attached;
}

// In how many milliseconds the attached console's held-back drawing (or
// its redraw after a stall), or the rest of a frame a local terminal has
// not yet taken, is due; -1 when nothing is held back.
int frame_due_in_ms() {
    if (!console.socket && output_pending() && !console.suspended) {
        const std::int64_t left = console.last_frame_ms + CONSOLE_FRAME_MS - clock_real_coarse_ms();
        return left <= 0 ? 0 : static_cast<int>(left);
    }
    if (!console.socket || console.suspended || !(console.frame_held || console.stalled)) return -1;
    const std::int64_t left = console.last_frame_ms + CONSOLE_FRAME_MS - clock_real_coarse_ms();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Draws what was held back once it is due.
void draw_held_frame() {
    if (frame_due_in_ms() == 0) local_console_flush();
}

}  // namespace local_console_detail
