// The informational options of the door's command line: the usage and the
// version, printed to standard output before the door starts. The version
// is the build's (KESTRIX_VERSION, set in one place in CMakeLists.txt).
// Calls the C library's standard output only.
#include "app/command_line_info.h"

#include <cstdio>
#include <string>

#ifndef KESTRIX_VERSION
#error "KESTRIX_VERSION comes from the build"
#endif

namespace {

// Matches the first command-line argument against three exact spellings and writes one of two
// fixed texts. Both texts are joined from string literals at compile time, so KESTRIX_VERSION must
// itself expand to a quoted literal. The accessors hand out the same constants that the option
// check prints, and the boolean result tells the caller whether a text was chosen.
constexpr std::string_view VERSION_TEXT = "kestrix " KESTRIX_VERSION "\n";

constexpr std::string_view HELP_TEXT =
    "Usage: kestrix CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n"
    "       kestrix --attach PATH|NODE [--takeover]\n"
    "       kestrix --help | -h | --version\n"
    "\n"
    "Kestrix, a door for PCBoard-style BBSes: lists the caller's uploads and\n"
    "downloads from the BBS's transfer log, lets the sysop search it, and packs\n"
    "and sends the caller's listing.\n"
    "\n"
    "  CONFIG_FILE  the door's configuration file, or NONE\n"
    "  SYSTEM_DIR   the BBS's drop file (PCBOARD.SYS with PCBOARD.DAT, DOOR32.SYS\n"
    "               or DOOR.SYS), or the directory holding it\n"
    "  MODE         one letter: - an ordinary door run (the default), N, R, or G\n"
    "               (the logoff reads \"Automatically\"); a second letter G, as in\n"
    "               -G, runs without \"More:\" pauses\n"
    "  LOCAL        last: the sysop is the caller; PCBOARD.SYS is not read or written\n"
    "  --attach     the sysop's console for a door run with LOCALCON=listen:PATH\n"
    "               (a bare NODE number takes that node's default socket);\n"
    "               --takeover detaches the console attached before\n"
    "\n"
    "The caller's line is COMDEV (fd:N, stdio, tcp:HOST:PORT, telnet:..., or a\n"
    "device), the sysop's screen LOCALCON, drive X: the directory DOSDRIVE_X.\n"
    "Exit status: 0 a normal end, 99 a fatal one (the reason in $door.err).\n"
    "See kestrix(1).\n";

// The length comes from the view, so no terminating NUL is needed; the flush pushes the text out
// of stdio's buffer before control returns.
void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// The view refers to static storage, so it stays valid for the whole run; it includes the final
// newline.
std::string_view command_line_version_text() { return VERSION_TEXT; }

std::string_view command_line_help_text() { return HELP_TEXT; }

// Looks at argv[1] alone: "kestrix --help" matches, while "kestrix NONE --help" returns false and
// prints nothing.
bool command_line_info(int argc, char** argv) {
    // Must precede the view below, since building a string_view from a null pointer is undefined.
    if (argc < 2 || argv[1] == nullptr) return false;
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        print(HELP_TEXT);
        return true;
    }
    if (first == "--version") {
        print(VERSION_TEXT);
        return true;
    }
    return false;
}
