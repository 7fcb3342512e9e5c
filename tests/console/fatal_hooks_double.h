// The fatal exit's hooks as far as the console reaches, for the console's
// tests, which link nothing above it: the line end, the raw line, the
// port's close and the local key test are the console's own; a report is
// shown as it stands, since macro expansion and the caller log belong to
// the text layer above. The console's fixtures install the hooks through
// install_test_fatal_hooks, which the test programs of the layers above
// point at the whole fatal hooks (install_fatal_hooks) before their first
// test.
#pragma once

#include "console/local_screen.h"
#include "console/output.h"
#include "console/serial_driver.h"
#include "support/fatal_error.h"

inline void install_console_fatal_hooks() {
    FatalHooks hooks;
    hooks.new_line = new_line;
    hooks.display_and_log = display_raw_line;
    hooks.display_raw_line = display_raw_line;
    hooks.close_port = close_port;
    hooks.local_key_pressed = local_key_pressed;
    set_fatal_hooks(hooks);
}

// What the console's fixtures install as the fatal exit's hooks.
inline void (*install_test_fatal_hooks)() = install_console_fatal_hooks;
