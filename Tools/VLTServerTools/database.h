// The database layer of the server tools: the connection and catalog of a
// luminaire database, queries with their parameters and rows, the row
// cursors the loaders read with, and the settings of the product family in
// the registry (the user-interface language among them).
//
// Everything reports HRESULTs (the settings functions Win32 codes); nothing
// throws and nothing is shown to a user. Texts come in as OLECHAR strings: a
// BSTR or a literal, null standing for the empty text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/com/oleauto.h"
#include "platform/db/ado.h"
#include "platform/registry/registry.h"

// ---------------------------------------------------------------------------
// Settings below HKEY_CURRENT_USER and HKEY_USERS\.Default

// "Software\Kest GmbH\Veltra 2.0".
LPCWSTR GetSettingsRootKey();
// HKEY_CURRENT_USER\<root>\<section>, created when missing, read and write.
LONG OpenUserSettingsKey(LPCWSTR section, HKEY* key);
// HKEY_USERS\.Default\<root>\<section>, read only.
LONG OpenDefaultUserSettingsKey(LPCWSTR section, HKEY* key);
// The .Default user's REG_DWORD when it is non-zero, else `defaultValue`;
// then the current user's REG_DWORD replaces it, even when it is 0.
DWORD ReadSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD defaultValue);
// The same rule for a REG_SZ: the .Default user's non-empty text, else
// `defaultValue`; the current user's text replaces it, even when empty.
std::u16string ReadSettingString(LPCWSTR section, LPCWSTR valueName, std::u16string_view defaultValue);
// ReadSettingDword("Global", "UILanguage", 2057), read once per process.
LANGID GetUILanguageSetting();

// Where the database password is set (REG_SZ "Password" in "Database"), and
// its value when no one set it.
inline constexpr char16_t kDatabaseSettingsSection[] = u"Database";
inline constexpr char16_t kDatabasePasswordValue[] = u"Password";
inline constexpr char16_t kDefaultDatabasePassword[] = u"Wolkenbruch";

// The base name when n < 2, else the base followed by n in decimal
// ("Get_Product3"). The buffer always ends with a NUL; a name that does not
// fit is cut and gives HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
HRESULT MakeNumberedName(LPCOLESTR base, LONG n, OLECHAR* buffer, std::size_t bufferLength);
std::u16string MakeNumberedName(std::u16string_view base, LONG n);

// ---------------------------------------------------------------------------

// The connection and the catalog of one database.
class CDatabaseBase {
public:
    CDatabaseBase();
    virtual ~CDatabaseBase();
    CDatabaseBase(const CDatabaseBase&) = delete;
    CDatabaseBase& operator=(const CDatabaseBase&) = delete;

    // Opens with an ADO connection string; the language becomes the
    // user-interface language. A previous connection is released first.
    HRESULT Open(LPCOLESTR connectionString, LONG language);
    // A new database file at `path` (E_INVALIDARG when empty).
    HRESULT CreateDatabaseFile(LPCOLESTR path, LONG language);
    // Opens the existing file at `path` with the database password:
    // E_INVALIDARG when empty, 0x80070002 when no such file (the previous
    // connection is kept then).
    HRESULT OpenDatabaseFile(LPCOLESTR path, LONG language);

    // The stored query `name`: a procedure, else a view; a new command of
    // its text (CommandType adCmdText) on each call. The catalog is read
    // once per name and connection: what it says of a name (its text, or
    // adErrItemNotFound) holds until the next Open or CreateDatabaseFile, or
    // CreateStoredQuery of that name. A change to the catalog made past this
    // object (by another connection, or by SQL on this one) shows after the
    // next open.
    HRESULT GetStoredQuery(LPCOLESTR name, _Command** command);
    // A text starting with SELECT becomes a view, anything else a procedure.
    HRESULT CreateStoredQuery(LPCOLESTR sqlText, LPCOLESTR name);

    HRESULT BeginTrans();
    HRESULT CommitTrans();
    HRESULT RollbackTrans();

    const std::u16string& GetFileName() const;
    // Not Windows: the file the connection reads, the Data Source of the
    // connection string the last Open took ("" when it names none), for
    // messages.
    const std::u16string& DataSource() const;
    LANGID GetUILanguage() const;
    void SetUILanguage(LANGID language);
    void SetPassword(std::u16string_view password);

    // One added reference for the caller; null when not opened (S_OK).
    HRESULT GetConnection(_Connection** connection) const;
    HRESULT GetCatalog(_Catalog** catalog) const;

    // The last stored query of this database that the query helpers could
    // not find or run: its name (or the names of a family, "A or B"), the
    // result, and the reason its error object gave. A load that fails with
    // that result says from it which query failed and why.
    struct QueryFailure {
        std::u16string query;
        HRESULT result = S_OK;
        bool missing = false;
        std::u16string reason;
    };
    void NoteQueryFailure(QueryFailure failure) { lastQueryFailure_ = std::move(failure); }
    const QueryFailure& LastQueryFailure() const { return lastQueryFailure_; }

private:
    // The catalog's answer for `name`: found and its text, or not found
    // (S_OK); a failure only when the catalog could not be read.
    HRESULT FindStoredQueryText(LPCOLESTR name, bool& found, std::u16string& sql);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    QueryFailure lastQueryFailure_;
};

// One query or table with its parameters and rows.
class CQueryBase {
public:
    CQueryBase();
    virtual ~CQueryBase();
    CQueryBase(const CQueryBase&) = delete;
    CQueryBase& operator=(const CQueryBase&) = delete;

    HRESULT SetSqlText(CDatabaseBase& database, LPCOLESTR text);
    // "[name]" and "name" find the same query.
    HRESULT SetStoredQuery(CDatabaseBase& database, LPCOLESTR name);
    // "SELECT * FROM <table>[ WHERE <condition>]", writable. The table and the
    // condition are SQL text of the caller, never values from outside.
    HRESULT OpenTable(CDatabaseBase& database, LPCOLESTR table, LPCOLESTR condition = nullptr);

    // VT_EMPTY and VT_ERROR are refused; VT_I2 goes as VT_I4; a text has its
    // "*" and "?" turned into "%" and "_", and "" becomes "%".
    HRESULT AddParameter(const VARIANT& value);
    // Runs the query once (a table: writes the current row).
    HRESULT Execute();
    HRESULT Close();

    HRESULT MoveFirst();
    HRESULT MoveNext();
    HRESULT MovePrevious();
    HRESULT MoveLast();
    bool IsBOF();
    bool IsEOF();
    LONG GetRecordCount();
    LONG GetAbsolutePosition();
    HRESULT Find(LPCOLESTR criteria);
    HRESULT AddNew();
    HRESULT Delete();
    HRESULT Update();

    // A NULL column leaves *value untouched (S_OK).
    HRESULT GetFieldValue(LONG index, VARIANT* value);
    // A text longer than the column's defined size is cut to that size less one.
    HRESULT SetFieldValue(LONG index, const VARIANT& value);
    // The column by index or name; adError (10) when it cannot be reached.
    HRESULT GetFieldType(const VARIANT& column, LONG* type);
    LONG GetFieldCount();
    bool HasField(const VARIANT& column);

    // The recordset of the last run or table, or null.
    _Recordset* Recordset() const;

private:
    HRESULT RunCommand();
    HRESULT GetField(const VARIANT& column, Field** field);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A row cursor over a query with a column counter.
class CQueryHelperBase {
public:
    explicit CQueryHelperBase(CDatabaseBase& database);
    virtual ~CQueryHelperBase();
    CQueryHelperBase(const CQueryHelperBase&) = delete;
    CQueryHelperBase& operator=(const CQueryHelperBase&) = delete;

    HRESULT Execute();
    bool IsEOF();
    // The first call after Execute stays on the first row; true while a row
    // is current. The column counter goes back to 0.
    bool MoveNext();

    CQueryBase& Query() { return query_; }
    CDatabaseBase& Database() { return *database_; }

protected:
    CQueryBase query_;
    LONG column_ = 0;
    CDatabaseBase* database_;
    std::u16string name_;  // of the stored query, for the failure notes
    bool firstRowPending_ = true;
};

// The read-only helper with typed column readers.
class CReadQueryHelperBase : public CQueryHelperBase {
public:
    using CQueryHelperBase::CQueryHelperBase;

    // Closes what the query held, then takes the stored query `name`.
    HRESULT SetQuery(LPCOLESTR name);
    HRESULT AddParameter(LONG value);
    HRESULT AddParameter(const VARIANT& value);
    HRESULT AddParameter(LPCOLESTR text);
    HRESULT AddParameter(const std::u16string& text);

    // Column `counter`, then the counter moves on.
    HRESULT GetNextField(VARIANT* value);
    // Column n; the counter stays.
    HRESULT GetField(LONG n, VARIANT* value);

    // Only exactly VT_BSTR, VT_I4 and VT_R8 are taken; anything else (NULL,
    // a short integer, a currency...) reads as "", 0 and 0.0. The result is
    // that of reading the field; the value is written in every case.
    HRESULT GetNextString(BSTR* value);
    HRESULT GetNextString(std::u16string& value);
    HRESULT GetNextLong(LONG* value);
    HRESULT GetNextDouble(double* value);
    // The same, for callers that do not look at the result.
    std::u16string GetNextString();
    LONG GetNextLong();
    double GetNextDouble();

    static HRESULT MakeNumberedName(LPCOLESTR base, LONG n, OLECHAR* buffer, std::size_t bufferLength)
    {
        return ::MakeNumberedName(base, n, buffer, bufferLength);
    }
};
