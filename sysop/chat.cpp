// Chat and node status. The chat, the node list and the request poll come
// with their own work; until then the poll finds no request. Calls nothing
// yet.
#include "sysop/chat.h"

void check_chat_request() {}
