// Chat and node status (in work): no chat, no list, the poll finds no request.
#include "sysop/chat.h"

void sysop_chat() {}
void show_node_status() {}
void check_chat_request() {}
