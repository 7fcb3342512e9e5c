// The sysop tests run with every layer up to the sysop's connected as at
// start-up.
#include "display/hook_entries.h"
#include "limits/hook_entries.h"
#include "sysop/hook_entries.h"
#include "tests/console/fatal_hooks_double.h"
#include "tests/fixtures/layer_hooks_environment.h"
#include "text/fatal_hooks.h"
#include "text/hook_entries.h"

namespace {

// The entries of every layer this program links, filled in order.
void install_linked_layers() {
    install_test_fatal_hooks = install_fatal_hooks;   // the console fixtures' reports, expanded and logged
    install_text_hook_entries();
    install_display_hook_entries();
    install_limits_hook_entries();
    install_sysop_hook_entries();
}

LAYER_HOOKS_ENVIRONMENT(install_linked_layers);

}  // namespace
