// One record of the node file as its bytes, for the chat and node-status
// tests of the sysop unit and of whole sessions that write node files of
// their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One node record: status code and the byte after it, node text, name, city.
inline std::string node_record(std::string first_two, std::string node, std::string name, std::string city = "") {
    first_two.resize(2, ' ');
    node.resize(2, ' ');
    name.resize(25, ' ');
    city.resize(24, ' ');
    return first_two + node + name + city;
}

// One node of the newer form of the node file (boards of the 15.x generation).
struct WideNode {
    char status;               // the status letter, 0 for a node that is down
    std::uint16_t pager = 0;   // the node paged, with status 'R'
    std::string name = "";     // NUL-padded to 26, as the BBS writes its texts
    std::string city = "";     // NUL-padded to 25
};

// A node file of the newer form: the header (version, node count, record
// size 189), the attention flags and the up-status flags ((nodes + 7) / 8
// bytes each, node 1 in the low bit of the first byte), then a 189-byte
// record a node; the operation and message fields hold texts of their own.
inline std::string wide_node_file(const std::vector<WideNode>& nodes, std::uint16_t version = 150,
                                  std::uint16_t record_size = 189) {
    std::string out;
    auto u16 = [&](std::size_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    u16(version);
    u16(nodes.size());
    u16(record_size);
    const std::size_t flag_bytes = (nodes.size() + 7) / 8;
    std::string attention(flag_bytes, '\0'), up(flag_bytes, '\0');
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].status != 0) up[i / 8] = static_cast<char>(up[i / 8] | (1 << (i % 8)));
        if (nodes[i].status == 'R') attention[i / 8] = static_cast<char>(attention[i / 8] | (1 << (i % 8)));
    }
    out += attention + up;
    auto text = [](std::string t, std::size_t width) {
        t.resize(width, '\0');
        return t;
    };
    for (const WideNode& n : nodes) {
        std::string rec;
        rec += n.status;
        rec += '\0';   // no mail waiting
        rec += static_cast<char>(n.pager & 0xFF);
        rec += static_cast<char>(n.pager >> 8);
        rec += text(n.name, 26) + text(n.city, 25) + text("Reading Messages", 49) + text("Back soon", 80);
        rec += '\x01';                                                     // the pager's channel
        rec += std::string("\x78\x56\x34\x12", 4);                      // the last update
        out += rec;
    }
    return out;
}
