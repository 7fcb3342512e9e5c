// Fuzz target: the transfer log, DOWNLOAD.TXT, as the reports read it. The
// first byte picks the reader's buffer size and the filter length; the
// filter is the next bytes, the rest is the log. The log is walked in full
// and with the filter; every line is cut into an entry both ways and made
// into the scan's, the listing's and the search's rows, and the rows as
// sent must be their pieces joined. The lines that
// hold the filter, or whose user or file name is the filter once a field
// in UTF-8 is taken as CP437, must be the same, in the same order, in both
// walks, and no row may hold a control byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/transfer_log.h"
#include "fuzz/harness.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"

namespace {

const std::size_t capacities[] = {TRANSFER_LOG_BUFFER, 256, 300, 1024};

// The lines of a walk that hold the filter (all of them when it is empty).
std::vector<std::string> walk(std::string_view filter, std::size_t capacity, bool use_filter) {
    std::vector<std::string> matches;
    TransferLogReader reader;
    if (open_transfer_log(reader, "C:\\PCB\\DOWNLOAD.TXT", use_filter ? filter : std::string_view{}, capacity) != 0)
        return matches;
    Str255 line;
    std::size_t lines = 0;
    while (next_transfer_line(reader, line)) {
        if (++lines > 100000) __builtin_trap();
        if (line.size() > 255) __builtin_trap();
        TransferLogEntry scan, search;
        parse_transfer_line(line.view(), scan, DIRECTION_BRACKETED);
        parse_transfer_line(line.view(), search, DIRECTION_LETTER);
        Str255 coded = coded_row_text(scan_screen_row(scan));
        Str255 listed = scan_listing_row(scan);
        Str255 found = coded_row_text(search_screen_row(search));
        if (coded.size() > 255 || listed.size() > 255 || found.size() > 255) __builtin_trap();
        if (scan_shown_row(scan).view() != shown_row_text(scan_screen_row(scan)).view()) __builtin_trap();
        if (search_shown_row(search).view() != shown_row_text(search_screen_row(search)).view()) __builtin_trap();
        for (const Str255* row : {&coded, &listed, &found})
            for (char c : row->view())
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
        transfer_of_kind(scan, TRANSFER_BOTH);
        protocol_name(scan.protocol.view());
        if (filter.empty() || line.view().find(filter) != std::string_view::npos || scan.user_name.view() == filter ||
            scan.file_name.view() == filter)
            matches.push_back(line.str());
    }
    close_transfer_log(reader);
    return matches;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_init_drive();
    char program[] = "kestrix", config[] = "C:\\PCB\\KESTRIX.CFG", system_dir[] = "C:\\PCB";
    char* argv[] = {program, config, system_dir, nullptr};
    install_layer_hooks();
    init_toolkit_globals(3, argv);
    const std::size_t capacity = capacities[data[0] & 3];
    const std::size_t filter_len = std::min<std::size_t>((data[0] >> 2) & 15, size - 1);
    std::string filter(reinterpret_cast<const char*>(data) + 1, filter_len);
    fuzz_write_file(fuzz_pcb_path("DOWNLOAD.TXT"), data + 1 + filter_len, size - 1 - filter_len);
    fuzz_run([&] {
        std::vector<std::string> full = walk(filter, capacity, false);
        std::vector<std::string> filtered = walk(filter, capacity, true);
        if (full != filtered) __builtin_trap();
    });
    fuzz_clean_up();
    return 0;
}
