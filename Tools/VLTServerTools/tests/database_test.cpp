// The database layer on SQLite files made in the tests, and the settings.

#include "Tools/VLTServerTools/database.h"

#include <vector>

#include "Tools/VLTServerTools/tests/db_fixture.h"
#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/objbase.h"

namespace {

using vltdb_test::DbTest;

// Registry path of the Global settings section under the current user, where UILanguage is looked
// up first.
constexpr char16_t kGlobal[] = u"Software\\Kest GmbH\\Veltra 2.0\\Global";
// The same section under the .Default subkey of HKEY_USERS, which is only consulted when the
// current user has no value of its own.
constexpr char16_t kDefaultGlobal[] = u".Default\\Software\\Kest GmbH\\Veltra 2.0\\Global";

// Returns a VT_BSTR VARIANT that owns a fresh copy of `s`; the caller must release it with
// VariantClear or hand it to an owning wrapper.
VARIANT Text(const char16_t* s)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}

// DbTest's constructor runs before db_ is built, so db_ already reads the test folder's registry
// and not the real one.
class DatabaseTest : public DbTest {
protected:
    // A database with a table of products and the stored queries given.
    void Make(const char* sql)
    {
        MakeDb(Path("db.sqlite"), sql);
        // Language 0 is passed, so the language comes from the settings rather than from the
        // caller.
        ASSERT_EQ(db_.OpenDatabaseFile(WidePath("db.sqlite").c_str(), 0), S_OK);
    }

    CDatabaseBase db_;
};

// Each case says whether the current user and .Default have a value and which result
// ReadSettingDword must give with 2057 as its fallback.
TEST_F(DatabaseTest, UILanguageFollowsTheCurrentUserThenTheDefaultUser)
{
    struct Case {
        bool user;
        DWORD userValue;
        bool defaults;
        DWORD defaultValue;
        DWORD expected;
    } cases[] = {
        {true, 0, true, 1031, 0},       // the current user wins, even with 0
        {false, 0, true, 1031, 1031},   // else a non-zero .Default
        {false, 0, true, 0, 2057},      // a .Default of 0 does not count
        {false, 0, false, 0, 2057},     // neither
        {true, 1036, false, 0, 1036},
    };
    for (const Case& c : cases) {
        // A fresh registry folder for each case keeps one case's values from leaking into the
        // next.
        tyx::testing::TempDir registry("vlt-db-reg");
        ::setenv("TYX_REGISTRY_DIR", registry.Path().c_str(), 1);
        if (c.user) SetDword(HKEY_CURRENT_USER, kGlobal, u"UILanguage", c.userValue);
        if (c.defaults) SetDword(HKEY_USERS, kDefaultGlobal, u"UILanguage", c.defaultValue);
        // In the third case .Default holds 0, so the lookup skips it and falls through to 2057,
        // just as if nothing were set.
        EXPECT_EQ(ReadSettingDword(u"Global", u"UILanguage", 2057), c.expected) << c.userValue << " " << c.defaultValue;
        // Reading creates the current user's key.
        HKEY key = nullptr;
        // Even when only .Default or nothing was written, the read must leave the current user's
        // Global key in place.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kGlobal, 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ::setenv("TYX_REGISTRY_DIR", Path("registry").c_str(), 1);
}

TEST_F(DatabaseTest, UILanguageIsReadOncePerProcess)
{
    // GetUILanguageSetting keeps the first value it read; db_'s construction triggered that read
    // before the test body ran.
    const LANGID first = GetUILanguageSetting();  // the fixture's database has read it already
    // Stores a value certain to differ from the kept one: 1036 if the kept one is 1031, else 1031.
    SetDword(HKEY_CURRENT_USER, kGlobal, u"UILanguage", first == 1031 ? 1036 : 1031);
    // A direct read sees the new registry value, which proves that the registry really changed.
    EXPECT_NE(ReadSettingDword(u"Global", u"UILanguage", 2057), first);
    // Both the process-wide value and a newly made database object still report the value read
    // first.
    EXPECT_EQ(GetUILanguageSetting(), first);
    EXPECT_EQ(CDatabaseBase().GetUILanguage(), first);
}

TEST_F(DatabaseTest, ThePasswordIsASettingAndNeverShowsInTheConnection)
{
    // With nothing stored, the default password constant comes back; its exact text is what the
    // test expects.
    EXPECT_EQ(ReadSettingString(kDatabaseSettingsSection, kDatabasePasswordValue, kDefaultDatabasePassword),
              u"Wolkenbruch");
    HKEY key = nullptr;
    ASSERT_EQ(OpenUserSettingsKey(kDatabaseSettingsSection, &key), ERROR_SUCCESS);
    // A password that carries a ";" and a second connection-string key, as if to redirect the data
    // source.
    const char16_t value[] = u"Hagel;Data Source=/etc/passwd";
    // The size is taken from the array, so it counts the terminating NUL as REG_SZ data should.
    RegSetValueExW(key, kDatabasePasswordValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
    EXPECT_EQ(ReadSettingString(kDatabaseSettingsSection, kDatabasePasswordValue, kDefaultDatabasePassword),
              value);

    // A password with ";" stays one value: the file opened is still ours.
    CDatabaseBase db;
    // The file must exist before opening, because OpenDatabaseFile refuses missing paths.
    MakeDb(Path("db.sqlite"), "CREATE TABLE t (a INTEGER)");
    ASSERT_EQ(db.OpenDatabaseFile(WidePath("db.sqlite").c_str(), 0), S_OK);
    ComPtr<_Connection> connection;
    ASSERT_EQ(db.GetConnection(connection.ReleaseAndGetAddressOf()), S_OK);
    com::BStr shown;
    connection->get_ConnectionString(shown.ReleaseAndGetAddressOf());
    // The password must not appear in the connection string at all, so no part of it could be read
    // back as extra keys.
    EXPECT_EQ(shown.View().find(u"Hagel"), std::u16string_view::npos);
    // The data source is still the test's own file, not the path hidden inside the password.
    EXPECT_NE(shown.View().find(u"db.sqlite"), std::u16string_view::npos);
}

TEST_F(DatabaseTest, OpenDatabaseFileChecksThePathAndKeepsTheOldConnection)
{
    Make("CREATE TABLE t (a INTEGER)");
    ComPtr<_Connection> before;
    db_.GetConnection(before.ReleaseAndGetAddressOf());
    // A missing file fails with an HRESULT, and the earlier connection must survive the failure.
    EXPECT_EQ(db_.OpenDatabaseFile(WidePath("missing.sqlite").c_str(), 0), static_cast<HRESULT>(0x80070002));
    // Empty and null paths are refused as invalid arguments before anything is opened;
    // CreateDatabaseFile checks the same way.
    EXPECT_EQ(db_.OpenDatabaseFile(u"", 0), E_INVALIDARG);
    EXPECT_EQ(db_.OpenDatabaseFile(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(db_.CreateDatabaseFile(u"", 0), E_INVALIDARG);
    ComPtr<_Connection> after;
    db_.GetConnection(after.ReleaseAndGetAddressOf());
    // The very same connection object is still in use after all four failures.
    EXPECT_EQ(before, after);
    // The stored file name is also unchanged, and a query on the old database still runs.
    EXPECT_EQ(db_.GetFileName(), WidePath("db.sqlite"));
    CQueryBase q;
    ASSERT_EQ(q.SetSqlText(db_, u"SELECT count(*) FROM t"), S_OK);
    EXPECT_EQ(q.Execute(), S_OK);

    // A file that is no database fails to open with a code of its own.
    tyx::testing::WriteFile(Path("notes.txt"), "just some text, not a database at all.........");
    // A plain text file is told apart from a missing one: it yields the Win32 bad-format code
    // rather than the not-found code.
    EXPECT_EQ(db_.OpenDatabaseFile(WidePath("notes.txt").c_str(), 0), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
}

TEST_F(DatabaseTest, ACreatedFileWithSemicolonsAndQuotesInItsPathOpensAgain)
{
    // The name holds a ";", a connection-string key, a space and double quotes, all of which must
    // stay part of the path.
    const char* name = "a;Mode=Read;b \"c\".sqlite";
    // A language passed to CreateDatabaseFile replaces the setting for this object, as
    // GetUILanguage shows.
    ASSERT_EQ(db_.CreateDatabaseFile(WidePath(name).c_str(), 1031), S_OK);
    EXPECT_EQ(db_.GetUILanguage(), 1031);
    EXPECT_TRUE(tyx::testing::Exists(Path(name)));
    // Creating over an existing file fails instead of overwriting it.
    EXPECT_EQ(db_.CreateDatabaseFile(WidePath(name).c_str(), 0), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    CDatabaseBase other;
    ASSERT_EQ(other.OpenDatabaseFile(WidePath(name).c_str(), 0), S_OK);
    CQueryBase q;
    ASSERT_EQ(q.SetSqlText(other, u"CREATE TABLE t (a INTEGER)"), S_OK);
    // Table creation succeeds, so the "Mode=Read" in the name was not taken as a connection
    // option.
    EXPECT_EQ(q.Execute(), S_OK);  // not opened read-only by the "Mode=Read" in the name
}

TEST_F(DatabaseTest, CreateStoredQueryPutsSelectTextsIntoTheViews)
{
    Make("CREATE TABLE p (id INTEGER, name TEXT)");
    struct Case {
        const char16_t* name;
        const char16_t* sql;
        bool view;
    } cases[] = {
        {u"Lower", u"select name from p", true},
        {u"Upper", u"SELECT id FROM p WHERE id = ?", true},
        {u"Cte", u"WITH x AS (SELECT id FROM p) SELECT id FROM x", false},
        {u"Insert", u"INSERT INTO p VALUES (?, ?)", false},
    };
    // Each case is stored under its own name; the streamed name labels any failure.
    for (const Case& c : cases) ASSERT_EQ(db_.CreateStoredQuery(c.sql, c.name), S_OK) << Utf16ToUtf8(c.name);
    // Reads the catalog table directly: a SELECT in any letter case is kept as a view, while the
    // WITH query and the INSERT are kept as procedures.
    for (const Case& c : cases) {
        const std::string sql = "SELECT count(*) FROM tyx_stored_queries WHERE name = '" + Utf16ToUtf8(c.name) +
                                "' AND kind = '" + (c.view ? "view" : "procedure") + "'";
        EXPECT_EQ(Scalar(Path("db.sqlite"), sql.c_str()), 1) << Utf16ToUtf8(c.name);
    }
    // Text SQLite cannot run is refused and nothing is stored.
    EXPECT_EQ(db_.CreateStoredQuery(u"SELECT FROM nothing WHERE", u"Bad"), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(db_.CreateStoredQuery(u"", u"Empty"), DB_E_ERRORSINCOMMAND);
    // "LOWER" differs from the stored "Lower" only in case, so it counts as a duplicate name.
    EXPECT_EQ(db_.CreateStoredQuery(u"select 1", u"LOWER"), adErrObjectInCollection);
    // Still 4 rows: none of the three refused calls wrote anything.
    EXPECT_EQ(Scalar(Path("db.sqlite"), "SELECT count(*) FROM tyx_stored_queries"), 4);
}

TEST_F(DatabaseTest, StoredQueriesAreFoundWithOrWithoutBracketsAndAmongTheViews)
{
    // The catalog table is made by hand here; its NOCASE name column is what lets a lookup ignore
    // case.
    Make("CREATE TABLE p (id INTEGER, name TEXT); INSERT INTO p VALUES (1, 'one'), (2, 'two');"
         // Written as the format's documentation tells a user to.
         "CREATE TABLE tyx_stored_queries (name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, kind TEXT NOT NULL,"
         " sql TEXT NOT NULL);"
         "INSERT INTO tyx_stored_queries VALUES ('Get_Name', 'view', 'SELECT name FROM p WHERE id = ?'),"
         " ('Odd]Name', 'procedure', 'SELECT id FROM p WHERE name = ?');");
    // A name may be wrapped in brackets, and inside brackets "]]" stands for one "]". So
    // "[Odd]]Name]" finds "Odd]Name", while "[Odd]Name]" does not.
    struct Case {
        const char16_t* given;
        const char16_t* parameter;
        bool found;
    } cases[] = {
        {u"Get_Name", u"2", true},   {u"[Get_Name]", u"2", true}, {u"get_name", u"2", true},
        {u"[Odd]]Name", u"two", true}, {u"[Odd]Name]", u"two", false}, {u"Missing", u"2", false},
    };
    for (const Case& c : cases) {
        CReadQueryHelperBase q(db_);
        const HRESULT set = q.SetQuery(c.given);
        EXPECT_EQ(SUCCEEDED(set), c.found) << Utf16ToUtf8(c.given);
        if (!c.found) {
            // Every failed lookup reports adErrItemNotFound.
            EXPECT_EQ(set, adErrItemNotFound);
            EXPECT_EQ(q.Execute(), E_UNEXPECTED);  // no command after a failed SetQuery
            continue;
        }
        ASSERT_EQ(q.AddParameter(c.parameter), S_OK);
        ASSERT_EQ(q.Execute(), S_OK) << Utf16ToUtf8(c.given);
        ASSERT_TRUE(q.MoveNext());
        com::Variant v;
        ASSERT_EQ(q.GetNextField(&v), S_OK);
        // The found queries return either the text name or the integer id, so either type is
        // accepted.
        EXPECT_TRUE(v.vt == VT_BSTR || v.vt == VT_I4);
        // A query runs once.
        EXPECT_EQ(q.Execute(), E_UNEXPECTED);
    }
}

TEST_F(DatabaseTest, AStoredQuerysTextIsReadOncePerConnection)
{
    Make("CREATE TABLE p (id INTEGER, name TEXT); INSERT INTO p VALUES (1, 'one'), (2, 'two');"
         "CREATE TABLE tyx_stored_queries (name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, kind TEXT NOT NULL,"
         " sql TEXT NOT NULL);"
         "INSERT INTO tyx_stored_queries VALUES ('Get_Name', 'view', 'SELECT name FROM p WHERE id = ?'),"
         " ('Get_Id', 'procedure', 'SELECT id FROM p WHERE name = ?');");
    // The text of a query: the command GetStoredQuery hands out, and the
    // catalog's own command.
    const auto handed = [&](const char16_t* name) {
        // Returns the text of the command GetStoredQuery hands out, or "failed" followed by the
        // HRESULT.
        ComPtr<_Command> command;
        const HRESULT hr = db_.GetStoredQuery(name, command.ReleaseAndGetAddressOf());
        com::BStr text;
        if (FAILED(hr)) return "failed " + std::to_string(hr);
        EXPECT_EQ(command->get_CommandText(text.ReleaseAndGetAddressOf()), S_OK);
        return Utf16ToUtf8(text.View());
    };
    // Looks the name up among the catalog's views or procedures and returns its command text, or
    // "none" if it is absent or has no command object.
    const auto catalogs = [&](const char16_t* name, bool view) {
        ComPtr<_Catalog> catalog;
        EXPECT_EQ(db_.GetCatalog(catalog.ReleaseAndGetAddressOf()), S_OK);
        com::Variant index, holder;
        index.vt = VT_BSTR;
        index.bstrVal = SysAllocString(name);
        HRESULT hr;
        if (view) {
            ComPtr<Views> views;
            catalog->get_Views(views.ReleaseAndGetAddressOf());
            ComPtr<View> item;
            hr = views->get_Item(index, item.ReleaseAndGetAddressOf());
            if (SUCCEEDED(hr)) item->get_Command(&holder);
        } else {
            ComPtr<Procedures> procedures;
            catalog->get_Procedures(procedures.ReleaseAndGetAddressOf());
            ComPtr<Procedure> item;
            hr = procedures->get_Item(index, item.ReleaseAndGetAddressOf());
            if (SUCCEEDED(hr)) item->get_Command(&holder);
        }
        if (FAILED(hr) || holder.vt != VT_DISPATCH) return std::string("none");
        ComPtr<_Command> command;
        // get_Command yields an IDispatch, so the _Command interface has to be asked for before
        // its text can be read.
        holder.pdispVal->QueryInterface(IID__Command, command.ReleaseAndGetVoidAddressOf());
        com::BStr text;
        command->get_CommandText(text.ReleaseAndGetAddressOf());
        return Utf16ToUtf8(text.View());
    };
    const std::string missing = "failed " + std::to_string(adErrItemNotFound);
    // The first round loads the stored queries; the second must give the same answers from what
    // the connection kept.
    for (int round = 0; round < 2; ++round) {  // the second round from what was kept
        // GetStoredQuery and the catalog agree, and at 248 an upper-case name finds the same text.
        EXPECT_EQ(handed(u"Get_Name"), catalogs(u"Get_Name", true));
        EXPECT_EQ(handed(u"GET_NAME"), "SELECT name FROM p WHERE id = ?");
        EXPECT_EQ(handed(u"Get_Id"), catalogs(u"Get_Id", false));
        EXPECT_EQ(handed(u"Late"), missing);
    }

    // Changed past this object: the connection keeps what it read...
    MakeDb(Path("db.sqlite"), "UPDATE tyx_stored_queries SET sql = 'SELECT upper(name) FROM p WHERE id = ?' "
                              "WHERE name = 'Get_Name';"
                              "INSERT INTO tyx_stored_queries VALUES ('Late', 'view', 'SELECT count(*) FROM p');");
    // The old text and the still-missing "Late" show that the connection reads the catalog once
    // and does not re-read it.
    EXPECT_EQ(handed(u"Get_Name"), "SELECT name FROM p WHERE id = ?");
    EXPECT_EQ(handed(u"Late"), missing);
    // ...but a query stored through it is seen at once...
    ASSERT_EQ(db_.CreateStoredQuery(u"SELECT name FROM p ORDER BY id DESC", u"Newest"), S_OK);
    EXPECT_EQ(handed(u"Newest"), "SELECT name FROM p ORDER BY id DESC");
    // ...and the open of the next connection reads the catalog anew.
    ASSERT_EQ(db_.OpenDatabaseFile(WidePath("db.sqlite").c_str(), 0), S_OK);
    EXPECT_EQ(handed(u"Get_Name"), "SELECT upper(name) FROM p WHERE id = ?");
    EXPECT_EQ(handed(u"Late"), "SELECT count(*) FROM p");
    CReadQueryHelperBase q(db_);
    ASSERT_EQ(q.SetQuery(u"[Get_Name]"), S_OK);
    ASSERT_EQ(q.AddParameter(2), S_OK);
    ASSERT_EQ(q.Execute(), S_OK);
    ASSERT_TRUE(q.MoveNext());
    // The updated text applies upper() to the name, so id 2 now yields "TWO".
    EXPECT_EQ(q.GetNextString(), u"TWO");
    // A new SetQuery on the same helper gives it a fresh command, so Execute is allowed again.
    ASSERT_EQ(q.SetQuery(u"Late"), S_OK);
    ASSERT_EQ(q.Execute(), S_OK);
    ASSERT_TRUE(q.MoveNext());
    EXPECT_EQ(q.GetNextLong(), 2);
}

TEST_F(DatabaseTest, TextParametersTakeTheLikeWildcards)
{
    Make("CREATE TABLE p (name TEXT); INSERT INTO p VALUES ('Lamp A1'), ('Lamp B22'), ('Spot');");
    // "Echo" returns its parameter, which shows exactly what text was bound after the conversion.
    ASSERT_EQ(db_.CreateStoredQuery(u"SELECT ?", u"Echo"), S_OK);
    ASSERT_EQ(db_.CreateStoredQuery(u"SELECT count(*) FROM p WHERE name LIKE ?", u"Count"), S_OK);
    // Text parameters map "*" to "%" and "?" to "_"; an empty text becomes "%". "Lamp ?1" matches
    // only "Lamp A1", and "%_%" matches all 3 names because each has at least one character.
    struct Case {
        const char16_t* given;
        const char16_t* sent;
        LONG matches;
    } cases[] = {{u"Lamp*", u"Lamp%", 2}, {u"Lamp ?1", u"Lamp _1", 1}, {u"", u"%", 3}, {u"*?*", u"%_%", 3},
                 {u"' OR 1=1 --", u"' OR 1=1 --", 0}};
    for (const Case& c : cases) {
        CReadQueryHelperBase echo(db_);
        ASSERT_EQ(echo.SetQuery(u"Echo"), S_OK);
        ASSERT_EQ(echo.AddParameter(c.given), S_OK);
        ASSERT_EQ(echo.Execute(), S_OK);
        ASSERT_TRUE(echo.MoveNext());
        EXPECT_EQ(echo.GetNextString(), c.sent);

        CReadQueryHelperBase count(db_);
        ASSERT_EQ(count.SetQuery(u"Count"), S_OK);
        ASSERT_EQ(count.AddParameter(c.given), S_OK);
        ASSERT_EQ(count.Execute(), S_OK);
        ASSERT_TRUE(count.MoveNext());
        EXPECT_EQ(count.GetNextLong(), c.matches) << Utf16ToUtf8(c.given);
    }
}

TEST_F(DatabaseTest, ParametersHoldingSqlArriveAsValues)
{
    Make("CREATE TABLE x (id INTEGER, name TEXT); INSERT INTO x VALUES (1, 'one');");
    ASSERT_EQ(db_.CreateStoredQuery(u"SELECT id FROM x WHERE name = ? OR id = ?", u"Find"), S_OK);
    // Each text is bound as a value to both placeholders, so neither comparison can match and no
    // row comes back.
    for (const char16_t* evil : {u"1; DROP TABLE x", u"' OR 1=1", u"one' OR ''='"}) {
        CReadQueryHelperBase q(db_);
        ASSERT_EQ(q.SetQuery(u"Find"), S_OK);
        ASSERT_EQ(q.AddParameter(evil), S_OK);
        ASSERT_EQ(q.AddParameter(evil), S_OK);
        ASSERT_EQ(q.Execute(), S_OK);
        EXPECT_FALSE(q.MoveNext()) << Utf16ToUtf8(evil);
    }
    // The one row is still there, so no bound text was ever run as a statement.
    EXPECT_EQ(Scalar(Path("db.sqlite"), "SELECT count(*) FROM x"), 1);
}

TEST_F(DatabaseTest, AddParameterRefusesEmptyAndErrorAndUnwrapsReferences)
{
    Make("CREATE TABLE t (a INTEGER)");
    CQueryBase q;
    VARIANT empty;
    VariantInit(&empty);
    // A VT_EMPTY VARIANT is refused, and so at 332 is the VT_ERROR DISP_E_PARAMNOTFOUND form that
    // stands for an omitted argument.
    EXPECT_EQ(q.AddParameter(empty), E_INVALIDARG);
    VARIANT error;
    VariantInit(&error);
    error.vt = VT_ERROR;
    error.scode = DISP_E_PARAMNOTFOUND;
    EXPECT_EQ(q.AddParameter(error), E_INVALIDARG);

    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I2;
    inner.iVal = -7;
    VARIANT ref;
    VariantInit(&ref);
    // A by-reference VARIANT is unwrapped to the VT_I2 it points at before it is bound.
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &inner;
    ASSERT_EQ(q.SetSqlText(db_, u"SELECT ? + 0"), S_OK);
    ASSERT_EQ(q.AddParameter(ref), S_OK);
    ASSERT_EQ(q.Execute(), S_OK);
    com::Variant v;
    ASSERT_EQ(q.GetFieldValue(0, &v), S_OK);
    // The arithmetic result comes back as VT_I4 holding -7.
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, -7);

    // A type the binding has no ADO type for stops the run.
    VARIANT date;
    VariantInit(&date);
    date.vt = VT_DATE;
    date.date = 45000;
    ASSERT_EQ(q.SetSqlText(db_, u"SELECT ?"), S_OK);
    ASSERT_EQ(q.AddParameter(date), S_OK);
    EXPECT_EQ(q.Execute(), E_INVALIDARG);
}

// A command that notes the parameters it is given, around the real one.
std::vector<std::pair<DataTypeEnum, LONG>> g_created;
// Factory of the real command class, kept so the spy can build the object it forwards to.
ComPtr<IClassFactory> g_realCommands;

// Minimal IDispatch part: type info comes from the dispatch table helpers, while name lookup and
// Invoke report that nothing is found.
template <class I> class Stub : public I {
public:
    HRESULT GetTypeInfoCount(UINT* n) override { return com::DispTableGetTypeInfoCount(n); }
    HRESULT GetTypeInfo(UINT i, LCID, ITypeInfo** t) override { return com::DispTableGetTypeInfo(i, t); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Passes every _Command call on to a real command, and notes the arguments of CreateParameter.
class SpyCommand final : public com::ComObject<SpyCommand, Stub<_Command>, com::Alias<IDispatch, Stub<_Command>>> {
public:
    HRESULT FinalConstruct()
    {
        // Creates through the saved real factory, because CLSID_Command is registered to the spy
        // while it is active and creating it by class would return another spy.
        return g_realCommands->CreateInstance(nullptr, IID__Command, real_.ReleaseAndGetVoidAddressOf());
    }
    HRESULT get_ActiveConnection(_Connection** c) override { return real_->get_ActiveConnection(c); }
    HRESULT putref_ActiveConnection(_Connection* c) override { return real_->putref_ActiveConnection(c); }
    HRESULT get_CommandText(BSTR* t) override { return real_->get_CommandText(t); }
    HRESULT put_CommandText(BSTR t) override { return real_->put_CommandText(t); }
    HRESULT get_CommandType(CommandTypeEnum* t) override { return real_->get_CommandType(t); }
    HRESULT put_CommandType(CommandTypeEnum t) override { return real_->put_CommandType(t); }
    HRESULT Execute(VARIANT* a, VARIANT* p, LONG o, _Recordset** r) override { return real_->Execute(a, p, o, r); }
    HRESULT CreateParameter(BSTR n, DataTypeEnum t, ParameterDirectionEnum d, LONG s, VARIANT v,
                            _Parameter** out) override
    {
        g_created.emplace_back(t, s);
        // Every parameter the binding creates must be an input parameter.
        EXPECT_EQ(d, adParamInput);
        return real_->CreateParameter(n, t, d, s, v, out);
    }
    HRESULT get_Parameters(Parameters** p) override { return real_->get_Parameters(p); }

private:
    ComPtr<_Command> real_;
};

TEST_F(DatabaseTest, ParametersAreBoundWithTheirAdoTypesAndSizes)
{
    Make("CREATE TABLE t (a INTEGER)");
    // The real factory must be fetched before the spy takes over CLSID_Command.
    ASSERT_EQ(CoGetClassObject(CLSID_Command, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               g_realCommands.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IClassFactory> spy;
    ASSERT_EQ(com::CreateClassFactory<SpyCommand>(IID_IClassFactory, spy.ReleaseAndGetVoidAddressOf()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Command, spy.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // Clears anything recorded earlier so only this query's parameters are compared.
    g_created.clear();

    CQueryBase q;
    ASSERT_EQ(q.SetSqlText(db_, u"SELECT ?, ?, ?, ?, ?"), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = 3;
    EXPECT_EQ(q.AddParameter(v), S_OK);
    com::Variant text;
    static_cast<VARIANT&>(text) = Text(u"ab*");
    EXPECT_EQ(q.AddParameter(text), S_OK);
    v.vt = VT_R8;
    v.dblVal = 0.5;
    EXPECT_EQ(q.AddParameter(v), S_OK);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(q.AddParameter(v), S_OK);
    v.vt = VT_R4;
    v.fltVal = 1.5f;
    EXPECT_EQ(q.AddParameter(v), S_OK);
    EXPECT_EQ(q.Execute(), S_OK);
    // Revokes the spy and drops the real factory so later tests build plain commands.
    CoRevokeClassObject(cookie);
    g_realCommands.Reset();

    // VT_I2 binds as a 4-byte adInteger; "ab*" is sent as "ab%" with size 3, its length in
    // characters; VT_R8 gives 8, VT_BOOL and VT_R4 give 4.
    const std::vector<std::pair<DataTypeEnum, LONG>> expected = {
        {adInteger, 4}, {adBSTR, 3}, {adDouble, 8}, {adBoolean, 4}, {adSingle, 4}};
    EXPECT_EQ(g_created, expected);
    com::Variant first;
    ASSERT_EQ(q.GetFieldValue(0, &first), S_OK);
    EXPECT_EQ(first.vt, VT_I4);
}

TEST_F(DatabaseTest, TypedReadersTakeOnlyTheirExactTypes)
{
    Make("CREATE TABLE r (s TEXT, l INTEGER, d DOUBLE, small SMALLINT, money CURRENCY, n TEXT, nl INTEGER,"
         " nd DOUBLE, f SINGLE);"
         "INSERT INTO r VALUES ('text', 42, 2.5, 7, 1.5, NULL, NULL, NULL, 1.5);"
         "INSERT INTO r VALUES ('second', 43, 3.5, 8, 2.5, NULL, NULL, NULL, 2.5);");
    ASSERT_EQ(db_.CreateStoredQuery(u"SELECT * FROM r ORDER BY l", u"Rows"), S_OK);
    CReadQueryHelperBase q(db_);
    ASSERT_EQ(q.SetQuery(u"Rows"), S_OK);
    ASSERT_EQ(q.Execute(), S_OK);
    int rows = 0;
    // Each GetNext call reads the next column of the current row, and MoveNext starts again at the
    // first column.
    while (q.MoveNext()) {
        ++rows;
        EXPECT_EQ(q.GetNextString(), rows == 1 ? u"text" : u"second");
        EXPECT_EQ(q.GetNextLong(), 41 + rows);
        EXPECT_EQ(q.GetNextDouble(), 1.5 + rows);
        // The typed readers accept only their exact VARIANT type; a SMALLINT arrives as VT_I2, so
        // GetNextLong gives 0 and still moves on.
        EXPECT_EQ(q.GetNextLong(), 0);     // SMALLINT is VT_I2
        EXPECT_EQ(q.GetNextDouble(), 0.0);  // CURRENCY is VT_CY
        BSTR s = nullptr;
        // NULL fields are read with S_OK as "" and, at 468 and 471, as 0.
        EXPECT_EQ(q.GetNextString(&s), S_OK);  // NULL reads as ""
        EXPECT_EQ(com::ViewOf(s), u"");
        SysFreeString(s);
        LONG l = -1;
        EXPECT_EQ(q.GetNextLong(&l), S_OK);
        EXPECT_EQ(l, 0);
        double d = -1;
        EXPECT_EQ(q.GetNextDouble(&d), S_OK);
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(q.GetNextDouble(), 0.0);  // SINGLE is VT_R4
        // A tenth read is past the nine columns and does not return S_OK.
        EXPECT_NE(q.GetNextLong(&l), S_OK);  // past the last column
    }
    EXPECT_EQ(rows, 2);
    // The helper's query reports the 2 rows it walked through.
    EXPECT_EQ(q.Query().GetRecordCount(), 2);
}

TEST_F(DatabaseTest, ANullFieldLeavesTheCallersValue)
{
    Make("CREATE TABLE r (n TEXT); INSERT INTO r VALUES (NULL);");
    CQueryBase q;
    ASSERT_EQ(q.SetSqlText(db_, u"SELECT n FROM r"), S_OK);
    ASSERT_EQ(q.Execute(), S_OK);
    com::Variant kept;
    kept.vt = VT_I4;
    kept.lVal = 99;
    // A NULL field succeeds but leaves the caller's VARIANT holding VT_I4 99.
    EXPECT_EQ(q.GetFieldValue(0, &kept), S_OK);
    EXPECT_EQ(kept.vt, VT_I4);
    EXPECT_EQ(kept.lVal, 99);
    // A null out pointer gives E_POINTER, and the out-of-range index 5 at 492 gives
    // adErrItemNotFound.
    EXPECT_EQ(q.GetFieldValue(0, nullptr), E_POINTER);
    EXPECT_EQ(q.GetFieldValue(5, &kept), adErrItemNotFound);
    LONG type = 0;
    VARIANT column = Text(u"nothing");
    // An unknown column name fails and sets the type to adError.
    EXPECT_NE(q.GetFieldType(column, &type), S_OK);
    EXPECT_EQ(type, adError);
    VariantClear(&column);
    // "N" finds the column "n", so column names are matched without regard to case.
    column = Text(u"N");
    EXPECT_TRUE(q.HasField(column));
    EXPECT_EQ(q.GetFieldType(column, &type), S_OK);
    // The TEXT column reports adLongVarWChar.
    EXPECT_EQ(type, adLongVarWChar);
    VariantClear(&column);
    EXPECT_EQ(q.GetFieldCount(), 1);
}

TEST_F(DatabaseTest, RowOperationsWithoutARecordsetOrTable)
{
    // Before SetSqlText, every row operation returns E_UNEXPECTED, while the status readers report
    // BOF, EOF and zero counts.
    CQueryBase q;
    EXPECT_EQ(q.Execute(), E_UNEXPECTED);
    EXPECT_EQ(q.MoveFirst(), E_UNEXPECTED);
    EXPECT_EQ(q.MoveNext(), E_UNEXPECTED);
    EXPECT_TRUE(q.IsBOF());
    EXPECT_TRUE(q.IsEOF());
    EXPECT_EQ(q.GetRecordCount(), 0);
    EXPECT_EQ(q.GetAbsolutePosition(), 0);
    EXPECT_EQ(q.Find(u"a = 1"), E_UNEXPECTED);
    EXPECT_EQ(q.AddNew(), E_UNEXPECTED);
    EXPECT_EQ(q.Delete(), E_UNEXPECTED);
    EXPECT_EQ(q.Update(), E_UNEXPECTED);
    EXPECT_EQ(q.GetFieldCount(), 0);

    // The same object is given a database only now, which shows that the earlier calls left
    // nothing broken.
    Make("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);");
    ASSERT_EQ(q.SetSqlText(db_, u"SELECT a FROM t ORDER BY a"), S_OK);
    ASSERT_EQ(q.Execute(), S_OK);
    // Find moves to the row that matches; positions count from 1, so the third row is position 3.
    EXPECT_EQ(q.Find(u"a = 3"), S_OK);
    EXPECT_EQ(q.GetAbsolutePosition(), 3);
    // Rows from a SQL query can be neither added nor changed; only OpenTable allows that.
    EXPECT_EQ(q.AddNew(), E_UNEXPECTED);  // a query is no table
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    EXPECT_EQ(q.SetFieldValue(0, one), E_UNEXPECTED);

    // SetSqlText takes the misspelled text; only Execute reports the error.
    ASSERT_EQ(q.SetSqlText(db_, u"SELEC a FROM t"), S_OK);
    EXPECT_EQ(q.Execute(), DB_E_ERRORSINCOMMAND);
}

TEST_F(DatabaseTest, TablesAreWrittenAndTransactionsRollBack)
{
    Make("CREATE TABLE t (id INTEGER PRIMARY KEY, code VARCHAR(5), note TEXT);"
         "INSERT INTO t (code) VALUES ('old');");
    ASSERT_EQ(db_.BeginTrans(), S_OK);
    {
        CQueryBase q;
        // The filter matches no row, so the table opens empty and ready for AddNew.
        ASSERT_EQ(q.OpenTable(db_, u"t", u"code = 'none'"), S_OK);
        EXPECT_EQ(q.GetRecordCount(), 0);
        ASSERT_EQ(q.AddNew(), S_OK);
        VARIANT code = Text(u"abcdefgh");
        // The column is VARCHAR(5) and the text is cut to one less than that: "abcdefgh" is stored
        // as "abcd".
        ASSERT_EQ(q.SetFieldValue(1, code), S_OK);  // cut to the defined size less one
        VariantClear(&code);
        // Execute writes the added row, and the field then reads back the shortened text.
        ASSERT_EQ(q.Execute(), S_OK);
        com::Variant v;
        ASSERT_EQ(q.GetFieldValue(1, &v), S_OK);
        EXPECT_EQ(com::ViewOf(v.bstrVal), u"abcd");
    }
    // A separate connection still sees only the old row while the transaction is open.
    EXPECT_EQ(Scalar(Path("db.sqlite"), "SELECT count(*) FROM t"), 1);  // not committed yet
    ASSERT_EQ(db_.RollbackTrans(), S_OK);
    // After the rollback no transaction is left, so CommitTrans fails with XACT_E_NOTRANSACTION.
    EXPECT_EQ(db_.CommitTrans(), XACT_E_NOTRANSACTION);

    ASSERT_EQ(db_.BeginTrans(), S_OK);
    {
        CQueryBase q;
        ASSERT_EQ(q.OpenTable(db_, u"t"), S_OK);
        ASSERT_EQ(q.GetRecordCount(), 1);
        // Deletes the current row, which is the only one.
        ASSERT_EQ(q.Delete(), S_OK);
    }
    ASSERT_EQ(db_.CommitTrans(), S_OK);
    // The commit made the deletion visible to other connections.
    EXPECT_EQ(Scalar(Path("db.sqlite"), "SELECT count(*) FROM t"), 0);
}

TEST(MakeNumberedName, AppendsTheVersionFromTwoOn)
{
    // Any n below 2 gives the bare name; from 2 on, the number is appended in decimal.
    struct Case {
        LONG n;
        std::u16string_view name;
    } cases[] = {{-5, u"Get_Product"}, {0, u"Get_Product"}, {1, u"Get_Product"}, {2, u"Get_Product2"},
                 {10, u"Get_Product10"}};
    for (const Case& c : cases) {
        OLECHAR buffer[100];
        EXPECT_EQ(CReadQueryHelperBase::MakeNumberedName(u"Get_Product", c.n, buffer, 100), S_OK);
        EXPECT_EQ(std::u16string_view(buffer), c.name);
    }
    OLECHAR small[5];
    // A buffer of 5 cannot hold "Get_Product3", so the call fails and leaves the first 4
    // characters followed by a terminator.
    EXPECT_EQ(MakeNumberedName(u"Get_Product", 3, small, 5), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string_view(small), u"Get_");
}

}  // namespace
