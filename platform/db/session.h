// Inside the database layer: one open SQLite file, the rows a statement
// gives, values between SQLite and VARIANTs, and the stored-query table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ado.h"

struct sqlite3;
struct sqlite3_stmt;

namespace adodb::detail {

// A value as SQLite stores it: its class (SQLITE_NULL ... SQLITE_BLOB), the
// number, or the bytes of a text (UTF-8) or a blob.
struct StoredValue {
    int kind = 5;  // SQLITE_NULL
    std::int64_t i = 0;
    double d = 0;
    std::string bytes;
};

struct Column {
    std::string name;
    FieldTypeInfo info;  // adEmpty: undeclared
};

struct RowSet {
    std::vector<Column> columns;
    std::vector<std::vector<StoredValue>> rows;
    std::vector<std::int64_t> rowids;  // filled when the statement's first column was the rowid
    LONG changes = -1;                 // rows changed by a statement that returns none
    bool returnsRows = false;
};

struct StoredQuery {
    std::u16string name;
    bool view = false;
    std::u16string sql;
};

// What one statement may read and how long it may run. A real catalogue's
// queries stay far below every one of them; a hostile file (a recursive
// query without end, a blob of gigabytes) is stopped with
// DB_E_ABORTLIMITREACHED and an error object that says which bound it met.
inline constexpr std::size_t kMaxResultRows = 1000000;
inline constexpr std::size_t kMaxValueBytes = std::size_t(128) << 20;
// The rows of one result in memory: the bytes of the values and what each
// value and row costs beside them.
inline constexpr std::size_t kMaxResultBytes = std::size_t(256) << 20;
inline constexpr std::size_t kMaxSqlBytes = std::size_t(1) << 20;
inline constexpr LONG kDefaultStatementSeconds = 30;

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // create: the file must not exist and is made (with an empty catalog).
    HRESULT Open(const std::string& path, bool create, bool readOnly);
    void Close() noexcept;
    bool IsOpen() const noexcept { return db_ != nullptr; }

    // Runs one statement with its values bound in order. With
    // `firstIsRowid` the first column is taken as the rows' rowids.
    HRESULT Run(std::u16string_view sql, const std::vector<StoredValue>& values, RowSet& out,
                bool firstIsRowid = false);
    HRESULT Run(std::string_view sqlUtf8, const std::vector<StoredValue>& values, RowSet& out,
                bool firstIsRowid = false);
    std::int64_t LastInsertRowid() const;

    // The longest one statement may run, in seconds (ADO's CommandTimeout);
    // 1 and more.
    LONG StatementSeconds() const noexcept { return statementSeconds_; }
    void SetStatementSeconds(LONG seconds) noexcept { statementSeconds_ = seconds; }

    LONG TransactionLevel() const noexcept { return level_; }
    HRESULT BeginTrans(LONG* level);
    HRESULT CommitTrans();
    HRESULT RollbackTrans();

    HRESULT LoadQueries(std::vector<StoredQuery>& out);
    // The stored query of that kind whose name equals `name` without regard
    // to case; adErrItemNotFound when there is none. Reads one row through
    // the name's index rather than the whole catalog.
    HRESULT FindQuery(std::u16string_view name, bool view, StoredQuery& out);
    // Checks the SQL (one statement SQLite can prepare; a view must give
    // columns) and the name before anything is stored.
    HRESULT AddQuery(std::u16string_view name, bool view, std::u16string_view sql);
    HRESULT DeleteQuery(std::u16string_view name);

private:
    HRESULT HasQueryTable(bool& has);
    HRESULT Prepare(std::string_view sql, ::sqlite3_stmt** stmt);
    HRESULT Exec(const char* sql);

    // Statements already prepared, by their SQL text, most recently used
    // last: a loader runs the same few statements thousands of times, and
    // preparing them costs more than running them.
    // With each its result's columns as the last run found them, and how
    // often SQLite had prepared it again by then: the columns are read anew
    // only when that count has changed (the tables changed under it).
    struct CachedStatement {
        std::string sql;
        std::u16string sql16;  // the text it came in as UTF-16, when it did
        ::sqlite3_stmt* stmt = nullptr;
        std::vector<Column> columns;
        int reprepared = -1;
        bool firstIsRowid = false;
    };
    // The statement of `sql` with what was kept of it (its columns, stmt
    // null when there is none).
    CachedStatement TakeCached(std::string_view sql) noexcept;
    CachedStatement TakeCached(std::u16string_view sql) noexcept;
    void ReturnToCache(CachedStatement statement) noexcept;
    // Runs the statement of kept.sql (prepared when kept.stmt is null) and
    // keeps it for the next run.
    HRESULT RunKept(CachedStatement kept, const std::vector<StoredValue>& values, RowSet& out, bool firstIsRowid);
    void ClearCache() noexcept;

    // Sets the deadline of the statements run while it lives.
    class Armed {
    public:
        explicit Armed(Session& session) noexcept;
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;

    private:
        Session& session_;
    };
    // The result, with an error object naming the file and the statement
    // and saying why (for LimitReached DB_E_ABORTLIMITREACHED and the bound
    // the statement met; for SqliteFailed SQLite's result and its message).
    HRESULT StatementFailed(std::string_view sql, HRESULT hr, std::u16string_view why) const;
    HRESULT LimitReached(std::string_view sql, std::u16string_view why) const;
    HRESULT SqliteFailed(std::string_view sql, int code) const;
    HRESULT StepFailed(std::string_view sql) const;
    static int Progress(void* session) noexcept;

    sqlite3* db_ = nullptr;
    std::string path_;
    LONG level_ = 0;
    std::vector<CachedStatement> cache_;
    LONG statementSeconds_ = kDefaultStatementSeconds;
    std::int64_t deadline_ = 0;  // steady clock, nanoseconds
    bool timedOut_ = false;
};

HRESULT ResultFromSqlite(int code) noexcept;

// A stored value as the VARIANT of its column: converted to the declared
// type, or by what is stored for an undeclared column. NULL is VT_NULL.
HRESULT ToVariant(const StoredValue& value, const FieldTypeInfo& info, VARIANT* out) noexcept;
// The ADO type of a value of an undeclared column.
FieldTypeInfo TypeOfStored(const StoredValue& value) noexcept;
// A VARIANT as a value to bind or store (by reference ones are followed).
HRESULT FromVariant(const VARIANT& value, StoredValue& out) noexcept;

// "ident" with inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace adodb::detail
