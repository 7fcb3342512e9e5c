// Command input over the line editor: the command line, its stacked words
// and the non-stop suffix. Calls the line editor, the console output path
// and the number texts and string edits.
#include "console/command_input.h"

#include "console/line_editor.h"
#include "console/output.h"
#include "support/door_session.h"
#include "support/number_text.h"
#include "support/string_edits.h"

namespace {

// True when c ends a word: a control character, a blank, ";" or ",".
bool ends_word(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == ';' || c == ',';
}

}  // namespace

void get_command(int erase) {
    Str255& line = session.input.command_line;
    get_line(line, 255);
    upper_case(line);
    if (erase > 0) {
        erase_line(static_cast<std::uint8_t>(line.len));
    } else {
        new_line();
    }
    // Only the first " NS" (or, failing that, the first ";NS") counts, and
    // only when it ends the line.
    std::size_t p = line.view().find(" NS");
    if (p == std::string_view::npos) p = line.view().find(";NS");
    if (p != std::string_view::npos && p + 3 == line.len) {
        line.truncate(p);
        session.output.line_count = LINE_COUNT_NONSTOP;
    }
}

void parse_command() {
    if (line_count_state(session.output.line_count) == LINES_STOPPED) session.output.line_count = 1;
    session.input.command_word = next_word(session.input.command_line);
    session.input.command_number = digits_int(session.input.command_word.view());
}

ShortString<COMMAND_WORD_MAX> next_word(Str255& line) {
    ltrim(line);
    rtrim(line);
    std::size_t end = 0;
    while (end < line.len && !ends_word(line.data[end])) ++end;
    ShortString<COMMAND_WORD_MAX> word(line.view().substr(0, end));
    std::size_t cut = end < line.len ? end + 1 : end;
    line = Str255(line.view().substr(cut));
    return word;
}

void unparse_command() {
    if (!session.input.command_word.empty()) {
        Str255 joined(session.input.command_word.view());
        joined += ' ';
        joined += session.input.command_line.view();
        session.input.command_line = joined;
    }
    rtrim(session.input.command_line);
}
