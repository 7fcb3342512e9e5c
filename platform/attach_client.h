// The sysop's side of an attached console: "kestrix --attach PATH
// [--takeover]" connects to a door's console socket (platform/
// console_listen.h; the protocol is platform/console_protocol.h), sends
// the hello with the terminal's TERM and size, and on the door's OK puts
// the terminal in raw mode and relays both ways: the door's screen to the
// terminal, the keys typed there to the door. Ctrl-] detaches and gives
// the terminal back as it was, and so do the door closing the console and
// every signal whose default action ends a program (a fault's among them,
// which then ends the program as it would have). A terminal smaller
// than 80x25 is told so before the door's screen comes; it shows the
// top-left part. A refusal is printed and ends the run with a non-zero
// status.
//
// PATH may also be a node number (digits only, and no such file here): the
// default socket path of that node. Standalone: it runs before, and
// instead of, any start-up of the door. Calls the host's socket, terminal
// and signal services and the listening side's path rules.
#pragma once

#include <string>

// Exit statuses of an attach.
enum : int {
    ATTACH_DETACHED = 0,    // Ctrl-], the terminal ended, or the door closed the console
    ATTACH_REFUSED = 1,     // the door refused the console
    ATTACH_FAILED = 2,      // a bad command line, nobody listening, no answer
    ATTACH_SENT_AWAY = 3,   // another console took over
};

// True when the command line asks for an attach (its first argument is "--attach").
bool attach_client_wanted(int argc, char** argv);
// Runs the attach the command line asks for; returns the exit status.
int attach_client_main(int argc, char** argv);
// Attaches the terminal on in_fd and out_fd (messages go to err_fd) to the
// console socket at path; returns the exit status. The terminal's size is
// read from out_fd, else in_fd, else taken as 80x25.
int attach_client_run(const std::string& path, bool takeover, int in_fd, int out_fd, int err_fd);
// The path an attach argument names: itself, or for a node number the
// default socket path of that node.
std::string attach_client_socket_path(const std::string& argument);
