// The text layer's calls upward. Macro expansion sits below the console,
// since every displayed text passes through it, but four of its tokens act
// on the console: "$NONSTOP$", "@MORE@" and "@WAIT@" on paging, "@BEEP@" on
// output, and the "@X00" colour code reads the local screen's colour. The console fills
// this record at start-up (install_console_hook_entries); left empty, each
// entry gives its neutral answer (noted per entry), so the text layer is
// built and tested without the console.
#pragma once

#include <cstdint>

// What macro expansion needs from the console.
struct TextHooks {
    void (*nonstop)() = nullptr;                  // "$NONSTOP$": no paging prompt for what follows; none: nothing
    void (*force_more)() = nullptr;               // "@MORE@": the next paging check prompts; none: nothing
    void (*wait_for_enter)() = nullptr;           // "@WAIT@": "Press (Enter) to continue:"; none: nothing
    void (*beep)() = nullptr;                     // "@BEEP@": the bell on both screens; none: nothing
    std::uint8_t (*local_attribute)() = nullptr;  // the local screen's colour; none: 7, light grey on black
};

// Installs the hooks (replacing every entry) / reads the ones in force.
void set_text_hooks(const TextHooks& hooks);
const TextHooks& text_hooks();
