// The test line: a host line that lives in memory, for tests. Installed
// for a COM port, it stands behind that port's virtual UART in place of a
// tty or socket. The test plays the caller: it writes the caller's bytes
// (with line errors if it likes), reads what the system sent, raises and
// drops carrier, CTS, DSR and ring, sees DTR and RTS, and can make the host
// take no more bytes. Lowering DTR drops the carrier, as a modem hangs up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// From COMn's next opening on, its line is the test line, in a fresh state:
// carrier, CTS and DSR on, ring off, nothing waiting, the host taking all.
void test_line_install(int com_port);
// COMn's line is chosen the ordinary way again.
void test_line_remove(int com_port);
// Bytes from the caller, arriving on the line.
void test_line_caller_sends(int com_port, std::string_view bytes);
// One byte from the caller that arrives with line errors (UART_LSR_OE/PE/FE/BI bits).
void test_line_caller_sends_with_error(int com_port, std::uint8_t byte, std::uint8_t lsr_errors);
// Caller bytes not yet taken by the UART.
std::size_t test_line_caller_pending(int com_port);
// What has reached the caller since the last call (gathered output is sent first).
std::string test_line_caller_receives(int com_port);
void test_line_set_carrier(int com_port, bool on);
void test_line_set_cts(int com_port, bool on);
void test_line_set_dsr(int com_port, bool on);
void test_line_set_ring(int com_port, bool on);
bool test_line_dtr(int com_port);
bool test_line_rts(int com_port);
// The host takes at most this many more bytes (SIZE_MAX: all), as a slow link does.
void test_line_set_host_room(int com_port, std::size_t bytes);
// From COMn's next opening on, the line gathers this many bytes (at most
// HOST_LINE_SEND_BATCH) before a host write, as a line on a socket does;
// HOST_LINE_BATCH until a test says otherwise.
void test_line_use_batch(int com_port, std::size_t bytes);
// How many host writes the line has had (each a batch of bytes).
int test_line_send_calls(int com_port);
