// The owning host descriptor's one call of the host: its close, which
// keeps errno as it was (async-signal-safe, so the exit paths may use it);
// and the look at whether a descriptor is open.
#include "platform/host_fd.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

void HostFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno;
        ::close(fd_);  // after EINTR the descriptor is gone on Linux too
        errno = saved;
    }
    fd_ = fd;
}

bool host_fd_is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }
