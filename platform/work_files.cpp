// The door's own work files, made where other local users may put things
// at their names first: a link at the name is removed, never written
// through, and anything but a regular file is refused. Stands in for DOS's
// create, which has no links to meet. Calls the backend in force, the
// handle table, the names and the call count.
#include "platform/work_files.h"

#include "platform/dos_errors.h"
#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/file_handles.h"
#include "platform/file_trace.h"

#include <fcntl.h>

#include <cerrno>

using namespace dos_files_detail;

namespace {

enum : int { OWN_FILE_TRIES = 4 };   // links put back at the name between the look and the open

bool a_link(int kind) { return kind == DOS_NODE_SYMLINK || kind == DOS_NODE_LINKED_FILE; }

// Removes a link at path as the work files' rule asks; 0 when the name is
// free or holds a regular file of its own, else -errno (EACCES for what
// must not be written through, or why the link could not go).
int clear_own_path(const std::string& path) {
    for (int tries = 0; tries < OWN_FILE_TRIES; ++tries) {
        int kind = node_kind(path.c_str(), -1);
        if (kind == -ENOENT || kind == DOS_NODE_FILE) return 0;
        if (kind < 0) return kind;
        if (!a_link(kind)) return kind == DOS_NODE_DIRECTORY ? -EISDIR : -EACCES;
        int removed = backend->remove(path.c_str());
        if (removed < 0 && removed != -ENOENT) return removed;
    }
    return -EACCES;
}

// Opens a work file on the host by the rule above: flags are the access
// and append bits; cut makes the file empty. The descriptor or -errno.
int open_own_fd(const std::string& path, int flags, bool cut) {
    for (int tries = 0; tries < OWN_FILE_TRIES; ++tries) {
        int cleared = clear_own_path(path);
        if (cleared < 0) return cleared;
        // O_NONBLOCK: should a FIFO be put at the name after the look,
        // the open must not wait for it; O_NOFOLLOW: nor go through a link.
        int fd = backend->open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd == -ELOOP) continue;   // a link came back at the name: clear it again
        if (fd < 0) return fd;
        int kind = node_kind(nullptr, fd);
        if (kind != DOS_NODE_FILE) {
            backend->close(fd);
            if (kind == DOS_NODE_LINKED_FILE) continue;
            return kind < 0 ? kind : -EACCES;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (cut) {
            int done = backend->truncate(fd, 0);
            if (done < 0) {
                backend->close(fd);
                return done;
            }
        }
        return fd;
    }
    return -EACCES;
}

// A work file opened into a free handle: the handle or -code.
int open_own(std::string_view dos_name, int flags, int access, bool cut) {
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int handle = free_handle();
    if (handle < 0) return -DOS_TOO_MANY_FILES;
    int fd = open_own_fd(path, flags, cut);
    if (fd < 0) return -path_error(-fd, path);
    fill_slot(handle, fd, flags, access, false);
    return handle;
}

}  // namespace

int dos_file_create_own(std::string_view dos_name) {
    if (int fault = count_op("create", dos_name); fault > 0) return -fault;
    return open_own(dos_name, O_RDWR, DOS_OPEN_READ_WRITE, true);
}

int dos_file_open_append_own(std::string_view dos_name) {
    if (int fault = count_op("append", dos_name); fault > 0) return -fault;
    int append = dos_append_mode_on() ? O_APPEND : 0;
    int handle = open_own(dos_name, O_RDWR | append, DOS_OPEN_READ_WRITE, false);
    if (handle == -DOS_ACCESS_DENIED) handle = open_own(dos_name, O_WRONLY | append, DOS_OPEN_WRITE, false);
    return handle;
}

int dos_file_clear_own(std::string_view dos_name) {
    if (int fault = count_op("delete", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int cleared = clear_own_path(path);
    return cleared < 0 ? -path_error(-cleared, path) : 0;
}
