// The display layer's hooks record, empty until the sysop layer fills it.
#include "display/display_hooks.h"

namespace {

DisplayHooks hooks;

}  // namespace

void set_display_hooks(const DisplayHooks& h) { hooks = h; }
const DisplayHooks& display_hooks() { return hooks; }
