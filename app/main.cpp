// The door's entry point: the toolkit's unit start-ups, the start-up from
// the BBS's command line and files, and the normal exit that writes the
// session back. Calls the session's start-up and exit.
#include "session/session_end.h"
#include "session/toolkit_start.h"

int main(int argc, char** argv) {
    run_unit_startups(argc, argv);
    toolkit_start(argc, argv);
    toolkit_exit();
}
