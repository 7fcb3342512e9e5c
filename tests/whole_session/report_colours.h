// The escape sequences the door sends for the colour codes its reports and
// the listing download use, so that whole-session tests can write what the
// caller receives in the door's own "@X" terms, and the totals a report
// ends with.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace report_colours {

// coded with each "@Xnn" of the reports replaced by its escape sequence.
inline std::string ansi(const std::string& coded) {
    static const std::pair<const char*, const char*> codes[] = {
        {"@X01", "0;34"}, {"@X02", "0;32"}, {"@X03", "0;36"},   {"@X0A", "0;1;32"},
        {"@X0C", "0;1;31"}, {"@X0D", "0;1;35"}, {"@X0E", "0;1;33"}, {"@X0F", "0;1"},
    };
    std::string out;
    for (std::size_t i = 0; i < coded.size();) {
        bool code = false;
        for (auto [c, sgr] : codes)
            if (coded.compare(i, 4, c) == 0) {
                out += std::string("\033[") + sgr + "m";
                i += 4;
                code = true;
                break;
            }
        if (!code) out += coded[i++];
    }
    return out;
}

// The numbers after each "Total Files Scanned: " in turn.
inline std::vector<std::string> totals(const std::string& sent) {
    std::vector<std::string> out;
    const std::string marker = "Total Files Scanned: " + ansi("@X0F");
    for (std::size_t p = sent.find(marker); p != std::string::npos; p = sent.find(marker, p + 1)) {
        std::size_t q = p + marker.size();
        std::string digits;
        while (q < sent.size() && sent[q] >= '0' && sent[q] <= '9') digits += sent[q++];
        out.push_back(digits);
    }
    return out;
}

}  // namespace report_colours
