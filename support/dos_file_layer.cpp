// The DOS file layer: the handle calls that every file of the system goes
// through. Each call fills the one register block dos_regs from the
// platform's answer (AX the result or the DOS error code, carry set on a
// failure), so the layer reads as the DOS calls it stands for. Failures
// are named on the diagnostic output with a 3-second pause; opens and
// reads of busy files are retried RETRY_COUNT times; a missing file on
// open is a silent -1. Under its own reads sits a read-ahead per handle
// opened for reading, as a disk cache would: small reads are served from a
// large block read from the host at once, and any other call on the file
// puts the host position back first. Calls the platform's DOS file
// services, process environment and clock.
#include "support/dos_file_layer.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/dos_file_backend.h"
#include "platform/dos_files.h"
#include "platform/file_handles.h"
#include "platform/find_first.h"
#include "platform/process.h"
#include "platform/work_files.h"
#include "support/delays.h"
#include "support/number_text.h"

DosRegs dos_regs{};
PathText current_file;
bool write_short = false;
std::uint16_t last_dos_error = 0;
int last_host_errno = 0;
PathText handle_names[11];
std::int16_t retry_count = 0;
bool debug_trace = false;
bool read_ahead_enabled = true;
std::uint32_t dos_read_count = 0;

const char* const op_names[10] = {"OPEN", "CREAT", "CLOSE", "TIMES", "READ",
                                  "WRITE", "RSEEK", "LSEEK", "LOCK", "UNLCK"};

namespace {

bool layer_ready = false;  // RETRY_COUNT read (by init or the first open or read)

// Fills AX and the carry flag from a platform answer (>= 0, or -code),
// and last_host_errno from the platform's errno behind a failure.
void set_result(long long answer) {
    if (answer >= 0) {
        dos_regs.ax = static_cast<std::uint16_t>(answer & 0xFFFF);
        dos_regs.dx = static_cast<std::uint16_t>((answer >> 16) & 0xFFFF);
        dos_regs.flags &= static_cast<std::uint16_t>(~CARRY_FLAG);
        last_host_errno = 0;
    } else {
        dos_regs.ax = static_cast<std::uint16_t>(-answer);
        dos_regs.flags |= CARRY_FLAG;
        last_host_errno = dos_last_host_errno();
    }
}

bool failed() { return (dos_regs.flags & CARRY_FLAG) != 0; }

// Makes the name (trailing blanks and control characters removed, kept
// whole) the current file; false for an empty name, and for a name that still
// holds a NUL or control character, which no DOS file can carry (AX then
// says path not found).
bool set_current_file(std::string_view name) {
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 0x20) name.remove_suffix(1);
    current_file = name;
    dos_regs.ds = 0;
    dos_regs.dx = 0;
    last_host_errno = 0;   // a name refused here never reaches the host
    if (current_file.empty()) {
        dos_regs.ax = DOS_FILE_NOT_FOUND;
        dos_regs.flags |= CARRY_FLAG;
        return false;
    }
    for (char c : current_file.view()) {
        if (static_cast<unsigned char>(c) < 0x20) {
            dos_regs.ax = DOS_PATH_NOT_FOUND;
            dos_regs.flags |= CARRY_FLAG;
            return false;
        }
    }
    return true;
}

void record_handle_name(int handle) {
    if (handle >= 2 && handle <= 10) handle_names[handle] = current_file;
}

// The name a handle was opened under, or the current file for handles
// outside 2 to 10.
std::string_view handle_name(int handle) {
    if (handle >= 2 && handle <= 10 && !handle_names[handle].empty()) return handle_names[handle].view();
    return current_file.view();
}

// A failure on a handle names the file the handle was opened under.
void name_handle_file(int handle) {
    if (handle >= 2 && handle <= 10 && !handle_names[handle].empty()) current_file = handle_names[handle];
}

// RETRY_COUNT as the layer reads it; 0 (unset or unreadable) becomes 5.
void read_retry_count() {
    const char* value = host_getenv("RETRY_COUNT");
    retry_count = retry_count_from_text(value ? value : "");
    layer_ready = true;
}

void make_ready() {
    if (!layer_ready) read_retry_count();
}

// ---------------------------------------------------------------- read-ahead

constexpr std::uint16_t READ_AHEAD_BYTES = 61440;   // one host read (and one lock) under many small DOS reads
constexpr std::uint16_t READ_AHEAD_LIMIT = 4096;    // reads this large go to the host directly
constexpr int READ_AHEAD_AFTER = 2;                 // plain reads before read-ahead starts

struct ReadAhead {
    bool eligible = false;       // opened for reading (read ahead only over the real host files)
    int plain_reads = 0;         // sequential reads since the open or the last other call
    std::unique_ptr<std::uint8_t[]> block;
    std::uint16_t pos = 0, len = 0;
};
ReadAhead read_ahead[DOS_MAX_HANDLES];

ReadAhead* read_ahead_of(int handle) {
    return handle >= 0 && handle < DOS_MAX_HANDLES ? &read_ahead[handle] : nullptr;
}

// Whether the real host files are behind the services (not a test double,
// whose counted reads the read-ahead would change).
bool real_files_in_force() { return dos_backend_in_force() == &dos_real_backend; }

// Puts the host position back where the DOS reads left it and drops the
// block; every call on the handle other than a read does this first.
void settle(int handle) {
    ReadAhead* ra = read_ahead_of(handle);
    if (!ra) return;
    if (ra->pos < ra->len) dos_file_seek(handle, -static_cast<std::int32_t>(ra->len - ra->pos), DOS_SEEK_CUR);
    ra->pos = ra->len = 0;
    ra->plain_reads = 0;
}

// A change to any file may touch one that is read ahead.
void settle_all() {
    for (int h = 0; h < DOS_MAX_HANDLES; ++h)
        if (read_ahead[h].len) settle(h);
}

void forget(int handle) {
    ReadAhead* ra = read_ahead_of(handle);
    if (!ra) return;
    ra->eligible = false;
    ra->block.reset();
    ra->pos = ra->len = 0;
    ra->plain_reads = 0;
}

// One DOS read: served from the block read ahead where it can be.
long read_from_host(int handle, void* buf, std::uint16_t count) {
    ReadAhead* ra = read_ahead_of(handle);
    bool ahead = ra && ra->eligible && read_ahead_enabled && (ra->len || real_files_in_force());
    if (!ahead || (ra->len == 0 && (count >= READ_AHEAD_LIMIT || ra->plain_reads < READ_AHEAD_AFTER))) {
        if (ra) {
            ++ra->plain_reads;
            if (!ahead) settle(handle);
        }
        return dos_file_read(handle, buf, count);
    }
    auto* out = static_cast<std::uint8_t*>(buf);
    std::uint16_t served = 0;
    while (served < count) {
        if (ra->pos == ra->len) {
            std::uint16_t left = static_cast<std::uint16_t>(count - served);
            if (left >= READ_AHEAD_LIMIT) {
                long got = dos_file_read(handle, out + served, left);
                if (got < 0) return served ? served : got;
                return served + got;
            }
            if (!ra->block) ra->block = std::make_unique<std::uint8_t[]>(READ_AHEAD_BYTES);
            long got = dos_file_read(handle, ra->block.get(), READ_AHEAD_BYTES);
            ra->pos = ra->len = 0;
            if (got < 0) return served ? served : got;
            if (got == 0) break;
            ra->len = static_cast<std::uint16_t>(got);
        }
        std::uint16_t take = static_cast<std::uint16_t>(count - served);
        if (take > ra->len - ra->pos) take = static_cast<std::uint16_t>(ra->len - ra->pos);
        std::memcpy(out + served, ra->block.get() + ra->pos, take);
        ra->pos = static_cast<std::uint16_t>(ra->pos + take);
        served = static_cast<std::uint16_t>(served + take);
    }
    return served;
}

}  // namespace

// ---------------------------------------------------------------- set-up

// The RETRY_COUNT text read as a whole number (leading blanks, optional
// sign, decimal digits or "$" and hexadecimal digits); 0, unreadable or
// out-of-range values give 5, a negative value gives 1.
std::int16_t retry_count_from_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') { base = 16; ++i; }
    // Digits only, to the end (unsigned: no second sign is read).
    std::uint32_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + i, end, magnitude, base);
    if (error != std::errc{} || stop != end || magnitude > 32768) return 5;
    long value = negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
    if (value < -32768 || value > 32767 || value == 0) return 5;
    return value < 0 ? 1 : static_cast<std::int16_t>(value);
}

void init_dos_file_layer() {
    read_retry_count();
    const char* value = host_getenv("PRODEBUG");
    debug_trace = value && std::strcmp(value, "ON") == 0;
}

// ---------------------------------------------------------------- reports

// Names a failed call on the diagnostic output and pauses 3 seconds; the
// calling operation then answers -1 (AX becomes FFFFh).
void report_dos_error(DosOp op) {
    last_dos_error = dos_regs.ax;
    if (!failed()) return;
    Str255 line(" DOS error [");
    switch (last_dos_error) {
    case DOS_FILE_NOT_FOUND: line += "FILE NOT FOUND"; break;
    case DOS_PATH_NOT_FOUND: line += "DIR NOT FOUND"; break;
    case DOS_ACCESS_DENIED: line += "ACCESS DENIED"; break;
    default: line += word_str(last_dos_error); break;
    }
    line += "] on file [";
    line += current_file;
    line += "] during [";
    line += op_names[op];
    line += "]";
    // The report as it stands (cut as ever), then the host's error whole.
    std::string report(line.view());
    report += host_error_note(last_host_errno).view();
    debug_line(report);
    dos_regs.ax = 0xFFFF;
    wait_ms_bios(3000);
}

// Waits ms milliseconds on the BIOS tick count (55 ms a tick), giving the
// time slice away on every pass; ends early when the count passes midnight.
void wait_ms_bios(std::uint32_t ms) {
    std::uint64_t start = static_cast<std::uint64_t>(clock_bios_ticks()) * 55;
    for (;;) {
        give_up_time_slice();
        std::uint64_t t = static_cast<std::uint64_t>(clock_bios_ticks()) * 55;
        if (t > start + ms || t < start) return;
    }
}

// ---------------------------------------------------------------- calls

// Opens with deny-none sharing, up to retry_count tries; -1 silently for a
// missing file, after one report for a missing directory.
int dos_open(std::string_view name, int mode) {
    make_ready();
    if (retry_count < 1) return -1;
    for (int attempt = 1; attempt <= retry_count; ++attempt) {
        dos_regs.ax = static_cast<std::uint16_t>(0x3D00 + mode + DOS_SHARE_DENY_NONE);
        if (!set_current_file(name)) return -1;
        set_result(dos_file_open(current_file.view(), (mode & 3) | DOS_SHARE_DENY_NONE));
        if (!failed()) {
            int handle = dos_regs.ax;
            record_handle_name(handle);
            forget(handle);
            if (ReadAhead* ra = read_ahead_of(handle)) ra->eligible = (mode & 3) == DOS_OPEN_READ;
            return handle;
        }
        std::uint16_t code = dos_regs.ax;
        if (code == DOS_FILE_NOT_FOUND) return -1;
        report_dos_error(OP_OPEN);
        if (code == DOS_PATH_NOT_FOUND) return -1;
    }
    return -1;
}

// Takes the outcome of a create: its error reported as a creation's; the
// new handle, named after the current file, or -1.
static int created_handle() {
    report_dos_error(OP_CREAT);
    if (failed()) return -1;
    int handle = dos_regs.ax;
    record_handle_name(handle);
    forget(handle);
    return handle;
}

// One try at a platform service that creates or opens for writing,
// reported as a create's: the handle or -1.
static int create_by(int (*service)(std::string_view dos_name), std::string_view name) {
    dos_regs.ax = 0x3C00;
    dos_regs.cx = 0;
    if (!set_current_file(name)) return -1;
    settle_all();
    set_result(service(current_file.view()));
    return created_handle();
}

// Creates (or truncates) with the normal attribute, one try.
int dos_create(std::string_view name) {
    return create_by([](std::string_view dos_name) { return dos_file_create(dos_name, 0); }, name);
}

int dos_open_append(std::string_view name) { return create_by(dos_file_open_append, name); }

int dos_create_own(std::string_view name) { return create_by(dos_file_create_own, name); }

int dos_open_append_own(std::string_view name) { return create_by(dos_file_open_append_own, name); }

bool dos_clear_own(std::string_view name) {
    dos_regs.ax = 0x4100;
    if (!set_current_file(name)) return false;
    settle_all();
    set_result(dos_file_clear_own(current_file.view()));
    report_dos_error(OP_CREAT);
    return !failed();
}

// Reads up to count bytes; a refusal with code 5 (a locked region) is
// tried again, up to retry_count tries. Bytes read (0 at the end) or -1.
int dos_read(int handle, void* buf, std::uint16_t count) {
    // The common case first: the whole count waits in the block read ahead.
    if (handle >= 0 && handle < DOS_MAX_HANDLES) {
        ReadAhead& ra = read_ahead[handle];
        if (ra.len - ra.pos >= count && count && read_ahead_enabled) {
            std::memcpy(buf, ra.block.get() + ra.pos, count);
            ra.pos = static_cast<std::uint16_t>(ra.pos + count);
            ++dos_read_count;
            dos_regs.bx = static_cast<std::uint16_t>(handle);
            dos_regs.cx = count;
            dos_regs.ax = count;
            dos_regs.dx = 0;
            dos_regs.flags &= static_cast<std::uint16_t>(~CARRY_FLAG);
            return count;
        }
    }
    make_ready();
    int tries = retry_count < 1 ? 1 : retry_count;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        dos_regs.ax = 0x3F00;
        dos_regs.bx = static_cast<std::uint16_t>(handle);
        dos_regs.cx = count;
        ++dos_read_count;
        set_result(read_from_host(handle, buf, count));
        note_lock_refusal(handle_name(handle));
        if (!failed()) return dos_regs.ax;
        std::uint16_t code = dos_regs.ax;
        name_handle_file(handle);
        report_dos_error(OP_READ);
        if (code != DOS_ACCESS_DENIED) return -1;
    }
    return -1;
}

long dos_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count) {
    make_ready();
    settle(handle);
    int tries = retry_count < 1 ? 1 : retry_count;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        dos_regs.ax = 0x3F00;
        dos_regs.bx = static_cast<std::uint16_t>(handle);
        dos_regs.cx = static_cast<std::uint16_t>(count < 0xFFFF ? count : 0xFFFF);
        ++dos_read_count;
        const long got = dos_file_read_at(handle, offset, buf, count);
        set_result(got);
        note_lock_refusal(handle_name(handle));
        if (!failed()) return got;
        std::uint16_t code = dos_regs.ax;
        name_handle_file(handle);
        report_dos_error(OP_READ);
        if (code != DOS_ACCESS_DENIED) return -1;
    }
    return -1;
}

// Writes count bytes with write_file (the platform's write or append), one
// try; write_short tells whether DOS wrote a different number of bytes, AX how many.
static void write_with(long (*write_file)(int, const void*, std::uint16_t), int handle, const void* buf,
                       std::uint16_t count) {
    settle_all();
    dos_regs.ax = 0x4000;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_regs.cx = count;
    set_result(write_file(handle, buf, count));
    note_lock_refusal(handle_name(handle));
    if (failed()) {
        name_handle_file(handle);
        report_dos_error(OP_WRITE);
        write_short = true;
        return;
    }
    write_short = dos_regs.ax != count;
}

// Writes count bytes (0 truncates at the position), one try.
void dos_write(int handle, const void* buf, std::uint16_t count) { write_with(dos_file_write, handle, buf, count); }

void dos_append(int handle, const void* buf, std::uint16_t count) { write_with(dos_file_append, handle, buf, count); }

// Moves the file position; dos_position then gives the new one.
void dos_lseek(int handle, std::int32_t offset, int method) {
    settle(handle);
    dos_regs.ax = static_cast<std::uint16_t>(0x4200 + method);
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    set_result(dos_file_seek(handle, offset, method));
    if (failed()) name_handle_file(handle);
    report_dos_error(OP_LSEEK);
}

// Moves to record number record of record_size bytes.
void dos_rseek(int handle, std::uint32_t record, std::uint16_t record_size, int method) {
    settle(handle);
    const std::uint64_t offset = std::uint64_t{record} * record_size;
    dos_regs.ax = static_cast<std::uint16_t>(0x4200 + method);
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    dos_regs.cx = static_cast<std::uint16_t>(offset >> 16);
    // DOS seeks by a 32-bit offset: a record beyond it is a seek error, never another record.
    set_result(offset > 0x7FFFFFFF ? -DOS_SEEK_ERROR : dos_file_seek(handle, static_cast<std::int32_t>(offset), method));
    if (failed()) name_handle_file(handle);
    report_dos_error(OP_RSEEK);
}

std::uint32_t dos_position() {
    return (static_cast<std::uint32_t>(dos_regs.dx) << 16) | dos_regs.ax;
}

void dos_close(int handle) {
    forget(handle);
    dos_regs.ax = 0x3E00;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    set_result(dos_file_close(handle));
}

void dos_delete(std::string_view name) {
    dos_regs.ax = 0x4100;
    if (!set_current_file(name)) return;
    settle_all();
    set_result(dos_file_delete(current_file.view()));
}

// Whether find first (every attribute) finds the name; directories count.
bool dos_opens_quietly(std::string_view name) {
    int handle = dos_file_open(name, DOS_OPEN_READ | DOS_SHARE_DENY_NONE);
    if (handle < 0) return false;
    dos_file_close(handle);
    return true;
}

bool dos_exists(std::string_view name) {
    dos_regs.ax = 0x4E00;
    dos_regs.cx = 0x3F;
    bool ok = set_current_file(name);
    if (ok) {
        DosFindRecord found{};
        set_result(dos_find_first(current_file.view(), 0x3F, &found));
        ok = !failed();
    }
    if (debug_trace && !current_file.empty()) {
        Str255 line("dos_exists(");
        line += current_file;
        line += ")? -> ";
        line += ok ? "TRUE" : "FALSE";
        debug_line(line);
        trace_file_system(current_file.view());
    }
    return ok;
}

// Gives a file another name through the service move (DOS's rename, or the
// replacing one); false when DOS refuses. Not reported.
static bool move_name(std::string_view from, std::string_view to, int (*move)(std::string_view, std::string_view)) {
    PathText dest;
    if (!set_current_file(to)) return false;
    dest = current_file;
    if (!set_current_file(from)) return false;
    dos_regs.ax = 0x5600;
    settle_all();
    set_result(move(current_file.view(), dest.view()));
    return !failed();
}

// Renames within one drive; false when DOS refuses (an existing
// destination included). Not reported.
bool dos_rename(std::string_view from, std::string_view to) { return move_name(from, to, dos_file_rename); }

bool dos_replace(std::string_view from, std::string_view to) { return move_name(from, to, dos_file_replace); }

bool dos_commit(int handle) {
    dos_regs.ax = 0x6800;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    set_result(dos_file_commit(handle));
    return !failed();
}

int dos_create_unnamed(std::string_view name) {
    dos_regs.ax = 0x3C00;
    dos_regs.cx = 0;
    if (!set_current_file(name)) return -1;
    settle_all();
    set_result(dos_file_create_unnamed(current_file.view()));
    if (failed() && dos_regs.ax == DOS_EINVAL_FUNCTION) {
        last_dos_error = DOS_EINVAL_FUNCTION;
        return -1;
    }
    return created_handle();
}

bool dos_link(int handle, std::string_view name) {
    if (!set_current_file(name)) return false;
    dos_regs.bx = static_cast<std::uint16_t>(handle);
    settle_all();
    set_result(dos_file_link(handle, current_file.view()));
    return !failed();
}

bool dos_commit_dir(std::string_view name) {
    if (!set_current_file(name)) return false;
    set_result(dos_dir_commit(current_file.view()));
    return !failed();
}
