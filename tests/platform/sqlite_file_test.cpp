// Tests of the read-only SQLite reader: rows read from a host database,
// nothing made for a missing file, and a host without the library told so
// at the open.
#include "platform/sqlite_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/fixtures/file_test_dir.h"

namespace {

// Runs SQL on a database at a host path, making it when missing.
void write_database(const std::filesystem::path& path, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(h);
}

TEST(SqliteFile, ReadsRowsOfAHostDatabase) {
    FileTestDir dir;
    write_database(dir.root / "file.sqlite3",
                   "CREATE TABLE f (name TEXT, size INTEGER);"
                   "INSERT INTO f VALUES ('A.ZIP', 10), ('B.ZIP', 4294967296), (NULL, 0);");
    SqliteFile db;
    ASSERT_TRUE(sqlite_open_read_only(db, (dir.root / "file.sqlite3").string(), 100)) << db.error;
    SqliteQuery q;
    ASSERT_TRUE(sqlite_prepare(db, q, "SELECT name, size FROM f WHERE name IS NULL OR name >= ? ORDER BY size"));
    ASSERT_TRUE(sqlite_bind_text(q, 1, "B"));
    std::vector<std::pair<std::string, std::int64_t>> rows;
    while (sqlite_step(q) == 1) rows.emplace_back(std::string(sqlite_column_text(q, 0)), sqlite_column_int(q, 1));
    sqlite_finish(q);
    sqlite_close(db);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int64_t>>{{"", 0}, {"B.ZIP", 4294967296}}));
}

TEST(SqliteFile, AMissingFileIsNotMadeAndABadQueryIsReported) {
    FileTestDir dir;
    SqliteFile db;
    EXPECT_FALSE(sqlite_open_read_only(db, (dir.root / "none.sqlite3").string(), 100));
    EXPECT_FALSE(db.error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.root / "none.sqlite3"));

    write_database(dir.root / "t.sqlite3", "CREATE TABLE t (a);");
    ASSERT_TRUE(sqlite_open_read_only(db, (dir.root / "t.sqlite3").string(), 100)) << db.error;
    SqliteQuery q;
    EXPECT_FALSE(sqlite_prepare(db, q, "SELECT b FROM t"));
    EXPECT_NE(db.error.find("no such column"), std::string::npos) << db.error;
    sqlite_finish(q);
    sqlite_close(db);
}

// The library is loaded at the first open; a host without it gets the
// loader's reason, naming the library, and no database opens.
TEST(SqliteFile, AHostWithoutTheLibraryIsToldAtTheOpen) {
    FileTestDir dir;
    write_database(dir.root / "t.sqlite3", "CREATE TABLE t (a);");
    sqlite_use_library("libkestrix-absent-sqlite.so.0");
    SqliteFile db;
    EXPECT_FALSE(sqlite_open_read_only(db, (dir.root / "t.sqlite3").string(), 100));
    EXPECT_NE(db.error.find("libkestrix-absent-sqlite.so.0"), std::string::npos) << db.error;
    EXPECT_EQ(db.db, nullptr);
    sqlite_use_library("libsqlite3.so.0");
    EXPECT_TRUE(sqlite_open_read_only(db, (dir.root / "t.sqlite3").string(), 100)) << db.error;
    sqlite_close(db);
}

}  // namespace
