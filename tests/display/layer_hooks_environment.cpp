// The display tests run with the hooks of the layers they link filled as
// at start-up: the console's entries below it and the display files' own.
#include "console/hook_entries.h"
#include "display/hook_entries.h"
#include "tests/fixtures/layer_hooks_environment.h"

namespace {

// The entries of every layer this program links, filled in order.
void install_linked_layers() {
    install_console_hook_entries();
    install_display_hook_entries();
}

LAYER_HOOKS_ENVIRONMENT(install_linked_layers);

}  // namespace
