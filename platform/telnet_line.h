// The telnet protocol on a caller's line that the door speaks itself (a
// socket handed over straight from the network, or inetd's standard input
// and output). What the caller sends is cleaned of commands and
// subnegotiations, IAC IAC becomes 255, and CR NUL and CR LF become CR; what
// the door sends has 255 doubled, and CR goes out as CR NUL while the
// caller has not agreed to binary. Options are negotiated as RFC 1143 does
// (each side of each option NO, YES, WANTNO or WANTYES), so that no request
// is answered twice for one change; a refusal goes out once, and a side of
// an option that has changed TELNET_CHANGES_MAX times is left as it is, so
// that a peer who keeps toggling it (or two sides echoing each other's
// answers) cannot keep the negotiation going: the door
// offers ECHO, SUPPRESS-GO-AHEAD and BINARY, asks for BINARY and NAWS, takes
// SUPPRESS-GO-AHEAD too from the caller and refuses everything else.
// The window size that NAWS reports is kept. Plain functions over one
// state record; calls nothing.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t TELNET_IAC = 255;
inline constexpr std::uint8_t TELNET_DONT = 254;
inline constexpr std::uint8_t TELNET_DO = 253;
inline constexpr std::uint8_t TELNET_WONT = 252;
inline constexpr std::uint8_t TELNET_WILL = 251;
inline constexpr std::uint8_t TELNET_SB = 250;
inline constexpr std::uint8_t TELNET_SE = 240;
inline constexpr std::uint8_t TELNET_OPT_BINARY = 0;
inline constexpr std::uint8_t TELNET_OPT_ECHO = 1;
inline constexpr std::uint8_t TELNET_OPT_SGA = 3;
inline constexpr std::uint8_t TELNET_OPT_NAWS = 31;

inline constexpr std::size_t TELNET_SB_MAX = 64;       // subnegotiation bytes kept (NAWS needs 4)
inline constexpr std::size_t TELNET_SB_LIMIT = 4096;   // bytes after which a subnegotiation that never ends is dropped
inline constexpr std::size_t TELNET_START_MAX = 15;    // bytes of the door's opening requests
inline constexpr std::uint8_t TELNET_CHANGES_MAX = 16; // answered changes of one side of an option
inline constexpr std::size_t TELNET_ENCODE_MAX = 2;    // bytes on the wire for one byte sent
inline constexpr std::size_t TELNET_REPLY_EXTRA = 2;   // answer bytes beyond a block's length (its first
                                                       // command may have begun in the block before)

// One side of one option.
enum TelnetOptionState : std::uint8_t { TELNET_NO, TELNET_YES, TELNET_WANTNO, TELNET_WANTYES };

// Where the decoder is in the caller's byte stream.
enum TelnetInputState : std::uint8_t {
    TELNET_IN_DATA,
    TELNET_IN_CR,         // a CR was passed on: a NUL or LF after it is dropped
    TELNET_IN_IAC,
    TELNET_IN_OPTION,     // after WILL, WONT, DO or DONT: the option byte
    TELNET_IN_SB_OPTION,  // after SB: the option byte
    TELNET_IN_SB,
    TELNET_IN_SB_IAC,
};

// How a decoder treats line ends.
enum TelnetInputMode : std::uint8_t {
    TELNET_KEYS,  // keys for the door: CR NUL and CR LF are always CR
    TELNET_DATA,  // a program's data: only while the caller has not agreed to binary
};

struct TelnetLine {
    TelnetOptionState us[256] = {};    // the door's side of each option (WILL/WONT)
    TelnetOptionState him[256] = {};   // the caller's side (DO/DONT)
    bool refused_us[256] = {};         // a WONT went out for this option while it stayed NO
    bool refused_him[256] = {};        // a DONT went out likewise
    std::uint8_t changes_us[256] = {};  // changes of the door's side answered so far
    std::uint8_t changes_him[256] = {}; // changes of the caller's side answered so far
    TelnetInputState in_state = TELNET_IN_DATA;
    std::uint8_t verb = 0;             // the WILL/WONT/DO/DONT waiting for its option
    std::uint8_t sb_option = 0;
    std::uint8_t sb[TELNET_SB_MAX] = {};
    std::size_t sb_count = 0;          // bytes kept in sb
    std::size_t sb_total = 0;          // bytes of the subnegotiation so far
    std::uint16_t window_width = 0;    // from NAWS; 0 until the caller sends it
    std::uint16_t window_height = 0;
};

// Resets the state and writes the door's opening requests to out (room for
// TELNET_START_MAX); answers the bytes written.
std::size_t telnet_line_start(TelnetLine& t, std::uint8_t* out);
// Decodes count received bytes: the data to data (room for count) and the
// answers that the negotiation needs to reply (room for count +
// TELNET_REPLY_EXTRA); answers
// the data bytes written and sets reply_count. A command cut off at the
// end of the block is finished by the next call.
std::size_t telnet_line_decode(TelnetLine& t, TelnetInputMode mode, const std::uint8_t* in, std::size_t count,
                               std::uint8_t* data, std::uint8_t* reply, std::size_t& reply_count);
// Encodes count bytes for sending into out (room for TELNET_ENCODE_MAX *
// count); answers the bytes written.
std::size_t telnet_line_encode(const TelnetLine& t, const std::uint8_t* in, std::size_t count, std::uint8_t* out);
// True when the door sends in binary (the caller agreed to it): CR goes out as it is.
bool telnet_line_sends_binary(const TelnetLine& t);
// True when the caller sends in binary.
bool telnet_line_receives_binary(const TelnetLine& t);
