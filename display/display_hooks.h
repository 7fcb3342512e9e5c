// The display layer's one call upward: the status line is drawn again at
// the end of every display file, which the sysop layer does. The sysop
// layer fills this record at start-up (install_sysop_hook_entries); left
// empty, nothing is redrawn, so the display layer is built and tested
// without the sysop layer.
#pragma once

// What the display files need from the layers above. A null entry does nothing.
struct DisplayHooks {
    void (*redraw_status_line)() = nullptr;   // the status line's normal page
};

// Installs the hooks (replacing every entry) / reads the ones in force.
void set_display_hooks(const DisplayHooks& hooks);
const DisplayHooks& display_hooks();
