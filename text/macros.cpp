// Macro expansion: the scan of a text for the 71 tokens of the macro table,
// in the table's scan order, with its pass rule (a token found at index 5 or
// later starts the scan again at index 4, up to 20 passes), the 10
// replacements of one step, the colour codes, the conference test and the
// action tokens. A value put in for a token is data: the scan never looks
// into it again, so no token, colour code or action in a name, a city or a
// file name acts. The working copy lives on the stack of each call, so an
// action token that displays (and so expands again) leaves the outer text
// alone. Calls the value tokens, the colour operations, the PCBOARD.SYS
// head's fields, and the console's output path and paging prompts for the
// action tokens.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "board/pcboard_sys.h"
#include "console/output.h"
#include "console/paging.h"
#include "support/door_session.h"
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

// The working copy of one expansion: the text, and which of its
// characters a value put in. A value is data: no token, colour code or
// action in it is looked at again, so a name, a city or a file name is
// shown as it stands and nothing in it ever runs.
struct WorkText {
    Str255 text;
    bool from_value[256] = {};
};

// Whether the n characters at p all belong to the text being expanded (none to a value).
bool own_span(const WorkText& w, std::size_t p, std::size_t n) {
    for (std::size_t k = p; k < p + n && k < w.text.len; ++k)
        if (w.from_value[k]) return false;
    return true;
}

// The first occurrence of token at or after from that lies wholly outside
// the values, or npos.
std::size_t find_own(const WorkText& w, std::string_view token, std::size_t from = 0) {
    for (std::size_t p = w.text.view().find(token, from); p != std::string_view::npos;
         p = w.text.view().find(token, p + 1))
        if (own_span(w, p, token.size())) return p;
    return std::string_view::npos;
}

// Replaces the n characters at p by value (marked as a value when
// as_value); the text is cut to 255 characters.
void replace_at(WorkText& w, std::size_t p, std::size_t n, std::string_view value, bool as_value) {
    WorkText out;
    out.text = w.text.view().substr(0, p);
    std::memcpy(out.from_value, w.from_value, p);
    const std::size_t value_at = out.text.len;
    out.text += value;
    std::memset(out.from_value + value_at, as_value, out.text.len - value_at);
    const std::size_t rest_at = out.text.len;
    out.text += w.text.view().substr(p + n);
    std::memcpy(out.from_value + rest_at, w.from_value + p + n, out.text.len - rest_at);
    w = out;
}

// Up to 10 occurrences of token, each looked for again from the start,
// become value (as a value: what it holds is not expanded).
void replace_own(WorkText& w, std::string_view token, std::string_view value) {
    ShortString<128> cut(value);
    for (int k = 0; k < 10; ++k) {
        std::size_t p = find_own(w, token);
        if (p == std::string_view::npos) return;
        replace_at(w, p, token.size(), cut.view(), true);
    }
}

// The set of tokens that occur in the working copy outside its values.
TokenSet tokens_in(const WorkText& w) {
    TokenSet set;
    const std::string_view text = w.text.view();
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        char c = text[k];
        if ((c != '$' && c != '@') || w.from_value[k]) continue;
        auto second = static_cast<unsigned char>(text[k + 1]);
        if (second > 127) continue;
        int lead = c == '$' ? 0 : 1;
        std::string_view rest = text.substr(k);
        for (int j = 0; j < lookup.count[lead][second]; ++j) {
            int i = lookup.index[lead][second][j];
            if (rest.starts_with(macro_table[i]) && own_span(w, k, macro_table[i].size())) set.add(scan_position(i));
        }
    }
    return set;
}

// Whether the caller is registered in conference number. No conference
// flags record is loaded in this system; every caller is in the main board.
bool conference_member(std::uint16_t number) { return number == 0; }

// The conference test at the first "$IFMEMBER-": the number and its
// terminator are taken out and the token becomes "YES" or "NO "; a number
// out of range leaves the text as it was.
void resolve_conference_test(WorkText& w) {
    std::string_view token = macro_table[MACRO_IFMEMBER];
    std::size_t p = find_own(w, token);
    if (p == std::string_view::npos) return;
    std::size_t q = p + token.size();
    std::size_t end = q;
    std::uint16_t number = 0;
    while (end < w.text.len && !w.from_value[end] && w.text.data[end] >= '0' && w.text.data[end] <= '9') {
        number = static_cast<std::uint16_t>(number * 10 + (w.text.data[end] - '0'));
        ++end;
    }
    if (number > static_cast<std::uint16_t>(session.board.max_conference < 0 ? 0 : session.board.max_conference))
        return;
    if (end < w.text.len && !w.from_value[end]) ++end;   // the terminator
    replace_at(w, q, end - q, "", false);
    replace_at(w, p, token.size(), conference_member(number) ? "YES" : "NO ", true);
}

// Every "@Xbf" code, left to right, becomes its escape sequence (or
// nothing). A code is the "@X" and the digits after it that are not part
// of a value; one cut short is invalid, and goes.
void resolve_colour_codes(WorkText& w) {
    for (;;) {
        std::size_t p = find_own(w, "@X");
        if (p == std::string_view::npos) return;
        std::size_t n = 2;
        while (n < 4 && p + n < w.text.len && !w.from_value[p + n]) ++n;
        ShortString<4> code(w.text.view().substr(p, n));
        replace_own(w, code.view(), colour_code_text(code.view()).view());
    }
}

// Performs step i of the scan on the working copy.
void expand_token(int i, WorkText& w) {
    std::string_view token = macro_table[i];
    switch (i) {
    case MACRO_DISP: return;
    case MACRO_IFMEMBER: resolve_conference_test(w); return;
    case MACRO_COLOUR_CODE: resolve_colour_codes(w); return;
    case MACRO_NONSTOP:
        session.output.line_count = LINE_COUNT_NONSTOP;
        break;
    case MACRO_MORE:
        force_more();
        break;
    case MACRO_WAIT:
        wait_for_enter();
        break;
    case MACRO_BEEP:
        beep();
        break;
    default: {
        ShortString<128> value;
        if (!macro_value(i, value)) return;
        replace_own(w, token, value.view());
        if (i == MACRO_CLS) session.output.line_count = 1;
        if (i != MACRO_CLS && i != MACRO_CLREOL) return;
        break;
    }
    }
    // A step replaces at most ten occurrences: an action token is removed
    // twice over (up to twenty), a screen token's further ones once.
    if (i != MACRO_CLS && i != MACRO_CLREOL) replace_own(w, token, "");
    replace_own(w, token, "");
}

}  // namespace

void expand_macros(Str255& text) {
    std::string_view v = text.view();
    if (v.find('$') == std::string_view::npos && v.find('@') == std::string_view::npos) return;
    if (session.output.capture_on && sys_byte(pcb_sys::language) != ' ' && v.starts_with('{')) return;

    WorkText work;
    work.text = text;
    int pass = 1;
    TokenSet present = tokens_in(work);
    int p = present.next_from(0);
    while (p < MACRO_COUNT) {
        int i = scan_index(p);
        expand_token(i, work);
        present = tokens_in(work);
        if (i >= MACRO_FIRST_RESTARTING && pass < MACRO_PASS_LIMIT) {
            ++pass;
            p = present.next_from(0);
        } else {
            p = present.next_from(p + 1);
        }
    }
    text = work.text;
}
