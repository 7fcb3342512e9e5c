// Tests of the owning host descriptor: what it closes, when, and what it
// leaves open for the one it was handed to.
#include "platform/host_fd.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

namespace {

// F_GETFD fails on a number that is not open, so this tells open from closed without touching the
// file. It cannot tell whose descriptor it is: a closed number taken again by a later open counts
// as open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

static_assert(!std::is_copy_constructible_v<HostFd> && !std::is_copy_assignable_v<HostFd>,
              "one owner a descriptor");
static_assert(std::is_nothrow_move_constructible_v<HostFd> && std::is_nothrow_move_assignable_v<HostFd>);

TEST(HostFd, ClosesWhatItHoldsAtTheEndOfItsScope) {
    int raw = -1;
    {
        HostFd fd(open_null());
        // The bare number outlives fd, so it can still be probed after the destructor has run.
        raw = fd.get();
        ASSERT_TRUE(fd.valid());
        EXPECT_TRUE(is_open(raw));
    }
    // Nothing may be opened between the scope's end and this check, since open() hands out the
    // lowest free number and could reuse raw.
    EXPECT_FALSE(is_open(raw));
}

TEST(HostFd, AReleasedDescriptorStaysOpenForItsNewOwner) {
    int raw = -1;
    {
        HostFd fd(open_null());
        raw = fd.release();
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(fd.get(), -1);
    }
    EXPECT_TRUE(is_open(raw));
    ::close(raw);
}

TEST(HostFd, ResetClosesTheOldOneAndHoldsTheNew) {
    HostFd fd(open_null());
    const int first = fd.get();
    // Opened while first is still open, so the two numbers differ and the checks below can tell
    // them apart.
    const int second = open_null();
    fd.reset(second);
    EXPECT_FALSE(is_open(first));
    EXPECT_EQ(fd.get(), second);
    fd.reset(second);  // the one it holds already: kept
    EXPECT_TRUE(is_open(second));
    fd.reset();
    EXPECT_FALSE(is_open(second));
    EXPECT_FALSE(fd.valid());
}

TEST(HostFd, AMoveHandsTheDescriptorOverAndClosesWhatTheTargetHeld) {
    HostFd a(open_null());
    HostFd b(open_null());
    // Noted before the move, which leaves a without its number.
    const int from_a = a.get(), from_b = b.get();
    b = std::move(a);
    EXPECT_FALSE(is_open(from_b));
    EXPECT_EQ(b.get(), from_a);
    EXPECT_FALSE(a.valid());
    HostFd c(std::move(b));
    EXPECT_EQ(c.get(), from_a);
    EXPECT_TRUE(is_open(from_a));
}

TEST(HostFd, ClosingKeepsErrnoForTheErrorThatIsReported) {
    HostFd fd(open_null());
    errno = ENOENT;
    fd.reset();
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
