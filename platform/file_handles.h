// The DOS handle table: which DOS handle stands for which host descriptor,
// with the access it was opened with. Stands in for DOS's system file
// table. Calls the backend in force.
#pragma once

#include <string>

#include "platform/dos_files.h"

// Handles 0 to 4 are DOS's standard devices, which the system reaches
// through the local screen instead: the services answer 6 for them. Files
// get 5 and up, up to DOS_MAX_HANDLES - 1; a full table answers 4.
enum : int { DOS_FIRST_FILE_HANDLE = 5, DOS_MAX_HANDLES = 20 };

int dos_open_handles();                                         // handles in use (tests)

// For the file services' own files.
namespace dos_files_detail {

// One DOS handle: the host descriptor behind it, the access it was opened
// with, and how it stands with locks and the host's append mode.
struct HandleSlot {
    int fd = -1;
    int access = DOS_OPEN_READ;
    bool append = false;    // the descriptor is in the host's append mode
    bool no_locks = false;  // its file system refused a lock: take none
    int own_locks = 0;      // locks taken through dos_file_lock and not given back
    bool waits = false;     // a FIFO, socket or device: non-blocking, its waits end at a stop signal
};

// The lowest file handle not in use, or -1 when the table is full.
int free_handle();
// The slot of an open file handle, or null for any other number.
HandleSlot* file_slot(int handle);
// Puts an open descriptor in handle's slot.
void fill_slot(int handle, int fd, int flags, int access, bool waits);
// Opens a mapped name on the host into a free handle; the handle or -code.
int open_host(const std::string& path, int flags, int perm, int access);
// Whether an answer of -EAGAIN from a descriptor that waits may be tried
// again: after the host's poll says it is ready; false once a stop signal
// has come (or with the descriptor broken).
bool wait_ready(const HandleSlot& slot, short events);

}  // namespace dos_files_detail
