// The machine for the tests of the serial driver and what sits on it: no
// UART fitted and the interrupt controller as at power-on, a fresh session
// on the manual clock, and the test line behind COM1 (or COM1 to COMn) for
// a remote caller on COM1 through the direct driver. The port is not opened
// here; each test or fixture does that itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/pcboard_sys_fields.h"
#include "console/serial_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "support/door_session.h"

// Sets the machine up with test lines behind COM1..COMports.
inline void test_line_machine_up(int ports = 1) {
    for (const char* v : {"COMBASE", "COMIRQ", "NO16550", "COMDEV"}) unsetenv(v);
    close_port();
    uart_detach_all();
    pic_reset();
    screen_reset();
    keyboard_reset();
    serial_port = ComPort{};
    session = DoorSession{};
    reset_pcboard_sys_head();
    clock_use_manual(1992, 6, 5, 12, 0, 0);
    for (int com = 1; com <= ports; ++com) test_line_install(com);
    session.caller.local_login = false;
    session.start.comm_port = 1;
    session.start.use_bios_comm = false;
    xoff_char = 19;
}

// Closes the port and takes the machine down again.
inline void test_line_machine_down(int ports = 1) {
    close_port();
    uart_detach_all();
    for (int com = 1; com <= ports; ++com) test_line_remove(com);
    for (const char* v : {"COMBASE", "COMIRQ", "NO16550"}) unsetenv(v);
    pic_reset();
    keyboard_reset();
    clock_use_host();
}

// FNV-1a, 64 bits: the digest of a session's transcript, recorded once on
// the code as it was and compared with what the code gives now.
inline std::uint64_t transcript_digest(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}
