// The program's entry point: the door program takes the command line the
// BBS starts it with and runs the toolkit's unit start-ups, the start-up
// from the BBS's files, its own menu and the return to the BBS, in that
// order. Calls the door program.
#include "app/door_program.h"

int main(int argc, char** argv) { door_main(argc, argv); }
