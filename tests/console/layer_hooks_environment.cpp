// The console's tests run with nothing above the console linked: macro
// expansion, the caller log and the time checks are not there, so a text
// is shown as it stands. In the console's hooks record stands one small
// double for what the console's tests lean on, the answer translation of
// a board without translation tables; its other entries stay empty.
#include "console/command_input.h"
#include "console/console_hooks.h"
#include "tests/fixtures/layer_hooks_environment.h"

namespace {

// A board without translation tables: the answer is only taken apart into
// its command word and put back, as the translation does when it finds no table.
void translation_double(std::string_view) {
    parse_command();
    unparse_command();
}

// The one double in the console's record.
void install_linked_layers() {
    ConsoleHooks hooks;
    hooks.translate_answer = translation_double;
    set_console_hooks(hooks);
}

LAYER_HOOKS_ENVIRONMENT(install_linked_layers);

}  // namespace
