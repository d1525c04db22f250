// One SQLite file: statements with bound values, transactions, the stored
// queries, and the values between SQLite and VARIANTs.

#include "platform/db/session.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/errorinfo.h"
#include "platform/win/text.h"

namespace adodb::detail {

namespace {

// No statement may reach another file.
int Authorize(void*, int action, const char*, const char*, const char*, const char*)
{
    // Only ATTACH and DETACH are refused. Every other action is allowed, including reads and
    // writes of the main file's tables, so SQL text can never open a second database file through
    // this connection.
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// Deleter for the Stmt alias. A statement held in a Stmt is finalized when its holder leaves
// scope, so every early return frees it unless release() was called first.
struct StmtCloser {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Monotonic clock, used only for statement deadlines, so a change of the wall clock cannot stretch
// or shorten a run.
std::int64_t SteadyNanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How often SQLite asks whether a statement may go on, in virtual machine
// steps: some tenths of a millisecond each.
constexpr int kProgressSteps = 10000;
// What a value and a row cost in memory beside the value's bytes.
constexpr std::size_t kValueCost = sizeof(StoredValue) + 16;
// Charged against the result budget once per row before any of its columns, so even a row of zero
// columns costs kRowCost.
constexpr std::size_t kRowCost = sizeof(std::vector<StoredValue>) + 16;

// Either one value is over kMaxValueBytes, or the running total of the whole result is over its
// budget.
enum class Read { Ok, ValueTooLarge, ResultTooLarge };

// The column's value, charged to `budget` (bytes the result may still
// take); its size is known before its bytes are fetched, so a value beyond
// the bounds is never copied.
Read ReadColumn(sqlite3_stmt* s, int c, std::size_t& budget, StoredValue& v)
{
    v.kind = sqlite3_column_type(s, c);
    // Numbers and NULL keep n at 0, so they cost only kValueCost.
    std::size_t n = 0;
    if (v.kind == SQLITE_TEXT || v.kind == SQLITE_BLOB) {
        // The max with 0 keeps a negative int from wrapping when cast to size_t. Taking the size
        // before the pointer means an oversized value is refused without its bytes being copied.
        n = static_cast<std::size_t>(std::max(sqlite3_column_bytes(s, c), 0));
        if (n > kMaxValueBytes) return Read::ValueTooLarge;
    }
    // The check comes before the subtraction, so the budget never wraps below zero. n is at most
    // kMaxValueBytes, so the sum cannot overflow. Example: with 350 left, a 300-byte text fails if
    // kValueCost is more than 50.
    if (n + kValueCost > budget) return Read::ResultTooLarge;
    budget -= n + kValueCost;
    switch (v.kind) {
    case SQLITE_INTEGER:
        v.i = sqlite3_column_int64(s, c);
        break;
    case SQLITE_FLOAT:
        v.d = sqlite3_column_double(s, c);
        break;
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        // Empty text or blob leaves bytes untouched; RunKept passes freshly constructed values, so
        // they stay empty.
        if (p && n > 0) v.bytes.assign(p, n);
        break;
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, c));
        if (p && n > 0) v.bytes.assign(p, n);
        break;
    }
    default:
        // Any type code outside the four storage classes is read as NULL.
        v.kind = SQLITE_NULL;
        break;
    }
    return Read::Ok;
}

// Decimal digits of n as UTF-16, for the numbers inside error messages.
std::u16string Number(std::size_t n)
{
    return Utf8ToUtf16(std::to_string(n));
}

// index is 1-based. SQLITE_TRANSIENT makes SQLite copy text and blob bytes, so v may change or be
// freed right after the call. The SQLite code is returned for RunKept to check for SQLITE_TOOBIG.
int Bind(sqlite3_stmt* s, int index, const StoredValue& v)
{
    switch (v.kind) {
    case SQLITE_INTEGER:
        return sqlite3_bind_int64(s, index, v.i);
    case SQLITE_FLOAT:
        return sqlite3_bind_double(s, index, v.d);
    case SQLITE_TEXT:
        return sqlite3_bind_text64(s, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    case SQLITE_BLOB:
        return sqlite3_bind_blob64(s, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    default:
        return sqlite3_bind_null(s, index);
    }
}

}  // namespace

// Only the low byte, the primary code, is examined, so an extended code maps like its base code.
// ROW and DONE count as success; any code not listed becomes DB_E_ERRORSINCOMMAND.
HRESULT ResultFromSqlite(int code) noexcept
{
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return S_OK;
    case SQLITE_NOMEM:
        return E_OUTOFMEMORY;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return E_ACCESSDENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
    case SQLITE_IOERR:
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    case SQLITE_FULL:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case SQLITE_CANTOPEN:
        return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    case SQLITE_CONSTRAINT:
        return DB_E_INTEGRITYVIOLATION;
    case SQLITE_TOOBIG:
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    case SQLITE_RANGE:
        return E_INVALIDARG;
    case SQLITE_MISMATCH:
        return DISP_E_TYPEMISMATCH;
    default:
        return DB_E_ERRORSINCOMMAND;
    }
}

// Close rolls back any open transaction and finalizes cached statements before the connection is
// freed.
Session::~Session()
{
    Close();
}

// Without create, the path must already be a regular file. With create, it must not exist: an
// empty file is made first and unlinked again on any later failure, so a failed create leaves
// nothing behind.
HRESULT Session::Open(const std::string& path, bool create, bool readOnly)
{
    // Reopening first drops the previous connection, its statement cache and any open transaction.
    Close();
    if (path.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // A relative name must not read as a "file:" URI.
    const std::string name = path.front() == '/' ? path : "./" + path;
    struct stat st{};
    if (create) {
        // O_EXCL makes the call fail with EEXIST rather than reuse an existing file. Only the
        // empty file matters, so the descriptor is closed at once.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            return errno == EEXIST ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)
                                   : HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
        }
        ::close(fd);
    } else if (::stat(name.c_str(), &st) != 0) {
        // A missing file maps to ERROR_FILE_NOT_FOUND; any other errno goes through
        // Win32ErrorFromErrno.
        return errno == ENOENT ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                               : HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    } else if (!S_ISREG(st.st_mode)) {
        // A directory or device at the path is reported as not found rather than handed to SQLite.
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is never set, so SQLite opens only the file checked or made above.
    // NOMUTEX means the connection does no locking of its own, so one Session must not be used by
    // two threads at once.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails; it is closed here so it is not
        // leaked.
        sqlite3_close_v2(db);
        if (create) ::unlink(name.c_str());
        return ResultFromSqlite(rc);
    }
    db_ = db;
    path_ = name;
    // With extended codes off, sqlite3_errcode reports primary codes, which StepFailed compares
    // after masking.
    sqlite3_extended_result_codes(db_, 0);
    // A step waits up to 2000 ms for another connection's lock before it fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Defensive mode refuses writes that could damage the file format directly. An untrusted
    // schema keeps views and triggers stored in the file from calling functions not marked
    // innocuous.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A statement keeps the plan it was prepared with whatever values are
    // bound, as Jet's stored queries do. Otherwise each new value of a
    // parameter compared with LIKE has SQLite prepare the statement again on
    // its next run, and a loader runs such a query for every object.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    // Checked at prepare time, so an ATTACH is refused before it can run.
    sqlite3_set_authorizer(db_, Authorize, nullptr);
    // Every value SQLite makes or reads (a stored blob, zeroblob(), a
    // printf() or || of any size) stops at the value bound instead of
    // taking memory, and a statement that runs too long is stopped.
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxValueBytes));
    // Prepare checks the same bound first, so an oversized statement gets the more specific
    // message from this file.
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, static_cast<int>(kMaxSqlBytes));
    // Called every kProgressSteps steps for the life of the connection. It only stops a statement
    // while an Armed object has set deadline_.
    sqlite3_progress_handler(db_, kProgressSteps, &Session::Progress, this);

    // sqlite3_open accepts any file; reading the schema tells a database.
    HRESULT hr = Exec("SELECT count(*) FROM sqlite_master");
    // A new file gets the catalog table at once; an existing file may lack it, which HasQueryTable
    // and AddQuery handle.
    if (SUCCEEDED(hr) && create) {
        hr = Exec("CREATE TABLE tyx_stored_queries ("
                  "name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
                  "kind TEXT NOT NULL CHECK (kind IN ('procedure', 'view')), "
                  "sql TEXT NOT NULL)");
    }
    if (FAILED(hr)) {
        // The connection is closed before the unlink so the new file is no longer held open when
        // it is removed.
        Close();
        if (create) ::unlink(name.c_str());
        return hr;
    }
    return S_OK;
}

namespace {
// At most 64 prepared statements are kept; ReturnToCache finalizes the oldest once the cache is
// full.
constexpr std::size_t kStatementCacheSize = 64;

// The most recently used entry that matches, taken out of the cache; an
// empty one when none does.
template <class Cache, class Matches> typename Cache::value_type TakeLast(Cache& cache, Matches matches) noexcept
{
    // Walks from the back, so the most recently returned entry is found first. The entry is
    // removed, so one prepared statement is never in use twice, for example by a nested run of the
    // same text.
    for (auto it = cache.end(); it != cache.begin();) {
        --it;
        if (matches(*it)) {
            typename Cache::value_type taken = std::move(*it);
            cache.erase(it);
            return taken;
        }
    }
    return {};
}
}  // namespace

Session::CachedStatement Session::TakeCached(std::string_view sql) noexcept
{
    // Matches on the exact UTF-8 bytes of the statement.
    return TakeLast(cache_, [sql](const CachedStatement& c) { return c.sql == sql; });
}

Session::CachedStatement Session::TakeCached(std::u16string_view sql) noexcept
{
    // Entries made through the UTF-8 Run have an empty sql16 and never match here; an empty UTF-16
    // text matches nothing.
    return TakeLast(cache_, [sql](const CachedStatement& c) { return !c.sql16.empty() && c.sql16 == sql; });
}

// Reset and clear the bindings so the next run starts fresh and holds no copies of old bound
// values.
void Session::ReturnToCache(CachedStatement statement) noexcept
{
    sqlite3_reset(statement.stmt);
    sqlite3_clear_bindings(statement.stmt);
    try {
        // The front of the vector is the least recently returned entry, so it is the one finalized
        // when the cache is full.
        if (cache_.size() >= kStatementCacheSize) {
            sqlite3_finalize(cache_.front().stmt);
            cache_.erase(cache_.begin());
        }
        cache_.push_back(std::move(statement));
    } catch (const std::bad_alloc&) {
        // If the cache cannot grow, the statement is finalized instead of kept.
        sqlite3_finalize(statement.stmt);
    }
}

// Runs before the connection closes; sqlite3_close_v2 would otherwise keep the connection alive
// until every statement is finalized.
void Session::ClearCache() noexcept
{
    for (auto& c : cache_) sqlite3_finalize(c.stmt);
    cache_.clear();
}

// With no connection open, only the cache is cleared, so calling this more than once does nothing
// further.
void Session::Close() noexcept
{
    ClearCache();
    if (!db_) return;
    // ROLLBACK ends the outer transaction together with all its savepoints; its result is ignored
    // because the connection closes either way.
    if (level_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    level_ = 0;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
}

// A non-zero return makes SQLite interrupt the running step. deadline_ of 0 means no run is armed.
// timedOut_ lets StepFailed tell a timeout apart from other interrupts.
int Session::Progress(void* session) noexcept
{
    auto* self = static_cast<Session*>(session);
    if (self->deadline_ == 0 || SteadyNanoseconds() < self->deadline_) return 0;
    self->timedOut_ = true;
    return 1;  // SQLITE_INTERRUPT
}

Session::Armed::Armed(Session& session) noexcept : session_(session)
{
    session_.timedOut_ = false;
    // Example: statementSeconds_ of 30 sets the deadline 30,000,000,000 ns ahead. The int64
    // widening keeps the product from overflowing int.
    session_.deadline_ = SteadyNanoseconds() + std::int64_t{session_.statementSeconds_} * 1000000000;
}

Session::Armed::~Armed()
{
    // Disarmed on every exit from the armed scope, including early returns, so the progress
    // handler never stops statements outside a run.
    session_.deadline_ = 0;
}

// The report names the file, the first 120 bytes of the statement and the reason. A 200-byte
// statement shows 120 bytes followed by "...". If the message cannot be built, hr is returned
// without a report.
HRESULT Session::StatementFailed(std::string_view sql, HRESULT hr, std::u16string_view why) const
{
    try {
        // The statement as far as it shows what it is.
        constexpr std::size_t kShown = 120;
        std::u16string shown = Utf8ToUtf16(sql.substr(0, kShown));
        if (sql.size() > kShown) shown += u"...";
        return com::ReportError(hr, u"ADODB.Connection",
                                Utf8ToUtf16(path_) + u": the statement \"" + shown + u"\" " + std::u16string(why));
    } catch (const std::bad_alloc&) {
        return hr;
    }
}

HRESULT Session::LimitReached(std::string_view sql, std::u16string_view why) const
{
    return StatementFailed(sql, DB_E_ABORTLIMITREACHED, why);
}

HRESULT Session::SqliteFailed(std::string_view sql, int code) const
{
    // The message is read immediately, since any later call on the connection replaces it. With no
    // connection the text is "?".
    const char* message = db_ ? sqlite3_errmsg(db_) : nullptr;
    return StatementFailed(sql, ResultFromSqlite(code), u"cannot be run: " + Utf8ToUtf16(message ? message : "?"));
}

// After a step that failed: the bound it met, or SQLite's error.
HRESULT Session::StepFailed(std::string_view sql) const
{
    // Checked first: a timeout surfaces from the step as SQLITE_INTERRUPT and would otherwise be
    // reported as an ordinary SQLite error. Example: statementSeconds_ of 1 reads "ran longer than
    // 1 second".
    if (timedOut_)
        return LimitReached(sql, u"ran longer than " + Number(static_cast<std::size_t>(statementSeconds_)) +
                                     (statementSeconds_ == 1 ? u" second" : u" seconds") +
                                     u", the most one statement may run");
    const int code = sqlite3_errcode(db_);
    // A value built past SQLITE_LIMIT_LENGTH fails the step with SQLITE_TOOBIG. kMaxValueBytes >>
    // 20 gives the bound in whole MiB.
    if ((code & 0xFF) == SQLITE_TOOBIG)
        return LimitReached(sql, u"meets a value larger than " + Number(kMaxValueBytes >> 20) +
                                     u" MiB, the most one value may hold");
    return SqliteFailed(sql, code);
}

// No values are bound, so text with ? parameters fails with DB_E_PARAMNOTOPTIONAL. The statement
// goes through the cache like any Run, and its rows are discarded.
HRESULT Session::Exec(const char* sql)
{
    RowSet ignored;
    return Run(std::string_view(sql), {}, ignored);
}

// *out is null after every failure; on success the caller owns the statement and must finalize it.
HRESULT Session::Prepare(std::string_view sql, sqlite3_stmt** out)
{
    *out = nullptr;
    if (!db_) return adErrObjectClosed;
    if (sql.size() > kMaxSqlBytes)
        return LimitReached(sql, u"is longer than " + Number(kMaxSqlBytes >> 20) + u" MiB, the most one statement may be");
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The length is passed, so sql need not end in a NUL. tail points just past the first
    // statement.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) return SqliteFailed(sql, rc);
    // Text made only of whitespace or comments prepares without error but yields no statement.
    if (!stmt) return StatementFailed(sql, DB_E_ERRORSINCOMMAND, u"holds no statement");
    // One statement per command: whatever follows must be empty.
    const std::size_t used = static_cast<std::size_t>(tail - sql.data());
    // Example: "SELECT 1; SELECT 2" leaves " SELECT 2", which prepares to a statement, so the
    // command is refused. A trailing "; -- note" yields none and is allowed. A parse error in the
    // rest also counts as more.
    if (used < sql.size()) {
        sqlite3_stmt* next = nullptr;
        const int rc2 = sqlite3_prepare_v2(db_, tail, static_cast<int>(sql.size() - used), &next, nullptr);
        const bool more = rc2 != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) return StatementFailed(sql, DB_E_ERRORSINCOMMAND, u"holds more than one statement");
    }
    *out = stmt.release();
    return S_OK;
}

// Looks up the UTF-16 text as given, then its UTF-8 form. The entry remembers both forms, so the
// next run of the same UTF-16 text hits the first lookup without converting.
HRESULT Session::Run(std::u16string_view sql, const std::vector<StoredValue>& values, RowSet& out,
                     bool firstIsRowid)
{
    try {
        // A statement run before is found by the text it came in, without
        // converting it again.
        CachedStatement kept = TakeCached(sql);
        if (!kept.stmt) {
            std::string utf8;
            // Strict conversion fails on an unpaired surrogate, and such a command is refused.
            if (!Utf16ToUtf8Strict(sql, utf8)) return DB_E_ERRORSINCOMMAND;
            kept = TakeCached(std::string_view(utf8));
            // On a UTF-8 hit the entry already has its sql; on a miss the converted text is stored
            // for RunKept to prepare.
            if (!kept.stmt) kept.sql = std::move(utf8);
            kept.sql16.assign(sql);
        }
        return RunKept(std::move(kept), values, out, firstIsRowid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Session::Run(std::string_view sqlUtf8, const std::vector<StoredValue>& values, RowSet& out,
                     bool firstIsRowid)
{
    try {
        // Entries added through this overload have no UTF-16 form, so the UTF-16 overload finds
        // them only by converting.
        CachedStatement kept = TakeCached(sqlUtf8);
        if (!kept.stmt) kept.sql.assign(sqlUtf8);
        return RunKept(std::move(kept), values, out, firstIsRowid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Prepares if needed, binds, and reads every row into a fresh RowSet. Only on success are out and
// the cache updated. On any failure stmt finalizes the statement, out keeps its old contents, and
// the entry stays out of the cache.
HRESULT Session::RunKept(CachedStatement kept, const std::vector<StoredValue>& values, RowSet& out,
                         bool firstIsRowid)
{
    try {
        // The deadline covers preparing, binding and every step of this run.
        const Armed armed(*this);
        // The view points into kept.sql; kept is only moved after the last use of sqlUtf8.
        const std::string_view sqlUtf8 = kept.sql;
        if (!kept.stmt) {
            if (const HRESULT hr = Prepare(sqlUtf8, &kept.stmt); FAILED(hr)) return hr;
        }
        // From here stmt owns the statement until it is released back into kept.
        Stmt stmt(kept.stmt);
        // The count is the largest parameter index, so a lone ?3 wants three values.
        const int wanted = sqlite3_bind_parameter_count(stmt.get());
        // The values must match exactly: too few gives DB_E_PARAMNOTOPTIONAL, too many gives
        // E_INVALIDARG.
        if (static_cast<std::size_t>(wanted) > values.size()) return DB_E_PARAMNOTOPTIONAL;
        if (static_cast<std::size_t>(wanted) < values.size()) return E_INVALIDARG;
        for (int k = 0; k < wanted; ++k) {
            const int rc = Bind(stmt.get(), k + 1, values[static_cast<std::size_t>(k)]);
            if ((rc & 0xFF) == SQLITE_TOOBIG)
                return LimitReached(sqlUtf8, u"was given a value larger than " + Number(kMaxValueBytes >> 20) +
                                                 u" MiB, the most one value may hold");
            if (rc != SQLITE_OK) return ResultFromSqlite(rc);
        }

        // The columns are read after the first step: a statement kept from an
        // earlier run prepares itself anew there when the tables changed.
        int rc = sqlite3_step(stmt.get());
        // Any result but a row or the end is a failure, explained by StepFailed.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StepFailed(sqlUtf8);
        RowSet result;
        const int count = sqlite3_column_count(stmt.get());
        // A statement with columns returns rows even when none came, such as a SELECT matching
        // nothing. A statement without columns reports changes instead.
        result.returnsRows = count > 0;
        // With firstIsRowid, column 0 goes into rowids and is left out of both columns and rows.
        const int first = firstIsRowid && count > 0 ? 1 : 0;
        // The counter rises each time SQLite recompiles the statement, as after a schema change,
        // so a changed value means the kept column list may be stale.
        const int reprepared = sqlite3_stmt_status(stmt.get(), SQLITE_STMTSTATUS_REPREPARE, 0);
        // Example: kept from a run with firstIsRowid false and 3 columns, now run with true. first
        // is 1 and width 2, the flag differs, so the columns are read again.
        if (kept.reprepared == reprepared && kept.firstIsRowid == firstIsRowid &&
            kept.columns.size() == static_cast<std::size_t>(count - first)) {
            result.columns = kept.columns;
        } else {
            for (int c = first; c < count; ++c) {
                Column col;
                if (const char* n = sqlite3_column_name(stmt.get(), c)) col.name = n;
                // Expression columns have no declared type and keep Column's default info.
                if (const char* t = sqlite3_column_decltype(stmt.get(), c)) col.info = FieldTypeOf(t);
                result.columns.push_back(std::move(col));
            }
            kept.columns = result.columns;
            kept.reprepared = reprepared;
            kept.firstIsRowid = firstIsRowid;
        }
        // Each run gets the full budget anew.
        std::size_t budget = kMaxResultBytes;
        for (; rc != SQLITE_DONE; rc = sqlite3_step(stmt.get())) {
            if (rc != SQLITE_ROW) return StepFailed(sqlUtf8);
            // Checked before the row is read: exactly kMaxResultRows rows succeed, and one more
            // fails.
            if (result.rows.size() == kMaxResultRows)
                return LimitReached(sqlUtf8, u"gives more than " + Number(kMaxResultRows) +
                                                 u" rows, the most one statement may read");
            const std::size_t width = static_cast<std::size_t>(count - first);
            std::vector<StoredValue> row(width);
            // The row's cost is charged first. If it does not fit, no column is read and the
            // result is too large.
            Read read = kRowCost <= budget ? Read::Ok : Read::ResultTooLarge;
            if (read == Read::Ok) budget -= kRowCost;
            for (std::size_t c = 0; c < width && read == Read::Ok; ++c)
                read = ReadColumn(stmt.get(), static_cast<int>(c) + first, budget, row[c]);
            if (read == Read::ValueTooLarge)
                return LimitReached(sqlUtf8, u"meets a value larger than " + Number(kMaxValueBytes >> 20) +
                                                 u" MiB, the most one value may hold");
            if (read == Read::ResultTooLarge)
                return LimitReached(sqlUtf8, u"gives rows of more than " + Number(kMaxResultBytes >> 20) +
                                                 u" MiB, the most one statement may read");
            // The rowid is read from column 0 as an integer, whatever that column holds.
            if (first) result.rowids.push_back(sqlite3_column_int64(stmt.get(), 0));
            result.rows.push_back(std::move(row));
        }
        // sqlite3_changes gives the rows changed by the connection's latest completed INSERT,
        // UPDATE or DELETE.
        if (!result.returnsRows) result.changes = sqlite3_changes(db_);
        out = std::move(result);
        // The statement goes back into kept and then into the cache, reset and unbound, for the
        // next run of the same text.
        kept.stmt = stmt.release();
        ReturnToCache(std::move(kept));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::int64_t Session::LastInsertRowid() const
{
    // 0 with no connection; otherwise the rowid of the connection's latest successful INSERT.
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

HRESULT Session::BeginTrans(LONG* level)
{
    if (!db_) return adErrObjectClosed;
    // Jet nests transactions; SQLite's savepoints give the same.
    const std::string sql = level_ == 0 ? "BEGIN" : "SAVEPOINT tyx_level_" + std::to_string(level_ + 1);
    if (const HRESULT hr = Exec(sql.c_str()); FAILED(hr)) return hr;
    // level_ changes only after the SQL succeeded, so a failure leaves the count matching SQLite's
    // state.
    ++level_;
    if (level) *level = level_;
    return S_OK;
}

HRESULT Session::CommitTrans()
{
    if (!db_) return adErrObjectClosed;
    if (level_ == 0) return XACT_E_NOTRANSACTION;
    // Example: level_ 3 runs "RELEASE tyx_level_3", folding its work into level 2.
    const std::string sql = level_ == 1 ? "COMMIT" : "RELEASE tyx_level_" + std::to_string(level_);
    if (const HRESULT hr = Exec(sql.c_str()); FAILED(hr)) return hr;
    --level_;
    return S_OK;
}

HRESULT Session::RollbackTrans()
{
    if (!db_) return adErrObjectClosed;
    if (level_ == 0) return XACT_E_NOTRANSACTION;
    if (level_ == 1) {
        if (const HRESULT hr = Exec("ROLLBACK"); FAILED(hr)) return hr;
    } else {
        const std::string name = "tyx_level_" + std::to_string(level_);
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE follows to end it.
        // level_ stays unchanged if either fails.
        if (const HRESULT hr = Exec(("ROLLBACK TO " + name).c_str()); FAILED(hr)) return hr;
        if (const HRESULT hr = Exec(("RELEASE " + name).c_str()); FAILED(hr)) return hr;
    }
    --level_;
    return S_OK;
}

namespace {

// A catalog row as a stored query; false for a row that is not one.
bool StoredQueryFromRow(const std::vector<StoredValue>& row, StoredQuery& q)
{
    // Name and sql must be text. Any kind other than "view", in any case, reads as a procedure.
    if (row.size() != 3 || row[0].kind != SQLITE_TEXT || row[2].kind != SQLITE_TEXT) return false;
    q.name = Utf8ToUtf16(row[0].bytes);
    q.view = row[1].kind == SQLITE_TEXT && EqualNoCaseA(row[1].bytes, "view");
    q.sql = Utf8ToUtf16(row[2].bytes);
    return true;
}

bool IsAscii(std::u16string_view text)
{
    // Counts UTF-16 code units, so surrogates count as non-ASCII.
    for (char16_t c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

HRESULT Session::HasQueryTable(bool& has)
{
    has = false;
    RowSet exists;
    // The table name is bound as a value rather than spliced into the text.
    if (const HRESULT hr = Run(std::string_view("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                               {StoredValue{SQLITE_TEXT, 0, 0, kStoredQueryTable}}, exists);
        FAILED(hr))
        return hr;
    has = !exists.rows.empty();
    return S_OK;
}

HRESULT Session::LoadQueries(std::vector<StoredQuery>& out)
{
    // Cleared first, so out is empty on every failure and when there is no catalog table. Rows of
    // the wrong shape are skipped; rowid order is insertion order.
    out.clear();
    bool has = false;
    if (const HRESULT hr = HasQueryTable(has); FAILED(hr)) return hr;
    if (!has) return S_OK;  // a database without stored queries
    RowSet rows;
    if (const HRESULT hr =
            Run(std::string_view("SELECT name, kind, sql FROM tyx_stored_queries ORDER BY rowid"), {}, rows);
        FAILED(hr))
        return hr;
    try {
        for (const auto& row : rows.rows) {
            StoredQuery q;
            if (StoredQueryFromRow(row, q)) out.push_back(std::move(q));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Session::FindQuery(std::u16string_view name, bool view, StoredQuery& out)
{
    try {
        // SQLite folds the case of ASCII letters only: other names are
        // compared over the whole catalog by the full rule.
        if (!IsAscii(name)) {
            std::vector<StoredQuery> all;
            if (const HRESULT hr = LoadQueries(all); FAILED(hr)) return hr;
            for (auto& q : all) {
                if (q.view == view && EqualNoCase16(q.name, name)) {
                    out = std::move(q);
                    return S_OK;
                }
            }
            return adErrItemNotFound;
        }
        bool has = false;
        if (const HRESULT hr = HasQueryTable(has); FAILED(hr)) return hr;
        if (!has) return adErrItemNotFound;
        std::string nameUtf8;
        if (!Utf16ToUtf8Strict(name, nameUtf8)) return adErrItemNotFound;
        RowSet rows;
        // NOCASE may match several spellings; the first row, by rowid, whose kind matches wins.
        if (const HRESULT hr = Run(std::string_view("SELECT name, kind, sql FROM tyx_stored_queries "
                                                    "WHERE name = ? COLLATE NOCASE ORDER BY rowid"),
                                   {StoredValue{SQLITE_TEXT, 0, 0, nameUtf8}}, rows);
            FAILED(hr))
            return hr;
        for (const auto& row : rows.rows) {
            StoredQuery q;
            if (StoredQueryFromRow(row, q) && q.view == view) {
                out = std::move(q);
                return S_OK;
            }
        }
        return adErrItemNotFound;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The SQL is checked by preparing it. A name already present under the full case rule is refused,
// the table is created if the file lacks it, then the row is inserted.
HRESULT Session::AddQuery(std::u16string_view name, bool view, std::u16string_view sql)
{
    if (!db_) return adErrObjectClosed;
    if (name.empty()) return adErrInvalidArgument;
    std::string nameUtf8, sqlUtf8;
    if (!Utf16ToUtf8Strict(name, nameUtf8)) return adErrInvalidArgument;
    if (!Utf16ToUtf8Strict(sql, sqlUtf8)) return DB_E_ERRORSINCOMMAND;
    {
        const Armed armed(*this);
        // A cached statement for this text is taken out of the cache and, like a freshly prepared
        // one, finalized by stmt when this block ends.
        sqlite3_stmt* raw = TakeCached(sqlUtf8).stmt;
        if (!raw) {
            if (const HRESULT hr = Prepare(sqlUtf8, &raw); FAILED(hr)) return hr;
        }
        Stmt stmt(raw);
        // A view must produce columns. "DELETE FROM t" has none, so it is refused as a view but
        // accepted as a procedure.
        if (view && sqlite3_column_count(stmt.get()) == 0) return DB_E_ERRORSINCOMMAND;
    }
    std::vector<StoredQuery> existing;
    if (const HRESULT hr = LoadQueries(existing); FAILED(hr)) return hr;
    // Every stored name is compared by the full case rule, catching non-ASCII case variants that
    // the NOCASE key alone would let through.
    for (const auto& q : existing)
        if (EqualNoCase16(q.name, name)) return adErrObjectInCollection;
    RowSet ignored;
    // Files opened without create may lack the catalog table.
    if (const HRESULT hr = Exec("CREATE TABLE IF NOT EXISTS tyx_stored_queries ("
                                "name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
                                "kind TEXT NOT NULL CHECK (kind IN ('procedure', 'view')), "
                                "sql TEXT NOT NULL)");
        FAILED(hr))
        return hr;
    return Run(std::string_view("INSERT INTO tyx_stored_queries (name, kind, sql) VALUES (?, ?, ?)"),
               {StoredValue{SQLITE_TEXT, 0, 0, nameUtf8}, StoredValue{SQLITE_TEXT, 0, 0, view ? "view" : "procedure"},
                StoredValue{SQLITE_TEXT, 0, 0, sqlUtf8}},
               ignored);
}

HRESULT Session::DeleteQuery(std::u16string_view name)
{
    std::vector<StoredQuery> existing;
    // Without a catalog table nothing loads, so the result is adErrItemNotFound.
    if (const HRESULT hr = LoadQueries(existing); FAILED(hr)) return hr;
    for (const auto& q : existing)
        if (EqualNoCase16(q.name, name)) {
            RowSet ignored;
            // The name is matched by the full case rule, then deleted by its stored spelling,
            // which the SQL comparison matches exactly.
            return Run(std::string_view("DELETE FROM tyx_stored_queries WHERE name = ?"),
                       {StoredValue{SQLITE_TEXT, 0, 0, Utf16ToUtf8(q.name)}}, ignored);
        }
    return adErrItemNotFound;
}

// ---------------------------------------------------------------------------
// Values

namespace {

HRESULT StoredAsVariant(const StoredValue& v, VARIANT* out)
{
    VariantInit(out);
    switch (v.kind) {
    case SQLITE_INTEGER:
        // Example: 3000000000 is above the LONG maximum of 2147483647, so it becomes VT_I8; 42
        // becomes VT_I4.
        if (v.i >= std::numeric_limits<LONG>::min() && v.i <= std::numeric_limits<LONG>::max()) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(v.i);
        } else {
            out->vt = VT_I8;
            out->llVal = v.i;
        }
        return S_OK;
    case SQLITE_FLOAT:
        out->vt = VT_R8;
        out->dblVal = v.d;
        return S_OK;
    case SQLITE_TEXT: {
        const std::u16string text = Utf8ToUtf16(v.bytes);
        BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!b) return E_OUTOFMEMORY;
        out->vt = VT_BSTR;
        out->bstrVal = b;
        return S_OK;
    }
    case SQLITE_BLOB: {
        // A blob too large for a SAFEARRAY vector is reported as out of memory.
        if (v.bytes.size() > std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;
        SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(v.bytes.size()));
        if (!a) return E_OUTOFMEMORY;
        if (!v.bytes.empty()) {
            void* data = nullptr;
            SafeArrayAccessData(a, &data);
            std::memcpy(data, v.bytes.data(), v.bytes.size());
            SafeArrayUnaccessData(a);
        }
        out->vt = VT_ARRAY | VT_UI1;
        out->parray = a;
        return S_OK;
    }
    default:
        out->vt = VT_NULL;
        return S_OK;
    }
}

}  // namespace

// The type comes from the value alone. Text and NULL both report adVarWChar; integers follow the
// same LONG range split as StoredAsVariant.
FieldTypeInfo TypeOfStored(const StoredValue& v) noexcept
{
    switch (v.kind) {
    case SQLITE_INTEGER:
        if (v.i >= std::numeric_limits<LONG>::min() && v.i <= std::numeric_limits<LONG>::max())
            return {adInteger, VT_I4, 4};
        return {adBigInt, VT_I8, 8};
    case SQLITE_FLOAT:
        return {adDouble, VT_R8, 8};
    case SQLITE_BLOB:
        return {adLongVarBinary, static_cast<VARTYPE>(VT_ARRAY | VT_UI1), 1073741823};
    default:
        return {adVarWChar, VT_BSTR, 255};
    }
}

// Cases are tried in order: passed as is, a binary column, stored bytes, a boolean, then
// VariantChangeType. NULL, a column with no type (adEmpty) and an exact match skip conversion.
HRESULT ToVariant(const StoredValue& value, const FieldTypeInfo& info, VARIANT* out) noexcept
{
    try {
        com::Variant raw;
        if (const HRESULT hr = StoredAsVariant(value, &raw); FAILED(hr)) return hr;
        if (raw.vt == VT_NULL || info.type == adEmpty || raw.vt == info.vt) {
            raw.Detach(out);
            return S_OK;
        }
        if (info.vt == (VT_ARRAY | VT_UI1)) {
            // A text in a binary column reads as its bytes.
            if (value.kind != SQLITE_TEXT) return DISP_E_TYPEMISMATCH;
            // Example: the text "abc" in a binary column comes back as a 3-byte array.
            StoredValue asBlob = value;
            asBlob.kind = SQLITE_BLOB;
            return StoredAsVariant(asBlob, out);
        }
        if (raw.vt == (VT_ARRAY | VT_UI1)) {
            // Bytes in a text column read as UTF-8 text; in a number column they mean nothing.
            if (info.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            StoredValue asText = value;
            asText.kind = SQLITE_TEXT;
            return StoredAsVariant(asText, out);
        }
        // Only VT_I4 values take this path: stored 1 gives VARIANT_TRUE, and 0 gives
        // VARIANT_FALSE. A VT_I8 value goes through VariantChangeType.
        if (info.vt == VT_BOOL && raw.vt == VT_I4) {
            // SQLite keeps 1 for true; Jet -1. Any non-zero number is true.
            out->vt = VT_BOOL;
            out->boolVal = raw.lVal ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        com::Variant converted;
        if (const HRESULT hr = VariantChangeType(&converted, &raw, 0, info.vt); FAILED(hr)) return hr;
        converted.Detach(out);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// VariantCopyInd dereferences VT_BYREF inputs. out is written only on success.
HRESULT FromVariant(const VARIANT& in, StoredValue& out) noexcept
{
    try {
        com::Variant v;
        if (const HRESULT hr = VariantCopyInd(&v, &in); FAILED(hr)) return hr;
        StoredValue r;
        switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            r.kind = SQLITE_NULL;
            break;
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8: {
            com::Variant w;
            // Every signed or unsigned integer up to 64 bits is widened through VT_I8. The
            // widening can fail for none of the listed types.
            if (const HRESULT hr = VariantChangeType(&w, &v, 0, VT_I8); FAILED(hr)) return hr;
            r.kind = SQLITE_INTEGER;
            r.i = w.llVal;
            break;
        }
        case VT_UI8:
            // Example: 2^63 is one above the int64 maximum and fails with DISP_E_OVERFLOW.
            if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max())) return DISP_E_OVERFLOW;
            r.kind = SQLITE_INTEGER;
            r.i = static_cast<std::int64_t>(v.ullVal);
            break;
        case VT_BOOL:
            r.kind = SQLITE_INTEGER;
            // Any non-zero VARIANT_BOOL is stored as 1.
            r.i = v.boolVal ? 1 : 0;
            break;
        case VT_R4:
            r.kind = SQLITE_FLOAT;
            r.d = v.fltVal;
            break;
        case VT_R8:
            r.kind = SQLITE_FLOAT;
            r.d = v.dblVal;
            break;
        case VT_CY:
            r.kind = SQLITE_FLOAT;
            // CY holds ten-thousandths, so 12345 is stored as 1.2345.
            r.d = static_cast<double>(v.cyVal.int64) / 10000.0;
            break;
        case VT_DATE: {
            // Dates are stored as text, the form SQLite's date functions read.
            com::Variant text;
            if (const HRESULT hr = VariantChangeType(&text, &v, 0, VT_BSTR); FAILED(hr)) return hr;
            r.kind = SQLITE_TEXT;
            r.bytes = Utf16ToUtf8(com::ViewOf(text.bstrVal));
            break;
        }
        case VT_BSTR:
            r.kind = SQLITE_TEXT;
            r.bytes = Utf16ToUtf8(com::ViewOf(v.bstrVal));
            break;
        case VT_ARRAY | VT_UI1: {
            SAFEARRAY* a = v.parray;
            // Only a one-dimensional byte array is accepted; its lower bound is not used.
            if (!a || SafeArrayGetDim(a) != 1) return DISP_E_TYPEMISMATCH;
            const ULONG count = a->rgsabound[0].cElements;
            r.kind = SQLITE_BLOB;
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(a, &data))) return DISP_E_ARRAYISLOCKED;
            // The bytes are copied while the array is locked; an empty array leaves an empty blob.
            if (count) r.bytes.assign(static_cast<const char*>(data), count);
            SafeArrayUnaccessData(a);
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
        }
        out = std::move(r);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::string QuoteIdentifier(std::string_view name)
{
    // Every double quote inside the name is doubled: a"b becomes "a""b", including the outer
    // quotes.
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace adodb::detail
