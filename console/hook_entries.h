// The console's entries in the hooks records of the layers below it: the
// board layer's show-and-log, and the text layer's paging, bell and
// local-colour operations. Start-up calls it once, with the other layers'
// installers; the fatal exit's hooks have their own (console/fatal_hooks.h).
#pragma once

// Puts the console's operations into BoardHooks and TextHooks.
void install_console_hook_entries();
