// A host's SQLite database read through Debian's libsqlite3, read only:
// the DOS name mapped to its host path, the file opened with
// SQLITE_OPEN_READONLY (a missing file is not made) and a busy time-out,
// and the library's error text kept with the file for the caller's report.
// Calls the DOS names and libsqlite3.
#include "platform/sqlite_file.h"

#include <sqlite3.h>

#include "platform/dos_names.h"

namespace {

sqlite3* db_of(SqliteFile& file) { return static_cast<sqlite3*>(file.db); }
sqlite3_stmt* statement_of(SqliteQuery& query) { return static_cast<sqlite3_stmt*>(query.statement); }

// Keeps the connection's error text, or the code's when there is no connection.
void keep_error(SqliteFile& file, int code) {
    file.error = file.db ? sqlite3_errmsg(db_of(file)) : sqlite3_errstr(code);
}

}  // namespace

bool sqlite_open_read_only(SqliteFile& file, std::string_view dos_name, int busy_ms) {
    file = SqliteFile{};
    const std::string path = dos_host_path(dos_name);
    if (path.empty()) {
        file.error = "no such path";
        return false;
    }
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    file.db = db;
    if (code != SQLITE_OK) {
        keep_error(file, code);
        sqlite_close(file);
        return false;
    }
    sqlite3_busy_timeout(db, busy_ms);
    return true;
}

bool sqlite_prepare(SqliteFile& file, SqliteQuery& query, std::string_view sql) {
    query = SqliteQuery{};
    query.file = &file;
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_of(file), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    query.statement = statement;
    if (code != SQLITE_OK) {
        keep_error(file, code);
        return false;
    }
    return true;
}

bool sqlite_bind_text(SqliteQuery& query, int n, std::string_view text) {
    const int code = sqlite3_bind_text(statement_of(query), n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) keep_error(*query.file, code);
    return code == SQLITE_OK;
}

int sqlite_step(SqliteQuery& query) {
    const int code = sqlite3_step(statement_of(query));
    if (code == SQLITE_ROW) return 1;
    if (code == SQLITE_DONE) return 0;
    keep_error(*query.file, code);
    return -1;
}

std::string_view sqlite_column_text(SqliteQuery& query, int n) {
    const unsigned char* text = sqlite3_column_text(statement_of(query), n);
    if (!text) return {};
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_of(query), n)));
}

std::int64_t sqlite_column_int(SqliteQuery& query, int n) { return sqlite3_column_int64(statement_of(query), n); }

void sqlite_finish(SqliteQuery& query) {
    if (query.statement) sqlite3_finalize(statement_of(query));
    query.statement = nullptr;
}

void sqlite_close(SqliteFile& file) {
    if (file.db) sqlite3_close_v2(db_of(file));
    file.db = nullptr;
}
