// Chat and node status: the sysop's keyboard-to-keyboard chat, the list
// of what every node is doing, and the poll for another node's chat
// request while the caller sits at an input line. The chat is in chat.cpp;
// the node list and the poll, with the node file's records, are in
// node_status.cpp (sysop/node_status.h).
#pragma once

#include <cstdint>

// The F10 chat between the sysop's keyboard and the caller's, until the
// sysop's ESC or the end of the session. Does nothing inside a chat.
void sysop_chat();
// The Alt-M list of every node's record in the node file.
void show_node_status();
// Looks in the node file for another node asking this caller to chat.
void check_chat_request();

// Shows one key of the chat as the chat does (its colour by who typed it,
// the rub-out, the line end and the word wrap); previous is the key before
// it. Returns true when the key ends the chat.
bool chat_key(std::uint8_t key, std::uint8_t previous, bool from_caller);
