// Lines typed at the main menu and what they must lead to, shared by the
// door program's own tests (keys pushed into the PC keyboard) and the
// whole-session tests (keys typed on the console pty of build/kestrix):
// how often the menu box and the "Command?" prompt are shown, when the
// caller is the sysop. Also the count of a text's occurrences both use.
#pragma once

#include <string>

struct MenuCase {
    const char* name;
    const char* keys;   // after the title's Enter
    int menus;          // "KESTRIX MAIN MENU" shown
    int prompts;        // "Command? " shown
};

inline const MenuCase menu_cases[] = {
    {"Q quits", "Q\r", 1, 1},
    {"q quits", "q\r", 1, 1},
    {"QUIT quits", "quit\r", 1, 1},
    {"a bare Enter asks again without the menu", "\r\rQ\r", 1, 3},
    {"U Q runs U, then quits without the menu", "U Q\r", 1, 1},
    {"u;q too", "u;q\r", 1, 1},
    {"G shows the menu again", "G\rQ\r", 2, 2},
    {"? shows the menu again", "?\rQ\r", 2, 2},
    {"DOWN is taken by its first letter", "DOWN\rQ\r", 2, 2},
    {"an unlisted letter shows the menu again", "X\rQ\r", 2, 2},
    {"the report letters lead to the next pass", "A\rC\rD\rU\rQ\r", 5, 5},
    {"the sysop's letters lead to the next pass", "F\rN\rQ\r", 3, 3},
    {"a stacked line ending in NS", "G ;Q NS\r", 1, 1},
};

// How often what stands in text (occurrences may overlap).
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}
