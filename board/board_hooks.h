// The board layer's one call upward: the READBAS reader's warning about a
// file opened while another is open is shown on both screens and logged,
// which the text layer does. The text layer fills this record at start-up
// (install_text_hook_entries); left empty, the warning goes nowhere, so
// the board layer is built and tested without the layers above it.
#pragma once

#include <string_view>

// What the board layer needs from the layers above. A null entry does nothing.
struct BoardHooks {
    void (*show_and_log)(std::string_view message) = nullptr;   // shown in white and logged as it stands
};

// Installs the hooks (replacing every entry) / reads the ones in force.
void set_board_hooks(const BoardHooks& hooks);
const BoardHooks& board_hooks();
