// Paging and prompts. A "More:" prompt is a nested input: the command line
// the caller had stacked before the listing, the word taken last, the
// colour the listing was shown in and the count of unusable answers are
// saved around it and put back afterwards, except when the caller stopped
// the listing with a new command, which then takes the stacked line's
// place. "Press (Enter) to continue:" keeps the stacked line the same way:
// a bare Enter lets the stacked commands go on, a typed answer replaces
// them. Calls command input, the console output path, the local screen
// layer, the user record's fields and the fatal exit's input-error count; the time
// limits and the display files' answer translation and help through the
// console's hooks record.
#include "console/paging.h"

#include <algorithm>

#include "console/command_input.h"
#include "console/console_hooks.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "platform/host_line.h"
#include "support/door_session.h"
#include "support/fatal_error.h"
#include "support/user_record_fields.h"

namespace {

enum : std::size_t { PROMPT_MAX = 80 };
enum : std::int16_t {
    INPUT_ERROR_LIMIT = 20,
    NONSTOP_RENEW_ABOVE = -1000,   // a non-stop count that has climbed above this starts again
};

// Lines a page for the caller: from the user record, or, where no record
// gave one, from the rows of his terminal (all but the prompt's row) as
// his line reports them, else as the record was made (the drop file's, or 23).
int page_length() {
    if (session.caller.page_from_terminal) {
        const int rows = host_line_rows(session.start.comm_port);
        if (rows >= 2) return std::min(rows - 1, 255);
    }
    return user_byte(user::page_length);
}

// One pass of "More:": the answer's verdict, or "ask again".
enum class MoreAnswer { ask_again, go_on, stop };

MoreAnswer more_prompt_pass(Str255& saved_line) {
    input_error_check(INPUT_ERROR_LIMIT);
    session.output.line_count = 1;
    if (session.start.start_mode != 'K' && console_hooks().show_time_left) console_hooks().show_time_left(false);
    prompt_and_read("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
    session.output.line_count = 1;
    parse_command();
    char first = session.input.command_word[0];
    if (first == '\0' || first == 'Y') return MoreAnswer::go_on;
    if (first != 'N' && first != 'F' && first != '?') {
        unparse_command();
        session.input.command_word = "NO";
        first = 'N';
    }
    if (first == 'N' || session.end.logged_off) {
        if (session.input.command_word[1] == 'S') {
            session.output.line_count = LINE_COUNT_NONSTOP;
            return MoreAnswer::go_on;
        }
        session.output.line_count = LINE_COUNT_STOPPED;
        if (!session.input.command_line.empty()) saved_line = session.input.command_line;
        return MoreAnswer::stop;
    }
    if (session.input.command_word == "?" && console_hooks().show_help) console_hooks().show_help("PROMORE");
    if (first == 'F') session.input.command_line.clear();
    return MoreAnswer::ask_again;
}

}  // namespace

bool more_check() {
    if (console_hooks().check_time_limit) console_hooks().check_time_limit();
    if (session.end.logged_off || session.output.line_count >= LINE_COUNT_STOPPED) return true;
    int row = where_y();
    if (session.input.cursor_moved && row > 1 && row < session.screen.text_rows && session.output.line_count > 1 &&
        session.output.line_count < 100) {
        session.output.line_count = static_cast<std::int16_t>(row + 1);
    }
    // Non-stop holds for a listing of any length: the count, which climbs
    // by a line at a time, is set back before it can reach the counting range.
    if (session.output.line_count < 0 && session.output.line_count > NONSTOP_RENEW_ABOVE) session.output.line_count = LINE_COUNT_NONSTOP;
    int length = page_length();
    if (session.start.nonstop_start || length >= session.output.line_count || length <= 5) return false;

    Str255 saved_line = session.input.command_line;
    ShortString<128> saved_word(session.input.command_word.view());
    ShortString<30> saved_colour = session.input.current_colour;
    std::int16_t saved_errors = session.input.input_error_count;
    input_error_check(0);

    MoreAnswer answer = MoreAnswer::ask_again;
    while (answer == MoreAnswer::ask_again) answer = more_prompt_pass(saved_line);

    session.input.input_error_count = saved_errors;
    session.input.command_line = saved_line;
    session.input.command_word = saved_word;
    session.input.current_colour = saved_colour;
    send_text(session.input.current_colour.view());
    session.input.cursor_moved = false;
    return answer == MoreAnswer::stop;
}

void force_more() {
    session.input.cursor_moved = false;
    session.output.line_count = static_cast<std::int16_t>(page_length() + 1);
}

void wait_for_enter() {
    new_line();
    Str255 stacked = session.input.command_line;
    session.input.command_word.clear();
    session.input.command_line.clear();
    prompt_and_read("Press (Enter) to continue:", "");
    if (session.input.command_line.empty() && !session.end.logged_off) session.input.command_line = stacked;
}

void pause_if_needed() {
    if (expert_mode_on()) return;
    if (session.output.line_count >= 2 && session.output.line_count < LINE_COUNT_STOPPED && !session.start.nonstop_start) wait_for_enter();
}

void prompt_and_read(std::string_view prompt, std::string_view choices) {
    ShortString<PROMPT_MAX> p(prompt), c(choices);
    show_prompt(p.view(), c.view());
    get_command(static_cast<int>(p.len + c.len + 12));
    if (console_hooks().translate_answer) console_hooks().translate_answer("PROXMORE");
    session.output.line_count = 1;
}

void show_prompt(std::string_view prompt, std::string_view choices) {
    ShortString<PROMPT_MAX> p(prompt), c(choices);
    Str255 text("$YELLOW$");
    text += p.view();
    text += " $GREEN$";
    text += c.view();
    display_text(text.view());
}

void ask(std::string_view prompt, std::string_view choices) {
    show_prompt(prompt, choices);
    get_command(0);
}

void ask_optional(std::string_view prompt) {
    ShortString<PROMPT_MAX> p(prompt);
    ask(p.view(), "(Enter)=none? ");
}
