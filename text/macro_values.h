// The value tokens of the macro table: what each replacement token stands
// for in the current session. Used by the expansion scan (text/macros.cpp);
// reads the session, its exchange records and the time accounting.
#pragma once

#include "support/short_string.h"

// Token indexes of the macro table that the scan treats specially.
enum MacroIndex : int {
    MACRO_DISP = 0,
    MACRO_FIRST_RESTARTING = 5,   // a token found from here on starts a new pass
    MACRO_CLS = 61,
    MACRO_CLREOL = 62,
    MACRO_NONSTOP = 63,
    MACRO_MORE = 64,
    MACRO_WAIT = 65,
    MACRO_IFMEMBER = 66,
    MACRO_COLOUR_CODE = 68,
    MACRO_BEEP = 69,
};

// The replacement of value token index; false when the token stays (its
// value is not available, or it is not a value token).
bool macro_value(int index, ShortString<128>& value);
