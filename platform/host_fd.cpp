// The owning host descriptor's one call of the host: its close, which
// keeps errno as it was (async-signal-safe, so the exit paths may use it).
#include "platform/host_fd.h"

#include <errno.h>
#include <unistd.h>

void HostFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno;
        ::close(fd_);  // after EINTR the descriptor is gone on Linux too
        errno = saved;
    }
    fd_ = fd;
}
