// The PC text screen, in memory: 80 columns and 25, 43 or 50 rows of
// (character, attribute) cells, as in the video memory of a colour card,
// with the text window, cursor and attribute of a PC text-screen unit and
// the teletype output of the video BIOS. It stands in for video memory,
// the video BIOS (cursor placement, scrolling, teletype, the EGA/VGA row
// count and character-generator query) and the display bytes of the BIOS
// data area. Rows and columns are 1-based everywhere; the window and the
// absolute positions are screen coordinates, the "window" cursor calls are
// relative to the window's top-left corner. Nothing here interprets ANSI;
// the local console mirrors these cells on the host terminal.
// Calls nothing outside this file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_MAX_ROWS = 50;
constexpr std::uint8_t SCREEN_DEFAULT_ATTRIBUTE = 0x07;  // light grey on black

struct ScreenCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = SCREEN_DEFAULT_ATTRIBUTE;
    bool operator==(const ScreenCell&) const = default;
};

// A scroll of whole screen rows top..bottom: lines > 0 up, < 0 down.
struct ScreenScroll {
    int top, bottom, lines;
};
constexpr int SCREEN_SCROLL_LOG = 8;  // scrolls kept between two takes; a run of like ones is one

struct ScreenWindow {
    int left, top, right, bottom;  // inclusive, screen coordinates
};

// The display adapter the BIOS data area reports.
enum ScreenAdapter {
    ADAPTER_VGA_COLOUR,  // colour 80x25 (mode 3), EGA/VGA active; the default
    ADAPTER_VGA_MONO,    // VGA on a monochrome monitor (mode 7)
    ADAPTER_MDA,         // monochrome card without EGA BIOS (mode 7, no row query)
    ADAPTER_CGA,         // colour card without EGA BIOS (mode 3, no row query)
};

// BIOS data area offsets (segment 0040h) that screen_bios_data_byte knows.
constexpr std::uint16_t BIOS_VIDEO_MODE = 0x49;      // 3 colour text, 7 monochrome
constexpr std::uint16_t BIOS_SCREEN_COLUMNS = 0x4A;
constexpr std::uint16_t BIOS_SCREEN_ROWS_LESS_1 = 0x84;
constexpr std::uint16_t BIOS_EGA_INFO = 0x87;        // bit 3 clear: the EGA/VGA is the active display
constexpr std::uint8_t EGA_INFO_NOT_ACTIVE = 0x08;

// Back to power-on state: 25 rows, VGA colour, all cells blank in
// attribute 7, full-screen window, cursor at 1,1, attribute 7, direct video,
// counters at 0.
void screen_reset();

// With false, for a door that no terminal or console can ever draw: text
// and scrolls move the cursor, count bells and changes as before, but glyph
// runs and scrolls no longer store cells (the other writes still do). With
// true again the cells start blank. screen_reset keeps them again.
void screen_keep_cells(bool kept);

// Sets 25, 43 or 50 rows (as an EGA/VGA mode set: the screen is cleared,
// the window becomes the whole screen, the cursor goes home); returns false
// and changes nothing for any other count.
bool screen_set_rows(int rows);
// The number of screen rows.
int screen_rows();

// Chooses the adapter the BIOS data area and the video BIOS report.
void screen_set_adapter(ScreenAdapter adapter);
// The byte of the BIOS data area at 0040h:offset, for the offsets above; 0 for others.
std::uint8_t screen_bios_data_byte(std::uint16_t offset);
// The BIOS video mode: 3 for colour text, 7 for monochrome.
std::uint8_t screen_video_mode();
// The video BIOS's character-generator query (interrupt 10h, AX 1130h):
// returns the DL it leaves, rows - 1 on an EGA/VGA, dl_in unchanged on an
// adapter without the function.
std::uint8_t screen_bios_character_info(std::uint8_t dl_in);

// Sets the text window (1 <= left <= right <= 80, 1 <= top <= bottom <=
// rows) and homes the cursor in it; an invalid window is ignored (false).
bool screen_set_window(int left, int top, int right, int bottom);
// The current text window.
ScreenWindow screen_window();

// Moves the cursor to a window-relative position; a position outside the
// window is ignored (false).
bool screen_go_to(int column, int row);
// The cursor's window-relative column.
int screen_where_x();
// The cursor's window-relative row.
int screen_where_y();
// Places the cursor at an absolute position (the video BIOS's cursor call),
// independent of the window; a position below or right of the screen (up to
// 255) hides it from view.
void screen_set_cursor(int column, int row);
// The cursor's absolute column.
int screen_cursor_column();
// The cursor's absolute row.
int screen_cursor_row();
// True when the cursor stands on the screen (not parked off it).
bool screen_cursor_visible();

// Sets the text attribute used by writing, clearing and line insertion.
void screen_set_attribute(std::uint8_t attr);
// The text attribute.
std::uint8_t screen_attribute();

// Chooses direct video-memory writing (true, the default) or BIOS output
// for screen_write.
void screen_set_direct_video(bool direct);
// True when screen_write goes straight into video memory.
bool screen_direct_video();

// Blanks the window in the text attribute and homes the cursor.
void screen_clear_window();
// Blanks from the cursor to the window's right edge; the cursor stays.
void screen_clear_eol();
// Scrolls the window's contents up by lines, filling the rows freed at the
// bottom with blanks in attr; lines <= 0 does nothing, lines >= the window's
// height blanks it.
void screen_scroll_up(int lines, std::uint8_t attr);
// Scrolls the window's contents down by lines, blanks at the top.
void screen_scroll_down(int lines, std::uint8_t attr);
// Inserts a blank line (text attribute) at the cursor's row of the window;
// the window's bottom line is lost.
void screen_insert_line();
// Deletes the cursor's row of the window; a blank line enters at the bottom.
void screen_delete_line();

// Direct video: stores ch with the text attribute at the cursor and
// advances it, wrapping at the window's right edge and scrolling the window
// at its bottom. Every byte is a glyph; nothing is interpreted.
void screen_put_char(std::uint8_t ch);
// screen_put_char for each byte of text.
void screen_put_text(std::string_view text);
// The text device: CR, LF, BS and BEL act as on the teletype, every other
// byte is a glyph; written straight into the cells under direct video, or
// through screen_tty_write under BIOS output.
void screen_write(std::string_view text);
// screen_write of text up to its first ESC byte (the rest is left for
// whoever reads escape sequences); returns how many bytes it wrote, the
// whole text's size when it holds no ESC.
std::size_t screen_write_to_escape(std::string_view text);
// BIOS teletype output at the cursor in the window with the text attribute:
// CR to the window's left edge, LF down a row, BS left (not past the edge),
// BEL a bell request; other bytes are glyphs. Wraps at the window's right
// edge and scrolls the window at its bottom.
void screen_tty_write(std::string_view text);

// Stores one cell at an absolute position (a poke into video memory);
// positions off the screen are ignored.
void screen_set_cell(int column, int row, ScreenCell cell);
// The cell at an absolute position; a blank for positions off the screen.
ScreenCell screen_cell(int column, int row);
// The 80 cells of one screen row (all blank for a row off the screen),
// valid until the next change of the screen.
const ScreenCell* screen_row(int row);
// The scrolls of whole rows since the last take, oldest first, joined where
// one continues another, into out; returns their count, or -1 when they
// cannot be told (more than max or SCREEN_SCROLL_LOG, a scroll of a window
// narrower than the screen, a reset or a new row count): then only the
// cells say what changed.
int screen_take_scrolls(ScreenScroll* out, int max);
// The characters of one screen row, trailing blanks removed (for tests and
// diagnostics).
std::string screen_row_text(int row);

// Bell requests made by BEL so far.
std::uint32_t screen_bell_count();
// A counter that moves on every change of cells, cursor or row count.
std::uint32_t screen_change_count();
// Bytes written through BIOS teletype output so far.
std::uint32_t screen_bios_output_count();
