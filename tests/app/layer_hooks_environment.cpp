// The door's tests run with every layer connected, as the start-up
// connects them.
#include <gtest/gtest.h>

#include "session/toolkit_start.h"

namespace {

struct LayerHooks : testing::Environment {
    void SetUp() override {
        install_layer_hooks();
    }
};

testing::Environment* const layer_hooks = testing::AddGlobalTestEnvironment(new LayerHooks);

}  // namespace
