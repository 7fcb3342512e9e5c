// Display files and the answer translation. The file variants, help topics
// and translation tables come with their own work; until then a help file
// shows nothing and every answer stays as typed. Calls nothing yet.
#include "text/display_files.h"

void show_help(std::string_view name) { (void)name; }

void xlat(std::string_view table_name) { (void)table_name; }
