// The environment switches read as ON or off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/environment.h"

namespace {

TEST(Environment, EnvIsOn) {
    setenv("KX_TEST_FLAG", "on", 1);
    EXPECT_TRUE(env_is_on("KX_TEST_FLAG"));
    setenv("KX_TEST_FLAG", "ON ", 1);
    EXPECT_FALSE(env_is_on("KX_TEST_FLAG"));
    setenv("KX_TEST_FLAG", "", 1);
    EXPECT_FALSE(env_is_on("KX_TEST_FLAG"));
    unsetenv("KX_TEST_FLAG");
    EXPECT_FALSE(env_is_on("KX_TEST_FLAG"));
}

}  // namespace
