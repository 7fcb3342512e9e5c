// The local screen layer: the sysop's 80-column PC text screen. The
// system's standard text output is given an ANSI interpreter that splits
// each piece of output into plain text for the text window and escape
// sequences (cursor moves, clearing, colours) for the screen services; a
// sequence may be cut between two writes. The window keeps the two status
// rows at the bottom free of caller output. Around it sit the window,
// cursor, colour and keyboard operations the status line and the door use.
// Stands in for the PC's CRT unit over video memory or the video BIOS; calls
// the platform screen, keyboard and local console and the support layer's
// standard output.
#pragma once

#include <cstdint>
#include <string_view>

// ANSI colour number (black, red, green, yellow, blue, magenta, cyan, white) to PC colour number.
extern const std::uint8_t ansi_to_pc_colour[8];

// Chooses BIOS or direct writing (PCB "/BIO", OVCRT), reads the screen's
// colours and row count, sets the whole-screen window and installs the
// interpreter as the system's standard output.
void init_local_screen();

// Writes text to the local screen through the ANSI interpreter, then draws it.
void local_screen_write(std::string_view text);
// The same without drawing; the caller draws once with local_screen_flush.
void local_screen_interpret(std::string_view text);
void local_screen_flush();
// Forgets a half-read escape sequence and the saved cursor (start-up, tests).
void reset_ansi_interpreter();

bool local_key_pressed();
// One key; 0 announces an extended key whose scan code is the next read.
std::uint8_t local_read_key();

// Cursor column and row, 1-based, relative to the window.
std::uint8_t where_x();
std::uint8_t where_y();
// Moves the cursor; values below 1 become 1; a place outside the window is not honoured.
void go_to(int column, int row);
// go_to, then sets session.input.cursor_moved.
void go_to_marked(int column, int row);
// Clear the window / the rest of the cursor's line in the current attribute.
void local_clear();
void local_clear_eol();
// Window = the whole screen: rows 1 to text_rows + 2.
void full_window();
// Window = rows 1 to last_row.
void set_text_window(std::uint8_t last_row);
// Places the hardware cursor (1-based), independent of the window.
void set_cursor(int column, int row);
// Puts the hardware cursor one row below the screen.
void hide_cursor();
void normal_video();        // bright white on black
void reverse_video();       // black on light grey
void blink_reverse_video(); // blinking black on light grey
// Copy the screen attribute to session.macro.saved_attribute and back.
void save_attribute();
void restore_attribute();
// The screen's current colour attribute (background high nibble, foreground low).
std::uint8_t local_attribute();
