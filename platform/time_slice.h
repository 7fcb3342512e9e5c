// Giving up the time slice: a short wait, a few milliseconds at most, for
// input on the caller's line or the local console, never a spin. The line
// and console register the host descriptors to wait on. Under the manual
// test clock it does not sleep and advances the clock instead.
#pragma once

// The attached console's listening socket is a source of its own
// (SLICE_LISTEN), and so is the newest peer there that has not yet said
// hello (SLICE_LISTEN_PEER).
enum TimeSliceSource {
    SLICE_LINE = 0,
    SLICE_CONSOLE = 1,
    SLICE_LISTEN = 2,
    SLICE_LISTEN_PEER = 3,
    SLICE_SOURCES = 4
};

// Registers (fd >= 0) or removes (fd < 0) the descriptor of one source.
void time_slice_watch(TimeSliceSource source, int fd);
// Tells that the source's input has been read (or looked for). Input that a
// give-up found waiting ends no further wait until then, so that bytes
// nobody reads yet cannot turn the waits into a spin.
void time_slice_input_taken(TimeSliceSource source);
// True when a wait found the source's input waiting and nobody has taken it since.
bool time_slice_input_reported(TimeSliceSource source);
// The drawing that the local console holds back to pace itself: due_in_ms
// answers in how many milliseconds it is due (-1: none held back), and a
// wait ends by then and calls draw. Null functions: none.
void time_slice_set_drawing(int (*due_in_ms)(), void (*draw)());
// Waits up to ms milliseconds (default a few) for input on a watched source
// or returns at once when new input is waiting; then runs pending interrupts.
void give_up_time_slice_host(int ms = 5);
