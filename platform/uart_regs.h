// The registers and bits of the PC serial port (8250/16450/16550 UART) and
// of the 8259 interrupt controller, by name. Register numbers are offsets
// from a UART's base address; the bits are those of the register they are
// listed under. Plain constants only: no code, no host calls.
#pragma once

#include <cstdint>

// Register offsets from the base address.
inline constexpr std::uint16_t UART_RBR = 0;  // receive buffer (read, DLAB 0)
inline constexpr std::uint16_t UART_THR = 0;  // transmit holding (write, DLAB 0)
inline constexpr std::uint16_t UART_DLL = 0;  // divisor latch low (DLAB 1)
inline constexpr std::uint16_t UART_IER = 1;  // interrupt enable (DLAB 0)
inline constexpr std::uint16_t UART_DLM = 1;  // divisor latch high (DLAB 1)
inline constexpr std::uint16_t UART_IIR = 2;  // interrupt identification (read)
inline constexpr std::uint16_t UART_FCR = 2;  // FIFO control (write)
inline constexpr std::uint16_t UART_LCR = 3;  // line control
inline constexpr std::uint16_t UART_MCR = 4;  // modem control
inline constexpr std::uint16_t UART_LSR = 5;  // line status
inline constexpr std::uint16_t UART_MSR = 6;  // modem status
inline constexpr std::uint16_t UART_SCR = 7;  // scratch
inline constexpr std::uint16_t UART_REGISTERS = 8;

// Interrupt enable.
inline constexpr std::uint8_t UART_IER_RDI = 0x01;   // received data available
inline constexpr std::uint8_t UART_IER_THRI = 0x02;  // transmit holding register empty
inline constexpr std::uint8_t UART_IER_RLSI = 0x04;  // receiver line status
inline constexpr std::uint8_t UART_IER_MSI = 0x08;   // modem status

// Interrupt identification.
inline constexpr std::uint8_t UART_IIR_NO_INT = 0x01;   // no interrupt pending
inline constexpr std::uint8_t UART_IIR_ID = 0x0E;       // mask of the cause
inline constexpr std::uint8_t UART_IIR_MSI = 0x00;      // modem status changed
inline constexpr std::uint8_t UART_IIR_THRI = 0x02;     // transmit holding register empty
inline constexpr std::uint8_t UART_IIR_RDI = 0x04;      // received data available
inline constexpr std::uint8_t UART_IIR_RLSI = 0x06;     // receiver line status
inline constexpr std::uint8_t UART_IIR_TIMEOUT = 0x0C;  // bytes below the trigger level waiting
inline constexpr std::uint8_t UART_IIR_FIFO_ON = 0xC0;  // bits 6-7: FIFOs enabled (16550A)

// FIFO control.
inline constexpr std::uint8_t UART_FCR_ENABLE_FIFO = 0x01;
inline constexpr std::uint8_t UART_FCR_CLEAR_RCVR = 0x02;
inline constexpr std::uint8_t UART_FCR_CLEAR_XMIT = 0x04;
inline constexpr std::uint8_t UART_FCR_DMA_SELECT = 0x08;
inline constexpr std::uint8_t UART_FCR_TRIGGER_MASK = 0xC0;  // 1, 4, 8 or 14 bytes
inline constexpr std::uint8_t UART_FCR_TRIGGER_1 = 0x00;
inline constexpr std::uint8_t UART_FCR_TRIGGER_4 = 0x40;
inline constexpr std::uint8_t UART_FCR_TRIGGER_8 = 0x80;
inline constexpr std::uint8_t UART_FCR_TRIGGER_14 = 0xC0;

// Line control.
inline constexpr std::uint8_t UART_LCR_WLEN_MASK = 0x03;  // word length 5..8 bits
inline constexpr std::uint8_t UART_LCR_WLEN5 = 0x00;
inline constexpr std::uint8_t UART_LCR_WLEN6 = 0x01;
inline constexpr std::uint8_t UART_LCR_WLEN7 = 0x02;
inline constexpr std::uint8_t UART_LCR_WLEN8 = 0x03;
inline constexpr std::uint8_t UART_LCR_STOP = 0x04;    // two stop bits
inline constexpr std::uint8_t UART_LCR_PARITY = 0x08;  // parity enable
inline constexpr std::uint8_t UART_LCR_EPAR = 0x10;    // even parity
inline constexpr std::uint8_t UART_LCR_SPAR = 0x20;    // stick parity
inline constexpr std::uint8_t UART_LCR_SBC = 0x40;     // set break
inline constexpr std::uint8_t UART_LCR_DLAB = 0x80;    // divisor latch access

// Modem control.
inline constexpr std::uint8_t UART_MCR_DTR = 0x01;
inline constexpr std::uint8_t UART_MCR_RTS = 0x02;
inline constexpr std::uint8_t UART_MCR_OUT1 = 0x04;
inline constexpr std::uint8_t UART_MCR_OUT2 = 0x08;  // gates the interrupt line to the 8259
inline constexpr std::uint8_t UART_MCR_LOOP = 0x10;

// Line status.
inline constexpr std::uint8_t UART_LSR_DR = 0x01;    // data ready
inline constexpr std::uint8_t UART_LSR_OE = 0x02;    // overrun error
inline constexpr std::uint8_t UART_LSR_PE = 0x04;    // parity error
inline constexpr std::uint8_t UART_LSR_FE = 0x08;    // framing error
inline constexpr std::uint8_t UART_LSR_BI = 0x10;    // break received
inline constexpr std::uint8_t UART_LSR_THRE = 0x20;  // transmit holding register empty
inline constexpr std::uint8_t UART_LSR_TEMT = 0x40;  // transmitter empty
inline constexpr std::uint8_t UART_LSR_FIFOE = 0x80; // an error byte is in the receive FIFO
inline constexpr std::uint8_t UART_LSR_ERRORS = UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;

// Modem status: delta bits (cleared by reading) and line states.
inline constexpr std::uint8_t UART_MSR_DCTS = 0x01;
inline constexpr std::uint8_t UART_MSR_DDSR = 0x02;
inline constexpr std::uint8_t UART_MSR_TERI = 0x04;  // ring indicator went low
inline constexpr std::uint8_t UART_MSR_DDCD = 0x08;
inline constexpr std::uint8_t UART_MSR_CTS = 0x10;
inline constexpr std::uint8_t UART_MSR_DSR = 0x20;
inline constexpr std::uint8_t UART_MSR_RI = 0x40;
inline constexpr std::uint8_t UART_MSR_DCD = 0x80;
inline constexpr std::uint8_t UART_MSR_DELTAS = 0x0F;
inline constexpr std::uint8_t UART_MSR_LINES = 0xF0;

// The divisor latch runs off a 1.8432 MHz clock: divisor = 115200 / bits per second.
inline constexpr std::uint32_t UART_BASE_BAUD = 115200;

// The 8259 interrupt controller (the first, IRQ 0..7 on vectors 8..15).
inline constexpr std::uint16_t PIC_COMMAND = 0x20;  // OCW2/OCW3 (write), IRR/ISR (read)
inline constexpr std::uint16_t PIC_DATA = 0x21;     // mask register
inline constexpr std::uint8_t PIC_EOI = 0x20;       // non-specific end of interrupt
inline constexpr std::uint8_t PIC_SPECIFIC_EOI = 0x60;  // plus the IRQ number
inline constexpr std::uint8_t PIC_OCW3 = 0x08;      // marks a command as OCW3
inline constexpr std::uint8_t PIC_READ_IRR = 0x0A;  // OCW3: next read of PIC_COMMAND gives the requests
inline constexpr std::uint8_t PIC_READ_ISR = 0x0B;  // OCW3: next read gives the in-service bits
inline constexpr int PIC_VECTOR_BASE = 8;           // interrupt number of IRQ 0
inline constexpr int PIC_IRQS = 8;
