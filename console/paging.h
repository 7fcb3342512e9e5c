// Paging and the short prompts: "More:" after a screenful of a listing,
// "Press (Enter) to continue:", a prompt with an "(Enter)=none? " hint, and
// the step that shows a prompt with its choices and reads the answer as a
// command line, so that an answer that is not one of the choices stays in
// session.input.command_line as the caller's next command. Calls command input,
// the console output path, the local screen layer, the user record's fields and the
// fatal exit's input-error count; the time limits and the display files'
// answer translation and help through the console's hooks record.
#pragma once

#include <string_view>

// Call after each line of a listing; asks "More:" when a page is full.
// True means stop the listing.
bool more_check();
// Makes the next more_check prompt.
void force_more();
// "Press (Enter) to continue:". A bare Enter leaves the commands stacked
// before the pause in session.input.command_line; a typed answer takes their place.
void wait_for_enter();
// wait_for_enter, unless nothing was shown since the last prompt, the
// caller is an expert or the run is non-stop.
void pause_if_needed();
// Shows prompt and choices (each cut to 80), reads the answer into
// session.input.command_line, blanks the prompt line and translates the answer.
void prompt_and_read(std::string_view prompt, std::string_view choices);
// The prompt in yellow, then its choices in green.
void show_prompt(std::string_view prompt, std::string_view choices);
// show_prompt, then a command line read with a line end after it.
void ask(std::string_view prompt, std::string_view choices);
// ask with the choices "(Enter)=none? ".
void ask_optional(std::string_view prompt);
