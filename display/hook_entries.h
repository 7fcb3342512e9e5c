// The display layer's entries in the console's hooks record: the answer
// translation and the help display that paging's prompts use. Start-up
// calls it once.
#pragma once

// Puts xlat and show_help into ConsoleHooks.
void install_display_hook_entries();
