// Display files and help topics: texts the sysop keeps in files (the
// chat, disconnect, logoff and help screens, and files a caller asks for),
// and the answer translation that rewrites a typed answer through a
// per-board table. Until that work is built nothing is shown and answers
// pass unchanged. Calls nothing yet.
#pragma once

#include <string_view>

// Shows the help file of that name (help mode: topics and subtopics).
void show_help(std::string_view name);
// Translates session.command_word through the named translation table.
void xlat(std::string_view table_name);
