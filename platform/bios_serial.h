// The BIOS serial service (interrupt 14h), polled, over the same virtual
// UARTs the direct driver uses. The port is the BIOS's number (DX): 0 for
// COM1 up to 7 for COM8. A port whose UART is not yet fitted is fitted at
// its default address; COM5 and COM6 answer only once a driver has fitted
// them (uart_attach). Results are the BIOS's AX: AH the line status (bit 7
// the time-out), AL the modem status or the character.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t BIOS_SERIAL_TIMEOUT = 0x80;  // in AH
inline constexpr int BIOS_SERIAL_WAIT_MS = 1000;           // the BIOS's time-out for a character

// Function 0: programs speed and framing from AL (bits 7-5 the speed 110..9600,
// bits 4-0 as in the line control register); answers the status as function 3.
std::uint16_t bios_serial_init(int port, std::uint8_t params);
// Function 1: sends a character once DSR, CTS and the transmit register
// allow; AH the line status, with the time-out bit when they did not in time.
std::uint16_t bios_serial_send(int port, std::uint8_t ch);
// Function 2: waits for a received character; AL the character, AH its
// error bits (UART_LSR_OE..BI), or the time-out bit when none came.
std::uint16_t bios_serial_receive(int port);
// Function 3: AH the line status, AL the modem status.
std::uint16_t bios_serial_status(int port);
