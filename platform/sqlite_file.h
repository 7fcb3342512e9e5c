// A SQLite database of the host's, read only: opened read-only with a busy
// time-out, statements prepared and stepped, columns read as text or
// integers, the library's error text kept beside. Stands in for the
// database file a Linux BBS host keeps its records in; nothing is ever
// written to it. Calls the DOS names and Debian's libsqlite3, which it
// loads at the first open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SqliteFile {
    void* db = nullptr;       // the library's connection
    std::string error;        // the library's text for the last failure, empty when none
};
struct SqliteQuery {
    void* statement = nullptr;
    SqliteFile* file = nullptr;
};

// Names the shared library the next open loads (libsqlite3.so.0 unless
// named), as a test of a host without it does; the one loaded before is
// let go, so no database may be open.
void sqlite_use_library(std::string_view name);
// Opens the database at a DOS name read-only, waiting up to busy_ms for a
// writer's lock on each read; true when it opened (a missing file does
// not, nor any file when the library cannot be loaded: the loader's reason is the error).
bool sqlite_open_read_only(SqliteFile& file, std::string_view dos_name, int busy_ms);
// Prepares a statement on an open database; true when it compiled.
bool sqlite_prepare(SqliteFile& file, SqliteQuery& query, std::string_view sql);
// Binds text to the 1-based parameter n; true when bound.
bool sqlite_bind_text(SqliteQuery& query, int n, std::string_view text);
// Steps the statement: 1 with a row, 0 at its end, -1 on a failure (a
// lock still held after the time-out, a damaged page), its text kept.
int sqlite_step(SqliteQuery& query);
// Column n of the row as text (empty for NULL), valid until the next step.
std::string_view sqlite_column_text(SqliteQuery& query, int n);
std::int64_t sqlite_column_int(SqliteQuery& query, int n);
// Finishes the statement.
void sqlite_finish(SqliteQuery& query);
// Closes the database.
void sqlite_close(SqliteFile& file);
