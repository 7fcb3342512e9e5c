// The caller's window size as his line knows it: the terminal's window
// size on a pty or tty line (TIOCGWINSZ), the NAWS report on a line the
// door speaks telnet on. Calls the host's ioctl only.
#include <sys/ioctl.h>

#include "platform/host_line.h"
#include "platform/host_line_shared.h"

using namespace host_line_detail;

int host_line_rows(int com_port) {
    const HostLine* line = open_line(com_port);
    if (!line) return 0;
    if (line->telnet) return line->tn.window_height;
    if (!line->is_tty) return 0;
    winsize size{};
    const int fd = line->handed_in >= 0 ? line->handed_in : line->fd_in;
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
}
