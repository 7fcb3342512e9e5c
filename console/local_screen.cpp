// The local screen layer over the platform's PC text screen. Output for the
// local screen passes the ANSI interpreter: plain text goes to the screen's
// text device (direct video or BIOS teletype, inside the window), escape
// sequences become cursor moves, clearing and colour changes. The
// interpreter keeps its state between writes, so a sequence cut between two
// pieces of output is performed once, when its letter arrives; a sequence
// whole in one piece is read in one pass, and the plain text around it goes
// to the screen as a run. Moves go
// through go_to, which never leaves the window, so caller output can't reach
// the status rows below it. Calls the platform screen, keyboard, local
// console and environment, and the support layer's standard output.
#include "console/local_screen.h"

#include "platform/keyboard.h"
#include "platform/local_console.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"

const std::uint8_t ansi_to_pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

namespace {

enum : std::uint8_t {
    ESC = 27,
    ANSI_PARAMETERS = 10,
    MONOCHROME_MODE = 7,
    ATTR_BOLD = 0x08,
    ATTR_BLINK = 0x80,
    ATTR_NORMAL = 0x0F,          // bright white on black
    ATTR_REVERSE = 0x70,         // black on light grey
    ATTR_BLINK_REVERSE = 0xF0,
};

// A sequence's numbers: every one defaults to 1 until the letter ends it.
struct SequenceParameters {
    std::uint8_t values[ANSI_PARAMETERS + 1] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};  // 1-based
    std::uint8_t count = 0;
};

// How far a sequence has been read: from its ESC up to its letter.
struct SequenceReading {
    SequenceParameters params;
    std::uint8_t number = 0;   // wraps above 255
    bool digit_seen = false;
    bool skip_next = true;     // the character after ESC (the "[") is not examined
};

// Where the interpreter stands between two pieces of output.
struct AnsiInterpreter {
    bool in_sequence = false;
    SequenceReading reading;      // of a sequence cut between two writes
    std::uint8_t foreground = 7;  // PC colour numbers the "m" command builds on
    std::uint8_t background = 0;
    std::uint8_t saved_column = 1;
    std::uint8_t saved_row = 1;
};

AnsiInterpreter ansi;

// An ESC arrived: every parameter defaults to 1 until the letter ends the sequence.
void start_sequence() {
    ansi.reading = SequenceReading{};
    ansi.in_sequence = true;
}

// Moves by a signed amount from the cursor; a place outside the window leaves it where it was.
void move_by(int columns, int rows) { go_to_marked(where_x() + columns, where_y() + rows); }

// One parameter of an "m" command, applied to the colours and flags it builds on.
inline void take_colour_parameter(std::uint8_t p, std::uint8_t& foreground, std::uint8_t& background, bool& bold,
                                  bool& blink) {
    if (p == 0) {
        foreground = 7;
        background = 0;
        bold = blink = false;
    } else if (p == 1) {
        bold = true;
    } else if (p == 5) {
        blink = true;
    } else if (p >= 30 && p <= 37) {
        foreground = ansi_to_pc_colour[p - 30];
    } else if (p >= 40 && p <= 47) {
        background = ansi_to_pc_colour[p - 40];
    }
}

// The attribute that colours and flags make on this screen's adapter.
inline std::uint8_t made_attribute(std::uint8_t foreground, std::uint8_t background, bool bold, bool blink) {
    auto attr = static_cast<std::uint8_t>(foreground + 16 * background);
    if (screen_video_mode() == MONOCHROME_MODE && background != 0) attr &= 0xF0;
    if (bold) attr |= ATTR_BOLD;
    if (blink) attr |= ATTR_BLINK;
    return attr;
}

// The "m" command: builds the attribute from the parameters and the current colours.
void set_attribute_from_params(const SequenceParameters& params) {
    const std::uint8_t attr = screen_attribute();
    bool bold = attr & ATTR_BOLD;
    bool blink = attr & ATTR_BLINK;
    for (int i = 1; i <= params.count; ++i)
        take_colour_parameter(params.values[i], ansi.foreground, ansi.background, bold, blink);
    screen_set_attribute(made_attribute(ansi.foreground, ansi.background, bold, blink));
}

// Performs the command that the letter ends a sequence with.
void perform_command(char letter, const SequenceParameters& params) {
    int p1 = params.values[1], p2 = params.values[2];
    switch (letter) {
    case 'A': move_by(0, -p1); break;
    case 'B': move_by(0, p1); break;
    case 'C': move_by(p1, 0); break;
    case 'D': move_by(-p1, 0); break;
    case 'H':
    case 'f': go_to_marked(p2, p1); break;
    case 'J': local_clear(); break;
    case 'K': local_clear_eol(); break;
    case 'm': set_attribute_from_params(params); break;
    case 's':
        ansi.saved_column = where_x();
        ansi.saved_row = where_y();
        break;
    case 'u': go_to_marked(ansi.saved_column, ansi.saved_row); break;
    default: break;
    }
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads sequence characters from the start of text into reading: digits
// and ';' build the numbers, other characters but letters are passed over.
// Returns how many it used and sets letter to the one that ends the
// sequence, or to 0 when text ends first.
inline std::size_t read_sequence(SequenceReading& reading, std::string_view text, char& letter) {
    std::size_t i = 0;
    if (reading.skip_next && !text.empty()) {
        reading.skip_next = false;
        i = 1;
    }
    SequenceParameters& params = reading.params;
    std::uint8_t count = params.count;  // the numbers so far in locals, stored back at the end
    std::uint8_t number = reading.number;
    bool digit_seen = reading.digit_seen;
    letter = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number = static_cast<std::uint8_t>(number * 10 + (c - '0'));
            digit_seen = true;
        } else if (c == ';') {
            if (count < ANSI_PARAMETERS) {
                ++count;
                if (digit_seen) {
                    params.values[count] = number;
                    digit_seen = false;
                }
            }
            number = 0;
        } else if (is_letter(c)) {
            if (count < ANSI_PARAMETERS && digit_seen) params.values[++count] = number;
            letter = c;
            ++i;
            break;
        }
    }
    params.count = count;
    reading.number = number;
    reading.digit_seen = digit_seen;
    return i;
}

// Goes on with the sequence that an earlier write began, from the start of
// text; returns how many characters it used, and performs the command when
// the letter comes.
std::size_t continue_sequence(std::string_view text) {
    SequenceReading reading = ansi.reading;
    char letter;
    const std::size_t used = read_sequence(reading, text, letter);
    ansi.reading = reading;
    if (letter != 0) {
        ansi.in_sequence = false;
        perform_command(letter, reading.params);
    }
    return used;
}

// A colour sequence whole in text (text[0] its ESC), read as read_sequence
// and set_attribute_from_params would, each number taken as it ends, with no
// table of parameters: returns its length, or 0, having done nothing, when
// its letter is not 'm' or text ends first.
std::size_t whole_colour_sequence(std::string_view text) {
    const std::uint8_t attr = screen_attribute();
    bool bold = attr & ATTR_BOLD;
    bool blink = attr & ATTR_BLINK;
    std::uint8_t foreground = ansi.foreground, background = ansi.background;
    auto take = [&](std::uint8_t p) { take_colour_parameter(p, foreground, background, bold, blink); };
    int count = 0;
    std::uint8_t number = 0;
    bool digit_seen = false;
    for (std::size_t i = 2; i < text.size(); ++i) {  // the byte after ESC is not examined
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number = static_cast<std::uint8_t>(number * 10 + (c - '0'));
            digit_seen = true;
        } else if (c == ';') {
            if (count < ANSI_PARAMETERS) {
                ++count;
                take(digit_seen ? number : 1);
                digit_seen = false;
            }
            number = 0;
        } else if (is_letter(c)) {
            if (c != 'm') return 0;
            if (count < ANSI_PARAMETERS && digit_seen) take(number);
            ansi.foreground = foreground;
            ansi.background = background;
            screen_set_attribute(made_attribute(foreground, background, bold, blink));
            return i + 1;
        }
    }
    return 0;
}

// Reads and performs a sequence that is whole in text (text[0] its ESC) in
// one pass, its reading in locals; returns its length, or 0, having done
// nothing, when text ends before its letter.
std::size_t whole_sequence(std::string_view text) {
    if (const std::size_t length = whole_colour_sequence(text)) return length;
    SequenceReading reading;
    char letter;
    const std::size_t used = read_sequence(reading, text.substr(1), letter);
    if (letter == 0) return 0;
    perform_command(letter, reading.params);
    return used + 1;
}

}  // namespace

void init_local_screen() {
    const char* pcb = host_getenv("PCB");
    const char* ovcrt = host_getenv("OVCRT");
    if ((pcb && std::string_view(pcb).find("/BIO") != std::string_view::npos) || (ovcrt && *ovcrt))
        session.screen.direct_video = false;
    screen_set_direct_video(session.screen.direct_video);
    std::uint8_t attr = screen_attribute();
    reset_ansi_interpreter();
    ansi.foreground = attr & 0x07;
    ansi.background = (attr >> 4) & 0x07;
    if (session.screen.direct_video && !(screen_bios_data_byte(BIOS_EGA_INFO) & EGA_INFO_NOT_ACTIVE)) {
        std::uint8_t dl = screen_bios_character_info(static_cast<std::uint8_t>(session.screen.text_rows + 1));
        session.screen.text_rows = static_cast<std::uint8_t>(dl - 1);
    }
    full_window();
    set_standard_output(local_screen_write);
}

void local_screen_interpret(std::string_view text) {
    while (!text.empty()) {
        if (ansi.in_sequence) {
            text.remove_prefix(continue_sequence(text));
            continue;
        }
        if (text[0] != ESC) {
            text.remove_prefix(screen_write_to_escape(text));
            continue;
        }
        if (const std::size_t length = whole_sequence(text)) {
            text.remove_prefix(length);
            continue;
        }
        start_sequence();  // the rest comes in a later write
        text.remove_prefix(1);
    }
}

void local_screen_write(std::string_view text) {
    local_screen_interpret(text);
    local_screen_flush();
}

void local_screen_flush() { local_console_flush(); }

void reset_ansi_interpreter() {
    std::uint8_t fg = ansi.foreground, bg = ansi.background;
    ansi = AnsiInterpreter{};
    ansi.foreground = fg;
    ansi.background = bg;
}

bool local_key_pressed() { return keyboard_key_pressed(); }

std::uint8_t local_read_key() { return keyboard_read_key(); }

std::uint8_t where_x() { return static_cast<std::uint8_t>(screen_where_x()); }

std::uint8_t where_y() { return static_cast<std::uint8_t>(screen_where_y()); }

void go_to(int column, int row) { screen_go_to(column < 1 ? 1 : column, row < 1 ? 1 : row); }

void go_to_marked(int column, int row) {
    go_to(column, row);
    session.input.cursor_moved = true;
}

void local_clear() { screen_clear_window(); }

void local_clear_eol() { screen_clear_eol(); }

void full_window() { set_text_window(static_cast<std::uint8_t>(session.screen.text_rows + 2)); }

void set_text_window(std::uint8_t last_row) { screen_set_window(1, 1, SCREEN_COLUMNS, last_row); }

void set_cursor(int column, int row) { screen_set_cursor(column, row); }

void hide_cursor() { set_cursor(1, session.screen.text_rows + 3); }

void normal_video() { screen_set_attribute(ATTR_NORMAL); }

void reverse_video() { screen_set_attribute(ATTR_REVERSE); }

void blink_reverse_video() { screen_set_attribute(ATTR_BLINK_REVERSE); }

void save_attribute() { session.macro.saved_attribute = screen_attribute(); }

void restore_attribute() { screen_set_attribute(static_cast<std::uint8_t>(session.macro.saved_attribute & 0xFF)); }

std::uint8_t local_attribute() { return screen_attribute(); }
