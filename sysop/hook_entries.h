// The sysop layer's entries in the hooks records below it: the status
// line's redraw and activity code, the function keys and the chat-request
// poll for the console, and the status line's redraw for the display files.
// Start-up calls it once.
#pragma once

// Puts the sysop's operations into ConsoleHooks and DisplayHooks.
void install_sysop_hook_entries();
