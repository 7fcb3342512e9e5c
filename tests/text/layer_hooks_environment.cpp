// The text layer's tests run with its entries in the hooks records below
// it (the console's and the board's), and the console fixtures' fatal
// reports expanded and logged, as at start-up.
#include "tests/console/fatal_hooks_double.h"
#include "tests/fixtures/layer_hooks_environment.h"
#include "text/fatal_hooks.h"
#include "text/hook_entries.h"

namespace {

// The text layer's entries, and the whole fatal hooks for the console fixtures.
void install_linked_layers() {
    install_test_fatal_hooks = install_fatal_hooks;
    install_text_hook_entries();
}

LAYER_HOOKS_ENVIRONMENT(install_linked_layers);

}  // namespace
