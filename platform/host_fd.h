// An owning host descriptor: the descriptor it holds is closed when it goes
// out of scope or is replaced, on every way out of a function, so that no
// error path leaks one. A descriptor handed on (to a child program, to a
// line, to the console's state) leaves it by release. Closing keeps errno
// as it was, so that an error path may report the call that failed. Stands
// in for nothing on DOS, whose handles a program's end closed. Calls the
// host's close.
#pragma once

class HostFd {
public:
    HostFd() = default;
    explicit HostFd(int fd) : fd_(fd) {}
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    HostFd(HostFd&& other) noexcept : fd_(other.release()) {}
    HostFd& operator=(HostFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~HostFd() { reset(); }

    // The descriptor, -1 when none is held.
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it: the caller owns it now.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and holds fd instead.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// True when fd is a descriptor open in this process (one a BBS left open
// for the door, say).
bool host_fd_is_open(int fd);
