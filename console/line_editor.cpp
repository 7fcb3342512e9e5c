// The line editor and its key table. The prompt that the caller has
// already shown is taken from session.output.current_line on entry, so that a
// redraw can show it again with what was typed so far; at the end
// current_line holds prompt and text. Calls the key wait, the console
// output path, the local screen layer and the carrier watch; the time
// limits' warning and the chat-request poll through the console's hooks
// record.
#include "console/line_editor.h"

#include "console/console_hooks.h"
#include "console/key_wait.h"
#include "console/local_screen.h"
#include "console/modem_control.h"
#include "console/output.h"
#include "support/door_session.h"

namespace {

enum : std::uint8_t {
    KEY_TAB = 9,
    KEY_LF = 10,
    KEY_CR = 13,
    KEY_ESC = 27,
    KEY_BS = 8,
    KEY_DEL = 127,
    KEY_CAN = 24,
};

constexpr std::string_view RUB_OUT = "\b \b";
constexpr std::string_view REFUSED = "\a\x18\b \b";   // bell, then rub out
constexpr std::string_view REJECTED = "\x18\x18\x18\b\b\b   \b\b\b";

// What the caller sees of text: itself, or a "." a character when echo is off.
Str255 shown_text(const Str255& text, bool echo) {
    if (echo) return text;
    Str255 dots;
    for (std::size_t i = 0; i < text.len; ++i) dots += '.';
    return dots;
}

// Shows the prompt again from the start of the line and forgets what was typed ahead.
void redraw(const Str255& saved) {
    session.output.typeahead.clear();
    send_char('\r');
    send_text(saved.view());
    session.output.line_count = 1;
}

// Appends c to text with its echo, or refuses it with the bell at max.
void accept_char(Str255& text, int max, bool echo, std::uint8_t c) {
    filter_input_char(c);
    if (c == 0) return;
    if (static_cast<int>(text.len) >= max) {
        display_raw(REFUSED);
        return;
    }
    if (where_x() >= 80) new_line();
    text += static_cast<char>(c);
    send_char(echo ? static_cast<char>(c) : '.');
}

// Drops the last character of text and rubs it out on the screen.
void rub_out(Str255& text) {
    text.truncate(text.len - 1);
    display_raw(RUB_OUT);
}

}  // namespace

void filter_input_char(std::uint8_t& c) {
    if (session.board.unfiltered_input) return;
    bool refused = c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 ||
                   (c >= 128 && c <= 168) || (c >= 224 && c <= 246) || c >= 251;
    if (refused) c = 0;
}

void request_redraw() {
    session.output.typeahead.clear();
    session.output.line_count = LINE_COUNT_CANCELLED;
}

void edit_line(Str255& text, int max, bool echo) {
    if (max < 1) max = 1;
    if (max > 255) max = 255;
    Str255 saved = session.output.current_line;
    session.input.cursor_moved = false;
    if (session.output.line_count > LINE_COUNT_DISCARD_TYPEAHEAD) redraw(saved);
    session.output.line_count = 1;
    select_default_colour();
    send_text(shown_text(text, echo).view());
    if (console_hooks().check_chat_request) console_hooks().check_chat_request();
    std::uint8_t key = 0;
    do {
        if (console_hooks().warn_before_disconnect) console_hooks().warn_before_disconnect();
        if (session.output.line_count >= LINE_COUNT_CANCELLED) {
            redraw(saved);
            select_default_colour();
            send_text(shown_text(text, echo).view());
        }
        session.input.line_waiting = true;
        key = wait_for_key();
        select_default_colour();
        switch (key) {
        case KEY_CR:
        case KEY_LF:
        case NO_KEY:
            break;
        case KEY_ESC:
            while (!text.empty()) rub_out(text);
            break;
        case KEY_TAB:
            accept_char(text, max, echo, ' ');
            while (static_cast<int>(text.len) < max && text.len % 4 != 0) accept_char(text, max, echo, ' ');
            break;
        case KEY_BS:
        case KEY_DEL:
            if (!text.empty()) rub_out(text);
            break;
        case CTRL_K:
            cancel_output();
            break;
        case LOST_KEY:
            check_carrier();
            text = "\343";
            return;
        default:
            if (key >= 32) accept_char(text, max, echo, key);
            else display_raw(REJECTED);
            break;
        }
    } while (key != KEY_CR && !session.end.logged_off);
    Str255 line = saved;
    line += text.view();
    session.output.current_line = line;
    session.input.cursor_moved = false;
}

void get_line(Str255& text, int max) {
    text.clear();
    edit_line(text, max, true);
}
