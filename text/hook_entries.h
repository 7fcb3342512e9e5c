// The text layer's entries in the hooks records of the layers below it:
// the console's macro expansion, colour codes and show-and-log, and the
// board layer's show-and-log. Start-up calls it once, with the other
// layers' installers; the fatal exit's hooks have their own
// (text/fatal_hooks.h).
#pragma once

// Puts the text layer's operations into ConsoleHooks and BoardHooks.
void install_text_hook_entries();
