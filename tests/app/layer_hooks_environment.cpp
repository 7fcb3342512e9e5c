// The door's tests run with every layer connected, as the start-up
// connects them.
#include "session/toolkit_start.h"
#include "tests/console/fatal_hooks_double.h"
#include "tests/fixtures/layer_hooks_environment.h"
#include "text/fatal_hooks.h"

namespace {

// The entries of every layer this program links, filled in order.
void install_linked_layers() {
    install_test_fatal_hooks = install_fatal_hooks;   // the console fixtures' reports, expanded and logged
    install_layer_hooks();
}

LAYER_HOOKS_ENVIRONMENT(install_linked_layers);

}  // namespace
