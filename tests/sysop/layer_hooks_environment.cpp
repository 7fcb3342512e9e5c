// The sysop tests run with every layer up to the sysop's connected as at
// start-up.
#include <gtest/gtest.h>

#include "console/hook_entries.h"
#include "display/hook_entries.h"
#include "limits/hook_entries.h"
#include "sysop/hook_entries.h"

namespace {

struct LayerHooks : testing::Environment {
    void SetUp() override {
        install_console_hook_entries();
        install_display_hook_entries();
        install_limits_hook_entries();
        install_sysop_hook_entries();
    }
};

testing::Environment* const layer_hooks = testing::AddGlobalTestEnvironment(new LayerHooks);

}  // namespace
