// The transfer-log reports: the caller's own uploads and downloads read
// from the BBS's DOWNLOAD.TXT (the U, D and A commands, and the listing
// file behind the C command), and the sysop's search of the whole log by
// user name or by file name (N and F). Calls the console output path,
// paging, command input, the text helpers and the DOS file layer.
#pragma once

#include <cstdint>

// Which of the caller's transfers a scan shows.
enum TransferKind : std::uint8_t {
    TRANSFER_UPLOADS,
    TRANSFER_DOWNLOADS,
    TRANSFER_BOTH,
};

// Which field of the log the sysop's search compares.
enum SearchKind : std::uint8_t {
    SEARCH_BY_USER,
    SEARCH_BY_FILE,
};

// Lists the caller's transfers of that kind, with their total, and, when
// make_listing is set, writes them to KSX-nn.LST as well.
void scan_transfer_log(TransferKind kind, bool make_listing);
// Asks for a user name or a file name and lists every transfer that matches it.
void search_transfer_log(SearchKind kind);
