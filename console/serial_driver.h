// The serial driver: carries the caller's characters between the system
// and the modem on one PC serial port (the platform's virtual UART). In
// direct mode it owns the UART: its handler sits on the port's interrupt
// vector, it keeps a 3000-byte receive ring and a 3000-byte transmit ring,
// turns on the 16550's receive FIFO, honours CTS and XOFF while sending and
// takes a Ctrl-K from the caller as the cancel of output. In BIOS mode it
// goes through the BIOS serial service one character at a time, polling
// for input. The line's speed and framing are never programmed: the BBS
// set them. Without a port (port number 0, and always for a caller at the
// BBS's own console) nothing is sent and DTR is never touched. Calls the
// session record, the output path's cancel, the time slice and the
// platform's port bus, interrupt controller, UART fitting and BIOS serial
// service; the time-limit check of the output waits through the console's
// hooks record.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pic.h"

inline constexpr std::uint16_t SERIAL_RING_SIZE = 3000;
inline constexpr std::uint16_t THROTTLE_LOW = 2400;   // throttle_output waits down to this
inline constexpr std::uint16_t THROTTLE_HIGH = 2700;  // send_remote throttles above this
inline constexpr std::uint16_t NO_BASE_ADDRESS = 0xFFFF;
inline constexpr std::uint8_t FIFO_ON_TRIGGER_14 = 0xC1;  // FIFO control: on, receive trigger 14 bytes
inline constexpr std::uint8_t LOST_CARRIER_BYTE = 227;
inline constexpr std::int32_t OUTPUT_STALL_SECONDS = 15;  // once the session is over, output that has not
                                                          // moved for this long is given up

// A circular buffer with 1-based indices: the writer stores at in_index,
// the reader takes at out_index; an index at 3000 goes back to 1.
struct SerialRing {
    std::uint8_t bytes[SERIAL_RING_SIZE] = {};  // bytes[index - 1]
    std::uint16_t in_index = 1;
    std::uint16_t out_index = 1;
    std::uint16_t count = 0;
};

// The driver's state (session.start.comm_port, session.start.use_bios_comm,
// session.start.seven_bit and session.board.ignore_cts are its other fields).
struct ComPort {
    std::uint16_t base = NO_BASE_ADDRESS;
    std::int16_t irq = -1;
    int interrupt_number = 0;          // 8 + IRQ
    std::uint8_t irq_mask = 0;         // the IRQ's bit in the 8259's mask register
    bool handler_installed = false;
    InterruptHandler saved_vector = nullptr;
    bool held = false;                 // XOFF received: sending stops until the next byte
    bool sending = false;              // guard of the transmit step
    std::uint8_t line_errors = 0;      // error bits a line status read outside the receive step took
    std::uint32_t bytes_sent = 0;      // bytes handed to the UART, for the output waits' stall watch
    int wait_depth = 0;                // output waits in progress (one may run inside another)
    std::uint32_t stall_mark = 0;      // bytes_sent when the waits last saw output move
    std::int64_t stall_since = 0;      // the second of that look (elapsed_seconds_now)
    bool output_abandoned = false;     // the session is over and its output stalled: waits drop it at once
    std::uint8_t saved_lcr = 0, saved_mcr = 0, saved_ier = 0, saved_pic_mask = 0;
    SerialRing receive;
    SerialRing transmit;
};

extern ComPort serial_port;

// The base address and IRQ of COM1..COM8 when the environment gives none (0: none).
std::uint16_t port_table_base(int com_port);
std::int16_t port_table_irq(int com_port);

// Set-up of the port named by session.start.comm_port; in direct mode the handler is installed.
void open_port();
// Removes the handler and restores the UART and the interrupt mask; afterwards BIOS mode.
void close_port();
// Queues a text for the caller (direct mode) or sends it by the BIOS; nothing without a port.
void send_remote(std::string_view text);
// A byte from the caller is waiting; false without a port.
bool byte_waiting();
// The next byte from the caller; 227 when the carrier drops while waiting.
std::uint8_t read_byte();
// The carrier-detect line (true without a port: no line, no carrier to lose).
bool carrier_present();
// Waits until the transmit ring is empty, or the call has ended (no
// carrier, a hang-up signal, the time limit reached while waiting, or the
// session over and its output stalled for OUTPUT_STALL_SECONDS).
void drain_output();
// Waits until the transmit ring holds at most 2400 bytes, or the call has ended.
void throttle_output();
// Empties the transmit and receive rings (the Ctrl-K cancel).
void clear_serial_rings();
void lower_dtr();
void raise_dtr();
// The interrupt handler installed on the port's vector in direct mode.
void serial_interrupt();
// The character whose arrival stops transmission: 19 (Ctrl-S) while
// sending; XOFF_NONE while waiting for input, when every byte is a key.
inline constexpr int XOFF_NONE = -1;
extern int xoff_char;
