// The door's own work files (its listing, its archive, its capture file
// and its error log), opened so that they are never reached through a
// link. Stands in for DOS's create, which meets no links. Calls the
// backend in force and the handle table.
#pragma once

#include <string_view>

// The door's own work files (its listing, its archive, its capture file
// and its error log) are made where other local users may be able to put
// things at their names first, so they are never reached through a link:
// a symbolic link at the name, or a file that has other names besides,
// is removed (never what it leads to) and a fresh file of the door's own
// made in its place; anything else at the name that is not a regular file
// (a directory, a FIFO, a device) is refused with code 5 and left alone,
// never opened.
// Creates (or cuts to nothing) a work file, open for reading and writing:
// handle or -code.
int dos_file_create_own(std::string_view dos_name);
// Opens a work file for appending as dos_file_open_append does, creating
// it when missing: handle or -code.
int dos_file_open_append_own(std::string_view dos_name);
// Clears the name for a work file that a program will write: removes a
// link at it as above. 0 when the name is free or holds a regular file of
// its own; -5 when something else stands there.
int dos_file_clear_own(std::string_view dos_name);
