// What passes on the socket of an attached sysop's console (LOCALCON=
// "listen:PATH" on the door's side, "kestrix --attach PATH" on the
// sysop's). The console connects and sends one hello line; the door
// answers one line, and then the socket carries a terminal's two
// directions: the door draws its PC screen with the same ANSI output the
// local terminal gets, and the console sends the bytes its keyboard types,
// which the door decodes as keys of a local terminal.
//
//   console -> door:  "KESTRIX-ATTACH 1 TERM=<term> COLS=<n> ROWS=<n>[ TAKEOVER]\n"
//   door -> console:  "OK <node text>\n"         then the screen, live
//                 or  "REFUSED <reason>\n"       and the door closes
//   door -> console, to a console taken over or sent away:
//                     "\r\n" CONSOLE_BYE_MARK "<reason>\r\n" and the door closes
//
// The hello: the word and the version first, then TERM, COLS and ROWS once
// each in any order, and TAKEOVER at most once, single blanks between;
// TERM is 1 to 63 letters, digits and ".+-_", COLS and ROWS 1 to 9999 (the
// door draws no more of its screen than they say). Anything else, or a
// line longer than CONSOLE_HELLO_MAX, is refused: "REFUSED not a console's
// hello". The node text is "node <n>". The door's refusals:
//   "REFUSED user id <n> may not attach: only the door's own user or root may"
//   "REFUSED a console is attached to node <n> already (--takeover takes it over)"
// and its farewell reason to a console taken over: "taken over by another
// console". A console that sends nothing for a few seconds after it
// connects is closed without an answer.
//
// Plain constants; calls nothing.
#pragma once

#include <cstddef>

inline constexpr char CONSOLE_HELLO_WORD[] = "KESTRIX-ATTACH";
inline constexpr int CONSOLE_PROTOCOL_VERSION = 1;
inline constexpr char CONSOLE_ACCEPT_WORD[] = "OK";
inline constexpr char CONSOLE_REFUSE_WORD[] = "REFUSED";
inline constexpr char CONSOLE_BYE_MARK[] = "Console detached: ";
inline constexpr std::size_t CONSOLE_HELLO_MAX = 256;  // a longer hello line is refused
inline constexpr char CONSOLE_DETACH_KEY = 0x1d;       // Ctrl-], typed at the console
