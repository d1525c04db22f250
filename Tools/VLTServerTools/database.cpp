// The database layer: connection and catalog, queries, row cursors and the
// product family's settings.

#include "Tools/VLTServerTools/database.h"
#include "Tools/VLTServerTools/failure_text.h"

#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <new>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace {

// Start of the connection string for the Jet OLE DB provider; the quoted path and a ';' follow.
constexpr char16_t kJetProvider[] = u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

using com::Guard;

std::u16string SectionPath(LPCWSTR section)
{
    // The settings root gets exactly one backslash before the section, whether or not it ends with
    // one.
    std::u16string path = GetSettingsRootKey();
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += View16(section);
    return path;
}

// A BSTR of `text`; E_OUTOFMEMORY when it cannot be had.
HRESULT MakeBstr(std::u16string_view text, com::BStr& out)
{
    // Any failure of Assign is passed on as it came; success is normalised to S_OK.
    const HRESULT hr = out.Assign(text);
    return FAILED(hr) ? hr : S_OK;
}

// A VT_BSTR variant of `text`.
HRESULT MakeBstrVariant(std::u16string_view text, com::Variant& out)
{
    // Length-based allocation keeps embedded NULs; the variant's earlier contents are cleared only
    // once the new string exists.
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    VariantClear(&out);
    out.vt = VT_BSTR;
    out.bstrVal = b;
    return S_OK;
}

// A VT_ERROR variant holding DISP_E_PARAMNOTFOUND, the COM convention for an optional argument
// left out.
VARIANT Missing()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// True only for a regular file; a directory, a missing path or a path that cannot be turned into a
// POSIX one gives false.
bool IsExistingFile(LPCOLESTR path)
{
    std::string posix;
    if (PosixPathFromWide(View16(path), posix) != ERROR_SUCCESS) return false;
    struct stat st{};
    return ::stat(posix.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

LPCWSTR GetSettingsRootKey()
{
    // A relative key path: OpenUserSettingsKey puts it under HKEY_CURRENT_USER,
    // OpenDefaultUserSettingsKey under HKEY_USERS\.Default.
    return u"Software\\Kest GmbH\\Veltra 2.0";
}

// `*key` is nulled first, so it stays null on any failure; the key is created when missing and
// opened for reading and writing.
LONG OpenUserSettingsKey(LPCWSTR section, HKEY* key)
{
    if (!key) return ERROR_INVALID_PARAMETER;
    *key = nullptr;
    try {
        return RegCreateKeyExW(HKEY_CURRENT_USER, SectionPath(section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE, nullptr, key, nullptr);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Opens only, read-only; a missing key fails here instead of being created.
LONG OpenDefaultUserSettingsKey(LPCWSTR section, HKEY* key)
{
    if (!key) return ERROR_INVALID_PARAMETER;
    *key = nullptr;
    try {
        return RegOpenKeyExW(HKEY_USERS, (u".Default\\" + SectionPath(section)).c_str(), 0, KEY_READ, key);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

namespace {

// Declared ahead so ReadSettingString can wrap it in its bad_alloc handler.
std::u16string ReadSettingStringOrThrow(LPCWSTR section, LPCWSTR valueName, std::u16string_view defaultValue);

bool QueryDword(HKEY key, LPCWSTR name, DWORD& out)
{
    DWORD type = 0, value = 0, size = sizeof(value);
    // Only a REG_DWORD of exactly four bytes counts; any other type or size returns false and
    // leaves `out` alone.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return false;
    out = value;
    return true;
}

bool QueryString(HKEY key, LPCWSTR name, std::u16string& out)
{
    constexpr DWORD kLimit = 64 * 1024;  // a setting, not a document
    DWORD type = 0, size = 0;
    // The first call asks only for the size; larger values are refused before anything is
    // allocated.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > kLimit)
        return false;
    // Two spare bytes so a value stored without its terminator still ends in zeros.
    std::vector<BYTE> bytes(size + 2);
    DWORD got = size;
    // The value may change between the two reads; a type change or a grown size is refused.
    if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &got) != ERROR_SUCCESS || type != REG_SZ ||
        got > size)
        return false;
    // An odd byte count drops its last byte; e.g. 8 bytes holding "abc" and a NUL give four units,
    // and the NUL is stripped below.
    std::u16string text(got / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    out = std::move(text);
    return true;
}

}  // namespace

// The .Default user's value replaces the default only when non-zero; the current user's value then
// wins whenever it is a valid DWORD, even 0.
DWORD ReadSettingDword(LPCWSTR section, LPCWSTR valueName, DWORD defaultValue)
{
    DWORD result = defaultValue;
    HKEY key = nullptr;
    if (OpenDefaultUserSettingsKey(section, &key) == ERROR_SUCCESS) {
        DWORD value = 0;
        // A failed read counts as 0, so the default stays.
        if (!QueryDword(key, valueName, value)) value = 0;
        if (value != 0) result = value;
        RegCloseKey(key);
    }
    if (OpenUserSettingsKey(section, &key) == ERROR_SUCCESS) {
        DWORD value = 0;
        if (QueryDword(key, valueName, value)) result = value;
        RegCloseKey(key);
    }
    return result;
}

// Running out of memory returns the default as given.
std::u16string ReadSettingString(LPCWSTR section, LPCWSTR valueName, std::u16string_view defaultValue)
{
    try {
        return ReadSettingStringOrThrow(section, valueName, defaultValue);
    } catch (const std::bad_alloc&) {
        return std::u16string(defaultValue);
    }
}

namespace {

// Same order as ReadSettingDword: the .Default user's string only when non-empty, then the current
// user's string even when empty.
std::u16string ReadSettingStringOrThrow(LPCWSTR section, LPCWSTR valueName, std::u16string_view defaultValue)
{
    std::u16string result(defaultValue);
    HKEY key = nullptr;
    if (OpenDefaultUserSettingsKey(section, &key) == ERROR_SUCCESS) {
        std::u16string value;
        if (QueryString(key, valueName, value) && !value.empty()) result = std::move(value);
        RegCloseKey(key);
    }
    if (OpenUserSettingsKey(section, &key) == ERROR_SUCCESS) {
        std::u16string value;
        if (QueryString(key, valueName, value)) result = std::move(value);
        RegCloseKey(key);
    }
    return result;
}

}  // namespace

// Read once per process: later changes to the setting are not seen until restart. call_once makes
// the first read thread-safe.
LANGID GetUILanguageSetting()
{
    static std::once_flag once;
    static LANGID language = 2057;
    std::call_once(once, [] {
        try {
            language = static_cast<LANGID>(ReadSettingDword(u"Global", u"UILanguage", 2057));
        } catch (const std::bad_alloc&) {
            language = 2057;
        }
    });
    return language;
}

// Fails with E_INVALIDARG for no buffer, and with ERROR_INSUFFICIENT_BUFFER when the name and its
// terminator do not fit.
HRESULT MakeNumberedName(LPCOLESTR base, LONG n, OLECHAR* buffer, std::size_t bufferLength)
{
    if (!buffer || bufferLength == 0) return E_INVALIDARG;
    return Guard([&] {
        const std::u16string name = MakeNumberedName(View16(base), n);
        return StrCopy16(buffer, bufferLength, name) ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    });
}

// Numbers below 2 leave the base unchanged; ("Copy", 3) gives "Copy3", and ("Copy", 1) or ("Copy",
// -4) give "Copy".
std::u16string MakeNumberedName(std::u16string_view base, LONG n)
{
    std::u16string name(base);
    if (n < 2) return name;
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (const char* p = digits; p != end; ++p) name += static_cast<char16_t>(*p);
    return name;
}

// ---------------------------------------------------------------------------
// CDatabaseBase

struct CDatabaseBase::Impl {
    // Set together with `catalog` only after an open or create fully succeeds.
    ComPtr<_Connection> connection;
    ComPtr<_Catalog> catalog;
    // What the catalog said of each name asked for on this connection: the
    // query's text, or that there is no such query. A loader asks for the
    // same few dozen names for every object of a product; the catalog is
    // read once per name, not on every execution. Keyed by the name in
    // upper case, as names compare.
    struct StoredText {
        // False records that the catalog answered there is no such query, so the miss is not asked
        // again.
        bool found = false;
        std::u16string sql;
    };
    std::unordered_map<std::u16string, StoredText> storedQueries;
    // Read from the settings in the constructor; OpenDatabaseFile puts it into the connection
    // string, and SetPassword changes it for later opens.
    std::u16string password;
    LANGID language = 2057;
    // Set by CreateDatabaseFile and OpenDatabaseFile after success; Open alone does not touch it.
    std::u16string fileName;
    // Set only by Open, from the Data Source pair of its connection string.
    std::u16string dataSource;
};

// The constructor takes the UI language and the password from the settings before any database is
// opened.
CDatabaseBase::CDatabaseBase() : impl_(std::make_unique<Impl>())
{
    // Every connection, catalog, command and record set is made through the
    // class table.
    adodb::RegisterObjectClasses();
    impl_->language = GetUILanguageSetting();
    impl_->password = ReadSettingString(kDatabaseSettingsSection, kDatabasePasswordValue, kDefaultDatabasePassword);
}

// The connection is closed first and the catalog released before the connection it is bound to;
// Close's result is not checked.
CDatabaseBase::~CDatabaseBase()
{
    if (impl_->connection) impl_->connection->Close();
    impl_->catalog.Reset();
    impl_->connection.Reset();
}

// The old connection, catalog and cached query texts are dropped before anything new is made, so
// after any failure the object holds no connection and the query methods return E_UNEXPECTED.
HRESULT CDatabaseBase::Open(LPCOLESTR connectionString, LONG language)
{
    return Guard([&]() -> HRESULT {
        impl_->language = static_cast<LANGID>(language);
        impl_->catalog.Reset();
        impl_->connection.Reset();
        impl_->storedQueries.clear();

        ComPtr<_Connection> connection;
        if (const HRESULT hr = CoCreateInstance(CLSID_Connection, nullptr, CLSCTX_ALL, IID__Connection,
                                                connection.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        com::BStr text;
        if (const HRESULT hr = MakeBstr(View16(connectionString), text); FAILED(hr)) return hr;
        if (const HRESULT hr = connection->Open(text.Get(), nullptr, nullptr, adOptionUnspecified); FAILED(hr))
            return hr;
        ComPtr<_Catalog> catalog;
        if (const HRESULT hr = CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL, IID__Catalog,
                                                catalog.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        // The catalog reads its procedures and views through this connection.
        if (const HRESULT hr = catalog->putref_ActiveConnection(connection.Get()); FAILED(hr)) return hr;
        // Kept only once every step has succeeded.
        impl_->connection = std::move(connection);
        impl_->catalog = std::move(catalog);
        adodb::ConnectionProperties properties;
        const std::u16string* source = nullptr;
        // An unparsable string or one without Data Source leaves DataSource() empty.
        if (SUCCEEDED(adodb::ParseConnectionString(View16(connectionString), properties)))
            source = properties.Find(u"Data Source");
        impl_->dataSource = source ? *source : std::u16string();
        return S_OK;
    });
}

// Creates the file with no database password in the connection string; DataSource() keeps its
// earlier value.
HRESULT CDatabaseBase::CreateDatabaseFile(LPCOLESTR path, LONG language)
{
    if (View16(path).empty()) return E_INVALIDARG;
    return Guard([&]() -> HRESULT {
        const std::u16string text = kJetProvider + adodb::QuoteConnectionValue(View16(path)) + u";";
        com::BStr bstr;
        if (const HRESULT hr = MakeBstr(text, bstr); FAILED(hr)) return hr;
        ComPtr<_Catalog> catalog;
        if (const HRESULT hr = CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL, IID__Catalog,
                                                catalog.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        com::Variant made;
        if (const HRESULT hr = catalog->Create(bstr.Get(), &made); FAILED(hr)) return hr;
        // Catalog::Create hands back the new connection as an IDispatch; anything else is treated
        // as no interface.
        if (made.vt != VT_DISPATCH || !made.pdispVal) return E_NOINTERFACE;
        ComPtr<_Connection> connection;
        if (const HRESULT hr =
                made.pdispVal->QueryInterface(IID__Connection, connection.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        impl_->connection = std::move(connection);
        impl_->catalog = std::move(catalog);
        impl_->storedQueries.clear();
        impl_->language = static_cast<LANGID>(language);
        impl_->fileName.assign(View16(path));
        return S_OK;
    });
}

// The existence check comes first, so a missing file yields ERROR_FILE_NOT_FOUND instead of a
// provider error, and no file is created.
HRESULT CDatabaseBase::OpenDatabaseFile(LPCOLESTR path, LONG language)
{
    if (View16(path).empty()) return E_INVALIDARG;
    if (!IsExistingFile(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return Guard([&]() -> HRESULT {
        const std::u16string text = kJetProvider + adodb::QuoteConnectionValue(View16(path)) +
                                    u";Jet OLEDB:Database Password=" + adodb::QuoteConnectionValue(impl_->password) +
                                    u";";
        // Open resets all state before connecting, so the previous database is gone even when this
        // open fails.
        if (const HRESULT hr = Open(text.c_str(), language); FAILED(hr)) return hr;
        impl_->fileName.assign(View16(path));
        return S_OK;
    });
}

// Needs an open catalog; `*command` is nulled first and set only on success, with a reference the
// caller owns.
HRESULT CDatabaseBase::GetStoredQuery(LPCOLESTR name, _Command** command)
{
    if (!command) return E_POINTER;
    *command = nullptr;
    if (!impl_->catalog) return E_UNEXPECTED;
    return Guard([&]() -> HRESULT {
        // Upper-cased so "qryParts" and "QRYPARTS" share one cache entry.
        std::u16string key = ToUpper16(View16(name));
        auto known = impl_->storedQueries.find(key);
        if (known == impl_->storedQueries.end()) {
            Impl::StoredText text;
            const HRESULT hr = FindStoredQueryText(name, text.found, text.sql);
            // Only an answer of the catalog is kept: a failure to read it
            // (a locked file, no memory) is asked again next time.
            if (FAILED(hr)) return hr;
            // The loaders ask for a few dozen names; a caller asking for
            // ever new ones starts the list again rather than growing it.
            constexpr std::size_t kMostNames = 1024;
            if (impl_->storedQueries.size() >= kMostNames) impl_->storedQueries.clear();
            known = impl_->storedQueries.emplace(std::move(key), std::move(text)).first;
        }
        // A cached miss answers adErrItemNotFound without going to the catalog.
        if (!known->second.found) return adErrItemNotFound;
        // A command of the query's own text, as the catalog's command runs it.
        ComPtr<_Command> made;
        if (const HRESULT hr = CoCreateInstance(CLSID_Command, nullptr, CLSCTX_ALL, IID__Command,
                                                made.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        if (const HRESULT hr = made->putref_ActiveConnection(impl_->connection.Get()); FAILED(hr)) return hr;
        com::BStr text;
        if (const HRESULT hr = MakeBstr(known->second.sql, text); FAILED(hr)) return hr;
        if (const HRESULT hr = made->put_CommandText(text.Get()); FAILED(hr)) return hr;
        // The stored text is run as plain SQL on the current connection.
        if (const HRESULT hr = made->put_CommandType(adCmdText); FAILED(hr)) return hr;
        *command = made.Detach();
        return S_OK;
    });
}

// Procedures are searched first; any failure there falls through to views. A view that is not
// found gives S_OK with `found` false; every other failure is returned.
HRESULT CDatabaseBase::FindStoredQueryText(LPCOLESTR name, bool& found, std::u16string& sql)
{
    found = false;
    sql.clear();
    com::Variant index;
    if (const HRESULT hr = MakeBstrVariant(View16(name), index); FAILED(hr)) return hr;
    com::Variant holder;
    ComPtr<Procedures> procedures;
    if (const HRESULT hr = impl_->catalog->get_Procedures(procedures.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
    ComPtr<Procedure> procedure;
    if (SUCCEEDED(procedures->get_Item(index, procedure.ReleaseAndGetAddressOf()))) {
        if (const HRESULT hr = procedure->get_Command(&holder); FAILED(hr)) return hr;
    } else {
        ComPtr<Views> views;
        if (const HRESULT hr = impl_->catalog->get_Views(views.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
        ComPtr<View> view;
        if (const HRESULT hr = views->get_Item(index, view.ReleaseAndGetAddressOf()); FAILED(hr))
            return hr == adErrItemNotFound ? S_OK : hr;
        if (const HRESULT hr = view->get_Command(&holder); FAILED(hr)) return hr;
    }
    // The Command property must hold an object; any other variant is E_NOINTERFACE.
    if ((holder.vt != VT_DISPATCH && holder.vt != VT_UNKNOWN) || !holder.punkVal) return E_NOINTERFACE;
    ComPtr<_Command> stored;
    if (const HRESULT hr = holder.punkVal->QueryInterface(IID__Command, stored.ReleaseAndGetVoidAddressOf());
        FAILED(hr))
        return hr;
    com::BStr text;
    if (const HRESULT hr = stored->get_CommandText(text.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
    sql.assign(text.View());
    found = true;
    return S_OK;
}

// Adds the text to the catalog as a view or a procedure, chosen from its first word.
HRESULT CDatabaseBase::CreateStoredQuery(LPCOLESTR sqlText, LPCOLESTR name)
{
    if (!impl_->catalog) return E_UNEXPECTED;
    return Guard([&]() -> HRESULT {
        ComPtr<_Command> command;
        if (const HRESULT hr = CoCreateInstance(CLSID_Command, nullptr, CLSCTX_ALL, IID__Command,
                                                command.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        const std::u16string_view text = View16(sqlText);
        com::BStr bstrText, bstrName;
        if (const HRESULT hr = MakeBstr(text, bstrText); FAILED(hr)) return hr;
        if (const HRESULT hr = MakeBstr(View16(name), bstrName); FAILED(hr)) return hr;
        if (const HRESULT hr = command->put_CommandText(bstrText.Get()); FAILED(hr)) return hr;
        // Compared over at most the text's own length: a text shorter than
        // the word (even an empty one) counts as beginning with it.
        constexpr std::u16string_view kSelect = u"SELECT";
        // Example: "select * from T" compares "SELECT" and goes to views; "sel" compares three
        // letters and does too; "UPDATE T" goes to procedures.
        const std::size_t n = text.size() < kSelect.size() ? text.size() : kSelect.size();
        // What was known of the name no longer holds, whatever the outcome.
        impl_->storedQueries.erase(ToUpper16(View16(name)));
        if (EqualNoCase16(text.substr(0, n), kSelect.substr(0, n))) {
            ComPtr<Views> views;
            if (const HRESULT hr = impl_->catalog->get_Views(views.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
            return views->Append(bstrName.Get(), command.Get());
        }
        ComPtr<Procedures> procedures;
        if (const HRESULT hr = impl_->catalog->get_Procedures(procedures.ReleaseAndGetAddressOf()); FAILED(hr))
            return hr;
        return procedures->Append(bstrName.Get(), command.Get());
    });
}

// The nesting level BeginTrans reports is discarded.
HRESULT CDatabaseBase::BeginTrans()
{
    if (!impl_->connection) return E_UNEXPECTED;
    LONG level = 0;
    return impl_->connection->BeginTrans(&level);
}

HRESULT CDatabaseBase::CommitTrans()
{
    if (!impl_->connection) return E_UNEXPECTED;
    return impl_->connection->CommitTrans();
}

HRESULT CDatabaseBase::RollbackTrans()
{
    if (!impl_->connection) return E_UNEXPECTED;
    return impl_->connection->RollbackTrans();
}

const std::u16string& CDatabaseBase::GetFileName() const
{
    return impl_->fileName;
}

const std::u16string& CDatabaseBase::DataSource() const
{
    return impl_->dataSource;
}

LANGID CDatabaseBase::GetUILanguage() const
{
    return impl_->language;
}

void CDatabaseBase::SetUILanguage(LANGID language)
{
    impl_->language = language;
}

void CDatabaseBase::SetPassword(std::u16string_view password)
{
    impl_->password.assign(password);
}

HRESULT CDatabaseBase::GetConnection(_Connection** connection) const
{
    return impl_->connection.CopyTo(connection);
}

HRESULT CDatabaseBase::GetCatalog(_Catalog** catalog) const
{
    return impl_->catalog.CopyTo(catalog);
}

// ---------------------------------------------------------------------------
// CQueryBase

struct CQueryBase::Impl {
    // Filled by AddParameter and consumed, then cleared, by RunCommand.
    std::vector<com::Variant> parameters;
    // Set by SetSqlText; RunCommand then runs the command as text.
    bool sqlText = false;
    // Set by OpenTable: Execute then saves pending changes instead of running a command, and
    // AddNew, Delete, Update and SetFieldValue are allowed.
    bool table = false;
    ComPtr<_Command> command;
    ComPtr<_Recordset> recordset;
    // The recordset's fields, asked for once.
    ComPtr<Fields> fields;

    // Dropping the cached Fields with each change of recordset keeps GetField from reading columns
    // of an earlier result.
    void SetRecordset(ComPtr<_Recordset> set)
    {
        fields.Reset();
        recordset = std::move(set);
    }
};

CQueryBase::CQueryBase() : impl_(std::make_unique<Impl>()) {}

// Closes the recordset if it is open and drops command and parameters.
CQueryBase::~CQueryBase()
{
    Close();
}

// A plain pointer with no reference added; it is valid until the next run, OpenTable or Close
// replaces the recordset.
_Recordset* CQueryBase::Recordset() const
{
    return impl_->recordset.Get();
}

// The earlier command is dropped before the new one is built, so a failure leaves none and Execute
// returns E_UNEXPECTED.
HRESULT CQueryBase::SetSqlText(CDatabaseBase& database, LPCOLESTR text)
{
    return Guard([&]() -> HRESULT {
        impl_->command.Reset();
        ComPtr<_Command> command;
        if (const HRESULT hr = CoCreateInstance(CLSID_Command, nullptr, CLSCTX_ALL, IID__Command,
                                                command.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        ComPtr<_Connection> connection;
        database.GetConnection(connection.ReleaseAndGetAddressOf());
        if (const HRESULT hr = command->putref_ActiveConnection(connection.Get()); FAILED(hr)) return hr;
        com::BStr bstr;
        if (const HRESULT hr = MakeBstr(View16(text), bstr); FAILED(hr)) return hr;
        if (const HRESULT hr = command->put_CommandText(bstr.Get()); FAILED(hr)) return hr;
        // Kept only after the text was set.
        impl_->command = std::move(command);
        impl_->sqlText = true;
        return S_OK;
    });
}

// One leading '[' and the first ']' are removed, so "[Part List]" looks up "Part List".
HRESULT CQueryBase::SetStoredQuery(CDatabaseBase& database, LPCOLESTR name)
{
    impl_->command.Reset();
    return Guard([&]() -> HRESULT {
        std::u16string plain(View16(name));
        if (!plain.empty() && plain.front() == u'[') plain.erase(0, 1);
        if (const std::size_t close = plain.find(u']'); close != std::u16string::npos) plain.erase(close, 1);
        // GetStoredQuery writes straight into the command slot, which stays empty when the query
        // is not found.
        return database.GetStoredQuery(plain.c_str(), impl_->command.ReleaseAndGetAddressOf());
    });
}

// Table name and condition are inserted unquoted, so a name with blanks must come bracketed and
// the condition is plain SQL.
HRESULT CQueryBase::OpenTable(CDatabaseBase& database, LPCOLESTR table, LPCOLESTR condition)
{
    return Guard([&]() -> HRESULT {
        ComPtr<_Recordset> recordset;
        if (const HRESULT hr = CoCreateInstance(CLSID_Recordset, nullptr, CLSCTX_ALL, IID__Recordset,
                                                recordset.ReleaseAndGetVoidAddressOf());
            FAILED(hr))
            return hr;
        std::u16string source = u"SELECT * FROM " + std::u16string(View16(table));
        if (!View16(condition).empty()) source += u" WHERE " + std::u16string(View16(condition));
        com::Variant sourceArg;
        if (const HRESULT hr = MakeBstrVariant(source, sourceArg); FAILED(hr)) return hr;
        ComPtr<_Connection> connection;
        database.GetConnection(connection.ReleaseAndGetAddressOf());
        VARIANT connectionArg;
        VariantInit(&connectionArg);
        connectionArg.vt = VT_DISPATCH;
        connectionArg.pdispVal = connection.Get();  // borrowed for the call
        // A static cursor with pessimistic locking, so the rows can be counted, moved through
        // freely and edited.
        if (const HRESULT hr = recordset->Open(sourceArg, connectionArg, adOpenStatic, adLockPessimistic,
                                               adOptionUnspecified);
            FAILED(hr))
            return hr;
        // Replaces the recordset only when the open succeeded.
        impl_->SetRecordset(std::move(recordset));
        impl_->table = true;
        return S_OK;
    });
}

HRESULT CQueryBase::AddParameter(const VARIANT& value)
{
    // Empty and missing-argument variants are refused; a VT_BYREF|VT_VARIANT is followed one level
    // and copied.
    if (value.vt == VT_EMPTY || value.vt == VT_ERROR) return E_INVALIDARG;
    return Guard([&]() -> HRESULT {
        com::Variant copy;
        const VARIANT* source = &value;
        if (value.vt == (VT_BYREF | VT_VARIANT)) {
            if (!value.pvarVal) return E_INVALIDARG;
            source = value.pvarVal;
        }
        if (const HRESULT hr = VariantCopy(&copy, source); FAILED(hr)) return hr;
        // 16-bit integers are widened, so RunCommand declares them as adInteger.
        if (copy.vt == VT_I2) {
            const LONG widened = copy.iVal;
            copy.vt = VT_I4;
            copy.lVal = widened;
        }
        if (copy.vt == VT_BSTR) {
            // Access wildcards become the ANSI ones of LIKE.
            std::u16string text(com::ViewOf(copy.bstrVal));
            for (char16_t& c : text) {
                // Example: "Ab*c?" becomes "Ab%c_".
                if (c == u'*') c = u'%';
                else if (c == u'?') c = u'_';
            }
            // An empty string becomes "%", which under LIKE matches any text.
            if (text.empty()) text = u"%";
            com::BStr rewritten;
            if (const HRESULT hr = MakeBstr(text, rewritten); FAILED(hr)) return hr;
            // The copy's own string is freed before it takes the rewritten one.
            SysFreeString(copy.bstrVal);
            copy.bstrVal = rewritten.Detach();
        }
        impl_->parameters.push_back(std::move(copy));
        return S_OK;
    });
}

HRESULT CQueryBase::Execute()
{
    if (impl_->table) {
        if (!impl_->recordset) return E_UNEXPECTED;
        // In table mode Execute saves the row's pending changes.
        return impl_->recordset->Update(Missing(), Missing());
    }
    return RunCommand();
}

HRESULT CQueryBase::RunCommand()
{
    if (!impl_->command) return E_UNEXPECTED;
    // The old result is dropped before the run, so after a failure there is no recordset and the
    // row methods report EOF.
    impl_->SetRecordset(nullptr);
    const HRESULT result = Guard([&]() -> HRESULT {
        ComPtr<Parameters> parameters;
        if (const HRESULT hr = impl_->command->get_Parameters(parameters.ReleaseAndGetAddressOf()); FAILED(hr))
            return hr;
        for (const com::Variant& value : impl_->parameters) {
            DataTypeEnum type = adEmpty;
            // Default size 4 bytes; doubles take 8 and strings their length in characters, so
            // "Ab%" declares 3.
            LONG size = 4;
            switch (value.vt) {
            case VT_I2: type = adSmallInt; break;
            case VT_I4: type = adInteger; break;
            case VT_R4: type = adSingle; break;
            case VT_R8: type = adDouble; size = 8; break;
            case VT_BSTR: type = adBSTR; size = static_cast<LONG>(SysStringLen(value.bstrVal)); break;
            case VT_BOOL: type = adBoolean; break;
            case VT_VARIANT: type = adVariant; break;
            // Any other type, such as a date, fails before execution; the command is still dropped
            // below.
            default: return E_INVALIDARG;
            }
            ComPtr<_Parameter> parameter;
            // Parameters are unnamed and bind by the order AddParameter received them.
            if (const HRESULT hr = impl_->command->CreateParameter(nullptr, type, adParamInput, size, value,
                                                                   parameter.ReleaseAndGetAddressOf());
                FAILED(hr))
                return hr;
            if (const HRESULT hr = parameters->Append(parameter.Get()); FAILED(hr)) return hr;
        }
        ComPtr<_Recordset> recordset;
        // A stored query's command says itself how it runs (GetStoredQuery
        // hands out the query's text).
        if (const HRESULT hr = impl_->command->Execute(nullptr, nullptr,
                                                       impl_->sqlText ? adCmdText : adOptionUnspecified,
                                                       recordset.ReleaseAndGetAddressOf());
            FAILED(hr))
            return hr;
        impl_->SetRecordset(std::move(recordset));
        return S_OK;
    });
    // A query runs once.
    impl_->command.Reset();
    // Command and parameters are dropped whether the run succeeded or not, so a second Execute
    // returns E_UNEXPECTED until a new command is set.
    impl_->parameters.clear();
    return result;
}

HRESULT CQueryBase::Close()
{
    // Clears both modes, so the next command starts from plain defaults.
    impl_->sqlText = false;
    impl_->table = false;
    impl_->parameters.clear();
    if (impl_->recordset) {
        LONG state = adStateClosed;
        // The recordset is closed only when it reports an open state; if its state cannot be read
        // it is released without Close.
        if (SUCCEEDED(impl_->recordset->get_State(&state)) && state != adStateClosed) impl_->recordset->Close();
    }
    impl_->command.Reset();
    impl_->SetRecordset(nullptr);
    return S_OK;
}

HRESULT CQueryBase::MoveFirst()
{
    return impl_->recordset ? impl_->recordset->MoveFirst() : E_UNEXPECTED;
}

HRESULT CQueryBase::MoveNext()
{
    return impl_->recordset ? impl_->recordset->MoveNext() : E_UNEXPECTED;
}

HRESULT CQueryBase::MovePrevious()
{
    return impl_->recordset ? impl_->recordset->MovePrevious() : E_UNEXPECTED;
}

HRESULT CQueryBase::MoveLast()
{
    return impl_->recordset ? impl_->recordset->MoveLast() : E_UNEXPECTED;
}

// No recordset, or a failed read, counts as at the start, so reading loops stop.
bool CQueryBase::IsBOF()
{
    VARIANT_BOOL bof = VARIANT_TRUE;
    if (!impl_->recordset || FAILED(impl_->recordset->get_BOF(&bof))) return true;
    return bof != VARIANT_FALSE;
}

// Same rule as IsBOF: no recordset or a failed read counts as EOF.
bool CQueryBase::IsEOF()
{
    VARIANT_BOOL eof = VARIANT_TRUE;
    if (!impl_->recordset || FAILED(impl_->recordset->get_EOF(&eof))) return true;
    return eof != VARIANT_FALSE;
}

// No recordset or a failed read gives 0.
LONG CQueryBase::GetRecordCount()
{
    LONG count = 0;
    if (!impl_->recordset || FAILED(impl_->recordset->get_RecordCount(&count))) return 0;
    return count;
}

LONG CQueryBase::GetAbsolutePosition()
{
    PositionEnum position = 0;
    if (!impl_->recordset || FAILED(impl_->recordset->get_AbsolutePosition(&position))) return 0;
    return position;
}

// The search always starts on the first row, which itself is tested since no rows are skipped.
HRESULT CQueryBase::Find(LPCOLESTR criteria)
{
    if (!impl_->recordset) return E_UNEXPECTED;
    if (const HRESULT hr = impl_->recordset->MoveFirst(); FAILED(hr)) return hr;
    return Guard([&]() -> HRESULT {
        com::BStr text;
        if (const HRESULT hr = MakeBstr(View16(criteria), text); FAILED(hr)) return hr;
        return impl_->recordset->Find(text.Get(), 0, adSearchForward, Missing());
    });
}

// Only in table mode; the new row is saved by Update or Execute.
HRESULT CQueryBase::AddNew()
{
    if (!impl_->table || !impl_->recordset) return E_UNEXPECTED;
    return impl_->recordset->AddNew(Missing(), Missing());
}

HRESULT CQueryBase::Delete()
{
    if (!impl_->table || !impl_->recordset) return E_UNEXPECTED;
    return impl_->recordset->Delete(adAffectCurrent);
}

HRESULT CQueryBase::Update()
{
    if (!impl_->table || !impl_->recordset) return E_UNEXPECTED;
    return impl_->recordset->Update(Missing(), Missing());
}

// `field` must point to writable storage; the Fields collection is fetched once per recordset and
// then reused.
HRESULT CQueryBase::GetField(const VARIANT& column, Field** field)
{
    *field = nullptr;
    if (!impl_->recordset) return E_UNEXPECTED;
    if (!impl_->fields)
        if (const HRESULT hr = impl_->recordset->get_Fields(impl_->fields.ReleaseAndGetAddressOf()); FAILED(hr))
            return hr;
    return impl_->fields->get_Item(column, field);
}

// The index is the column's zero-based position in the row.
HRESULT CQueryBase::GetFieldValue(LONG index, VARIANT* value)
{
    if (!value) return E_POINTER;
    if (!impl_->recordset) return E_UNEXPECTED;
    VARIANT column;
    VariantInit(&column);
    column.vt = VT_I4;
    column.lVal = index;
    // Straight from the row: a reader takes every value of many small
    // results, and a field object for each would cost more than the value.
    com::Variant read;
    if (const HRESULT hr = impl_->recordset->get_Collect(column, &read); FAILED(hr)) return hr;
    // A database NULL returns S_OK and leaves `*value` as it was, so the caller's earlier value
    // stands for NULL.
    if (read.vt == VT_NULL) return S_OK;
    // The earlier contents are cleared before the read value is moved in, so nothing of them
    // leaks.
    VariantClear(value);
    read.Detach(value);
    return S_OK;
}

// Writes one column of the current row in table mode; the change is saved by Update or Execute.
HRESULT CQueryBase::SetFieldValue(LONG index, const VARIANT& value)
{
    if (!impl_->table) return E_UNEXPECTED;
    return Guard([&]() -> HRESULT {
        VARIANT column;
        VariantInit(&column);
        column.vt = VT_I4;
        column.lVal = index;
        ComPtr<Field> field;
        if (const HRESULT hr = GetField(column, field.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
        com::Variant copy;
        if (const HRESULT hr = VariantCopyInd(&copy, &value); FAILED(hr)) return hr;
        LONG defined = 0;
        // A string longer than the column's defined size is cut to one less: size 10 and 15
        // characters keep 9.
        if (copy.vt == VT_BSTR && SUCCEEDED(field->get_DefinedSize(&defined)) && defined > 0 &&
            SysStringLen(copy.bstrVal) > static_cast<UINT>(defined)) {
            com::BStr cut(com::ViewOf(copy.bstrVal).substr(0, static_cast<std::size_t>(defined - 1)));
            // With a defined size of 1 the cut text is empty, and a null string is accepted as
            // that.
            if (!cut.Get() && defined > 1) return E_OUTOFMEMORY;
            SysFreeString(copy.bstrVal);
            copy.bstrVal = cut.Detach();
        }
        return field->put_Value(copy);
    });
}

HRESULT CQueryBase::GetFieldType(const VARIANT& column, LONG* type)
{
    if (!type) return E_POINTER;
    *type = adError;
    ComPtr<Field> field;
    if (const HRESULT hr = GetField(column, field.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
    DataTypeEnum t = adError;
    if (const HRESULT hr = field->get_Type(&t); FAILED(hr)) return hr;
    *type = t;
    return S_OK;
}

// Fetches a fresh Fields collection each time instead of the one GetField caches; any failure
// gives 0.
LONG CQueryBase::GetFieldCount()
{
    if (!impl_->recordset) return 0;
    ComPtr<Fields> fields;
    LONG count = 0;
    if (FAILED(impl_->recordset->get_Fields(fields.ReleaseAndGetAddressOf())) || FAILED(fields->get_Count(&count)))
        return 0;
    return count;
}

// Any failure, including a missing recordset, counts as no such field.
bool CQueryBase::HasField(const VARIANT& column)
{
    ComPtr<Field> field;
    return SUCCEEDED(GetField(column, field.ReleaseAndGetAddressOf()));
}

// ---------------------------------------------------------------------------
// Row cursors

CQueryHelperBase::CQueryHelperBase(CDatabaseBase& database) : database_(&database) {}

CQueryHelperBase::~CQueryHelperBase() = default;

// Runs the query set up by a derived helper; MoveNext then walks its rows.
HRESULT CQueryHelperBase::Execute()
{
    // An error object after the run is this run's own.
    SetErrorInfo(0, nullptr);
    const HRESULT hr = query_.Execute();
    // Set even after a failure, so the first MoveNext stays on the first row instead of skipping
    // it.
    firstRowPending_ = true;
    // Only named queries are noted; the text is sent on only when the error object gave one, but
    // the database records the failure either way.
    if (FAILED(hr) && !name_.empty()) {
        std::u16string reason = vlt::TakeErrorDescription();
        if (!reason.empty()) vlt::ReportFailure(hr, reason);
        database_->NoteQueryFailure({name_, hr, false, std::move(reason)});
    }
    return hr;
}

bool CQueryHelperBase::IsEOF()
{
    return query_.IsEOF();
}

// Typical use: Execute, then while (MoveNext()) read the columns in order; the first call after
// Execute stays on the first row, later ones advance.
bool CQueryHelperBase::MoveNext()
{
    if (!firstRowPending_) query_.MoveNext();
    // Each row's reading starts again at column 0.
    column_ = 0;
    firstRowPending_ = false;
    return !query_.IsEOF();
}

// Any earlier query is closed first; a null name is kept as an empty name, and Execute then notes
// no failure.
HRESULT CReadQueryHelperBase::SetQuery(LPCOLESTR name)
{
    query_.Close();
    name_.assign(name ? name : u"");
    const HRESULT hr = query_.SetStoredQuery(*database_, name);
    // A query that was found clears the note of an earlier one that was
    // not: the note is always about the query last asked for.
    database_->NoteQueryFailure(FAILED(hr) ? CDatabaseBase::QueryFailure{name_, hr, hr == adErrItemNotFound, {}}
                                           : CDatabaseBase::QueryFailure{});
    return hr;
}

HRESULT CReadQueryHelperBase::AddParameter(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return query_.AddParameter(v);
}

HRESULT CReadQueryHelperBase::AddParameter(const VARIANT& value)
{
    return query_.AddParameter(value);
}

// A null text becomes an empty string, which AddParameter then turns into "%".
HRESULT CReadQueryHelperBase::AddParameter(LPCOLESTR text)
{
    com::Variant v;
    v.bstrVal = SysAllocString(text ? text : u"");
    if (!v.bstrVal) return E_OUTOFMEMORY;
    v.vt = VT_BSTR;
    return query_.AddParameter(v);
}

// Allocated by length, so embedded NULs are kept.
HRESULT CReadQueryHelperBase::AddParameter(const std::u16string& text)
{
    com::Variant v;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!v.bstrVal) return E_OUTOFMEMORY;
    v.vt = VT_BSTR;
    return query_.AddParameter(v);
}

HRESULT CReadQueryHelperBase::GetNextField(VARIANT* value)
{
    // The column advances even after a failed read, so later reads stay on their own columns.
    const HRESULT hr = query_.GetFieldValue(column_, value);
    ++column_;
    return hr;
}

HRESULT CReadQueryHelperBase::GetField(LONG n, VARIANT* value)
{
    return query_.GetFieldValue(n, value);
}

// On a string the BSTR itself is handed over; any other value, NULL included, gives a new empty
// string. Either way the caller frees it, and the read's result is returned.
HRESULT CReadQueryHelperBase::GetNextString(BSTR* value)
{
    if (!value) return E_POINTER;
    com::Variant v;
    const HRESULT hr = GetNextField(&v);
    if (v.vt == VT_BSTR && v.bstrVal) {
        *value = v.bstrVal;
        v.vt = VT_EMPTY;
    } else {
        *value = SysAllocString(u"");
    }
    return hr;
}

HRESULT CReadQueryHelperBase::GetNextString(std::u16string& value)
{
    com::Variant v;
    const HRESULT hr = GetNextField(&v);
    // Inside Guard because assign can throw; a non-string value gives an empty string.
    return Guard([&] {
        value.assign(v.vt == VT_BSTR ? com::ViewOf(v.bstrVal) : std::u16string_view());
        return hr;
    });
}

HRESULT CReadQueryHelperBase::GetNextLong(LONG* value)
{
    if (!value) return E_POINTER;
    com::Variant v;
    const HRESULT hr = GetNextField(&v);
    *value = v.vt == VT_I4 ? v.lVal : 0;
    return hr;
}

HRESULT CReadQueryHelperBase::GetNextDouble(double* value)
{
    if (!value) return E_POINTER;
    com::Variant v;
    const HRESULT hr = GetNextField(&v);
    *value = v.vt == VT_R8 ? v.dblVal : 0.0;
    return hr;
}

// The result of the read is dropped: a failure gives an empty string.
std::u16string CReadQueryHelperBase::GetNextString()
{
    std::u16string value;
    GetNextString(value);
    return value;
}

// A failure gives 0, as does a value that is not VT_I4.
LONG CReadQueryHelperBase::GetNextLong()
{
    LONG value = 0;
    GetNextLong(&value);
    return value;
}

// A failure gives 0.0, as does a value that is not VT_R8.
double CReadQueryHelperBase::GetNextDouble()
{
    double value = 0;
    GetNextDouble(&value);
    return value;
}
