// The listing download (the C command): asks which of the caller's
// transfers go into the listing, runs the transfer-log scan that writes
// KSX-nn.LST, asks for a protocol, packs the listing into KSX-nn.ZIP with
// PKZIP and sends it with DSZ. Both programs run through the platform's
// "/C" program start, which splits the text into words and runs no shell,
// so the port speed from PCBOARD.SYS reaches DSZ as plain argument text.
// The listing's and the archive's names are cleared of links before the
// programs get them.
// Stacked answers ("D;Z") skip the questions they answer. Calls the
// transfer-log scan, the door's screen clear and work-file names, command
// input, paging, the time prefix, the serial driver's drain, the DOS file
// layer and the platform's program start.
#include "app/listing_download.h"

#include <string_view>

#include "app/door_program.h"
#include "app/transfer_log.h"
#include "board/pcboard_sys.h"
#include "console/command_input.h"
#include "console/output.h"
#include "console/paging.h"
#include "console/serial_driver.h"
#include "limits/time_limits.h"
#include "platform/process.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"

namespace {

// DSZ's arguments between the port speed and the file name, by protocol.
constexpr std::string_view protocol_arguments[] = {
    " ha bo pB4096 sx ",        // Xmodem
    " ha bo pB4096 sb ",        // Ymodem
    " ha bo pB4096 z sz -mrr ", // Zmodem
};

// Shows prompt after the time prefix until a line is typed or the session ends.
void ask_until_answered(std::string_view prompt) {
    do {
        show_time_left(true);
        display_text(prompt);
        get_command(0);
        new_line();
    } while (session.input.command_line.empty() && !session.end.logged_off);
}

// The first question's letter: the scan it runs, with the listing file.
void scan_for_listing(char letter) {
    switch (letter) {
    case 'B':
        scan_transfer_log(TRANSFER_BOTH, true);
        break;
    case 'D':
        scan_transfer_log(TRANSFER_DOWNLOADS, true);
        break;
    case 'U':
        scan_transfer_log(TRANSFER_UPLOADS, true);
        break;
    default:
        break;  // no scan; a listing from an earlier call may still be offered
    }
}

// Runs a program text after everything shown has left for the caller, so
// that the program has the line to itself; its result is not read.
void run_and_wait(const Str255& text) {
    drain_output();
    (void)run_program(text.view());
}

// The first character of the command word taken last, or NUL for an empty word.
char first_letter() { return session.input.command_word.empty() ? '\0' : session.input.command_word.view()[0]; }

}  // namespace

Str255 listing_packing_text() {
    Str255 text("/C PKZIP -! -EX ");
    text += work_file_name(".ZIP").view();
    text += ' ';
    text += work_file_name(".LST").view();
    return text;
}

Str255 listing_sending_text(ListingProtocol protocol) {
    const char* speed = reinterpret_cast<const char*>(session.pcb_sys.bytes) + pcb_sys::port_speed.offset;
    Str255 text("/C ");
    text += "DSZ ";
    text += "speed ";
    text += std::string_view(speed, pcb_sys::port_speed.width);
    text += protocol_arguments[protocol <= PROTOCOL_ZMODEM ? protocol : PROTOCOL_ZMODEM];
    text += work_file_name(".ZIP").view();
    return text;
}

void offer_listing_download() {
    if (session.input.command_line.empty()) {
        clear_door_screen();
        new_line();
        display_line("@X0EScan By @X0F(U)@X0Eploads, @X0F(D)@X0Eownloads Or @X0F(B)@X0Eoth? @X0F");
        ask_until_answered("@X0ECommand? @X0F");
    }
    if (session.end.logged_off) return;
    parse_command();
    scan_for_listing(first_letter());

    // A link put at the listing's name would have PKZIP pack what it leads to.
    Str255 listing = work_file_name(".LST");
    if (!dos_clear_own(listing.view()) || !dos_exists(listing.view())) return;

    if (session.input.command_line.empty()) {
        new_line();
        display_line("@X0ESelect A Protocol To Download With:");
        display_line("@X0FX..Xmodem");
        display_line("@X0FY..Ymodem");
        display_line("@X0FZ..Zmodem");
        display_line("@X0FN..None, Abort Download");
        ask_until_answered("@X0EProtocol? @X0F");
    }
    if (session.end.logged_off) return;
    parse_command();
    switch (first_letter()) {
    case 'X':
        send_listing_archive(PROTOCOL_XMODEM);
        break;
    case 'Y':
        send_listing_archive(PROTOCOL_YMODEM);
        break;
    case 'Z':
        send_listing_archive(PROTOCOL_ZMODEM);
        break;
    default:
        break;  // N, or anything else: the download is abandoned
    }
}

void send_listing_archive(ListingProtocol protocol) {
    clear_door_screen();
    new_line();
    display_line("@X0ECreating Archive File. Please Stand By...");
    // PKZIP must not write through a link put at the archive's name; where
    // something else stands there (reported), nothing is packed or sent.
    if (!dos_clear_own(work_file_name(".ZIP").view())) {
        wait_for_enter();
        return;
    }
    run_and_wait(listing_packing_text());

    Str255 sending = listing_sending_text(protocol);
    clear_door_screen();
    new_line();
    display_line("@X0DBegin Your Download Or Press CTRL-X Several Times To Abort...");
    new_line();
    run_and_wait(sending);
    wait_for_enter();
}
