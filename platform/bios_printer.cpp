// The BIOS printer service on a host file or device. Output is buffered a
// line at a time, so each line reaches the file at its line feed and the
// rest at closing or at exit. Calls the host's files, the environment and
// the exit actions.
#include "platform/bios_printer.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host_exit.h"

namespace {

constexpr int BIOS_PRINTERS = 3;  // LPT1..LPT3
constexpr std::uint8_t READY = BIOS_PRINTER_NOT_BUSY | BIOS_PRINTER_SELECTED;

std::FILE* printer_file = nullptr;
bool looked = false;  // PRINTER was looked at since the last closing

void flush_at_exit() {
    if (printer_file && !host_exit_in_signal()) std::fflush(printer_file);
}

// The open printer file, opening it at first use; null when there is none.
std::FILE* printer(int number) {
    if (number < 0 || number >= BIOS_PRINTERS) return nullptr;
    if (!looked) {
        looked = true;
        const char* name = std::getenv("PRINTER");
        // "e": close-on-exec, so that no program the door runs holds the printer.
        if (name && *name) printer_file = std::fopen(name, "abe");
        if (printer_file) {
            std::setvbuf(printer_file, nullptr, _IOLBF, BUFSIZ);
            host_at_exit(flush_at_exit);
        }
    }
    return printer_file;
}

}  // namespace

std::uint8_t bios_printer_print(int number, std::uint8_t ch) {
    std::FILE* f = printer(number);
    if (!f) return BIOS_PRINTER_TIMEOUT;
    if (std::fputc(ch, f) == EOF) return BIOS_PRINTER_TIMEOUT | BIOS_PRINTER_IO_ERROR;
    return READY;
}

std::uint8_t bios_printer_init(int number) { return bios_printer_status(number); }

std::uint8_t bios_printer_status(int number) {
    std::FILE* f = printer(number);
    if (!f) return BIOS_PRINTER_TIMEOUT;
    return std::ferror(f) ? (BIOS_PRINTER_TIMEOUT | BIOS_PRINTER_IO_ERROR) : READY;
}

void bios_printer_close() {
    if (printer_file) std::fclose(printer_file);
    printer_file = nullptr;
    looked = false;
}
