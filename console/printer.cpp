// The printer copy, a character at a time through the BIOS printer
// service; the first time-out clears PCBOARD.SYS's printer flag and the
// session's, so that no further output waits for a printer that is gone.
// Calls the platform's printer service and PCBOARD.SYS's fields.
#include "console/printer.h"

#include "support/pcboard_sys_fields.h"
#include "platform/bios_printer.h"
#include "support/door_session.h"

namespace {

enum : std::size_t { PRINTER_TEXT_MAX = 128 };

}  // namespace

void print_text(std::string_view text) {
    text = text.substr(0, PRINTER_TEXT_MAX);
    if (session.board.printer_port <= 0) return;
    for (char c : text) {
        std::uint8_t status = bios_printer_print(session.board.printer_port - 1, static_cast<std::uint8_t>(c));
        if (status & BIOS_PRINTER_TIMEOUT) {
            set_field_flag(session.pcb_sys.bytes, pcb_sys::printer_on, false);
            session.output.printer_on = false;
            return;
        }
    }
}
