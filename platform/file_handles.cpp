// The DOS handle table: handles 5 to 19, each standing for a host
// descriptor with the access it was opened with and how it stands with
// locks and append mode, and the opening of a host path into a free one.
// Stands in for DOS's system file table. Calls the backend in force, the
// names' error rule and the host's poll (for FIFOs and devices).
#include "platform/file_handles.h"

#include "platform/dos_file_backend.h"
#include "platform/dos_names.h"
#include "platform/host_exit.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

namespace {

dos_files_detail::HandleSlot handles[DOS_MAX_HANDLES];

}  // namespace

namespace dos_files_detail {

// The lowest file handle not in use, or -1 when the table is full.
int free_handle() {
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        if (handles[h].fd < 0) return h;
    return -1;
}

// The slot of an open file handle, or null for any other number.
HandleSlot* file_slot(int handle) {
    if (handle < DOS_FIRST_FILE_HANDLE || handle >= DOS_MAX_HANDLES || handles[handle].fd < 0) return nullptr;
    return &handles[handle];
}

// Puts an open descriptor in handle's slot.
void fill_slot(int handle, int fd, int flags, int access, bool waits) {
    handles[handle] = HandleSlot{};
    handles[handle].fd = fd;
    handles[handle].access = access;
    handles[handle].append = (flags & O_APPEND) != 0;
    handles[handle].waits = waits;
}

// Opens a mapped name on the host into a free handle; the handle or -code.
// The open itself never waits (a FIFO without a writer, a device without
// carrier); a regular file is then used as usual, while anything else
// stays non-blocking and its reads and writes wait in the host's poll,
// which a hang-up or stop signal ends.
int open_host(const std::string& path, int flags, int perm, int access) {
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int handle = free_handle();
    if (handle < 0) return -DOS_TOO_MANY_FILES;
    int fd = backend->open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, perm);
    if (fd < 0) return -path_error(-fd, path);
    const bool waits = node_kind(nullptr, fd) == DOS_NODE_OTHER;
    if (!waits) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fill_slot(handle, fd, flags, access, waits);
    return handle;
}

// Whether an answer of -EAGAIN from a descriptor that waits may be tried
// again: after the host's poll says it is ready; false once a stop signal
// has come (or with the descriptor broken).
bool wait_ready(const HandleSlot& slot, short events) {
    for (;;) {
        pollfd p{slot.fd, events, 0};
        int ready = host_poll_unless_stopped(&p, 1, -1);
        if (ready > 0) return true;
        if (ready < 0 && errno == EINTR && host_stop_signal() == 0) continue;
        return false;
    }
}

}  // namespace dos_files_detail

int dos_open_handles() {
    int n = 0;
    for (int h = DOS_FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        if (handles[h].fd >= 0) ++n;
    return n;
}
