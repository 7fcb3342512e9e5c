// The sysop's status area: the two rows below the caller's text window on
// the local screen, which the caller never sees. It is made room for at
// start-up, redrawn by the key wait a few times a minute, after every sysop
// key and at the end of every display file, and cleared at the end of a
// LOCAL run. Four pages: the normal page (who is on, since when, the BBS
// flags), the key help, the caller's conference map and his contact
// details. While the sysop has the local display switched off, every
// drawing blanks the whole local screen instead. Writes to the local screen
// only; calls the local screen layer, the carrier watch and the macro
// values' formatters.
#pragma once

#include <cstdint>
#include <string_view>

enum : std::uint8_t {
    STATUS_PAGE_NORMAL = 0,
    STATUS_PAGE_KEY_HELP = 1,
    STATUS_PAGE_CONFERENCES = 2,
    STATUS_PAGE_CALLER = 3,
};

// Conferences shown on one drawing of the conference map.
enum : int { STATUS_CONFERENCES_SHOWN = 70 };

// Draws the status area with the given page (0-3); the caller's window,
// cursor and colour are put back afterwards.
void draw_status_line(std::uint8_t page);
// Row 1 of the normal page after its prefix: speed, caller, city, program
// name, logon time, the sysop-next flag and the time.
void draw_caller_row();
// Makes room for the status area below the caller's window and draws page 0.
void show_status_line();
// Clears both status rows and gives the whole screen back.
void hide_status_line();
// Stores a new activity code and redraws page 0 when it differs.
void set_activity_code(char code);

// Write to the local screen only, never past column 79, so that the status
// rows can't wrap or scroll the screen; bytes that would move the cursor
// (CR, LF, BS, BEL, ESC) show as blanks.
void status_text(std::string_view text);
void status_char(char c);
// Moves the cursor back to the column on its row when it is right of it,
// else writes blanks up to it.
void status_column(int column);

// The conference map's ruler as last drawn: six blanks, then one character
// for each of the 70 conferences shown.
std::string_view status_ruler();
