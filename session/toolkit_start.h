// Toolkit start-up, at the top of the stack since it sets up every layer:
// the connection of the layers' hooks records, the unit start-ups the program entry runs first, the
// reset of the session state, the command line and environment, the
// choice between a door run for the caller in PCBOARD.SYS and a LOCAL run
// for the sysop, the serial-driver choice from the door configuration
// file, the derived file names and the capture file. toolkit_start
// returns only when the session is ready; every failure on the way ends in
// the fatal exit. Calls the board's exchange records, PCBOARD.DAT, the
// time count and limits, every layer's hook entries, the console (local screen, port, carrier), the status line,
// the fatal-error layer and the DOS file layer.
#pragma once

#include <string_view>

// Connects the layers: each layer above the console puts its operations
// into the hooks records of the layers below it (console, display, time
// limits, sysop, in that order). The first of the unit start-ups; a
// program or test that starts the layers by hand calls it first.
void install_layer_hooks();
// The unit start-ups, in their order: the layers' hooks, the platform, the local screen, the
// diagnostic switch and retry count, init_toolkit_globals, the fatal
// exit's hooks and prepared report, and the serial rings.
void run_unit_startups(int argc, char** argv);
// Resets the session state (each subsystem's record to its default, the
// exchange records through their owners) and reads command-line
// parameters 1 to 3 and the environment into it.
void init_toolkit_globals(int argc, char** argv);
// Ctrl-C ignored, the run-time fault path and the hang-up signals routed
// into the system.
void install_break_handlers();
// The whole start-up; returns when the session is ready.
void toolkit_start(int argc, char** argv);
// LOCAL-mode defaults: the sysop as caller "SYSOP", user 1, 120 minutes.
void start_local();
// Reads line 1 of the door configuration file: "I" or "H" chooses the
// toolkit's own UART driver for a remote caller (door runs only).
void select_comm_driver();
// The derived names: $DOOR.RES, the scratch and mail archive names and
// the capture file's name.
void build_resource_names();

// The door-run usage lines and their example.
inline constexpr std::string_view USAGE_LINE = "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]";
inline constexpr std::string_view USAGE_EXAMPLE = "Example: daruzo daruzo.cnf c:\\pcb2 LOCAL";
