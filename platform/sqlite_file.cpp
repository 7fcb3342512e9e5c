// A host's SQLite database read through Debian's libsqlite3, read only:
// the DOS name mapped to its host path, the file opened with
// SQLITE_OPEN_READONLY (a missing file is not made) and a busy time-out,
// and the library's error text kept with the file for the caller's report.
// The library is loaded with dlopen at the first open, so that a door
// whose board names no SQLite database never maps it; a host without it
// gets the loader's reason as the open's error. Calls the DOS names, the
// host's dynamic loader and libsqlite3.
#include "platform/sqlite_file.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>

#include "platform/dos_names.h"

namespace {

// The library's entry points the reader calls, found by name once loaded.
struct SqliteLibrary {
    decltype(&sqlite3_open_v2) open_v2 = nullptr;
    decltype(&sqlite3_close_v2) close_v2 = nullptr;
    decltype(&sqlite3_busy_timeout) busy_timeout = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    decltype(&sqlite3_errstr) errstr = nullptr;
    decltype(&sqlite3_prepare_v2) prepare_v2 = nullptr;
    decltype(&sqlite3_bind_text) bind_text = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_column_text) column_text = nullptr;
    decltype(&sqlite3_column_bytes) column_bytes = nullptr;
    decltype(&sqlite3_column_int64) column_int64 = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
};

SqliteLibrary lib;
void* library = nullptr;   // the loader's handle, once loaded
char library_name[128] = "libsqlite3.so.0";   // Debian's libsqlite3-0

// Finds one entry point; false, with the loader's text kept, when the library lacks it.
template <typename Fn>
bool find_entry(void* handle, const char* name, Fn& entry, std::string& error) {
    entry = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (!entry) error = std::string(library_name) + " has no " + name;
    return entry != nullptr;
}

// Loads the library and finds its entry points, once; false with the reason in error.
bool load_library(std::string& error) {
    if (library) return true;
    void* handle = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : std::string(library_name) + " could not be loaded";
        return false;
    }
    SqliteLibrary found;
    if (!find_entry(handle, "sqlite3_open_v2", found.open_v2, error) ||
        !find_entry(handle, "sqlite3_close_v2", found.close_v2, error) ||
        !find_entry(handle, "sqlite3_busy_timeout", found.busy_timeout, error) ||
        !find_entry(handle, "sqlite3_errmsg", found.errmsg, error) ||
        !find_entry(handle, "sqlite3_errstr", found.errstr, error) ||
        !find_entry(handle, "sqlite3_prepare_v2", found.prepare_v2, error) ||
        !find_entry(handle, "sqlite3_bind_text", found.bind_text, error) ||
        !find_entry(handle, "sqlite3_step", found.step, error) ||
        !find_entry(handle, "sqlite3_column_text", found.column_text, error) ||
        !find_entry(handle, "sqlite3_column_bytes", found.column_bytes, error) ||
        !find_entry(handle, "sqlite3_column_int64", found.column_int64, error) ||
        !find_entry(handle, "sqlite3_finalize", found.finalize, error)) {
        ::dlclose(handle);
        return false;
    }
    lib = found;
    library = handle;
    return true;
}

sqlite3* db_of(SqliteFile& file) { return static_cast<sqlite3*>(file.db); }
sqlite3_stmt* statement_of(SqliteQuery& query) { return static_cast<sqlite3_stmt*>(query.statement); }

// Keeps the connection's error text, or the code's when there is no connection.
void keep_error(SqliteFile& file, int code) {
    file.error = file.db ? lib.errmsg(db_of(file)) : lib.errstr(code);
}

}  // namespace

void sqlite_use_library(std::string_view name) {
    if (library) ::dlclose(library);
    library = nullptr;
    lib = SqliteLibrary{};
    const std::size_t n = std::min(name.size(), sizeof library_name - 1);
    name.copy(library_name, n);
    library_name[n] = 0;
}

bool sqlite_open_read_only(SqliteFile& file, std::string_view dos_name, int busy_ms) {
    file = SqliteFile{};
    const std::string path = dos_host_path(dos_name);
    if (path.empty()) {
        file.error = "no such path";
        return false;
    }
    if (!load_library(file.error)) return false;
    sqlite3* db = nullptr;
    const int code = lib.open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    file.db = db;
    if (code != SQLITE_OK) {
        keep_error(file, code);
        sqlite_close(file);
        return false;
    }
    lib.busy_timeout(db, busy_ms);
    return true;
}

bool sqlite_prepare(SqliteFile& file, SqliteQuery& query, std::string_view sql) {
    query = SqliteQuery{};
    query.file = &file;
    sqlite3_stmt* statement = nullptr;
    const int code = lib.prepare_v2(db_of(file), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    query.statement = statement;
    if (code != SQLITE_OK) {
        keep_error(file, code);
        return false;
    }
    return true;
}

bool sqlite_bind_text(SqliteQuery& query, int n, std::string_view text) {
    const int code = lib.bind_text(statement_of(query), n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) keep_error(*query.file, code);
    return code == SQLITE_OK;
}

int sqlite_step(SqliteQuery& query) {
    const int code = lib.step(statement_of(query));
    if (code == SQLITE_ROW) return 1;
    if (code == SQLITE_DONE) return 0;
    keep_error(*query.file, code);
    return -1;
}

std::string_view sqlite_column_text(SqliteQuery& query, int n) {
    const unsigned char* text = lib.column_text(statement_of(query), n);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(lib.column_bytes(statement_of(query), n)));
}

std::int64_t sqlite_column_int(SqliteQuery& query, int n) { return lib.column_int64(statement_of(query), n); }

void sqlite_finish(SqliteQuery& query) {
    if (query.statement) lib.finalize(statement_of(query));
    query.statement = nullptr;
}

void sqlite_close(SqliteFile& file) {
    if (file.db) lib.close_v2(db_of(file));
    file.db = nullptr;
}
