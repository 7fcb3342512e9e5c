// The system's text type: a length-prefixed text of at most N single-byte
// (code page 437) characters that cuts on assignment, so that every bound
// holds by construction. A NUL is kept after the last character so that a
// text can be handed to the platform as a C string. Header only; it calls
// nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N = 255>
struct ShortString {
    static_assert(N >= 1 && N <= 255, "a ShortString holds 1 to 255 characters");
    static constexpr std::size_t capacity = N;

    std::uint8_t len = 0;
    char data[N + 1] = {};

    ShortString() = default;
    ShortString(const char* s) { assign(std::string_view(s ? s : "")); }
    ShortString(std::string_view s) { assign(s); }
    ShortString(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    ShortString(const ShortString<M>& o) { assign(o.view()); }

    ShortString& operator=(std::string_view s) { assign(s); return *this; }
    ShortString& operator=(const char* s) { assign(std::string_view(s ? s : "")); return *this; }
    ShortString& operator=(const std::string& s) { assign(std::string_view(s)); return *this; }
    template <std::size_t M>
    ShortString& operator=(const ShortString<M>& o) { assign(o.view()); return *this; }

    // Replaces the text with s, cut to N characters.
    void assign(std::string_view s) {
        if (!s.data()) s = std::string_view("");   // an empty view may have no data
        std::size_t n = s.size() < N ? s.size() : N;
        std::memmove(data, s.data(), n);
        len = static_cast<std::uint8_t>(n);
        data[n] = 0;
    }
    // Adds s at the end; what does not fit is dropped.
    ShortString& append(std::string_view s) {
        if (!s.data()) return *this;
        std::size_t room = N - len;
        std::size_t n = s.size() < room ? s.size() : room;
        std::memmove(data + len, s.data(), n);
        len = static_cast<std::uint8_t>(len + n);
        data[len] = 0;
        return *this;
    }
    ShortString& push_back(char c) { return append(std::string_view(&c, 1)); }
    ShortString& operator+=(std::string_view s) { return append(s); }
    ShortString& operator+=(char c) { return push_back(c); }
    template <std::size_t M>
    ShortString& operator+=(const ShortString<M>& o) { return append(o.view()); }

    // Cuts the text to at most n characters.
    void truncate(std::size_t n) {
        if (n < len) { len = static_cast<std::uint8_t>(n); data[n] = 0; }
    }
    void clear() { len = 0; data[0] = 0; }

    std::size_t size() const { return len; }
    std::size_t length() const { return len; }
    bool empty() const { return len == 0; }
    const char* c_str() const { return data; }
    std::string_view view() const { return std::string_view(data, len); }
    std::string str() const { return std::string(data, len); }
    operator std::string_view() const { return view(); }

    // Zero-based access; positions at or past the end read as NUL.
    char operator[](std::size_t i) const { return i < len ? data[i] : '\0'; }
    char& at(std::size_t i) { return data[i]; }
    char back() const { return len ? data[len - 1] : '\0'; }
    std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>((*this)[i]); }
};

template <std::size_t A, std::size_t B>
bool operator==(const ShortString<A>& a, const ShortString<B>& b) { return a.view() == b.view(); }
template <std::size_t A>
bool operator==(const ShortString<A>& a, std::string_view b) { return a.view() == b; }
template <std::size_t A>
bool operator==(const ShortString<A>& a, const char* b) { return a.view() == std::string_view(b); }

using Str255 = ShortString<255>;
using Str128 = ShortString<128>;
using Str50 = ShortString<50>;
using Str8 = ShortString<8>;
