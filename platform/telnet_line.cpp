// The telnet codec of a caller's line (see telnet_line.h). The option
// states follow RFC 1143 without its queue (the door never changes its mind
// about an option), and a refusal is sent once for each option: a caller who
// asks again for what was refused, however often, gets no second answer.
// A request that would change an option is answered while that side of the
// option has changes left, and ignored after.
#include "platform/telnet_line.h"

#include <initializer_list>

namespace {

constexpr std::uint8_t CR = 13, LF = 10, NUL = 0;

// The options the door takes on its own side (it will do them when asked).
bool door_does(std::uint8_t option) {
    return option == TELNET_OPT_ECHO || option == TELNET_OPT_SGA || option == TELNET_OPT_BINARY;
}

// The options the door lets the caller do.
bool caller_may(std::uint8_t option) {
    return option == TELNET_OPT_BINARY || option == TELNET_OPT_SGA || option == TELNET_OPT_NAWS;
}

void put_command(std::uint8_t* out, std::size_t& n, std::uint8_t verb, std::uint8_t option) {
    out[n++] = TELNET_IAC;
    out[n++] = verb;
    out[n++] = option;
}

// Counts one answered change of a side of an option; false when it has none left.
bool change_left(std::uint8_t& changes) {
    if (changes >= TELNET_CHANGES_MAX) return false;
    ++changes;
    return true;
}

// The caller's WILL or WONT for an option: the caller's side changes.
void caller_side(TelnetLine& t, bool will, std::uint8_t option, std::uint8_t* reply, std::size_t& r) {
    TelnetOptionState& s = t.him[option];
    switch (s) {
    case TELNET_NO:
        if (!will) break;
        if (caller_may(option)) {
            if (!change_left(t.changes_him[option])) break;
            s = TELNET_YES;
            put_command(reply, r, TELNET_DO, option);
        } else if (!t.refused_him[option]) {
            t.refused_him[option] = true;
            put_command(reply, r, TELNET_DONT, option);
        }
        break;
    case TELNET_YES:
        if (will || !change_left(t.changes_him[option])) break;
        s = TELNET_NO;
        put_command(reply, r, TELNET_DONT, option);
        break;
    case TELNET_WANTNO: s = TELNET_NO; break;
    case TELNET_WANTYES: s = will ? TELNET_YES : TELNET_NO; break;
    }
}

// The caller's DO or DONT for an option: the door's side changes.
void door_side(TelnetLine& t, bool do_it, std::uint8_t option, std::uint8_t* reply, std::size_t& r) {
    TelnetOptionState& s = t.us[option];
    switch (s) {
    case TELNET_NO:
        if (!do_it) break;
        if (door_does(option)) {
            if (!change_left(t.changes_us[option])) break;
            s = TELNET_YES;
            put_command(reply, r, TELNET_WILL, option);
        } else if (!t.refused_us[option]) {
            t.refused_us[option] = true;
            put_command(reply, r, TELNET_WONT, option);
        }
        break;
    case TELNET_YES:
        if (do_it || !change_left(t.changes_us[option])) break;
        s = TELNET_NO;
        put_command(reply, r, TELNET_WONT, option);
        break;
    case TELNET_WANTNO: s = TELNET_NO; break;
    case TELNET_WANTYES: s = do_it ? TELNET_YES : TELNET_NO; break;
    }
}

// A whole subnegotiation: the window size is the only one kept.
void end_subnegotiation(TelnetLine& t) {
    if (t.sb_option == TELNET_OPT_NAWS && t.sb_count >= 4) {
        t.window_width = static_cast<std::uint16_t>(t.sb[0] << 8 | t.sb[1]);
        t.window_height = static_cast<std::uint16_t>(t.sb[2] << 8 | t.sb[3]);
    }
    t.sb_count = t.sb_total = 0;
}

void keep_subnegotiation_byte(TelnetLine& t, std::uint8_t b) {
    if (t.sb_count < TELNET_SB_MAX) t.sb[t.sb_count++] = b;
}

}  // namespace

std::size_t telnet_line_start(TelnetLine& t, std::uint8_t* out) {
    t = TelnetLine{};
    std::size_t n = 0;
    for (std::uint8_t option : {TELNET_OPT_ECHO, TELNET_OPT_SGA, TELNET_OPT_BINARY}) {
        t.us[option] = TELNET_WANTYES;
        put_command(out, n, TELNET_WILL, option);
    }
    for (std::uint8_t option : {TELNET_OPT_BINARY, TELNET_OPT_NAWS}) {
        t.him[option] = TELNET_WANTYES;
        put_command(out, n, TELNET_DO, option);
    }
    return n;
}

std::size_t telnet_line_decode(TelnetLine& t, TelnetInputMode mode, const std::uint8_t* in, std::size_t count,
                               std::uint8_t* data, std::uint8_t* reply, std::size_t& reply_count) {
    std::size_t n = 0, r = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = in[i];
        switch (t.in_state) {
        case TELNET_IN_CR:
            t.in_state = TELNET_IN_DATA;
            if (b == NUL || b == LF) break;
            [[fallthrough]];
        case TELNET_IN_DATA:
            if (b == TELNET_IAC) {
                t.in_state = TELNET_IN_IAC;
            } else {
                data[n++] = b;
                // Asked at each CR: the caller's binary may have begun earlier in this block.
                if (b == CR && (mode == TELNET_KEYS || !telnet_line_receives_binary(t))) t.in_state = TELNET_IN_CR;
            }
            break;
        case TELNET_IN_IAC:
            t.in_state = TELNET_IN_DATA;
            if (b == TELNET_IAC) {
                data[n++] = b;
            } else if (b >= TELNET_WILL) {
                t.verb = b;
                t.in_state = TELNET_IN_OPTION;
            } else if (b == TELNET_SB) {
                t.in_state = TELNET_IN_SB_OPTION;
            }
            break;  // any other command (NOP, AYT, IP, GA, a stray SE ...) is dropped
        case TELNET_IN_OPTION:
            t.in_state = TELNET_IN_DATA;
            if (t.verb == TELNET_WILL || t.verb == TELNET_WONT)
                caller_side(t, t.verb == TELNET_WILL, b, reply, r);
            else
                door_side(t, t.verb == TELNET_DO, b, reply, r);
            break;
        case TELNET_IN_SB_OPTION:
            t.sb_option = b;
            t.sb_count = 0;
            t.sb_total = 1;
            t.in_state = TELNET_IN_SB;
            break;
        case TELNET_IN_SB:
        case TELNET_IN_SB_IAC:
            if (++t.sb_total > TELNET_SB_LIMIT) {
                // A subnegotiation that never ends is given up: what follows is data again.
                t.sb_count = t.sb_total = 0;
                t.in_state = TELNET_IN_DATA;
                --i;
                break;
            }
            if (t.in_state == TELNET_IN_SB) {
                if (b == TELNET_IAC) t.in_state = TELNET_IN_SB_IAC;
                else keep_subnegotiation_byte(t, b);
            } else if (b == TELNET_IAC) {
                keep_subnegotiation_byte(t, b);
                t.in_state = TELNET_IN_SB;
            } else {
                // IAC SE ends it; IAC with anything else ends it too, and that command is read as such.
                end_subnegotiation(t);
                t.in_state = TELNET_IN_DATA;
                if (b != TELNET_SE) {
                    t.in_state = TELNET_IN_IAC;
                    --i;
                }
            }
            break;
        }
    }
    reply_count = r;
    return n;
}

std::size_t telnet_line_encode(const TelnetLine& t, const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    const bool binary = telnet_line_sends_binary(t);
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = in[i];
        out[n++] = b;
        if (b == TELNET_IAC) out[n++] = TELNET_IAC;
        else if (b == CR && !binary) out[n++] = NUL;
    }
    return n;
}

bool telnet_line_sends_binary(const TelnetLine& t) { return t.us[TELNET_OPT_BINARY] == TELNET_YES; }

bool telnet_line_receives_binary(const TelnetLine& t) { return t.him[TELNET_OPT_BINARY] == TELNET_YES; }
