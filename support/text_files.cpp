// The text-file driver: the system's buffered text files (read a line,
// write text, append) run over the DOS file layer through the callbacks
// that assign_text_file binds. Output gathers in the file's buffer and
// reaches DOS only when the buffer is full or the file is closed; a write
// that DOS cuts short (a full disk) becomes the I/O result of the write or
// of the close that flushed it. An appended file takes each buffer out as
// one piece at the file's end, under a lock on the whole file. Also the
// fast line reader, which scans the buffer in place and calls DOS once per
// buffer, and the positioning of an appended file at its Ctrl-Z end mark.
// Calls the DOS file layer only.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_errors.h"
#include "support/dos_file_layer.h"

namespace {

constexpr std::uint16_t NO_HANDLE = 0xFFFF;
constexpr char CTRL_Z = 0x1A;

// The file's name as it was assigned.
std::string_view file_name(const TextFileRecord& f) { return f.name.view(); }

// Refills the buffer from the file; a failed read leaves it empty and ends
// the file's data for good (I/O result TEXT_IO_READ_FAILED), so that a
// reader counting lines never takes a later line for the one that failed.
// Answers 0.
int text_read_block(TextFileRecord& f) {
    int got = f.io_result == TEXT_IO_READ_FAILED ? -1 : dos_read(f.handle, f.buffer, f.buffer_size);
    f.buf_end = static_cast<std::uint16_t>(got < 0 ? 0 : got);  // a failed read holds no data
    f.buf_pos = 0;
    if (got < 0) f.io_result = TEXT_IO_READ_FAILED;
    return 0;
}

// Puts out what waits in the buffer with put (a write or an append) and
// empties it; the I/O result.
static int put_block(TextFileRecord& f, void (*put)(int, const void*, std::uint16_t)) {
    int result = 0;
    if (f.buf_pos) {
        put(f.handle, f.buffer, f.buf_pos);
        if (write_short) result = TEXT_IO_WRITE_FAILED;
    }
    f.buf_pos = 0;
    f.buf_end = 0;
    return result;
}

// Writes out what waits in the buffer and empties it; the I/O result.
int text_write_block(TextFileRecord& f) { return put_block(f, dos_write); }

// Appends what waits in the buffer as one piece at the file's end (over a
// trailing Ctrl-Z end mark), under a lock on the whole file, so that other
// processes appending to it never meet it half-way; the I/O result.
int text_append_block(TextFileRecord& f) { return put_block(f, dos_append); }

int text_flush(TextFileRecord&) { return 0; }

int text_close(TextFileRecord& f) {
    dos_close(f.handle);
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// Opens the file for its mode; 0, or the DOS code of the failure (2 for a
// missing file, FFFFh after a reported failure).
int text_open(TextFileRecord& f) {
    f.close = text_close;
    f.flush = text_flush;
    std::string_view name = file_name(f);
    int handle = -1;
    if (f.mode == TEXT_INPUT) {
        handle = dos_open(name, 0);
        f.in_out = text_read_block;
    } else {
        f.in_out = text_write_block;
        if (f.mode == TEXT_OUTPUT) {
            handle = f.work_file ? dos_create_own(name) : dos_create(name);
        } else if (f.work_file) {
            handle = dos_open_append_own(name);
            if (handle >= 0) seek_text_end(handle);
            f.in_out = text_append_block;
        } else {
            // A missing file is made without cutting one that another
            // node made meanwhile.
            handle = dos_exists(name) ? dos_open(name, 2) : dos_open_append(name);
            if (handle >= 0) seek_text_end(handle);
            f.in_out = text_append_block;
        }
        f.mode = TEXT_OUTPUT;
    }
    f.handle = static_cast<std::uint16_t>(handle < 0 ? NO_HANDLE : handle);
    f.buf_pos = 0;
    f.buf_end = 0;
    if (f.handle != NO_HANDLE) return 0;
    // A reported failure leaves FFFFh in AX; its code is the one reported.
    if (dos_regs.ax == 0xFFFF) return last_dos_error ? int{last_dos_error} : int{DOS_FILE_NOT_FOUND};
    return dos_regs.ax ? int{dos_regs.ax} : int{DOS_FILE_NOT_FOUND};
}

// Opens the bound file in the given mode, closing it first if it is open.
int open_in_mode(TextFileRecord& f, TextMode mode) {
    if (!f.open) return f.io_result = TEXT_IO_NOT_ASSIGNED;
    if (f.mode != TEXT_CLOSED) text_close_file(f);
    f.mode = mode;
    int result = f.open(f);
    if (result) {
        f.mode = TEXT_CLOSED;
        f.handle = NO_HANDLE;
    }
    return f.io_result = result;
}

}  // namespace

void assign_text_file(TextFileRecord& f, std::string_view name) {
    f.handle = NO_HANDLE;
    f.mode = TEXT_CLOSED;
    f.buffer_size = sizeof f.own_buffer;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.buffer = f.own_buffer;
    f.open = text_open;
    f.in_out = f.flush = f.close = nullptr;
    f.name = name;
    f.io_result = 0;
    f.work_file = false;
    current_file = name;
}

void assign_work_file(TextFileRecord& f, std::string_view name) {
    assign_text_file(f, name);
    f.work_file = true;
}

int text_reset(TextFileRecord& f) { return open_in_mode(f, TEXT_INPUT); }
int text_rewrite(TextFileRecord& f) { return open_in_mode(f, TEXT_OUTPUT); }
int text_append(TextFileRecord& f) { return open_in_mode(f, TEXT_INOUT); }

// Adds text to the output buffer, writing the buffer out each time it fills.
int text_write(TextFileRecord& f, std::string_view text) {
    if (f.mode != TEXT_OUTPUT) return f.io_result = TEXT_IO_NOT_OUTPUT;
    int result = 0;
    while (!text.empty()) {
        std::size_t room = f.buffer_size - f.buf_pos;
        std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(f.buffer + f.buf_pos, text.data(), n);
        f.buf_pos = static_cast<std::uint16_t>(f.buf_pos + n);
        text.remove_prefix(n);
        if (f.buf_pos >= f.buffer_size) {
            int r = f.in_out(f);
            if (r && !result) result = r;
        }
    }
    if (!result) result = f.flush(f);
    return f.io_result = result;
}

int text_write_line(TextFileRecord& f, std::string_view text) {
    int result = text_write(f, text);
    int end = text_write(f, "\r\n");
    return f.io_result = result ? result : end;
}

// Writes out what waits in the buffer and closes; the I/O result of both.
int text_close_file(TextFileRecord& f) {
    if (f.mode == TEXT_CLOSED) return f.io_result = TEXT_IO_NOT_OPEN;
    int result = 0;
    if (f.mode == TEXT_OUTPUT && f.buf_pos) result = f.in_out(f);
    int closed = f.close ? f.close(f) : 0;
    f.mode = TEXT_CLOSED;
    f.handle = NO_HANDLE;
    return f.io_result = result ? result : closed;
}

namespace {

// Whether the byte ends a run of line data (LF, CR or Ctrl-Z).
constexpr bool is_stop(std::uint8_t c) { return c == 0x0A || c == 0x0D || c == 0x1A; }

// Copies the run of data bytes at src (at most avail of them, at most
// room) to dst and answers its length: it ends before the first LF, CR or
// Ctrl-Z. dst has dst_cap bytes of space, which may receive bytes past the
// run (the line's length cuts them off). Sixteen bytes at a time where the
// processor has the instructions, then eight at a time, then one by one.
std::size_t copy_data_run(const std::uint8_t* src, std::size_t avail, char* dst, std::size_t room, std::size_t dst_cap) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D), eof = _mm_set1_epi8(0x1A);
    while (i < room && i + 16 <= avail && i + 16 <= dst_cap) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, eof));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask) {
            std::size_t k = i + static_cast<std::size_t>(std::countr_zero(mask));
            return k < room ? k : room;
        }
        i += 16;
    }
    if (i >= room) return room;
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        while (i + 8 <= avail && i + 8 <= room) {
            std::uint64_t w;
            std::memcpy(&w, src + i, 8);
            if ((w - 0x20 * ones) & ~w & highs) break;  // a byte below 20h: look at each
            std::memcpy(dst + i, &w, 8);
            i += 8;
        }
    }
    std::size_t end = avail < room ? avail : room;
    for (; i < end; ++i) {
        if (is_stop(src[i])) return i;
        dst[i] = static_cast<char>(src[i]);
    }
    return end;
}

}  // namespace

// The next line of an input file: LF ends it, CR is dropped wherever it
// stands, every other byte is data. A Ctrl-Z, or the end of the file, ends
// the data: a call that stores nothing then answers the one-character
// Ctrl-Z line. A line longer than max - 1 characters (at most 255) comes
// back in pieces, no byte lost; a piece that fills the line takes its line
// end along.
void read_text_line(TextFileRecord& f, Str255& line, int max) {
    if (f.mode != TEXT_INPUT) {
        f.io_result = TEXT_IO_NOT_INPUT;
        line.assign(std::string_view(&CTRL_Z, 1));
        return;
    }
    std::size_t limit = max - 1 < 1 ? 1 : static_cast<std::size_t>(max - 1);
    if (limit > 255) limit = 255;

    std::size_t n = 0;
    bool full = false;
    for (;;) {
        if (f.buf_pos >= f.buf_end) {
            text_read_block(f);
            if (f.buf_end == 0) break;  // the true end of the file
        }
        const std::uint8_t* buf = f.buffer;
        std::size_t p = f.buf_pos, end = f.buf_end;
        if (!full) {
            std::size_t take = copy_data_run(buf + p, end - p, line.data + n, limit - n, sizeof line.data - n);
            n += take;
            p += take;
            if (n == limit && p < end && !is_stop(buf[p])) {
                f.buf_pos = static_cast<std::uint16_t>(p);
                break;  // the rest of the long line waits for the next call
            }
            full = n == limit;
        }
        if (p >= end) {
            f.buf_pos = static_cast<std::uint16_t>(p);
            continue;
        }
        std::uint8_t c = buf[p];
        if (c == 0x0D) {
            if (p + 1 < end && buf[p + 1] == 0x0A) {  // the usual CR LF, taken at once
                f.buf_pos = static_cast<std::uint16_t>(p + 2);
                line.len = static_cast<std::uint8_t>(n);
                line.data[n] = 0;
                return;
            }
            f.buf_pos = static_cast<std::uint16_t>(p + 1);
            continue;
        }
        if (full && !is_stop(c)) {
            f.buf_pos = static_cast<std::uint16_t>(p);
            break;  // a full line: only its line end is taken with it
        }
        f.buf_pos = static_cast<std::uint16_t>(p + 1);
        if (c == 0x0A) {
            line.len = static_cast<std::uint8_t>(n);
            line.data[n] = 0;
            return;
        }
        if (n == 0) line.data[n++] = CTRL_Z;  // Ctrl-Z with nothing stored: the end mark
        break;
    }
    if (n == 0) line.data[n++] = CTRL_Z;
    line.len = static_cast<std::uint8_t>(n);
    line.data[n] = 0;
}

Str255 read_text_line(TextFileRecord& f, int max) {
    Str255 line;
    read_text_line(f, line, max);
    return line;
}

// Positions an appended file: at its end, or at the first Ctrl-Z in its
// last 128-byte block, so that new text overwrites the end mark.
void seek_text_end(int handle) {
    dos_lseek(handle, 0, 2);
    if (dos_regs.flags & CARRY_FLAG) return;
    std::uint32_t size = dos_position();
    if (size == 0) return;
    std::uint32_t p = (size - 1) & ~std::uint32_t{0x7F};
    dos_lseek(handle, static_cast<std::int32_t>(p), 0);
    std::uint8_t block[128];
    int got = dos_read(handle, block, sizeof block);
    for (int i = 0; i < got && block[i] != CTRL_Z; ++i) ++p;
    dos_lseek(handle, static_cast<std::int32_t>(p), 0);
}
