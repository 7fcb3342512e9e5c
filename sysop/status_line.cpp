// The status area on the local screen. Drawing saves and restores the
// window, the cursor and the colour, so that it may run in the middle of
// the caller's output; it never ends its second row with a line end, so the
// screen does not scroll. Calls the local screen layer and the carrier watch.
#include "sysop/status_line.h"

#include <string>

#include "console/local_screen.h"
#include "console/modem_control.h"
#include "support/door_session.h"

namespace {

enum : int { STATUS_WIDTH = 79 };   // column 80 of the last row is never written

// One status row of blanks, up to column 79.
const std::string& blank_row() {
    static const std::string row(STATUS_WIDTH, ' ');
    return row;
}

}  // namespace

void draw_status_line(std::uint8_t page) {
    save_attribute();
    check_carrier();
    int x = where_x();
    int y = where_y();
    int rows = session.text_rows;
    if (y > rows) y = rows;
    full_window();
    go_to(1, rows + 1);
    reverse_video();
    local_screen_write(blank_row());
    local_screen_write("\r\n");
    local_screen_write(blank_row());
    set_text_window(session.text_rows);
    go_to(x, y);
    session.last_status_page = page;
    restore_attribute();
    local_screen_flush();
}

void show_status_line() {
    if (where_y() > session.text_rows) local_screen_write("\r\n\r\n");
    set_text_window(session.text_rows);
    go_to(1, session.text_rows);
    draw_status_line(STATUS_PAGE_NORMAL);
}

void hide_status_line() {
    full_window();
    for (int row : {session.text_rows + 2, session.text_rows + 1}) {
        go_to(1, row);
        local_clear_eol();
    }
    go_to(1, session.text_rows);
    local_screen_flush();
}

void set_activity_code(char code) {
    if (code == session.activity_code) return;
    session.activity_code = code;
    draw_status_line(STATUS_PAGE_NORMAL);
}
