// Fuzz target: the DOOR32.SYS and DOOR.SYS readers on any bytes. The first
// byte names the host a setting or log kind would give (or none), the rest
// is the file, cut into lines at LF with a CR before it dropped, as the
// text reader cuts it. A file the readers take must give a call that
// holds: a name with no control byte, minutes, node and security within
// the session's range, a page length of 0 to 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/drop_file.h"

namespace {

constexpr DropHost HOSTS[] = {DropHost::UNKNOWN, DropHost::SYNCHRONET, DropHost::WWIV, DropHost::MAXIMUS,
                              DropHost::ENIGMA, DropHost::ICY_BOARD, DropHost::MYSTIC};

void check(const DropCaller& c) {
    if (c.real_name.empty()) std::abort();
    for (std::string_view name : {c.real_name.view(), c.alias.view()})
        for (char ch : name)
            if (static_cast<unsigned char>(ch) < ' ' || ch == 127) std::abort();
    if (c.minutes_left < 0 || c.security < 0 || c.node < 0 || c.page_length < 0 || c.page_length > 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const DropHost host = HOSTS[data[0] % (sizeof HOSTS / sizeof HOSTS[0])];
    DropLines lines;
    std::string line;
    for (std::size_t i = 1; i < size && lines.size() < 200; ++i) {
        const char ch = static_cast<char>(data[i]);
        if (ch == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line.substr(0, 255));
            line.clear();
        } else {
            line += ch;
        }
    }
    if (!line.empty()) lines.push_back(line.substr(0, 255));
    for (DropHost named : {DropHost::UNKNOWN, host}) {
        DropCaller c;
        std::string why;
        if (parse_door32_sys(lines, named, host, c, why)) check(c);
        if (parse_door_sys(lines, named, host, c, why)) check(c);
    }
    return 0;
}
