// Lines typed at the main menu and what they must lead to, shared by the
// door program's own tests (keys pushed into the PC keyboard) and the
// whole-session tests (keys typed on the console pty of build/kestrix):
// how often the menu box and the "Command?" prompt are shown, when the
// caller is the sysop. Brings the count of a text's occurrences both use.
#pragma once

#include "tests/fixtures/text_checks.h"

struct MenuCase {
    const char* name;
    const char* keys;   // after the title's Enter; a scan's pause takes one more
    int menus;          // "KESTRIX MAIN MENU" shown
    int prompts;        // "Command? " shown
};

inline const MenuCase menu_cases[] = {
    {"Q quits", "Q\r", 1, 1},
    {"q quits", "q\r", 1, 1},
    {"QUIT quits", "quit\r", 1, 1},
    {"a bare Enter asks again without the menu", "\r\rQ\r", 1, 3},
    {"U Q runs U, pauses, then quits without the menu", "U Q\r\r", 1, 1},
    {"u;q too", "u;q\r\r", 1, 1},
    {"an answer at the pause is taken instead of what was stacked", "U Q\rI\r\rQ\r", 2, 2},
    {"G shows the menu again", "G\rQ\r", 2, 2},
    {"? shows the menu again", "?\rQ\r", 2, 2},
    {"DOWN is taken by its first letter", "DOWN\r\rQ\r", 2, 2},
    {"an unlisted letter shows the menu again", "X\rQ\r", 2, 2},
    {"the scans pause, then lead to the next pass", "A\r\rD\r\rU\r\rQ\r", 4, 4},
    {"the searches end at an empty answer, then the next pass", "F\r\rN\r\rQ\r", 3, 3},
    {"a stacked line ending in NS", "G ;Q NS\r", 1, 1},
};
