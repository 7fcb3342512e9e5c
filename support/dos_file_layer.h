// The DOS file layer: every file the door and the toolkit touch goes
// through these handle calls. They share one register block, name the file
// and the operation when DOS refuses, pause and retry where a shared file
// may be busy, and stay quiet where a missing file is an ordinary answer.
// On top sit the buffered text-file driver and the fast line reader. A name
// is trimmed of trailing blanks and control characters and kept whole (a
// host path may be as long as the host takes); an
// empty name, or one still holding a NUL or control character, makes a
// call answer -1 or false without asking DOS. Calls the platform's DOS
// file services, environment, clock, screen and local console.
// (dos_file_layer.cpp, text_files.cpp, debug_output.cpp)
#pragma once

#include <cstdint>
#include <string_view>

#include "support/path_text.h"
#include "support/short_string.h"

struct DosRegs {
    std::uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};
enum : std::uint16_t { CARRY_FLAG = 1 };

extern DosRegs dos_regs;
extern PathText current_file;
extern bool write_short;
extern std::uint16_t last_dos_error;
// The host's errno behind the last call's failure (the platform's
// dos_last_host_errno), kept beside the DOS code for the diagnostics: 0
// when the last call worked or its code came from no host error.
extern int last_host_errno;
extern PathText handle_names[11];   // indexed by handle; 2 to 10 are kept
extern std::int16_t retry_count;
extern bool debug_trace;
// The layer's own read calls (each try of dos_read counts once).
extern std::uint32_t dos_read_count;
// Whether small reads of files opened for reading are served from a block
// read ahead from the host (tests of counted host reads may turn it off).
extern bool read_ahead_enabled;

enum DosOp { OP_OPEN, OP_CREAT, OP_CLOSE, OP_TIMES, OP_READ, OP_WRITE, OP_RSEEK, OP_LSEEK, OP_LOCK, OP_UNLCK };
extern const char* const op_names[10];

// Reads RETRY_COUNT and PRODEBUG; called once at start. (The first open
// or read reads RETRY_COUNT if this has not run.)
void init_dos_file_layer();
// RETRY_COUNT's text as a number of tries: 0, empty and unreadable give 5,
// a negative value 1.
std::int16_t retry_count_from_text(std::string_view text);

// Opens with deny-none sharing (mode 0 read, 2 read/write), retried up to
// retry_count times; a missing file is a silent -1.
int dos_open(std::string_view name, int mode);                 // handle or -1
int dos_create(std::string_view name);                          // handle or -1
// Opens for appending (as the platform's dos_file_open_append), creating
// the file when missing but never cutting one that another process made
// meanwhile: handle or -1, a failure reported as a create's.
int dos_open_append(std::string_view name);
// The door's own work files (listing, archive, capture file, error log),
// never reached through a link at their names: as the platform's
// dos_file_create_own and dos_file_open_append_own, a refusal reported as
// a create's. Handle or -1.
int dos_create_own(std::string_view name);
int dos_open_append_own(std::string_view name);
// Clears a work file's name of a link before a program writes it (the
// platform's dos_file_clear_own); false, reported as a create's, when
// something that is not a regular file stands there.
bool dos_clear_own(std::string_view name);
int dos_read(int handle, void* buf, std::uint16_t count);       // bytes or -1; code 5 retried
// A read of count bytes at offset, past a DOS read's 64 KB if need be,
// under one shared lock and without a seek (the platform's
// dos_file_read_at), for a reader that walks a large file from its start:
// bytes (0 at the end) or -1, a refusal with code 5 tried again as dos_read does.
long dos_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count);
void dos_write(int handle, const void* buf, std::uint16_t count); // AX: bytes written
// Appends count bytes as one piece, as the platform's dos_file_append does
// (under a lock on the whole file, over a trailing Ctrl-Z end mark, else
// at the end); reported and told in write_short as dos_write.
void dos_append(int handle, const void* buf, std::uint16_t count);
void dos_lseek(int handle, std::int32_t offset, int method);
void dos_rseek(int handle, std::uint32_t record, std::uint16_t record_size, int method);
std::uint32_t dos_position();   // DX:AX: after a seek, the new position
void dos_close(int handle);
void dos_delete(std::string_view name);
bool dos_exists(std::string_view name);
// True when the file opens for reading now, asked of DOS once, without the
// layer's report, pause or retries: for files that must stay silent when
// another node holds them locked or the door may not read them.
bool dos_opens_quietly(std::string_view name);
bool dos_rename(std::string_view from, std::string_view to);    // true when renamed
// Renames over an existing destination in one step; true when renamed.
bool dos_replace(std::string_view from, std::string_view to);
// Flushes the handle's data to the disk (DOS's commit file); true when done.
bool dos_commit(int handle);
// Flushes the entries of the directory holding the named file; true when done.
bool dos_commit_dir(std::string_view name);
// Creates a file with no name yet in the directory that would hold name,
// for a file that must never be seen half-written: handle or -1. The
// handle's failures name name. Where the host cannot hold unnamed files,
// -1 quietly with last_dos_error 1 (invalid function); any other refusal
// is reported as a create's.
int dos_create_unnamed(std::string_view name);
// Gives the unnamed file on handle the name, as it stands; false when DOS
// refuses (an existing name included). Not reported.
bool dos_link(int handle, std::string_view name);
// After a call: with the carry set, the line " DOS error [..] on file [..]
// during [..]" on the diagnostic output, the host's error note after it,
// AX := FFFFh and a 3-second pause.
void report_dos_error(DosOp op);
// " (errno N: the host's text)" for a host error, "" for 0: what the
// diagnostics put after a report so that a read-only disk, a lock and a
// missing file, which DOS codes may lump together, are told apart.
ShortString<96> host_error_note(int host_errno);
void wait_ms_bios(std::uint32_t ms);   // on the BIOS tick count, giving the slice away

// Where diagnostic lines go: the local console, or the capture file while
// it is open. The hook writes one line (without its line end).
using DebugLineSink = void (*)(std::string_view line);
void set_debug_output(DebugLineSink sink);   // nullptr: the local console
void debug_line(std::string_view line);
// The first time in the run that a file system refuses a lock, one
// diagnostic line names the file and its file system; the run goes on
// without locks there. Called after each call that may lock.
void note_lock_refusal(std::string_view name);
// While debug_trace is on: the first time a file in a directory on a
// network file system (NFS, SMB, CIFS, FUSE) is looked at, one line names
// the file system.
void trace_file_system(std::string_view name);
// How the local console gets standard-output text until a screen layer
// installs itself (set by the console layer).
void set_standard_output(void (*write)(std::string_view text));
void standard_output(std::string_view text);

// The system's buffered text file. I/O results besides the DOS codes of a
// failed open:
enum : int {
    TEXT_IO_READ_FAILED = 100,    // DOS refused a read: the file's data ends there, for good
    TEXT_IO_WRITE_FAILED = 101,   // DOS wrote fewer bytes than the buffer held (a full disk)
    TEXT_IO_NOT_ASSIGNED = 102,
    TEXT_IO_NOT_OPEN = 103,
    TEXT_IO_NOT_INPUT = 104,
    TEXT_IO_NOT_OUTPUT = 105,
};
enum TextMode : std::uint8_t { TEXT_CLOSED, TEXT_INPUT, TEXT_OUTPUT, TEXT_INOUT };
struct TextFileRecord;
using TextCallback = int (*)(TextFileRecord& f);
struct TextFileRecord {
    std::uint16_t handle = 0xFFFF;
    TextMode mode = TEXT_CLOSED;
    std::uint16_t buffer_size = 128;
    std::uint16_t buf_pos = 0;
    std::uint16_t buf_end = 0;
    std::uint8_t* buffer = nullptr;
    TextCallback open = nullptr, in_out = nullptr, flush = nullptr, close = nullptr;
    PathText name;
    std::uint8_t own_buffer[128] = {};
    int io_result = 0;   // the I/O result of the last operation, 0 when it worked
    bool work_file = false;   // one of the door's own: created and appended never through a link
};

void assign_text_file(TextFileRecord& f, std::string_view name);
// Binds a text file as assign_text_file does, as one of the door's own work
// files: its rewrite and append go through dos_create_own and dos_open_append_own.
void assign_work_file(TextFileRecord& f, std::string_view name);
int text_reset(TextFileRecord& f);     // open for reading; I/O result
int text_rewrite(TextFileRecord& f);   // create; I/O result
int text_append(TextFileRecord& f);    // open for appending; I/O result
int text_write(TextFileRecord& f, std::string_view text);      // buffered; I/O result
int text_write_line(TextFileRecord& f, std::string_view text); // text then CR LF
int text_close_file(TextFileRecord& f);  // writes out what waits, closes; I/O result
// The next line (at most max - 1 characters, at most 255), or the one-
// character Ctrl-Z line at the end of the data; into line, or as the result.
void read_text_line(TextFileRecord& f, Str255& line, int max);
Str255 read_text_line(TextFileRecord& f, int max);
void seek_text_end(int handle);
