// The file-security list: which files a caller may see, by directory and
// wild-card pattern, with a minimum security level and an optional
// password for each entry. The list is read with the READBAS reader, one
// entry a line of four comma-separated fields ("#" starts a comment), and
// held open only for one check. The name asked for is taken apart in one
// spelling, so that no name slips past an entry by its slashes or its case. The password is
// read without echo and is never shown, logged or kept. Calls the READBAS
// reader, the text helpers, the console output path, the line editor,
// paging, the show-and-log and the fatal exit.
#include <cstring>

#include "board/pcboard_dat.h"
#include "text/display_and_log.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "display/display_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/number_text.h"
#include "support/string_edits.h"
#include "support/wild_match.h"
#include "text/caller_log.h"

namespace {

enum : int { PASSWORD_MAX = 20 };
enum : std::size_t {
    FIELD_MAX = 65,        // a directory, pattern or password field
    LEVEL_FIELD_MAX = 10,  // the level field's characters read for its digits
};

struct SecurityEntry {
    Str255 directory;   // empty: any directory
    Str255 pattern;     // empty or "*.*": every file
    std::int16_t level = 0;
    Str255 password;    // empty: none
};

// True when the line holds nothing but blanks and control characters.
bool blank_line(std::string_view line) {
    for (char c : line)
        if (static_cast<unsigned char>(c) > 0x20) return false;
    return true;
}

// One field of an entry line, from pos to the next ",": blanks around it
// dropped, cut to 65 characters and upper-cased, one trailing "\" removed.
// A field that begins with "#" ends the line: it and what follows are a
// comment. pos moves past the field's ",".
Str255 entry_field(std::string_view line, std::size_t& pos, bool& comment) {
    Str255 field;
    if (comment || pos > line.size()) return field;
    std::size_t comma = line.find(',', pos);
    std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    field = line.substr(pos, end - pos);
    pos = end + 1;
    ltrim(field);
    if (field[0] == '#') {
        comment = true;
        field.clear();
        return field;
    }
    field.truncate(FIELD_MAX);
    rtrim(field);
    upper_case(field);
    if (field.back() == '\\') field.truncate(field.len - 1);
    return field;
}

// The next entry of the open list into e; false at the end of the list.
// An entry is one line: blank and comment lines are skipped, and a line of
// fewer than four fields leaves the rest empty, so that neither shifts the
// fields of the entries after it onto other files.
bool read_entry(SecurityEntry& e) {
    Str255 line;
    for (;;) {
        read_raw_line(line, -1);
        if (line.len == 1 && line[0] == CTRL_Z) return false;
        std::size_t pos = 0;
        bool comment = false;
        e.directory = entry_field(line.view(), pos, comment);
        e.pattern = entry_field(line.view(), pos, comment);
        Str255 level = entry_field(line.view(), pos, comment);
        level.truncate(LEVEL_FIELD_MAX);
        e.level = digits_int(level.view());
        e.password = entry_field(line.view(), pos, comment);
        if (e.password == "FREE" || e.password == "NOTIME") e.password.clear();
        bool blank = e.directory.empty() && e.pattern.empty() && level.empty() && e.password.empty();
        if (!(blank && (comment || blank_line(line.view())))) return true;
    }
}

// The name in one spelling: upper case with "\" for "/", cut at the last
// "\" (or, failing that, after the drive's ":") into directory and base.
void split_name(std::string_view name, Str128& dir, Str128& base) {
    Str128 n(name);
    for (std::size_t i = 0; i < n.len; ++i)
        if (n.data[i] == '/') n.data[i] = '\\';
    upper_case(n);
    std::size_t slash = n.view().find_last_of('\\');
    if (slash != std::string_view::npos) {
        dir = n.view().substr(0, slash);
        base = n.view().substr(slash + 1);
        return;
    }
    std::size_t colon = n.view().find_last_of(':');
    std::size_t cut = colon == std::string_view::npos ? 0 : colon + 1;
    dir = n.view().substr(0, cut);
    base = n.view().substr(cut);
}

// Wipes a text that held a password.
template <std::size_t N> void wipe(ShortString<N>& s) {
    std::memset(s.data, 0, sizeof s.data);
    s.len = 0;
}

}  // namespace

bool check_file_access(std::string_view name, std::string_view list_name) {
    Str128 dir, base;
    split_name(name, dir, base);
    ShortString<65> list(list_name);
    openfile(list.view());
    if (!readbas_opened) {
        current_file = list.view();   // an empty name opens nothing and names nothing
        cant_open(CANT_OPEN_ACCESS_LIST);
    }
    SecurityEntry e;
    while (read_entry(e)) {
        if (!e.directory.empty() && e.directory.view() != dir.view()) continue;
        bool every_file = e.pattern.empty() || e.pattern == "*.*";
        if (every_file || wild_match(e.pattern.view(), base.view())) {
            closefile();
            ShortString<128> item(every_file ? base.view() : e.pattern.view());
            return access_check(item.view(), e.level, e.password.view(), "Insufficient Download Security for");
        }
    }
    closefile();
    return true;
}

bool access_check(std::string_view item, std::int16_t level, std::string_view password_in,
                  std::string_view denial) {
    if (session.caller.security_level < level) {
        session.macro.param_text3 = item;
        Str255 text(ShortString<128>(denial).view());
        text += " ($3$)";
        display_and_log(text.view(), true);
        pause_if_needed();
        return false;
    }
    ShortString<128> password(password_in);
    if (password.empty()) return true;

    session.macro.param_text3 = item;
    display_text("$YELLOW$Enter password for ($3$) access: ");
    Str255 typed;
    edit_line(typed, PASSWORD_MAX, false);
    // What the editor leaves as the screen line's text holds the typing too.
    wipe(session.output.current_line);
    new_line();
    if (typed.empty() || session.end.logged_off) {
        wipe(typed);
        wipe(password);
        return false;
    }
    upper_case(typed);
    bool right = typed == password;
    wipe(typed);
    wipe(password);
    if (right) return true;

    session.macro.param_text4 = item;
    display_and_log("Incorrect password given for ($4$)", true);
    pause_if_needed();
    return false;
}
