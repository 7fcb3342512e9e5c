// The show-and-log of session events: a message in white on both screens,
// then in the caller log indented by six blanks. Calls the console output
// path and the caller log.
#pragma once

#include <string_view>

// Shows text in white on both screens when show, then logs it indented by six.
void display_and_log(std::string_view text, bool show = true);
// display_and_log of a text that is data, or was expanded already: shown
// and logged as it stands, so that nothing in it acts.
void display_and_log_text(std::string_view text, bool show = true);
