// The time limits' entries in the console's hooks record: the time-limit
// check, the warnings of the last minutes and the time shown in the "More:"
// prompt. Start-up calls it once.
#pragma once

// Puts the time checks into ConsoleHooks.
void install_limits_hook_entries();
