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
