// The harness's "idle at its key wait" check against the real door: idle
// at the menu's prompt, on a remote line and on the console; not idle
// while the door is held by a caller who stops reading a long listing,
// though it sleeps then too, nor while stopped with a typed key unread; and idle
// again once the caller reads the rest and the listing's pause stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/door_idle.h"
#include "tests/harness/remote_fixture.h"
#include "tests/harness/wait.h"

namespace {

using namespace remote_fixture;

TEST(DoorIdle, AtThePromptOnlyOnceEveryKeyIsTakenAndEveryByteRead) {
    Board board;
    fill_transfer_log(board, 20000);
    make_remote(board);
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_TRUE(door.wait_for("continue:")) << door.errors();
    EXPECT_TRUE(door.idle()) << "at the title's pause";
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?"));
    ASSERT_TRUE(door.idle()) << "at the menu's prompt";

    // The listing fills the caller's socket, and the door waits for room.
    door.type("D NS\r");
    ASSERT_TRUE(harness::wait_output_held(door.from_door)) << "the door never waited for the caller";
    EXPECT_TRUE(harness::wait_until([&] { return harness::look_at_process(door.pid).state == 'S'; }))
        << "it sleeps while it waits";
    const auto nothing_read = [] { return true; };
    EXPECT_FALSE(harness::wait_door_idle(door.pid, nothing_read, 500))
        << "a door held by its output is not at its key wait";

    // The caller reads on: the listing ends at its pause, and the door is idle there.
    ASSERT_TRUE(door.wait_for("continue:", 60000));
    EXPECT_TRUE(door.idle());
    door.type("\r");
    ASSERT_TRUE(door.wait_for("Command?"));
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
}

TEST(DoorIdle, NotWhileStoppedWithATypedKeyUnread) {
    Board board;
    make_remote(board);
    RemoteDoor door(board, LINE_SOCKET);
    ASSERT_TRUE(door.wait_for("continue:")) << door.errors();
    ASSERT_TRUE(door.idle());
    // Stopped, the door takes nothing; the byte typed waits in the line.
    ASSERT_EQ(::kill(door.pid, SIGSTOP), 0);
    door.type("\r");
    EXPECT_FALSE(door.idle(300)) << "a stopped door with a key unread";
    ASSERT_EQ(::kill(door.pid, SIGCONT), 0);
    ASSERT_TRUE(door.wait_for("Command?"));
    EXPECT_TRUE(door.idle());
    door.type("Q\r");
    EXPECT_EQ(door.finish(), 0) << door.errors();
}

}  // namespace
