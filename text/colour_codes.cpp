// Colour for the caller and the local screen: ANSI colour sequences, the
// colour-number table behind the colour words ("$RED$" ... "$DEFAULT$"),
// and the "@Xbf" codes in the PC attribute order. Without ANSI graphics
// every colour is the empty text. Reads the session and the local screen's
// attribute.
#include <cstdint>
#include <string_view>

#include "console/local_screen.h"
#include "support/door_session.h"
#include "text/macros.h"

namespace {

// Rows 1 to 8 of the colour-number table; row 0 is the board's default colour.
constexpr std::string_view colour_numbers[9] = {
    "0", "0;1;31", "0;1;32", "0;1;33", "0;1;34", "0;1;35", "0;1;36", "0;1;37", "0",
};

// SGR pieces per hexadecimal digit of a colour code, PC attribute order.
constexpr std::string_view foreground_pieces[16] = {
    ";30", ";34", ";32", ";36", ";31", ";35", ";33", "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1",
};
constexpr std::string_view background_pieces[16] = {
    "", ";44", ";42", ";46", ";41", ";45", ";43", ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47",
};

// A colour-code digit's value: "0"-"9" 0-9, "A"-"F" 10-15; anything else lies outside 0-15.
int code_digit(char c) {
    int v = static_cast<unsigned char>(c) - 48;
    if (v > 9) v -= 7;
    return v;
}

}  // namespace

ShortString<30> ansi_colour(std::string_view params) {
    if (!session.caller.ansi_graphics) return {};
    ShortString<30> out("\033[");
    out += params.substr(0, 30);
    out += 'm';
    session.input.current_colour = out;
    return out;
}

ShortString<20> colour_text(int n) {
    if (n < 0 || n > 8) return {};
    if (n == 0 && !session.board.default_colour.empty()) return ansi_colour(session.board.default_colour);
    return ansi_colour(colour_numbers[n]);
}

ShortString<30> colour_code_text(std::string_view code) {
    if (code.size() < 4) return {};
    int b = code_digit(code[2]);
    int f = code_digit(code[3]);
    if (b == 0 && f == 0) {
        session.macro.saved_attribute = local_attribute();
        return {};
    }
    if (b == 15 && f == 15) {
        f = session.macro.saved_attribute & 0x0F;
        b = (session.macro.saved_attribute & 0xFF) >> 4;
    }
    if (b < 0 || b > 15 || f < 0 || f > 15) return {};
    ShortString<30> params("0");
    params += foreground_pieces[f];
    params += background_pieces[b];
    return ansi_colour(params);
}
