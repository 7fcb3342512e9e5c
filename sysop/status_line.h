// The sysop's status area: the two rows below the caller's text window on
// the local screen, which the caller never sees. It is made room for at
// start-up, redrawn by the key wait a few times a minute and after every
// sysop key, and cleared at the end of a LOCAL run. Until its pages are
// built it draws the two rows blank in reverse video. Writes to the local
// screen only; calls the local screen layer and the carrier watch.
#pragma once

#include <cstdint>

enum : std::uint8_t {
    STATUS_PAGE_NORMAL = 0,
    STATUS_PAGE_KEY_HELP = 1,
    STATUS_PAGE_CONFERENCES = 2,
    STATUS_PAGE_CALLER = 3,
};

// Draws the status area with the given page (0-3); the caller's window,
// cursor and colour are put back afterwards.
void draw_status_line(std::uint8_t page);
// Makes room for the status area below the caller's window and draws page 0.
void show_status_line();
// Clears both status rows and gives the whole screen back.
void hide_status_line();
// Stores a new activity code and redraws page 0 when it differs.
void set_activity_code(char code);
