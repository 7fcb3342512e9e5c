// Display files: texts the sysop keeps in files, shown to the caller with
// the best variant for his graphics, language and security level, macros
// and colour codes expanded, "More:" paging, and in help mode the topics
// and subtopics of a help file. One display opens its file, reads it
// through one DOS memory block of up to 4096 bytes, and closes it again;
// nothing outlives the call. Calls the DOS file layer and memory blocks,
// with its quiet look at a file, macro expansion,
// the console output path, paging and the show-and-log; the status line
// through the display layer's hooks record.
#include "display/display_files.h"
#include "display/display_hooks.h"

#include "console/command_input.h"
#include "text/display_and_log.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/dos_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/number_text.h"
#include "support/record_files.h"
#include "support/string_edits.h"
#include "text/caller_log.h"
#include "text/macros.h"

namespace {

enum : std::uint16_t {
    DISPLAY_BUFFER_MAX = 4096,
    LINE_PIECE_MAX = 200,     // a longer line is sent in pieces of one more
    TOPIC_MAX = 40,
};
enum : int { DISPLAY_NESTING_MAX = 8 };   // displays open at once (help inside a More: inside a display ...)
constexpr std::uint8_t END_OF_FILE = 26;

// One display_file call.
struct Display {
    std::uint8_t mode = DISPLAY_PLAIN;
    int handle = -1;
    DosBlock block;
    std::uint16_t size = 0;
    std::uint16_t count = 0;   // bytes in the buffer
    std::uint16_t next = 0;    // 0-based index of the next byte
    Str255 line;
    std::uint16_t line_number = 0;
    bool expand = true;
    ShortString<TOPIC_MAX> topic;
    bool showing = true;
    bool reading = true;
};

int nesting = 0;

// The next byte of the file; END_OF_FILE once the file gives no more.
std::uint8_t next_byte(Display& d) {
    if (d.next >= d.count) {
        int got = dos_read(d.handle, d.block.bytes(), d.size);
        d.count = static_cast<std::uint16_t>(got < 0 ? 0 : got);
        d.next = 0;
        if (d.count == 0) return END_OF_FILE;
    }
    return d.block.bytes()[d.next++];
}

// Back to the top of the file, reading again.
void rewind(Display& d) {
    dos_lseek(d.handle, 0, 0);
    d.count = 0;
    d.next = 0;
    d.reading = true;
}

// Whether paging says stop. During the logoff work the session has ended
// already and the screen is shown non-stop, so only a stopped count counts.
bool paging_says_stop() {
    if (session.end.in_logoff_work) return session.output.line_count >= LINE_COUNT_STOPPED;
    return more_check();
}

// Stops the reading when paging says so; the line is dropped.
void page_check(Display& d) {
    if (!paging_says_stop()) return;
    d.reading = false;
    d.line.clear();
}

// After a help prompt: a session that ended meanwhile ends the display.
bool ended_at_prompt(Display& d) {
    if (!session.end.logged_off) return false;
    d.reading = false;
    d.showing = true;
    return true;
}

// One line (or piece) of help text in help mode.
void help_step(Display& d) {
    const Str255& line = d.line;
    if (!d.showing) {
        if (line.view().starts_with(':') && line.view().substr(1).starts_with(d.topic.view())) {
            d.showing = true;
            d.topic = line.view().substr(1);
        }
        return;
    }
    if (line.view().starts_with("~~")) {
        wait_for_enter();
        if (ended_at_prompt(d)) return;
        d.topic.clear();
        rewind(d);
        return;
    }
    if (line[0] == '~') {
        if (d.topic.empty()) {
            ask_optional("Topic:");
        } else {
            Str255 prompt("[");
            prompt += d.topic.view();
            prompt += "] Subtopic:";
            ask_optional(prompt.view());
        }
        if (ended_at_prompt(d)) return;
        if (session.input.command_line.empty()) {
            d.reading = false;
            d.showing = true;
            return;
        }
        upper_case(session.input.command_line);
        Str255 topic(d.topic.view());
        if (!topic.empty()) topic += ' ';
        topic += session.input.command_line.view();
        d.topic = topic.view();
        session.input.command_line.clear();
        d.showing = false;
        rewind(d);
        return;
    }
    if (line[0] == ':') return;
    send_text(line.view());
}

// Expands, acts on the switch lines, shows the line; the line is emptied.
void process_line(Display& d) {
    if (d.expand) expand_macros(d.line);
    if (d.line == "$NOMACS$") {
        d.expand = !d.expand;
    } else if (d.line == "$HELPFILE$") {
        d.mode = DISPLAY_HELP;
    } else if (d.mode == DISPLAY_HELP) {
        help_step(d);
    } else {
        send_text(d.line.view());
    }
    d.line.clear();
}

// A line of the logoff screen: ";" at its start becomes a blank, and the
// line goes out with its line end. The switch lines are acted on, never shown.
void logoff_screen_line(Display& d) {
    if (d.line == "$NOMACS$") {
        d.expand = !d.expand;
    } else if (d.line == "$HELPFILE$") {
        d.mode = DISPLAY_HELP;
    } else {
        if (d.line[0] == ';') d.line.at(0) = ' ';
        if (d.expand) display_text(d.line.view());
        else send_text(d.line.view());
        new_line();
    }
    d.line.clear();
}

// A line end: paging first, then the line by the display's mode.
void end_of_line(Display& d) {
    ++d.line_number;
    page_check(d);
    if (!d.reading) return;
    if (d.mode == DISPLAY_LINES) {
        logoff_screen_line(d);
        return;
    }
    process_line(d);
    if (d.showing) new_line();
}

// Adds a byte to the line; a colour code is converted as soon as it is
// complete, and a line longer than the piece size goes out as a piece.
void add_byte(Display& d, std::uint8_t c) {
    d.line += static_cast<char>(c);
    std::size_t n = d.line.len;
    if (n >= 4 && d.line[n - 4] == '@' && d.line[n - 3] == 'X') {
        ShortString<30> colour = colour_code_text(d.line.view().substr(n - 4));
        d.line.truncate(n - 4);
        d.line += colour.view();
    }
    if (d.line.len > LINE_PIECE_MAX) {
        page_check(d);
        if (d.reading) process_line(d);
    }
}

// The read loop, until the file ends or the display is stopped; a help
// topic that was not found gives its notice and the file from the top.
void read_file(Display& d) {
    for (;;) {
        if (!d.reading) {
            if (d.mode != DISPLAY_HELP || d.showing) return;
            display_raw_line("Sorry, help topic not available.");
            rewind(d);
            d.topic.clear();
            d.showing = true;
            continue;
        }
        std::uint8_t c = next_byte(d);
        if (c == '\r') continue;
        if (c == '\n') {
            end_of_line(d);
        } else if (c == END_OF_FILE) {
            d.reading = false;   // unless the last line starts the file again
            process_line(d);
        } else {
            add_byte(d, c);
        }
    }
}

// The level as at least three digits ("010" for 10).
ShortString<8> level_text() {
    ShortString<8> sec = int_str(session.caller.security_level);
    while (sec.len < 3) {
        ShortString<8> padded("0");
        padded += sec.view();
        sec = padded;
    }
    return sec;
}

// One try of the variant search with suffix s: the security-level name
// first when the base name allows it, then name + s itself.
bool try_variant(std::string_view name, std::string_view s, std::string_view sec, Str50& path) {
    Str255 full(name);
    full += s;
    std::size_t dir_end = full.view().find_last_of("\\:/");
    dir_end = dir_end == std::string_view::npos ? 0 : dir_end + 1;
    std::size_t base_end = full.view().find('.', dir_end);
    if (base_end == std::string_view::npos) base_end = full.len;
    std::size_t base_len = base_end - dir_end;
    std::size_t longer_than = !s.empty() && s[0] == 'G' ? 4 : 3;
    char third = full[dir_end + 2];
    if (base_len > longer_than && !(third >= '0' && third <= '9')) {
        Str255 level_name(full.view().substr(0, dir_end));
        level_name += sec;
        level_name += full.view().substr(dir_end + 3);
        path = level_name.view();
        if (dos_exists(path.view())) return true;
    }
    path = full.view();
    return dos_exists(path.view());
}

// The first variant of name that exists, for this caller's graphics,
// language and level; false when there is none.
bool find_variant(std::string_view name, Str50& path) {
    ShortString<8> sec = level_text();
    ShortString<5> suffixes[4];
    int n = 0;
    if (session.caller.ansi_graphics) {
        suffixes[n] = "G";
        suffixes[n++] += session.caller.language_ext.view();
        suffixes[n++] = "G";
    }
    suffixes[n++] = session.caller.language_ext.view();
    suffixes[n++] = "";
    for (int i = 0; i < n; ++i) {
        if (i > 0 && suffixes[i] == suffixes[i - 1]) continue;   // no language: the same try twice
        if (try_variant(name, suffixes[i].view(), sec.view(), path)) return true;
    }
    return false;
}

}  // namespace

bool compiled_script_name(std::string_view name) {
    std::size_t base = name.find_last_of("\\/:");
    base = base == std::string_view::npos ? 0 : base + 1;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < base) return false;
    ShortString<4> ext(name.substr(dot + 1));
    upper_case(ext);
    return ext == "PPE";
}

void display_file(std::string_view name_in, std::uint8_t mode) {
    Str50 name(name_in);
    bool stopped = (session.end.logged_off && !session.end.in_logoff_work) || session.output.line_count >= LINE_COUNT_STOPPED;
    if (stopped || name.empty() || nesting >= DISPLAY_NESTING_MAX) return;
    if (compiled_script_name(name.view())) return;

    Str50 path;
    if (!find_variant(name.view(), path)) return;
    Display d;
    d.mode = mode;
    if (!dos_opens_quietly(path.view())) return;
    d.handle = dos_open(path.view(), DOS_OPEN_READ);
    if (d.handle < 0) return;
    select_default_colour();

    std::uint32_t quarter = dos_memavail() / 4;
    std::uint32_t size = quarter < DISPLAY_BUFFER_MAX ? quarter : std::uint32_t{DISPLAY_BUFFER_MAX};
    if (size < 1) {
        display_and_log("Can't allocate DISPLAY_FILE buffer!", true);
        dos_close(d.handle);
        return;
    }
    d.size = static_cast<std::uint16_t>(size);
    dos_getmem(d.block, d.size);

    if (mode == DISPLAY_HELP && !session.input.command_line.empty()) {
        // The caller typed the topic after the help command; it is taken.
        d.topic = session.input.command_line.view();
        session.input.command_line.clear();
        d.showing = false;
    }

    ++nesting;
    read_file(d);
    process_line(d);
    --nesting;

    dos_close(d.handle);
    dos_freemem(d.block);
    if (display_hooks().redraw_status_line) display_hooks().redraw_status_line();
    if (session.output.line_count >= LINE_COUNT_CANCELLED) session.output.line_count = 1;
}

void show_file(std::string_view name) { display_file(name, DISPLAY_PLAIN); }
void show_help(std::string_view name) { display_file(name, DISPLAY_HELP); }
