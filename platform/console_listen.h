// The listening side of an attached sysop's console (LOCALCON="listen:PATH"):
// a UNIX-domain socket, mode 0600, in a directory made 0700 when missing,
// removed again at every way out (an exit action of platform/host_exit.h
// unlinks the path prepared when it was bound, which is safe in a signal
// handler). The protocol on it is platform/console_protocol.h.
//
// This file accepts peers and reads their hello lines; whether a peer whose
// hello is complete becomes the console, is refused as a second one or takes
// the first one over is the local console's decision (platform/
// local_console.cpp). A peer whose user id is neither the door's nor root's
// is refused at once, with a line that says why and a line for the caller
// log (through ConsoleListenHooks, which the program fills at start-up). The
// peer's user id comes through ConsolePeerCheck, a record of functions with
// the host's SO_PEERCRED behind it and a test double beside it.
//
// Nothing here ever waits: accepting and reading are bounded per call, a
// peer that sends no hello is dropped after a while, and writes never
// block nor raise SIGPIPE.
//
// PATH: "%N" stands for the node number and "%%" for "%"; an empty PATH
// is the default, $XDG_RUNTIME_DIR/kestrix/node%N.sock when that variable
// names a directory, else HOME/.kestrix/node%N.sock in the user's own home
// (HOME, else the password file's home, when it is a directory of the
// user's that no one else may write in, and the path fits a socket's),
// else /tmp/kestrix-<uid>/node%N.sock. Another user can make none of the
// first two before the door does. The node is
// KESTRIX_NODE from the environment when set, else the board's node as the
// hooks report it once PCBOARD.DAT has been read (until then a PATH that
// needs it is not bound yet).
//
// Calls the host's socket, file and credential services, the clock and the
// exit actions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the peer's user id comes from.
struct ConsolePeerCheck {
    bool (*peer_user)(int fd, unsigned& uid) = nullptr;  // the connected peer's user id; false when unknown
    unsigned (*own_user)() = nullptr;                     // the door's user id
};

// The host's check: SO_PEERCRED and getuid.
ConsolePeerCheck console_peer_check_host();
// Replaces the check (tests install a double); the host's is in force at first.
void console_listen_set_peer_check(const ConsolePeerCheck& check);

// What the listening side needs from the layers above; null entries do nothing.
struct ConsoleListenHooks {
    std::string (*node_text)() = nullptr;              // the board's node, "" while unknown
    void (*log_line)(std::string_view text) = nullptr; // a line for the caller log
    void (*fault)(std::string_view message) = nullptr; // a set-up fault: the fatal exit; need not return
};

void console_listen_set_hooks(const ConsoleListenHooks& hooks);
const ConsoleListenHooks& console_listen_hooks();

// A console's hello, as parsed.
struct ConsoleHello {
    std::string term = "dumb";  // letters, digits and ".+-_", at most 63
    int columns = 80;
    int rows = 25;
    bool takeover = false;
};

inline constexpr int CONSOLE_SIZE_MAX = 9999;  // a larger COLS or ROWS is refused
inline constexpr std::size_t CONSOLE_TERM_MAX = 63;

// The hello line a console sends, with its line end.
std::string console_hello_line(const ConsoleHello& hello);
// Parses one hello line (without or with its line end); false when it is not one.
bool console_hello_parse(std::string_view line, ConsoleHello& hello);

// Whether dir may hold the console socket of user's door: a directory of
// that user's or root's, that others may not write in unless it is sticky
// (as /tmp is), else another user could put a socket of his own where
// consoles look for the door's; false with the reason.
bool console_socket_directory_safe(const std::string& dir, unsigned user, std::string& error);

// Why the last console_listen_start failed.
enum class ListenFailure {
    none,
    directory,  // the socket's directory is another user's or open to others
    in_use,     // a live door listens at the path
    other,
};
ListenFailure console_listen_failure();

// The node number for a PATH: KESTRIX_NODE, else the hooks' node text; "" when unknown.
std::string console_listen_node();
// True when pattern (empty meaning the default) holds "%N".
bool console_listen_needs_node(std::string_view pattern);
// The socket path of pattern for node (empty pattern: the default).
std::string console_listen_path_for(std::string_view pattern, std::string_view node);

// Binds and listens at path (a relative one is taken from the current
// directory and kept whole; directory made 0700 when missing; a stale
// socket that nobody answers on is replaced); false with the reason in
// error (a path too long for a socket, a directory that cannot be made, a
// live door already on it, something else in the way).
bool console_listen_start(const std::string& path, std::string& error);
// Closes the listening socket and every waiting peer, and removes the socket file.
void console_listen_stop();
// The listening socket, -1 when not listening.
int console_listen_fd();
// The path listened at, "" when not listening.
const std::string& console_listen_path();

// Accepts waiting peers and reads their hellos, a bounded amount per call;
// returns the descriptor of a peer whose hello is complete and valid (the
// hello in hello; the caller owns the descriptor from then on), or -1.
// Peers with a bad hello or the wrong user id are answered and closed here.
int console_listen_poll(ConsoleHello& hello);
// True while accepted peers wait for their hello.
bool console_listen_waiting();
// The newest peer that waits for its hello, -1 when none does.
int console_listen_newest_waiting();

// Sends what a non-blocking socket takes now, without SIGPIPE; the count
// sent, or -1 when the peer is gone (0 when it takes nothing now).
long console_socket_send(int fd, const char* data, std::size_t length);
// Sends one short line (a refusal or farewell) as far as the socket takes it.
void console_socket_send_line(int fd, std::string_view line);
