// The display tests run with the hooks of the layers they link filled as
// at start-up: the console's entries below it and the display files' own.
#include <gtest/gtest.h>

#include "console/hook_entries.h"
#include "display/hook_entries.h"

namespace {

struct LayerHooks : testing::Environment {
    void SetUp() override {
        install_console_hook_entries();
        install_display_hook_entries();
    }
};

testing::Environment* const layer_hooks = testing::AddGlobalTestEnvironment(new LayerHooks);

}  // namespace
