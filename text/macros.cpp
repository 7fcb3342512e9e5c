// Macro expansion: the scan of a text for the 71 tokens of the macro table,
// in the table's scan order, with its pass rule (a token found at index 5 or
// later starts the scan again at index 4, up to 20 passes), the 10
// replacements of one step, the colour codes, the conference test and the
// action tokens. The working copy lives on the stack of each call, so an
// action token that displays (and so expands again) leaves the outer text
// alone. Calls the value tokens, the colour operations, the console output
// path and the paging prompts.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/output.h"
#include "console/paging.h"
#include "session/pcboard_sys.h"
#include "support/door_session.h"
#include "support/text_helpers.h"
#include "text/macro_values.h"
#include "text/macros.h"

const std::string_view macro_table[MACRO_COUNT] = {
    "$DISP-", "$2$", "$3$", "$4$", "$5W$", "$6W$", "$7L$", "$8S$", "$C$", "$B$",
    "$N$", "$R$", "$@$", "$FIRST$", "$SCRATCH$", "$MAIL$", "$SYSOP$", "$NAME$", "$CONF$", "$TIME$",
    "$NODE$", "$CONFNUM$", "@BOARDNAME@", "@BYTELIMIT@", "@BYTESLEFT@", "@CITY@", "@DATAPHONE@",
    "@DAYBYTES@", "@DLBYTES@", "@DLFILES@", "@EXPDATE@", "@FIRST@", "@HOMEPHONE@", "@INCONF@",
    "@LASTDATEON@", "@LASTTIMEON@", "@NUMCALLS@", "@NUMTIMESON@", "@SECURITY@", "@SYSDATE@",
    "@SYSTIME@", "@TIMELEFT@", "@TIMELIMIT@", "@TIMEUSED@", "@UPBYTES@", "@UPFILES@", "@USER@",
    "$LASTMSGNO$", "$MSGCOUNT$", "$YES$", "$NO$", "@EVENT@", "$RED$", "$GREEN$", "$YELLOW$",
    "$BLUE$", "$MAGENTA$", "$CYAN$", "$WHITE$", "$GRAY$", "$DEFAULT$", "@CLS@", "$CLREOL$",
    "$NONSTOP$", "@MORE@", "@WAIT@", "$IFMEMBER-", "$PLAY$", "@X", "@BEEP@", "@BPS@",
};

namespace {

// Scan position p (0 to 70) holds table index p + 4 for the first 67
// positions, then the indexes 0 to 3.
constexpr int scan_index(int p) { return p < MACRO_COUNT - 4 ? p + 4 : p - (MACRO_COUNT - 4); }
constexpr int scan_position(int index) { return index >= 4 ? index - 4 : index + MACRO_COUNT - 4; }

// Which tokens occur in a text, one bit a scan position.
struct TokenSet {
    std::uint64_t bits[2] = {};
    void add(int p) { bits[p >> 6] |= std::uint64_t{1} << (p & 63); }
    // The first scan position at or after p whose token occurs; MACRO_COUNT when none.
    int next_from(int p) const {
        for (int w = p >> 6; w < 2; ++w) {
            std::uint64_t m = bits[w];
            if (w == (p >> 6)) m &= ~std::uint64_t{0} << (p & 63);
            if (m) return w * 64 + std::countr_zero(m);
        }
        return MACRO_COUNT;
    }
};

// The table's tokens grouped by their first two characters, so that each
// "$" or "@" of a text is compared only with the tokens that can start there.
struct TokenLookup {
    std::uint8_t count[2][128] = {};
    std::uint8_t index[2][128][8] = {};
    TokenLookup() {
        for (int i = 0; i < MACRO_COUNT; ++i) {
            std::string_view t = macro_table[i];
            int lead = t[0] == '$' ? 0 : 1;
            auto second = static_cast<unsigned char>(t[1]) & 127;
            index[lead][second][count[lead][second]++] = static_cast<std::uint8_t>(i);
        }
    }
};
const TokenLookup lookup;

// The set of tokens that occur in text.
TokenSet tokens_in(std::string_view text) {
    TokenSet set;
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        char c = text[k];
        if (c != '$' && c != '@') continue;
        auto second = static_cast<unsigned char>(text[k + 1]);
        if (second > 127) continue;
        int lead = c == '$' ? 0 : 1;
        std::string_view rest = text.substr(k);
        for (int j = 0; j < lookup.count[lead][second]; ++j) {
            int i = lookup.index[lead][second][j];
            if (rest.starts_with(macro_table[i])) set.add(scan_position(i));
        }
    }
    return set;
}

// Removes count characters at pos (0-based), as far as the text reaches.
void erase_chars(Str255& text, std::size_t pos, std::size_t count) {
    if (pos >= text.len) return;
    if (count > text.len - pos) count = text.len - pos;
    std::memmove(text.data + pos, text.data + pos + count, text.len - pos - count);
    text.truncate(text.len - count);
}

// Replaces the first occurrence of old_text (known to be present) by new_text.
void replace_first(Str255& text, std::string_view old_text, std::string_view new_text) {
    std::size_t p = text.view().find(old_text);
    if (p == std::string_view::npos) return;
    Str255 out(text.view().substr(0, p));
    out += new_text;
    out += text.view().substr(p + old_text.size());
    text = out;
}

// Whether the caller is registered in conference number. No conference
// flags record is loaded in this system; every caller is in the main board.
bool conference_member(std::uint16_t number) { return number == 0; }

// The conference test at the first "$IFMEMBER-": the number and its
// terminator are taken out and the token becomes "YES" or "NO "; a number
// out of range leaves the text as it was.
void resolve_conference_test(Str255& work) {
    std::string_view token = macro_table[MACRO_IFMEMBER];
    std::size_t p = work.view().find(token);
    if (p == std::string_view::npos) return;
    std::size_t q = p + token.size();
    std::size_t end = q;
    std::uint16_t number = 0;
    while (end < work.len && work.data[end] >= '0' && work.data[end] <= '9') {
        number = static_cast<std::uint16_t>(number * 10 + (work.data[end] - '0'));
        ++end;
    }
    if (number > static_cast<std::uint16_t>(session.board.max_conference < 0 ? 0 : session.board.max_conference))
        return;
    if (end < work.len) ++end;   // the terminator
    erase_chars(work, q, end - q);
    replace_first(work, token, conference_member(number) ? "YES" : "NO ");
}

// Every "@Xbf" code, left to right, becomes its escape sequence (or nothing).
void resolve_colour_codes(Str255& work) {
    for (;;) {
        std::size_t p = work.view().find("@X");
        if (p == std::string_view::npos) return;
        ShortString<4> code(work.view().substr(p, 4));
        replace_all(work, code, colour_code_text(code));
    }
}

// Performs step i of the scan on the working copy.
void expand_token(int i, Str255& work) {
    std::string_view token = macro_table[i];
    switch (i) {
    case MACRO_DISP: return;
    case MACRO_IFMEMBER: resolve_conference_test(work); return;
    case MACRO_COLOUR_CODE: resolve_colour_codes(work); return;
    case MACRO_NONSTOP: session.line_count = LINE_COUNT_NONSTOP; break;
    case MACRO_MORE: force_more(); break;
    case MACRO_WAIT: wait_for_enter(); break;
    case MACRO_BEEP: beep(); break;
    default: {
        ShortString<128> value;
        if (!macro_value(i, value)) return;
        replace_all(work, token, value);
        if (i == MACRO_CLS) session.line_count = 1;
        if (i != MACRO_CLS && i != MACRO_CLREOL) return;
        break;
    }
    }
    // A step replaces at most ten occurrences: an action token is removed
    // twice over (up to twenty), a screen token's further ones once.
    if (i != MACRO_CLS && i != MACRO_CLREOL) replace_all(work, token, "");
    replace_all(work, token, "");
}

}  // namespace

void expand_macros(Str255& text) {
    std::string_view v = text.view();
    if (v.find('$') == std::string_view::npos && v.find('@') == std::string_view::npos) return;
    if (session.capture_on && sys_byte(pcb_sys::language) != ' ' && text[0] == '{') return;

    Str255 work(text);
    int pass = 1;
    TokenSet present = tokens_in(work.view());
    int p = present.next_from(0);
    while (p < MACRO_COUNT) {
        int i = scan_index(p);
        expand_token(i, work);
        present = tokens_in(work.view());
        if (i >= MACRO_FIRST_RESTARTING && pass < MACRO_PASS_LIMIT) {
            ++pass;
            p = present.next_from(0);
        } else {
            p = present.next_from(p + 1);
        }
    }
    text = work;
}
