// The answer translation: the first word of a typed answer rewritten
// through a per-board table of rules ("level answer replacement", the
// first rule that fits wins), where a replacement beginning with "DISP-"
// shows a display file instead; and the DISP request itself, which shows a
// file only when it exists and the file-security list allows it. The
// table is read as a text file, one rule a line, for one translation.
// Calls command input, the DOS file layer, the READBAS reader's comment
// rule, the capture file, paging, the display files and the show-and-log.
#include "board/pcboard_dat.h"
#include "console/command_input.h"
#include "text/display_and_log.h"
#include "console/output.h"
#include "console/paging.h"
#include "display/display_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"
#include "text/caller_log.h"

namespace {

enum : std::size_t { REPLACEMENT_MAX = 128 };
enum : int { RULE_LINE_READ = 256 };   // lines of up to 255 characters
constexpr std::string_view DISP_PREFIX = "DISP-";

bool is_end_mark(const Str255& line) { return line.len == 1 && line[0] == CTRL_Z; }

// The next line of the table, whole: what a line holds beyond 255
// characters is dropped rather than read as a rule of its own. False at
// the end of the table.
bool read_rule_line(TextFileRecord& f, Str255& line) {
    read_text_line(f, line, RULE_LINE_READ);
    if (is_end_mark(line)) return false;
    // A piece that fills the line and was not ended by its line end
    // continues on the next read.
    Str255 rest = line;
    while (rest.len == 255 && !(f.buf_pos > 0 && f.buffer[f.buf_pos - 1] == '\n')) {
        read_text_line(f, rest, RULE_LINE_READ);
        if (is_end_mark(rest)) break;
    }
    return true;
}

// Writes the translation to the capture file when it is on.
void capture_translation(std::string_view replacement) {
    if (!session.output.capture_on) return;
    Str255 text("[xlat: from=");
    text += session.input.command_word.view();
    text += " to=";
    text += replacement;
    text += " ";
    text += session.input.command_line.view();
    text += "]";
    if (text_write_line(capture_file, text.view()) != 0) capture_write_failed();
}

// Looks command_word up in the open table; true with the replacement
// when a rule fits.
bool find_rule(TextFileRecord& f, ShortString<REPLACEMENT_MAX>& replacement) {
    Str255 line;
    while (read_rule_line(f, line)) {
        strip_comment(line);
        if (line.empty()) continue;
        std::int16_t level = digits_int(next_word(line).view());
        ShortString<COMMAND_WORD_MAX> from = next_word(line);
        ltrim(line);
        if (session.caller.security_level >= level && session.input.command_word == from) {
            replacement = line.view();
            return true;
        }
    }
    return false;
}

}  // namespace

void xlat(std::string_view table_name) {
    parse_command();
    Str50 table(table_name);
    if (session.input.command_word.empty() || table.empty()) {
        unparse_command();
        return;
    }
    Str50 with_language(table);
    with_language += session.caller.language_ext.view();
    if (!session.caller.language_ext.empty() && dos_exists(with_language.view())) table = with_language;
    if (!dos_exists(table.view())) {
        unparse_command();
        return;
    }

    TextFileRecord f;
    assign_text_file(f, table.view());
    int io_result = text_reset(f);
    if (io_result != 0) runtime_error(io_result);
    ShortString<REPLACEMENT_MAX> replacement;
    bool matched = find_rule(f, replacement);
    text_close_file(f);

    if (matched) {
        capture_translation(replacement.view());
        session.input.command_word = replacement.view();
        if (replacement.view().starts_with(DISP_PREFIX)) {
            Str255 rest(replacement.view().substr(DISP_PREFIX.size()));
            ShortString<COMMAND_WORD_MAX> file = next_word(rest);
            disp_request(file.view());
            if (session.output.line_count >= LINE_COUNT_STOPPED) wait_for_enter();
            session.input.command_word = rest.view();
        }
    }
    unparse_command();
}

void disp_request(std::string_view name_in) {
    Str50 name(name_in);
    if (dos_exists(name.view()) && check_file_access(name.view(), saved_text(session.board.disp_list_file).view())) {
        show_file(name.view());
        return;
    }
    Str255 text("Rejected DISP request: ");
    text += name.view();
    display_and_log_text(text.view(), true);   // the name is data
}
