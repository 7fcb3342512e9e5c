// Connects the fatal exit (support/fatal_error.h) to the layers above it,
// as far up as the text layer: macro expansion, the caller log, both screens,
// the serial port and the local keyboard. Start-up calls it once, before anything can be fatal that
// should reach the caller.
#pragma once

// Fills every FatalHooks entry with the text and console operations.
void install_fatal_hooks();
