// The serial driver: carries the caller's characters between the system
// and the modem on one PC serial port. Until the driver proper is built this
// is the shape its callers use, with no line behind it: nothing is sent,
// nothing is received, and the rings it would keep stay empty. Calls the
// session record only.
#pragma once

#include <cstdint>
#include <string_view>

// Set-up of the port named by session.comm_port; the driver proper installs its handler here.
void open_port();
// Removes the handler and restores the port; afterwards BIOS mode.
void close_port();
// Queues a text for the caller; nothing while local_login or without a port.
void send_remote(std::string_view text);
// A byte from the caller is waiting.
bool byte_waiting();
// The next byte from the caller; 227 when the carrier is gone.
std::uint8_t read_byte();
// The carrier-detect line.
bool carrier_present();
// Waits until everything queued has left the port.
void drain_output();
// Waits until the transmit ring holds at most 2400 bytes.
void throttle_output();
// Empties the transmit and receive rings (the Ctrl-K cancel).
void clear_serial_rings();
void lower_dtr();
void raise_dtr();
// The character whose arrival stops transmission: 19 while sending, 255 while waiting for input.
extern std::uint8_t xoff_char;
