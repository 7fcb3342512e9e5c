// Terminal lines: raw mode for any tty behind a line (a serial port or a
// pty), keeping the speed and framing the BBS set, with the old settings
// given back on every way out; and the serial tty kind, whose modem lines
// are the real ones (carrier detect, CTS, DSR, ring in; DTR and RTS out).
// A pty answers for no modem lines and is run as a plain descriptor line.
// Calls the host only.
#include <sys/ioctl.h>
#include <termios.h>

#include "platform/host_line_kinds.h"
#include "platform/uart_regs.h"

namespace {

struct SpeedEntry {
    speed_t code;
    std::uint32_t bits_per_second;
};

constexpr SpeedEntry speeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

// The UART divisor for a host speed (1 for speeds at or above 115200 and unknown ones).
std::uint16_t divisor_for(speed_t code) {
    for (const SpeedEntry& e : speeds)
        if (e.code == code) {
            std::uint32_t d = UART_BASE_BAUD / e.bits_per_second;
            return static_cast<std::uint16_t>(d == 0 ? 1 : d);
        }
    return 1;
}

// The UART line control value for a host framing.
std::uint8_t lcr_for(const termios& t) {
    std::uint8_t lcr = 0;
    switch (t.c_cflag & CSIZE) {
        case CS5: lcr = UART_LCR_WLEN5; break;
        case CS6: lcr = UART_LCR_WLEN6; break;
        case CS7: lcr = UART_LCR_WLEN7; break;
        default: lcr = UART_LCR_WLEN8; break;
    }
    if (t.c_cflag & CSTOPB) lcr |= UART_LCR_STOP;
    if (t.c_cflag & PARENB) {
        lcr |= UART_LCR_PARITY;
        if (!(t.c_cflag & PARODD)) lcr |= UART_LCR_EPAR;
        if (t.c_cflag & CMSPAR) lcr |= UART_LCR_SPAR;
    }
    return lcr;
}

std::uint8_t tty_modem_lines(HostLine& line) {
    int bits = 0;
    if (line.gone || line.fd_in < 0 || ioctl(line.fd_in, TIOCMGET, &bits) != 0) return 0;
    std::uint8_t msr = 0;
    if (bits & TIOCM_CAR) msr |= UART_MSR_DCD;
    if (bits & TIOCM_CTS) msr |= UART_MSR_CTS;
    if (bits & TIOCM_DSR) msr |= UART_MSR_DSR;
    if (bits & TIOCM_RNG) msr |= UART_MSR_RI;
    return msr;
}

bool tty_set_modem_control(HostLine& line, bool dtr, bool rts) {
    int bits = 0;
    if (line.fd_in < 0 || ioctl(line.fd_in, TIOCMGET, &bits) != 0) return false;
    bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    return ioctl(line.fd_in, TIOCMSET, &bits) == 0;
}

}  // namespace

bool tty_line_make_raw(HostLine& line) {
    termios t;
    if (tcgetattr(line.fd_in, &t) != 0) return false;
    if (!line.tio_saved) {
        line.saved_tio = t;
        line.tio_saved = true;
    }
    line.initial_divisor = divisor_for(cfgetospeed(&t));
    line.initial_lcr = lcr_for(t);
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(line.fd_in, TCSANOW, &t) == 0;
}

void tty_line_restore(HostLine& line) {
    if (line.tio_saved && line.fd_in >= 0) tcsetattr(line.fd_in, TCSANOW, &line.saved_tio);
}

bool tty_line_probe_modem_lines(HostLine& line) {
    int bits = 0;
    if (ioctl(line.fd_in, TIOCMGET, &bits) != 0) return false;
    line.has_modem_lines = true;
    line.dtr = (bits & TIOCM_DTR) != 0;
    line.rts = (bits & TIOCM_RTS) != 0;
    return true;
}

const HostLineOps tty_line_ops = {
    "tty",
    descriptor_line_receive,
    descriptor_line_send,
    tty_modem_lines,
    tty_set_modem_control,
    descriptor_line_close,
    true,
};
