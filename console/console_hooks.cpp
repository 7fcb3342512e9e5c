// The console's hooks record, empty until the layers above fill it.
#include "console/console_hooks.h"

namespace {

ConsoleHooks hooks;

}  // namespace

void set_console_hooks(const ConsoleHooks& h) { hooks = h; }
const ConsoleHooks& console_hooks() { return hooks; }
