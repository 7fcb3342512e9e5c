// Heap strings: texts of PCBOARD.DAT and the like kept in heap blocks of
// exactly their length + 1 bytes (a length byte, then the characters), so
// that a board's many short texts cost no more than they hold. A failed
// allocation escapes as a run-time fault into the fatal exit. Calls the
// standard library only.
#include "support/saved_strings.h"

#include <cstring>
#include <new>

// Stores the text (cut to 255) in a new block, releasing the old one first.
// The host heap has no fixed size, so the "out of heap" warning that a
// bounded heap would give never arises here.
void savestr(SavedString& p, std::string_view text) {
    Str255 cut(text);
    free_saved(p);
    p = new std::uint8_t[cut.len + 1u];
    p[0] = cut.len;
    std::memcpy(p + 1, cut.data, cut.len);
}

// Releases the block and makes the pointer null.
void free_saved(SavedString& p) {
    if (!p) return;
    delete[] p;
    p = nullptr;
}

// Stores the stored text followed by the given text (cut to 128).
void savestr_append(SavedString& p, std::string_view text) {
    Str255 joined = saved_text(p);
    joined += ShortString<128>(text).view();
    savestr(p, joined.view());
}

Str255 saved_text(const SavedString p) {
    if (!p) return {};
    return Str255(std::string_view(reinterpret_cast<const char*>(p + 1), p[0]));
}
