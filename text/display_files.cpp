// Display files and the answer translation (in work): nothing is shown,
// every answer stays as typed and every file is allowed.
#include "text/display_files.h"

void display_file(std::string_view name, std::uint8_t mode) { (void)name; (void)mode; }
void show_file(std::string_view name) { display_file(name, DISPLAY_PLAIN); }
void show_help(std::string_view name) { display_file(name, DISPLAY_HELP); }
void xlat(std::string_view table_name) { (void)table_name; }
void disp_request(std::string_view name) { (void)name; }
bool check_file_access(std::string_view name, std::string_view list_name) {
    (void)name;
    (void)list_name;
    return true;
}
bool access_check(std::string_view item, std::int16_t level, std::string_view password,
                  std::string_view denial) {
    (void)item;
    (void)level;
    (void)password;
    (void)denial;
    return true;
}
