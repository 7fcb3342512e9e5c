// Chat and node status: the sysop's keyboard-to-keyboard chat, the list
// of what every node is doing, and the poll for another node's chat
// request while the caller sits at an input line. Until that work is built
// the poll finds nothing. Calls nothing yet.
#pragma once

// The F10 chat between the sysop's keyboard and the caller's.
void sysop_chat();
// The Alt-M list of every node's record in the node file.
void show_node_status();
// Looks in the node file for another node asking this caller to chat.
void check_chat_request();
