// The file-security list: which files a caller may see, by directory and
// wild-card pattern, with a minimum security level and an optional
// password for each entry. The list is read with the READBAS reader (four
// comma-separated fields an entry, "#" comments) and held open only for
// one check. The name asked for is taken apart in one spelling, so that no
// name slips past an entry by its slashes or its case. The password is
// read without echo and is never shown, logged or kept. Calls the READBAS
// reader, the text helpers, the console output path, the line editor,
// paging, the caller log and the fatal exit.
#include <cstring>

#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "session/pcboard_dat.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/text_helpers.h"
#include "text/caller_log.h"
#include "text/display_files.h"

namespace {

enum : int { PASSWORD_MAX = 20 };

struct SecurityEntry {
    Str255 directory;   // empty: any directory
    Str255 pattern;     // empty or "*.*": every file
    std::int16_t level = 0;
    Str255 password;    // empty: none
};

// The next entry of the open list. Blanks after a field's text are no
// part of it, so that ", *.ZIP , 50" still guards the files it names.
SecurityEntry read_entry() {
    SecurityEntry e;
    read_path_field(e.directory);
    rtrim(e.directory);
    if (e.directory.back() == '\\') e.directory.truncate(e.directory.len - 1);
    read_path_field(e.pattern);
    rtrim(e.pattern);
    e.level = read_int_field();
    read_path_field(e.password);
    rtrim(e.password);
    if (e.password == "FREE" || e.password == "NOTIME") e.password.clear();
    return e;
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
    while (!readbas_eof()) {
        SecurityEntry e = read_entry();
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
    if (session.security_level < level) {
        session.param_text3 = item;
        Str255 text(ShortString<128>(denial).view());
        text += " ($3$)";
        display_and_log(text.view(), true);
        pause_if_needed();
        return false;
    }
    ShortString<128> password(password_in);
    if (password.empty()) return true;

    session.param_text3 = item;
    display_text("$YELLOW$Enter password for ($3$) access: ");
    Str255 typed;
    edit_line(typed, PASSWORD_MAX, false);
    // What the editor leaves as the screen line's text holds the typing too.
    wipe(session.current_line);
    new_line();
    if (typed.empty() || session.logged_off) {
        wipe(typed);
        wipe(password);
        return false;
    }
    upper_case(typed);
    bool right = typed == password;
    wipe(typed);
    wipe(password);
    if (right) return true;

    session.param_text4 = item;
    display_and_log("Incorrect password given for ($4$)", true);
    pause_if_needed();
    return false;
}
