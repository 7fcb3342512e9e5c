// The listing download: the C command, which makes the caller's listing
// file, packs it into KSX-nn.ZIP with PKZIP and sends it with DSZ by the
// protocol the caller picks. Calls the transfer-log scan, command input,
// the console output path and the platform's program start.
#pragma once

#include <cstdint>

#include "support/short_string.h"

// The protocols the caller may pick.
enum ListingProtocol : std::uint8_t {
    PROTOCOL_XMODEM = 0,
    PROTOCOL_YMODEM = 1,
    PROTOCOL_ZMODEM = 2,
};

// The C command: which listing to make, then which protocol to send it by.
void offer_listing_download();
// Packs the listing file into the archive and sends it by the protocol.
void send_listing_archive(ListingProtocol protocol);
// The packing program's text: "/C PKZIP -! -EX KSX-nn.ZIP KSX-nn.LST".
Str255 listing_packing_text();
// The sending program's text: "/C DSZ speed " + the port speed's five bytes
// as they stand + the protocol's arguments + "KSX-nn.ZIP".
Str255 listing_sending_text(ListingProtocol protocol);
