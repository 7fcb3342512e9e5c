// The in-memory PC text screen: cells, window, cursor, attribute, the
// clearing and scrolling services and teletype output. The rows are kept
// through a table of row numbers, so that scrolling a window as wide as
// the screen moves row numbers, not cells (a screen nobody sees costs a
// blank row a scroll); those scrolls are also logged for the mirror, which
// repeats them on the host terminal. Text is stored a run of glyphs at a
// time (sixteen bytes looked at at once where the processor can), up to
// the row's edge or a control byte, as glyph after glyph would store it.
// Calls nothing outside this file.
#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What the BIOS data area and the video BIOS say about each adapter.
struct AdapterData {
    std::uint8_t video_mode;
    std::uint8_t ega_info;
    bool character_info;  // answers interrupt 10h AX 1130h
};

// Indexed directly by the ScreenAdapter value, so the rows must stay in the order of that enum; a
// new adapter needs its row at the same position.
constexpr AdapterData adapter_table[] = {
    {3, 0x60, true},   // ADAPTER_VGA_COLOUR
    {7, 0x62, true},   // ADAPTER_VGA_MONO (bit 1: monochrome monitor)
    {7, 0x00, false},  // ADAPTER_MDA
    {3, 0x00, false},  // ADAPTER_CGA
};

// Larger than the screen in both directions, so a cursor can be parked out of view; the cells have
// no such position, so output has to bring the cursor back first.
constexpr int MAX_CURSOR = 255;

constexpr std::array<std::uint8_t, SCREEN_MAX_ROWS> identity_rows() {
    std::array<std::uint8_t, SCREEN_MAX_ROWS> rows{};
    for (int r = 0; r < SCREEN_MAX_ROWS; ++r) rows[r] = static_cast<std::uint8_t>(r);
    return rows;
}

struct ScreenState {
    int rows = 25;
    std::array<ScreenCell, SCREEN_COLUMNS * SCREEN_MAX_ROWS> cells{};
    std::array<std::uint8_t, SCREEN_MAX_ROWS> stored_row = identity_rows();  // where each row's cells are
    std::array<ScreenScroll, SCREEN_SCROLL_LOG> scrolls{};  // since the mirror last took them
    int scroll_count = 0;
    bool scrolls_lost = false;  // more than the log holds, or a scroll narrower than the screen
    ScreenWindow window{1, 1, SCREEN_COLUMNS, 25};
    int column = 1;  // absolute cursor
    int row = 1;
    std::uint8_t attribute = SCREEN_DEFAULT_ATTRIBUTE;
    bool direct_video = true;
    ScreenAdapter adapter = ADAPTER_VGA_COLOUR;
    std::uint32_t bells = 0;
    std::uint32_t changes = 0;
    std::uint32_t bios_output = 0;
    bool cells_kept = true;  // false: no terminal can ever read them, so glyph runs and scrolls skip them
};

ScreenState screen;

ScreenCell* row_cells(int row) {
    return &screen.cells[screen.stored_row[row - 1] * SCREEN_COLUMNS];
}

ScreenCell& cell_at(int column, int row) {
    return row_cells(row)[column - 1];
}

void changed() {
    ++screen.changes;
}

// A row of blanks in one attribute, made again only when the attribute
// changes, so that blanking is a copy.
struct BlankRow {
    std::array<ScreenCell, SCREEN_COLUMNS> cells{};
    std::uint8_t attr = SCREEN_DEFAULT_ATTRIBUTE;
};

BlankRow blank;

// Blanks columns left..right of one row in attr.
void blank_row(int row, int left, int right, std::uint8_t attr) {
    if (blank.attr != attr) {
        for (ScreenCell& cell : blank.cells) cell.attr = attr;
        blank.attr = attr;
    }
    ScreenCell* const cells = row_cells(row);
    if (left == 1 && right == SCREEN_COLUMNS) {
        std::memcpy(cells, blank.cells.data(), sizeof blank.cells);  // a size known here: no call
        return;
    }
    std::copy(blank.cells.begin() + (left - 1), blank.cells.begin() + right, cells + (left - 1));
}

// Copies the window's part of row from onto row to.
void copy_row(int from, int to) {
    const ScreenWindow& w = screen.window;
    const ScreenCell* source = row_cells(from);
    std::copy(source + (w.left - 1), source + w.right, row_cells(to) + (w.left - 1));
}

// Notes a scroll of whole rows top..bottom (lines > 0 up, < 0 down) for
// the mirror, joined to the last one when it continues it.
void log_scroll(int top, int bottom, int lines) {
    if (screen.scrolls_lost) return;
    if (screen.scroll_count > 0) {
        ScreenScroll& last = screen.scrolls[screen.scroll_count - 1];
        if (last.top == top && last.bottom == bottom && (last.lines > 0) == (lines > 0)) {
            const int height = bottom - top + 1;
            last.lines = std::clamp(last.lines + lines, -height, height);
            return;
        }
    }
    if (screen.scroll_count == SCREEN_SCROLL_LOG) {
        screen.scrolls_lost = true;
        return;
    }
    screen.scrolls[screen.scroll_count++] = ScreenScroll{top, bottom, lines};
}

// Scrolls whole rows first..bottom by moving their row numbers.
void scroll_whole_rows(int first, int bottom, int lines, std::uint8_t attr, bool up) {
    auto begin = screen.stored_row.begin() + (first - 1), end = screen.stored_row.begin() + bottom;
    if (up && lines == 1) {
        const std::uint8_t leaving = *begin;  // a line feed at the bottom: the commonest scroll
        std::copy(begin + 1, end, begin);
        *(end - 1) = leaving;
        blank_row(bottom, 1, SCREEN_COLUMNS, attr);
    } else if (up) {
        std::rotate(begin, begin + lines, end);
        for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(r, 1, SCREEN_COLUMNS, attr);
    } else {
        std::rotate(begin, end - lines, end);
        for (int r = first; r < first + lines; ++r) blank_row(r, 1, SCREEN_COLUMNS, attr);
    }
    log_scroll(first, bottom, up ? lines : -lines);
}

// Scrolls rows first..w.bottom of the window up (lines > 0) or down.
void scroll_rows(int first, int lines, std::uint8_t attr, bool up) {
    const ScreenWindow& w = screen.window;
    const int height = w.bottom - first + 1;
    if (lines <= 0 || height <= 0) return;
    if (!screen.cells_kept) {
        changed();
        return;
    }
    lines = std::min(lines, height);
    if (w.left == 1 && w.right == SCREEN_COLUMNS) {
        scroll_whole_rows(first, w.bottom, lines, attr, up);
        changed();
        return;
    }
    screen.scrolls_lost = true;
    if (up) {
        for (int r = first; r <= w.bottom - lines; ++r) copy_row(r + lines, r);
        for (int r = w.bottom - lines + 1; r <= w.bottom; ++r) blank_row(r, w.left, w.right, attr);
    } else {
        for (int r = w.bottom; r >= first + lines; --r) copy_row(r - lines, r);
        for (int r = first; r < first + lines; ++r) blank_row(r, w.left, w.right, attr);
    }
    changed();
}

// Brings a cursor parked outside the window back to its nearest cell
// before output.
inline void cursor_into_window() {
    const ScreenWindow& w = screen.window;
    screen.column = std::clamp(screen.column, w.left, w.right);
    screen.row = std::clamp(screen.row, w.top, w.bottom);
}

// Keeps the column: a line feed without a carriage return continues straight below. On the
// window's bottom row the cursor stays and the contents move up instead.
void line_feed() {
    if (screen.row < screen.window.bottom) {
        ++screen.row;
    } else {
        scroll_rows(screen.window.top, 1, screen.attribute, true);
    }
}

// Stores a glyph at the cursor and advances it, wrapping and scrolling.
void put_glyph(std::uint8_t ch) {
    cell_at(screen.column, screen.row) = ScreenCell{ch, screen.attribute};
    // The wrap happens at once, not when the next glyph arrives, so filling the window's bottom
    // right cell already scrolls the window by a line.
    if (++screen.column > screen.window.right) {
        screen.column = screen.window.left;
        line_feed();
    }
}

// The bytes the teletype acts on: BEL, BS, LF and CR.
constexpr std::uint32_t TTY_CONTROLS = 1u << '\a' | 1u << '\b' | 1u << '\n' | 1u << '\r';
constexpr std::uint32_t ESCAPE_BIT = 1u << 27;

// Teletype handling of one of the four control bytes.
void tty_control(std::uint8_t ch) {
    switch (ch) {
    case '\r': screen.column = screen.window.left; break;
    case '\n': line_feed(); break;
    case '\b':
        if (screen.column > screen.window.left) --screen.column;
        break;
    default: ++screen.bells; break;
    }
}

#if defined(__SSE2__)
// Stores the run (fewer than sixteen) glyphs at p as cells from cell on,
// the attribute in every byte of attrs: two stores of the same width that
// overlap in the middle where the run is not a power of two, so that no
// loop runs a glyph at a time. The sixteen bytes at p may be read.
inline void store_short_run(const std::uint8_t* p, std::size_t run, ScreenCell* cell, __m128i attrs) {
    auto eight = [attrs](const std::uint8_t* at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), attrs);
    };
    auto four = [attrs](const std::uint8_t* at) {
        std::int32_t glyphs;
        std::memcpy(&glyphs, at, sizeof glyphs);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(glyphs), attrs);
    };
    if (run >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), eight(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + (run - 8)), eight(p + (run - 8)));
    } else if (run >= 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell), four(p));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + (run - 4)), four(p + (run - 4)));
    } else if (run > 0) {
        const std::uint8_t attr = static_cast<std::uint8_t>(_mm_cvtsi128_si32(attrs));
        cell[0] = ScreenCell{p[0], attr};
        cell[run / 2] = ScreenCell{p[run / 2], attr};
        cell[run - 1] = ScreenCell{p[run - 1], attr};
    }
}
#endif

// Stores the bytes from p on as glyphs in attr from cell on, up to limit or
// the first byte below 32 whose bit is in acting; returns where it stopped.
// Where the text holds sixteen more bytes, it looks at sixteen at a time:
// a run of glyphs is stored without a look at each byte. Without Store it
// only finds where it stops.
template <bool Store>
const std::uint8_t* store_glyphs(const std::uint8_t* p, const std::uint8_t* limit, const std::uint8_t* end,
                                 ScreenCell* cell, std::uint8_t attr, std::uint32_t acting) {
    auto acts = [acting](std::uint8_t b) { return b < 32 && (acting >> b & 1u); };
#if defined(__SSE2__)
    static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, attr) == 1, "a cell is its glyph, then its attribute");
    // From a whole register: a byte put on the stack and read back as four waits for the store.
    const __m128i attrs = _mm_set1_epi32(static_cast<int>(attr * 0x01010101u));
    const __m128i last_control = _mm_set1_epi8(31);
    while (p < limit && end - p >= 16) {
        const __m128i glyphs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto low = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(glyphs, last_control), glyphs)));
        std::size_t run = low != 0 ? static_cast<std::size_t>(std::countr_zero(low)) : 16;
        if (run > static_cast<std::size_t>(limit - p)) run = static_cast<std::size_t>(limit - p);
        if (run == 16) {
            if constexpr (Store) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(glyphs, attrs));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 8), _mm_unpackhi_epi8(glyphs, attrs));
            }
            p += 16;
            cell += 16;
            continue;
        }
        if constexpr (Store) store_short_run(p, run, cell, attrs);
        p += run;
        cell += run;
        if (p == limit || acts(*p)) return p;
        if constexpr (Store) *cell = ScreenCell{*p, attr};  // a glyph below 32
        ++cell;
        ++p;
    }
#else
    (void)end;
#endif
    for (; p < limit && !acts(*p); ++p, ++cell)
        if constexpr (Store) *cell = ScreenCell{*p, attr};
    return p;
}

// Teletype handling of a text at the cursor, brought into the window first,
// up to the first byte below 32 whose bit is in stops beyond the four
// control bytes: the control bytes act, the other bytes are stored as
// glyphs in the text attribute a row's part at a time, wrapping at the
// window's right edge and scrolling at its bottom, as glyph after glyph
// would. Returns how many bytes it took; text that starts with a stop byte
// changes nothing.
std::size_t tty_text(std::string_view text, std::uint32_t stops = 0) {
    const std::uint32_t acting = TTY_CONTROLS | stops;
    const auto* const begin = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = begin + text.size();
    if (begin == end || (*begin < 32 && (stops >> *begin & 1u))) return 0;
    cursor_into_window();
    const std::uint8_t attr = screen.attribute;
    const auto* p = begin;
    while (p < end) {
        const int column = screen.column;
        const std::size_t room = static_cast<std::size_t>(screen.window.right - column + 1);
        const auto* const limit = static_cast<std::size_t>(end - p) < room ? end : p + room;
        ScreenCell* cell = row_cells(screen.row) + (column - 1);
        const auto* q = screen.cells_kept ? store_glyphs<true>(p, limit, end, cell, attr, acting)
                                          : store_glyphs<false>(p, limit, end, cell, attr, acting);
        screen.column = column + static_cast<int>(q - p);
        p = q;
        if (screen.column > screen.window.right) {
            screen.column = screen.window.left;
            line_feed();
            continue;
        }
        if (p == end || (stops >> *p & 1u)) break;
        tty_control(*p++);
    }
    changed();
    return static_cast<std::size_t>(p - begin);
}

bool on_screen(int column, int row) {
    return column >= 1 && column <= SCREEN_COLUMNS && row >= 1 && row <= screen.rows;
}

}  // namespace

void screen_reset() {
    const std::uint32_t changes = screen.changes;
    screen = ScreenState{};
    screen.changes = changes + 1;
    screen.scrolls_lost = true;
}

void screen_keep_cells(bool kept) {
    if (kept == screen.cells_kept) return;
    if (kept) screen.cells.fill(ScreenCell{});
    screen.cells_kept = kept;
    screen.scrolls_lost = true;
    changed();
}

bool screen_set_rows(int rows) {
    if (rows != 25 && rows != 43 && rows != 50) return false;
    screen.rows = rows;
    screen.cells.fill(ScreenCell{});
    screen.stored_row = identity_rows();
    screen.scrolls_lost = true;
    screen.window = ScreenWindow{1, 1, SCREEN_COLUMNS, rows};
    screen.column = 1;
    screen.row = 1;
    changed();
    return true;
}

int screen_rows() {
    return screen.rows;
}

void screen_set_adapter(ScreenAdapter adapter) {
    screen.adapter = adapter;
}

std::uint8_t screen_bios_data_byte(std::uint16_t offset) {
    switch (offset) {
    case BIOS_VIDEO_MODE: return adapter_table[screen.adapter].video_mode;
    case BIOS_SCREEN_COLUMNS: return SCREEN_COLUMNS;
    case BIOS_SCREEN_ROWS_LESS_1: return static_cast<std::uint8_t>(screen.rows - 1);
    case BIOS_EGA_INFO: return adapter_table[screen.adapter].ega_info;
    default: return 0;
    }
}

std::uint8_t screen_video_mode() {
    return adapter_table[screen.adapter].video_mode;
}

std::uint8_t screen_bios_character_info(std::uint8_t dl_in) {
    if (!adapter_table[screen.adapter].character_info) return dl_in;
    return static_cast<std::uint8_t>(screen.rows - 1);
}

bool screen_set_window(int left, int top, int right, int bottom) {
    if (left < 1 || left > right || right > SCREEN_COLUMNS) return false;
    if (top < 1 || top > bottom || bottom > screen.rows) return false;
    screen.window = ScreenWindow{left, top, right, bottom};
    screen.column = left;
    screen.row = top;
    changed();
    return true;
}

ScreenWindow screen_window() {
    return screen.window;
}

bool screen_go_to(int column, int row) {
    const ScreenWindow& w = screen.window;
    const int c = w.left + column - 1;
    const int r = w.top + row - 1;
    // For a window with left 10 and right 20, column 11 gives 20 and is accepted, column 12 gives
    // 21 and is refused.
    if (column < 1 || row < 1 || c > w.right || r > w.bottom) return false;
    screen.column = c;
    screen.row = r;
    changed();
    return true;
}

int screen_where_x() {
    // Falls outside 1..width while the cursor stands outside the window: absolute column 5 with
    // left 10 gives -4.
    return screen.column - screen.window.left + 1;
}

int screen_where_y() {
    return screen.row - screen.window.top + 1;
}

void screen_set_cursor(int column, int row) {
    screen.column = std::clamp(column, 1, MAX_CURSOR);
    screen.row = std::clamp(row, 1, MAX_CURSOR);
    changed();
}

int screen_cursor_column() {
    return screen.column;
}

int screen_cursor_row() {
    return screen.row;
}

bool screen_cursor_visible() {
    return on_screen(screen.column, screen.row);
}

void screen_set_attribute(std::uint8_t attr) {
    screen.attribute = attr;
}

std::uint8_t screen_attribute() {
    return screen.attribute;
}

void screen_set_direct_video(bool direct) {
    screen.direct_video = direct;
}

bool screen_direct_video() {
    return screen.direct_video;
}

void screen_clear_window() {
    const ScreenWindow& w = screen.window;
    for (int r = w.top; r <= w.bottom; ++r) blank_row(r, w.left, w.right, screen.attribute);
    screen.column = w.left;
    screen.row = w.top;
    changed();
}

void screen_clear_eol() {
    // A cursor outside the window is moved to its nearest cell and remains there afterwards.
    cursor_into_window();
    blank_row(screen.row, screen.column, screen.window.right, screen.attribute);
    changed();
}

void screen_scroll_up(int lines, std::uint8_t attr) {
    scroll_rows(screen.window.top, lines, attr, true);
}

void screen_scroll_down(int lines, std::uint8_t attr) {
    scroll_rows(screen.window.top, lines, attr, false);
}

void screen_insert_line() {
    cursor_into_window();
    // Starting the scroll at the cursor's row leaves the rows above it alone; on the window's
    // bottom row that line is simply blanked.
    scroll_rows(screen.row, 1, screen.attribute, false);
}

void screen_delete_line() {
    cursor_into_window();
    scroll_rows(screen.row, 1, screen.attribute, true);
}

void screen_put_char(std::uint8_t ch) {
    cursor_into_window();
    put_glyph(ch);
    changed();
}

void screen_put_text(std::string_view text) {
    if (text.empty()) return;
    cursor_into_window();
    for (char ch : text) put_glyph(static_cast<std::uint8_t>(ch));
    changed();
}

void screen_write(std::string_view text) {
    if (!screen.direct_video) {
        screen_tty_write(text);
        return;
    }
    tty_text(text);
}

std::size_t screen_write_to_escape(std::string_view text) {
    const std::size_t taken = tty_text(text, ESCAPE_BIT);
    if (!screen.direct_video) screen.bios_output += static_cast<std::uint32_t>(taken);
    return taken;
}

void screen_tty_write(std::string_view text) {
    tty_text(text);
    // Both output modes draw identically through tty_text; this count, which includes control
    // bytes, is what sets the BIOS path apart.
    screen.bios_output += static_cast<std::uint32_t>(text.size());
}

void screen_set_cell(int column, int row, ScreenCell cell) {
    // Tests against the current row count, so with 25 rows a write to row 30 is dropped although
    // the array has room for it.
    if (!on_screen(column, row)) return;
    cell_at(column, row) = cell;
    changed();
}

ScreenCell screen_cell(int column, int row) {
    if (!on_screen(column, row)) return ScreenCell{};
    return cell_at(column, row);
}

const ScreenCell* screen_row(int row) {
    static const std::array<ScreenCell, SCREEN_COLUMNS> blank{};
    if (row < 1 || row > screen.rows) return blank.data();
    return row_cells(row);
}

int screen_take_scrolls(ScreenScroll* out, int max) {
    int count = screen.scrolls_lost || screen.scroll_count > max ? -1 : screen.scroll_count;
    for (int i = 0; i < count; ++i) out[i] = screen.scrolls[i];
    screen.scroll_count = 0;
    screen.scrolls_lost = false;
    return count;
}

std::string screen_row_text(int row) {
    std::string text;
    if (row < 1 || row > screen.rows) return text;
    for (int c = 1; c <= SCREEN_COLUMNS; ++c) text += static_cast<char>(cell_at(c, row).ch);
    // The explicit length 2 keeps the NUL in the set, so cells holding character 0 are trimmed
    // like blanks; those before the last visible character stay in the text.
    const auto end = text.find_last_not_of(std::string_view(" \0", 2));
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::uint32_t screen_bell_count() {
    return screen.bells;
}

std::uint32_t screen_change_count() {
    return screen.changes;
}

std::uint32_t screen_bios_output_count() {
    return screen.bios_output;
}
