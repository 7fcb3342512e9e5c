// The BIOS printer service (interrupt 17h). The printer is the host file or
// device named by PRINTER, opened for appending at first use; every printer
// number the BIOS knows (0..2) prints there. With PRINTER unset, or naming
// something that cannot be opened, there is no printer and every call
// answers the time-out. Results are the BIOS's AH status byte.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t BIOS_PRINTER_TIMEOUT = 0x01;
inline constexpr std::uint8_t BIOS_PRINTER_IO_ERROR = 0x08;
inline constexpr std::uint8_t BIOS_PRINTER_SELECTED = 0x10;
inline constexpr std::uint8_t BIOS_PRINTER_OUT_OF_PAPER = 0x20;
inline constexpr std::uint8_t BIOS_PRINTER_ACK = 0x40;
inline constexpr std::uint8_t BIOS_PRINTER_NOT_BUSY = 0x80;

// Function 0: prints one character.
std::uint8_t bios_printer_print(int printer, std::uint8_t ch);
// Function 1: initialises the printer; answers its status.
std::uint8_t bios_printer_init(int printer);
// Function 2: the printer's status.
std::uint8_t bios_printer_status(int printer);
// Sends what is buffered and closes the printer; the next call looks at PRINTER again.
void bios_printer_close();
