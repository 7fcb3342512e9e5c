// PathText: the text of a name that may be a host path (the system
// directory and the door configuration from the command line, COMSPEC,
// CAPFILE, and the names built on them). Unlike ShortString it never cuts:
// a host path is kept whole, and its length is checked against the host's
// limit where it enters the system (toolkit start-up), so that a name too
// long for the host is a fatal report, never a shorter name that happens
// to exist. It offers the part of ShortString's interface that such names
// use. Header only; it calls nothing but the standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/short_string.h"

struct PathText {
    std::string text;

    PathText() = default;
    // Explicit, so that no comparison of other texts is taken for one of paths.
    explicit PathText(std::string_view s) : text(s) {}
    explicit PathText(const char* s) : text(s ? s : "") {}
    explicit PathText(const std::string& s) : text(s) {}
    template <std::size_t N>
    explicit PathText(const ShortString<N>& s) : text(s.view()) {}

    PathText& operator=(std::string_view s) { text.assign(s); return *this; }
    PathText& operator=(const char* s) { text.assign(s ? s : ""); return *this; }
    PathText& operator=(const std::string& s) { text = s; return *this; }
    template <std::size_t N>
    PathText& operator=(const ShortString<N>& s) { text.assign(s.view()); return *this; }

    PathText& operator+=(std::string_view s) { text.append(s); return *this; }
    PathText& operator+=(char c) { text.push_back(c); return *this; }
    template <std::size_t N>
    PathText& operator+=(const ShortString<N>& s) { text.append(s.view()); return *this; }

    // Cuts the text to at most n characters (for a DOS rule, such as the
    // drive-root form "C:\" kept as "C:").
    void truncate(std::size_t n) { if (n < text.size()) text.resize(n); }
    void clear() { text.clear(); }

    std::size_t size() const { return text.size(); }
    std::size_t length() const { return text.size(); }
    bool empty() const { return text.empty(); }
    const char* c_str() const { return text.c_str(); }
    std::string_view view() const { return text; }
    const std::string& str() const { return text; }
    operator std::string_view() const { return text; }

    // Zero-based access; positions at or past the end read as NUL.
    char operator[](std::size_t i) const { return i < text.size() ? text[i] : '\0'; }
    char back() const { return text.empty() ? '\0' : text.back(); }
};

inline bool operator==(const PathText& a, const PathText& b) { return a.text == b.text; }
inline bool operator==(const PathText& a, std::string_view b) { return a.view() == b; }
inline bool operator==(const PathText& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
template <std::size_t N>
bool operator==(const PathText& a, const ShortString<N>& b) { return a.view() == b.view(); }
