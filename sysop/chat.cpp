// The sysop's chat: both keyboards feed one conversation, shown on both
// screens, the caller's keys in white and the sysop's in green, with a
// simple word wrap. Only the ESC of the local keyboard ends it; a lost
// carrier or the end of the session ends it too, with the closing line.
// The chat runs inside the sysop-key handler and calls the key wait again,
// so chat_active keeps a second chat from starting within it. Calls the key
// wait, the console output path, the local screen layer, PCBOARD.SYS's
// display flag, the status line, the caller log and the display files.
#include "sysop/chat.h"

#include "board/pcboard_sys.h"
#include "text/display_and_log.h"
#include "console/key_wait.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "display/display_files.h"
#include "support/door_session.h"
#include "sysop/status_line.h"

namespace {

enum : std::uint8_t {
    KEY_BS = 8,
    KEY_LF = 10,
    KEY_CR = 13,
    KEY_CTRL_Z = 26,
    KEY_ESC = 27,
    KEY_BLANK = 32,
    KEY_DEL = 127,
    KEY_PREVIOUS_NONE = '?',
};
enum : std::uint8_t {
    WRAP_COLUMN = 78,        // beyond it every character starts a new line
    WORD_WRAP_COLUMN = 68,   // beyond it a character right after a blank does
};
constexpr char CHAT_ACTIVITY = '7';

}  // namespace

bool chat_key(std::uint8_t key, std::uint8_t previous, bool from_caller) {
    // The session is over: nothing to show, least of all the 227 itself.
    if (key == LOST_KEY) return true;
    display_text(from_caller ? "$WHITE$" : "$GREEN$");
    switch (key) {
    case KEY_LF:
    case KEY_CTRL_Z:
    case KEY_ESC:
    case NO_KEY:
        break;
    case KEY_BLANK:
        if (where_x() > WRAP_COLUMN) new_line();
        else send_space();
        break;
    case KEY_BS:
    case KEY_DEL:
        if (where_x() > 1) display_raw("\b \b");
        break;
    case KEY_CR:
        new_line();
        break;
    default:
        if (where_x() > WRAP_COLUMN || (previous == KEY_BLANK && where_x() > WORD_WRAP_COLUMN)) new_line();
        send_char(static_cast<char>(key));
        break;
    }
    return key == KEY_ESC && !from_caller;
}

void sysop_chat() {
    if (session.chat.chat_active) return;
    session.chat.chat_active = true;
    char activity = session.status.activity_code;
    set_sys_flag(pcb_sys::display_on, true);
    new_line();
    new_line();
    local_screen_write("Press (ESC) to exit chat mode.  ");
    display_and_log("Sysop CHAT active at @SYSTIME@", true);
    show_file("PROCHAT");
    std::uint8_t previous = KEY_PREVIOUS_NONE;
    std::uint8_t key = KEY_PREVIOUS_NONE;
    bool done = false;
    while (!done) {
        session.output.line_count = 1;
        set_activity_code(CHAT_ACTIVITY);
        previous = key;
        key = wait_for_key();
        done = chat_key(key, previous, session.input.remote_input);
    }
    new_line();
    display_and_log("Sysop CHAT ended at @SYSTIME@", true);
    new_line();
    session.chat.chat_active = false;
    set_activity_code(activity);
}
