// Giving up the time slice: what DESQview's and DoubleDOS's calls were to
// the door, a short wait on the host for input from the caller's line or
// the local console. The wait is one poll() over the watched descriptors
// and the serial lines' own (input when they have nothing left to hand
// out, output while a batch waits for a slow host), so a door waiting at a
// prompt sleeps in the kernel. Gathered output is sent before and after
// the wait; then pending interrupts run. A watched source whose input one
// wait has reported is left out of the waits until its owner reads it.
// Under the manual test clock the clock moves on instead of waiting. Calls
// the host lines, the interrupt controller, the clock and the host's poll.
#include "platform/time_slice.h"

#include <poll.h>

#include "platform/clock.h"
#include "platform/host_line.h"
#include "platform/pic.h"

namespace {

constexpr int MAX_WAIT_FDS = SLICE_SOURCES + 2 * HOST_LINE_PORTS;

int watched[SLICE_SOURCES] = {-1, -1, -1, -1};
bool reported[SLICE_SOURCES] = {};  // input found waiting, not read since
int (*drawing_due_in_ms)() = nullptr;
void (*draw_held_back)() = nullptr;

}  // namespace

void time_slice_watch(TimeSliceSource source, int fd) {
    if (source < 0 || source >= SLICE_SOURCES) return;
    watched[source] = fd < 0 ? -1 : fd;
    reported[source] = false;
}

void time_slice_input_taken(TimeSliceSource source) {
    if (source >= 0 && source < SLICE_SOURCES) reported[source] = false;
}

bool time_slice_input_reported(TimeSliceSource source) {
    return source >= 0 && source < SLICE_SOURCES && watched[source] >= 0 && reported[source];
}

void time_slice_set_drawing(int (*due_in_ms)(), void (*draw)()) {
    drawing_due_in_ms = due_in_ms;
    draw_held_back = draw;
}

void give_up_time_slice_host(int ms) {
    host_line_flush_all();
    pollfd p[MAX_WAIT_FDS];
    int source_of[SLICE_SOURCES];
    int n = 0;
    for (int s = 0; s < SLICE_SOURCES; ++s)
        if (watched[s] >= 0 && !reported[s] && !host_line_owns_fd(watched[s])) {
            source_of[n] = s;
            p[n++] = pollfd{watched[s], POLLIN, 0};
        }
    int first_line = n;
    n += host_line_wait_set(p + n, MAX_WAIT_FDS - n);
    int timeout = clock_manual_step() || ms < 0 ? 0 : ms;
    const int due = drawing_due_in_ms ? drawing_due_in_ms() : -1;
    if (due >= 0 && due < timeout) timeout = due;
    if (poll(p, static_cast<nfds_t>(n), timeout) >= 0) {
        for (int i = 0; i < first_line; ++i)
            if (p[i].revents) reported[source_of[i]] = true;
        host_line_wait_result(p + first_line, n - first_line);
    }
    if (draw_held_back && drawing_due_in_ms && drawing_due_in_ms() == 0) draw_held_back();
    host_line_flush_all();
    pic_service_pending();
}
