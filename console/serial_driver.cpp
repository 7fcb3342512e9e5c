// The serial driver without a line behind it: the port is opened and closed
// in name only, output for the caller is dropped, no byte ever arrives, and
// the carrier is always present, so that a session without a port runs on
// the local console alone. Calls the session record only.
#include "console/serial_driver.h"

#include "support/door_session.h"

std::uint8_t xoff_char = 19;

// Nothing to set up without a line; a local caller has no port.
void open_port() {
    if (session.local_login) session.comm_port = 0;
}

// Afterwards anything still sent goes the BIOS way.
void close_port() { session.use_bios_comm = true; }

// Drops the text: there is no line to queue it for.
void send_remote(std::string_view text) {
    xoff_char = 19;
    if (session.local_login || session.comm_port == 0) return;
    (void)text;
}

// Never: nothing arrives without a line.
bool byte_waiting() { return false; }

// 227, the session-over value: callers read only after byte_waiting.
std::uint8_t read_byte() { return 227; }

// Always: a session without a line has no carrier to lose.
bool carrier_present() { return true; }

// The rings stay empty, so there is nothing to wait for.
void drain_output() {}
void throttle_output() {}
void clear_serial_rings() {}
void lower_dtr() {}
void raise_dtr() {}
