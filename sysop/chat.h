// Chat and node status: the sysop's keyboard-to-keyboard chat, the list
// of what every node is doing, and the poll for another node's chat
// request while the caller sits at an input line. Until that work is built
// the poll finds nothing. Calls nothing yet.
#pragma once

// Looks in the node file for another node asking this caller to chat.
void check_chat_request();
