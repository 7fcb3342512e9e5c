// One record of the node file as its bytes, for the chat and node-status
// tests of the sysop unit and of whole sessions that write node files of
// their own.
#pragma once

#include <string>

// One node record: status code and the byte after it, node text, name, city.
inline std::string node_record(std::string first_two, std::string node, std::string name, std::string city = "") {
    first_two.resize(2, ' ');
    node.resize(2, ' ');
    name.resize(25, ' ');
    city.resize(24, ' ');
    return first_two + node + name + city;
}
