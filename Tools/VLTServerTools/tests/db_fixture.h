// What the database tests share: a temporary folder with its own registry,
// and SQLite files made from SQL text.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/text.h"

namespace vltdb_test {

class DbTest : public ::testing::Test {
protected:
    // Before the members of derived fixtures: a database object reads the
    // registry when it is made.
    DbTest() { ::setenv("TYX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1); }
    ~DbTest() override { ::unsetenv("TYX_REGISTRY_DIR"); }

    std::string Path(const char* name) const { return dir_ / name; }
    std::u16string WidePath(const char* name) const { return Utf8ToUtf16(dir_ / name); }

    // A database file holding what `sql` makes.
    static void MakeDb(const std::string& path, const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    // The first column of the first row of `sql`, or -1.
    static long Scalar(const std::string& path, const char* sql)
    {
        sqlite3* db = nullptr;
        long n = -1;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                n = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return n;
    }

    static void SetDword(HKEY root, const char16_t* path, const char16_t* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    tyx::testing::TempDir dir_{"vlt-db"};
};

}  // namespace vltdb_test
