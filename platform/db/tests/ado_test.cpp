// The ADO subset on SQLite files made here from SQL text.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/db/ado.h"
#include "platform/testing/processor_time.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/text.h"

namespace {

using tyx::testing::TempDir;

// Makes the test file with SQLite itself, not through the ADO layer, so the code under test reads
// a file it did not write. sqlite3_exec runs each statement of the script in turn.
void MakeDb(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it. The handle is closed before the
    // check, so a failing ASSERT, which returns from this helper, leaves no database open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Reads the first column of the first row as a number through a separate read-only SQLite handle,
// so the count shows what has reached the file and not what the connection under test holds. Gives
// -1 when opening, preparing or stepping fails, or when there is no row.
long CountRows(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    sqlite3_stmt* s = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// The BSTR is a temporary and lives until the end of the full expression, so `B(x).Get()` stays
// valid for the whole call it is passed to.
com::BStr B(std::u16string_view s)
{
    return com::BStr(s);
}

// The path goes through QuoteConnectionValue, so semicolons, equals signs and quotes in it stay
// part of the Data Source value and cannot start a new key.
std::u16string Jet(const std::string& path)
{
    return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + adodb::QuoteConnectionValue(Utf8ToUtf16(path)) +
           u";Jet OLEDB:Database Password=\"Wolkenbruch\";";
}

// The value COM passes for an optional argument that was left out: VT_ERROR with
// DISP_E_PARAMNOTFOUND. It is used for the Start, Bookmark, Fields and Values arguments below.
VARIANT Missing()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// A VT_I4 VARIANT owns no memory, so copies of it need no clearing. It serves as an index for Item
// and Collect and as a bound value.
VARIANT I4(LONG n)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

class AdoTest : public ::testing::Test {
protected:
    // Registers the object classes again before each test, so the CoCreateInstance calls can make
    // Connection, Catalog, Command and Recordset objects.
    void SetUp() override { adodb::RegisterObjectClasses(); }

    // With `result` null, any failure of Open fails the test. With it, the result is handed back
    // unchecked for the tests that expect a refusal. Either way the connection object is returned,
    // opened or not.
    ComPtr<_Connection> Open(const std::string& path, HRESULT* result = nullptr)
    {
        ComPtr<_Connection> c;
        EXPECT_EQ(CoCreateInstance(CLSID_Connection, nullptr, CLSCTX_ALL, IID__Connection,
                                   c.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        const HRESULT hr = c->Open(B(Jet(path)).Get(), nullptr, nullptr, adOptionUnspecified);
        if (result)
            *result = hr;
        else
            EXPECT_EQ(hr, S_OK);
        return c;
    }

    // Executes text as adCmdText and checks the result against `expected`. The SQL is printed on a
    // mismatch. The set may be null when the statement failed.
    ComPtr<_Recordset> Run(_Connection* c, std::u16string_view sql, HRESULT expected = S_OK)
    {
        ComPtr<_Recordset> rs;
        EXPECT_EQ(c->Execute(B(sql).Get(), nullptr, adCmdText, rs.ReleaseAndGetAddressOf()), expected) << Utf16ToUtf8(sql);
        return rs;
    }

    // Field `index` of the current row.
    HRESULT Value(_Recordset* rs, LONG index, com::Variant& out)
    {
        // Returns the first failing result of Fields, Item or Value, so tests can expect the error
        // of one field, such as DISP_E_OVERFLOW, rather than only S_OK.
        ComPtr<Fields> fields;
        if (const HRESULT hr = rs->get_Fields(fields.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
        ComPtr<Field> field;
        if (const HRESULT hr = fields->get_Item(I4(index), field.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
        // Clears `out` first, so that a BSTR or array left from an earlier read is freed and not
        // overwritten.
        VariantClear(&out);
        return field->get_Value(&out);
    }

    // Binds a new catalog to a connection that is already open, where the stored-query test
    // instead makes the file with Catalog.Create.
    ComPtr<_Catalog> CatalogOn(_Connection* c)
    {
        ComPtr<_Catalog> cat;
        EXPECT_EQ(CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL, IID__Catalog, cat.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        EXPECT_EQ(cat->putref_ActiveConnection(c), S_OK);
        return cat;
    }

    // The command carries only its text and no connection; the catalog's connection stores it.
    // `view` picks the Views or the Procedures collection, and Append's result is returned so
    // callers can expect refusals.
    HRESULT AppendQuery(_Catalog* cat, bool view, std::u16string_view name, std::u16string_view sql)
    {
        ComPtr<_Command> cmd;
        EXPECT_EQ(CoCreateInstance(CLSID_Command, nullptr, CLSCTX_ALL, IID__Command, cmd.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        cmd->put_CommandText(B(sql).Get());
        if (view) {
            ComPtr<Views> views;
            EXPECT_EQ(cat->get_Views(views.ReleaseAndGetAddressOf()), S_OK);
            return views->Append(B(name).Get(), cmd.Get());
        }
        ComPtr<Procedures> procs;
        EXPECT_EQ(cat->get_Procedures(procs.ReleaseAndGetAddressOf()), S_OK);
        return procs->Append(B(name).Get(), cmd.Get());
    }

    // A fresh temporary directory for each test. `dir_ / "name"` gives a std::string path, which
    // Open, MakeDb and string concatenation take directly.
    TempDir dir_{"ado-test"};
};

// In order, the cases check: the usual form; spaces trimmed around keys and values, with empty
// items skipped; double quotes with doubled quotes inside, and single quotes alike; "==" as a
// literal "=" in a key; and the empty string. In the fourth case, "a==b=c=d" gives key "a=b" with
// value "c=d". The later "A==B=e" matches it without regard to case, so one item remains, keeping
// the first spelling "a=b" with the later value "e".
TEST(ConnectionString, ParsesTheOleDbForm)
{
    struct Case {
        std::u16string_view text;
        std::vector<std::pair<std::u16string, std::u16string>> items;
    } cases[] = {
        {u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/a.db;",
         {{u"Provider", u"Microsoft.Jet.OLEDB.4.0"}, {u"Data Source", u"/tmp/a.db"}}},
        {u"  Data Source = a b ; ;; Mode=Read", {{u"Data Source", u"a b"}, {u"Mode", u"Read"}}},
        {u"Data Source=\"x;y \"\"q\"\".db\";k='it''s'", {{u"Data Source", u"x;y \"q\".db"}, {u"k", u"it's"}}},
        {u"a==b=c=d;A==B=e", {{u"a=b", u"e"}}},  // "==" in a key; a later key replaces case-insensitively
        {u"", {}},
    };
    for (const auto& c : cases) {
        adodb::ConnectionProperties props;
        ASSERT_EQ(adodb::ParseConnectionString(c.text, props), S_OK) << Utf16ToUtf8(c.text);
        EXPECT_EQ(props.items, c.items) << Utf16ToUtf8(c.text);
    }
    // A key without "=", an empty key, an unclosed quote, and text after a closing quote are each
    // refused whole with DB_E_BADINITSTRING.
    for (std::u16string_view bad : {u"Data Source", u"=x", u"a=\"open", u"a=\"x\" tail;b=1"}) {
        adodb::ConnectionProperties props;
        EXPECT_EQ(adodb::ParseConnectionString(bad, props), DB_E_BADINITSTRING) << Utf16ToUtf8(bad);
    }
}

// The raw value holds a quote, semicolons and other keys. After quoting, parsing gives exactly one
// item whose value equals the raw text. The lower-case lookup shows Find ignores case.
TEST(ConnectionString, AQuotedValueCannotAddKeys)
{
    const std::u16string nasty = u"/tmp/x\";Provider=Other;Mode=\"Read";
    adodb::ConnectionProperties props;
    ASSERT_EQ(adodb::ParseConnectionString(u"Data Source=" + adodb::QuoteConnectionValue(nasty) + u";", props), S_OK);
    ASSERT_EQ(props.items.size(), 1u);
    EXPECT_EQ(*props.Find(u"data source"), nasty);
}

// The declared type text alone decides the ADO type, the VARTYPE and DefinedSize. VARCHAR(50)
// takes its size from the parentheses, a bare varchar gives 255, and lower case is accepted. An
// empty or unknown declaration such as NUMERIC gives adEmpty, which marks the column as
// undeclared.
TEST(FieldTypes, FollowTheDeclaredTypeAsJetGivesIt)
{
    struct Case {
        const char* declared;
        DataTypeEnum type;
        VARTYPE vt;
        LONG size;
    } cases[] = {
        {"VARCHAR(50)", adVarWChar, VT_BSTR, 50},     {"varchar", adVarWChar, VT_BSTR, 255},
        {"TEXT", adLongVarWChar, VT_BSTR, 536870910}, {"MEMO", adLongVarWChar, VT_BSTR, 536870910},
        {"SMALLINT", adSmallInt, VT_I2, 2},           {"INTEGER", adInteger, VT_I4, 4},
        {"LONG", adInteger, VT_I4, 4},                {"DOUBLE", adDouble, VT_R8, 8},
        {"REAL", adDouble, VT_R8, 8},                 {"SINGLE", adSingle, VT_R4, 4},
        {"CURRENCY", adCurrency, VT_CY, 8},           {"DATETIME", adDate, VT_DATE, 8},
        {"BIT", adBoolean, VT_BOOL, 2},               {"LONGBINARY", adLongVarBinary, VT_ARRAY | VT_UI1, 1073741823},
        {"BLOB", adLongVarBinary, VT_ARRAY | VT_UI1, 1073741823},
        {"", adEmpty, VT_EMPTY, 0},                   {"NUMERIC", adEmpty, VT_EMPTY, 0},
    };
    for (const auto& c : cases) {
        const adodb::FieldTypeInfo info = adodb::FieldTypeOf(c.declared);
        EXPECT_EQ(info.type, c.type) << c.declared;
        EXPECT_EQ(info.vt, c.vt) << c.declared;
        EXPECT_EQ(info.definedSize, c.size) << c.declared;
    }
}

// Opening without create refuses a missing file and must not make it. 4096 bytes of text are not a
// database and give ERROR_BAD_FORMAT.
TEST_F(AdoTest, OpenRefusesWhatIsNoUsableDatabase)
{
    HRESULT hr = S_OK;
    Open(dir_ / "missing.db", &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(tyx::testing::Exists(dir_ / "missing.db"));

    tyx::testing::WriteFile(dir_ / "text.db", std::string(4096, 'x'));
    Open(dir_ / "text.db", &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));

    MakeDb(dir_ / "ok.db", "CREATE TABLE t (a INTEGER)");
    ComPtr<_Connection> c;
    ASSERT_EQ(CoCreateInstance(CLSID_Connection, nullptr, CLSCTX_ALL, IID__Connection, c.ReleaseAndGetVoidAddressOf()),
              S_OK);
    const std::u16string other = u"Provider=SQLOLEDB;Data Source=" + Utf8ToUtf16(dir_ / "ok.db");
    // Another provider name is refused before the file is touched. A quote left open is a
    // malformed string.
    EXPECT_EQ(c->Open(B(other).Get(), nullptr, nullptr, -1), adErrProviderNotFound);
    EXPECT_EQ(c->Open(B(u"Data Source=\"unclosed").Get(), nullptr, nullptr, -1), DB_E_BADINITSTRING);
    // Provider may be left out; the password never shows in the string the connection keeps.
    const std::u16string plain = u"Data Source=" + Utf8ToUtf16(dir_ / "ok.db") + u";Jet OLEDB:Database Password=secret";
    ASSERT_EQ(c->Open(B(plain).Get(), nullptr, nullptr, -1), S_OK);
    com::BStr shown;
    ASSERT_EQ(c->get_ConnectionString(shown.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(shown.View().find(u"secret"), std::u16string_view::npos);
    EXPECT_NE(shown.View().find(u"ok.db"), std::u16string_view::npos);
}

// The path holds a semicolon, a would-be Provider key and quotes. Reading back the 7 proves the
// connection opened this file and no other.
TEST_F(AdoTest, ADataSourceWithSemicolonsAndQuotesNamesThatFile)
{
    const std::string path = dir_ / "a;Provider=x;b \"q\".db";
    MakeDb(path, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7)");
    ComPtr<_Connection> c = Open(path);
    ComPtr<_Recordset> rs = Run(c.Get(), u"SELECT a FROM t");
    com::Variant v;
    ASSERT_EQ(Value(rs.Get(), 0, v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 7);
}

TEST_F(AdoTest, FieldsReadAsTheirDeclaredTypes)
{
    // Each value is stored against a column whose declared type differs from the value's own: 42
    // in MEMO, '12' in INTEGER, 1 in DOUBLE. The reads must follow the declaration, not the stored
    // class.
    MakeDb(dir_ / "t.db",
           "CREATE TABLE t (s VARCHAR(20), m MEMO, i2 SMALLINT, i4 INTEGER, r8 DOUBLE, r4 SINGLE, cy CURRENCY,"
           " d DATETIME, b BIT, bin LONGBINARY, n INTEGER);"
           "INSERT INTO t VALUES ('abc', 42, 7, '12', 1, 2.5, 1.25, '2024-02-29 12:00:00', 1, x'0102ff', NULL);");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    ComPtr<_Recordset> rs = Run(c.Get(), u"SELECT * FROM t");
    const VARTYPE expected[] = {VT_BSTR, VT_BSTR, VT_I2, VT_I4, VT_R8, VT_R4, VT_CY, VT_DATE, VT_BOOL,
                                VT_ARRAY | VT_UI1, VT_NULL};
    // Eleven columns in declared order. The NULL in the INTEGER column n must read as VT_NULL and
    // not as a number.
    for (LONG k = 0; k < 11; ++k) {
        com::Variant v;
        ASSERT_EQ(Value(rs.Get(), k, v), S_OK) << k;
        EXPECT_EQ(v.vt, expected[k]) << k;
    }
    com::Variant v;
    Value(rs.Get(), 1, v);
    EXPECT_EQ(com::ViewOf(v.bstrVal), u"42");  // a number in a text column reads as text
    Value(rs.Get(), 3, v);
    EXPECT_EQ(v.lVal, 12);  // a numeric text in an INTEGER column reads as the number
    Value(rs.Get(), 6, v);
    // CURRENCY is a 64-bit integer scaled by 10000, so 1.25 reads as 12500.
    EXPECT_EQ(v.cyVal.int64, 12500);
    Value(rs.Get(), 8, v);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    Value(rs.Get(), 9, v);
    // The blob x'0102ff' comes back as a byte SAFEARRAY of three elements whose last byte is 0xFF.
    ASSERT_EQ(v.parray->rgsabound[0].cElements, 3u);
    EXPECT_EQ(static_cast<BYTE*>(v.parray->pvData)[2], 0xFF);
}

TEST_F(AdoTest, CollectReadsTheCurrentRowAsItsFieldsDo)
{
    // In the first row, big holds 100000 in a SMALLINT column, so its Value fails. Collect must
    // fail with the same result, and the loop then skips the comparisons.
    MakeDb(dir_ / "t.db",
           "CREATE TABLE t (s VARCHAR(20), i2 SMALLINT, i4 INTEGER, r8 DOUBLE, b BIT, n INTEGER, big SMALLINT);"
           "INSERT INTO t VALUES ('abc', 7, '12', 1, 1, NULL, 100000), ('def', 8, 13, 2.5, 0, 4, 1);");
    // The set keeps its rows after the connection is gone.
    ComPtr<_Recordset> rs = Run(Open(dir_ / "t.db").Get(), u"SELECT * FROM t");
    // MoveNext runs after each row, so after the second row the set stands past its last row,
    // where Collect must fail.
    for (int row = 0; row < 2; ++row, rs->MoveNext()) {
        for (LONG k = 0; k < 7; ++k) {
            com::Variant field, collected, named;
            const HRESULT hr = Value(rs.Get(), k, field);
            EXPECT_EQ(rs->get_Collect(I4(k), &collected), hr) << row << " " << k;
            if (FAILED(hr)) continue;
            EXPECT_EQ(collected.vt, field.vt) << row << " " << k;
            // Values of many types are compared by converting both to text, since the VARIANTs'
            // payload fields differ by type.
            com::Variant a, b;  // the same value: the same text
            if (field.vt != VT_NULL) {
                ASSERT_EQ(VariantChangeType(&a, &collected, 0, VT_BSTR), S_OK);
                ASSERT_EQ(VariantChangeType(&b, &field, 0, VT_BSTR), S_OK);
                EXPECT_EQ(com::ViewOf(a.bstrVal), com::ViewOf(b.bstrVal)) << row << " " << k;
            }
            // "I4" differs in case from the column i4, so lookup by name must ignore case.
            const char16_t* names[] = {u"s", u"i2", u"I4", u"r8", u"b", u"n", u"big"};
            com::Variant name;
            name.vt = VT_BSTR;
            name.bstrVal = SysAllocString(names[k]);
            ASSERT_EQ(rs->get_Collect(name, &named), S_OK);
            EXPECT_EQ(named.vt, field.vt);
        }
    }
    com::Variant v;
    EXPECT_EQ(rs->get_Collect(I4(0), &v), adErrNoCurrentRecord);  // past the last row
    rs->MoveFirst();
    // 7 equals the column count, so it is one past the last index. Both it and -1 are out of
    // range.
    EXPECT_EQ(rs->get_Collect(I4(7), &v), adErrItemNotFound);
    EXPECT_EQ(rs->get_Collect(I4(-1), &v), adErrItemNotFound);
    rs->Close();
    EXPECT_EQ(rs->get_Collect(I4(0), &v), adErrObjectClosed);
}

TEST_F(AdoTest, AValueThatDoesNotFitItsColumnFailsAloneAndExpressionsFollowTheValue)
{
    // One row whose first two values cannot become their declared types, and a third that can.
    MakeDb(dir_ / "t.db",
           "CREATE TABLE t (i2 SMALLINT, i4 INTEGER, s TEXT);"
           "INSERT INTO t VALUES (100000, 'abc', 'fine');");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    ComPtr<_Recordset> rs = Run(c.Get(), u"SELECT i2, i4, s, 1 + 1, 0.5, 'x' || 'y', NULL, 5000000000 FROM t");
    com::Variant v;
    // 100000 exceeds the SMALLINT range, so this one field fails with DISP_E_OVERFLOW while the
    // others still read.
    EXPECT_EQ(Value(rs.Get(), 0, v), DISP_E_OVERFLOW);
    // 'abc' is no number, so the INTEGER column cannot take it.
    EXPECT_EQ(Value(rs.Get(), 1, v), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(Value(rs.Get(), 2, v), S_OK);
    EXPECT_EQ(com::ViewOf(v.bstrVal), u"fine");
    // Expression columns have no declared type and are typed by the stored value. 1 + 1 fits 32
    // bits and gives VT_I4; 5000000000 exceeds the 32-bit range and gives VT_I8.
    const VARTYPE expression[] = {VT_I4, VT_R8, VT_BSTR, VT_NULL, VT_I8};
    for (LONG k = 0; k < 5; ++k) {
        ASSERT_EQ(Value(rs.Get(), 3 + k, v), S_OK);
        EXPECT_EQ(v.vt, expression[k]) << k;
    }
}

TEST_F(AdoTest, MovesKeepBofEofCountAndPosition)
{
    MakeDb(dir_ / "t.db", "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3); CREATE TABLE e (a INTEGER)");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    ComPtr<_Recordset> rs = Run(c.Get(), u"SELECT a FROM t ORDER BY a");
    VARIANT_BOOL bof, eof;
    LONG count = 0;
    PositionEnum pos = 0;
    // Three rows. AbsolutePosition counts from 1, so the first row is 1.
    rs->get_RecordCount(&count);
    EXPECT_EQ(count, 3);
    rs->get_AbsolutePosition(&pos);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(rs->MoveLast(), S_OK);
    // Moving past the last row is allowed once and lands on EOF with position adPosEOF. A second
    // MoveNext has no row to leave and fails.
    EXPECT_EQ(rs->MoveNext(), S_OK);
    rs->get_EOF(&eof);
    rs->get_AbsolutePosition(&pos);
    EXPECT_EQ(eof, VARIANT_TRUE);
    EXPECT_EQ(pos, adPosEOF);
    EXPECT_EQ(rs->MoveNext(), adErrNoCurrentRecord);
    com::Variant v;
    EXPECT_EQ(Value(rs.Get(), 0, v), adErrNoCurrentRecord);
    EXPECT_EQ(rs->MoveFirst(), S_OK);
    // MovePrevious from the first row lands on BOF, mirroring EOF at the other end.
    EXPECT_EQ(rs->MovePrevious(), S_OK);
    rs->get_BOF(&bof);
    EXPECT_EQ(bof, VARIANT_TRUE);
    EXPECT_EQ(rs->MovePrevious(), adErrNoCurrentRecord);

    EXPECT_EQ(rs->MoveFirst(), S_OK);
    // Find searches forward from the current row, so each search starts after MoveFirst. Given
    // rows 1, 2, 3, "a >= 2" stops on 2.
    EXPECT_EQ(rs->Find(B(u"a >= 2").Get(), 0, adSearchForward, Missing()), S_OK);
    Value(rs.Get(), 0, v);
    EXPECT_EQ(v.lVal, 2);
    // A search without a match leaves the set at EOF and still returns S_OK.
    EXPECT_EQ(rs->Find(B(u"a = 9").Get(), 0, adSearchForward, Missing()), S_OK);
    rs->get_EOF(&eof);
    EXPECT_EQ(eof, VARIANT_TRUE);
    EXPECT_EQ(rs->MoveFirst(), S_OK);
    // Criteria that cannot be parsed are refused as an argument error rather than treated as no
    // match.
    EXPECT_EQ(rs->Find(B(u"a =").Get(), 0, adSearchForward, Missing()), adErrInvalidArgument);

    ComPtr<_Recordset> empty = Run(c.Get(), u"SELECT a FROM e");
    empty->get_BOF(&bof);
    empty->get_EOF(&eof);
    EXPECT_EQ(bof, VARIANT_TRUE);
    EXPECT_EQ(eof, VARIANT_TRUE);
    // An empty set is at BOF and EOF at once and has no first row to move to.
    EXPECT_EQ(empty->MoveFirst(), adErrNoCurrentRecord);
}

TEST_F(AdoTest, FindMatchesTextCaseInsensitivelyAndWithWildcards)
{
    MakeDb(dir_ / "t.db", "CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('Alpha'), ('Beta'), ('O''Brien')");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    ComPtr<_Recordset> rs = Run(c.Get(), u"SELECT name FROM t");
    struct Case {
        std::u16string_view criteria;
        std::u16string_view found;
    } cases[] = {{u"name = 'beta'", u"Beta"}, {u"[name] LIKE 'o''b*'", u"O'Brien"}, {u"name LIKE '?lph%'", u"Alpha"}};
    for (const auto& k : cases) {
        ASSERT_EQ(rs->MoveFirst(), S_OK);
        ASSERT_EQ(rs->Find(B(k.criteria).Get(), 0, adSearchForward, Missing()), S_OK) << Utf16ToUtf8(k.criteria);
        com::Variant v;
        ASSERT_EQ(Value(rs.Get(), 0, v), S_OK) << Utf16ToUtf8(k.criteria);
        EXPECT_EQ(com::ViewOf(v.bstrVal), k.found);
    }
}

TEST_F(AdoTest, ParametersAreBoundAsValuesNeverAsSql)
{
    MakeDb(dir_ / "t.db", "CREATE TABLE x (id INTEGER, name TEXT); INSERT INTO x VALUES (1, 'one')");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    // Each text is bound to both placeholders. If it were run as SQL it would drop the table or
    // match every row; bound as a value it matches nothing.
    for (std::u16string_view evil : {u"1; DROP TABLE x", u"' OR 1=1 --", u"one' OR '1'='1"}) {
        ComPtr<_Command> cmd;
        ASSERT_EQ(CoCreateInstance(CLSID_Command, nullptr, CLSCTX_ALL, IID__Command, cmd.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        cmd->putref_ActiveConnection(c.Get());
        cmd->put_CommandText(B(u"SELECT id FROM x WHERE name = ? OR id = ?").Get());
        ComPtr<Parameters> params;
        cmd->get_Parameters(params.ReleaseAndGetAddressOf());
        // The first parameter is made as adBSTR, the second as adVariant, so both ways of
        // declaring a text parameter are covered.
        for (int k = 0; k < 2; ++k) {
            com::Variant value;
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(std::u16string(evil).c_str());
            ComPtr<_Parameter> p;
            ASSERT_EQ(cmd->CreateParameter(nullptr, k ? adVariant : adBSTR, adParamInput, 20, value,
                                           p.ReleaseAndGetAddressOf()),
                      S_OK);
            ASSERT_EQ(params->Append(p.Get()), S_OK);
        }
        ComPtr<_Recordset> rs;
        ASSERT_EQ(cmd->Execute(nullptr, nullptr, adCmdText, rs.ReleaseAndGetAddressOf()), S_OK);
        LONG count = -1;
        rs->get_RecordCount(&count);
        EXPECT_EQ(count, 0) << Utf16ToUtf8(evil);
    }
    // The table still holds its one row, so no text was run as a statement.
    EXPECT_EQ(CountRows(dir_ / "t.db", "SELECT count(*) FROM x"), 1);

    // Placeholders and values must agree.
    ComPtr<_Command> cmd;
    CoCreateInstance(CLSID_Command, nullptr, CLSCTX_ALL, IID__Command, cmd.ReleaseAndGetVoidAddressOf());
    cmd->putref_ActiveConnection(c.Get());
    cmd->put_CommandText(B(u"SELECT id FROM x WHERE id = ?").Get());
    ComPtr<_Recordset> rs;
    // A placeholder with no value is refused before the statement runs.
    EXPECT_EQ(cmd->Execute(nullptr, nullptr, adCmdText, rs.ReleaseAndGetAddressOf()), DB_E_PARAMNOTOPTIONAL);
    VARIANT two = I4(2);
    cmd->put_CommandText(B(u"SELECT id FROM x").Get());
    // A value given to a statement without placeholders is refused as well.
    EXPECT_EQ(cmd->Execute(nullptr, &two, adCmdText, rs.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

TEST_F(AdoTest, StatementsAreOneEachAndCannotReachOtherFiles)
{
    MakeDb(dir_ / "t.db", "CREATE TABLE x (a INTEGER)");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    // The whole text is refused, and the DROP after the first statement never runs; the table is
    // still there afterwards.
    Run(c.Get(), u"SELECT 1; DROP TABLE x", DB_E_ERRORSINCOMMAND);
    Run(c.Get(), u"SELEKT 1", DB_E_ERRORSINCOMMAND);
    Run(c.Get(), u"SELECT * FROM nowhere", DB_E_ERRORSINCOMMAND);
    const std::u16string attach = u"ATTACH DATABASE '" + Utf8ToUtf16(dir_ / "other.db") + u"' AS o";
    // ATTACH is refused with E_ACCESSDENIED rather than as a malformed statement, and the named
    // file must not come into being.
    Run(c.Get(), attach, E_ACCESSDENIED);
    EXPECT_FALSE(tyx::testing::Exists(dir_ / "other.db"));
    EXPECT_EQ(CountRows(dir_ / "t.db", "SELECT count(*) FROM sqlite_master WHERE name = 'x'"), 1);
    // A trailing comment is not a second statement, so the text runs.
    Run(c.Get(), u"SELECT 1 -- a comment after the statement\n");
}

// The description of the calling thread's error object.
std::string ErrorDescription()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return {};
    com::BStr text;
    info->GetDescription(text.ReleaseAndGetAddressOf());
    return Utf16ToUtf8(text.View());
}

// Peak resident memory of the process so far, in MiB.
long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Statements that would read without end, run without end or make values
// of gigabytes are stopped at their bound with an error that says which;
// the connection goes on working.
TEST_F(AdoTest, StatementsStopAtTheBoundsOfWhatOneStatementMayRead)
{
    // A stored value beyond the value bound, written without the bound.
    MakeDb(dir_ / "t.db", "CREATE TABLE big (v BLOB); INSERT INTO big VALUES (zeroblob(140000000));"
                          "CREATE TABLE small (v BLOB); INSERT INTO small VALUES (zeroblob(1000));");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    LONG seconds = 0;
    ASSERT_EQ(c->get_CommandTimeout(&seconds), S_OK);
    // The default timeout is 30 seconds. Zero and negative timeouts are refused, since a statement
    // must be allowed at least one second.
    EXPECT_EQ(seconds, 30);
    EXPECT_EQ(c->put_CommandTimeout(0), adErrInvalidArgument);
    EXPECT_EQ(c->put_CommandTimeout(-5), adErrInvalidArgument);

    // A recursive query with no end condition: it counts without end, so only a bound can stop it.
    const std::u16string endless = u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const struct {
        const char* what;
        std::u16string sql;
        const char* why;  // null: the statement runs
        // Each case sets its timeout anew, so the 1-second case does not carry over into the ones
        // after it.
        LONG seconds = 30;
    } cases[] = {
        {"endless rows", endless + u"SELECT x FROM c", "gives more than 1000000 rows, the most one statement may read"},
        {"a loop that gives no row", endless + u"SELECT count(*) FROM c",
         "ran longer than 1 second, the most one statement may run", 1},
        {"rows of 95 MiB each", endless + u"SELECT zeroblob(100000000) FROM c",
         "gives rows of more than 256 MiB, the most one statement may read"},
        {"a stored blob", u"SELECT v FROM big", "meets a value larger than 128 MiB, the most one value may hold"},
        {"a made blob", u"SELECT zeroblob(900000000)", "meets a value larger than 128 MiB"},
        {"a made text", u"SELECT zeroblob(70000000) || zeroblob(70000000)", "meets a value larger than 128 MiB"},
        {"SQL of 2 MiB", u"SELECT '" + std::u16string(2 << 20, u'x') + u"'",
         "is longer than 1 MiB, the most one statement may be"},
        // Within the bounds all is read.
        {"a thousand rows", endless + u"SELECT x FROM c LIMIT 1000", nullptr},
        {"a small blob", u"SELECT v FROM small", nullptr},
        {"the length of the stored blob, read from its header", u"SELECT length(v) FROM big", nullptr},
    };
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.what);
        ASSERT_EQ(c->put_CommandTimeout(c2.seconds), S_OK);
        const long peakBefore = PeakMiB();
        const double start = tyx::testing::ProcessorSeconds();
        // Clears any error object left by an earlier case, so ErrorDescription reads this
        // statement's error.
        SetErrorInfo(0, nullptr);
        ComPtr<_Recordset> rs;
        const HRESULT hr = c->Execute(B(c2.sql).Get(), nullptr, adCmdText, rs.ReleaseAndGetAddressOf());
        const double took = tyx::testing::ProcessorSeconds() - start;
        if (!c2.why) {
            EXPECT_EQ(hr, S_OK);
            continue;
        }
        EXPECT_EQ(hr, DB_E_ABORTLIMITREACHED);
        const std::string why = ErrorDescription();
        // rfind at 0 tests for a prefix: the message must begin with the file's path and then the
        // statement.
        EXPECT_EQ(why.rfind(dir_ / "t.db" + ": the statement \"", 0), 0u) << why;
        EXPECT_NE(why.find(c2.why), std::string::npos) << why;
        // Even for 2 MiB of SQL the message stays short, because only the statement's start is
        // quoted.
        EXPECT_LT(why.size(), 400u);  // the statement is shown by its start
        EXPECT_LT(took, 10.0) << "processor seconds";
        // What one statement may hold, SQLite's own, and what the sanitizers
        // keep of freed blocks.
        EXPECT_LT(PeakMiB() - peakBefore, 1024) << "peak grew by " << PeakMiB() - peakBefore << " MiB";
        // The connection goes on.
        ComPtr<_Recordset> after = Run(c.Get(), u"SELECT 1");
    }
}

TEST_F(AdoTest, CatalogKeepsStoredQueriesByNameAndKind)
{
    // Catalog.Create makes a new file and returns its open connection as a VT_DISPATCH. Creating
    // the same file twice fails with ERROR_FILE_EXISTS.
    const std::u16string cs = Jet(dir_ / "new.db");
    ComPtr<_Catalog> cat;
    ASSERT_EQ(CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL, IID__Catalog, cat.ReleaseAndGetVoidAddressOf()), S_OK);
    com::Variant made;
    ASSERT_EQ(cat->Create(B(cs).Get(), &made), S_OK);
    ASSERT_EQ(made.vt, VT_DISPATCH);
    com::Variant again;
    EXPECT_EQ(cat->Create(B(cs).Get(), &again), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));

    ComPtr<_Connection> c;
    ASSERT_EQ(made.pdispVal->QueryInterface(IID__Connection, c.ReleaseAndGetVoidAddressOf()), S_OK);
    Run(c.Get(), u"CREATE TABLE p (id INTEGER, name TEXT)");
    EXPECT_EQ(AppendQuery(cat.Get(), true, u"Get_Names", u"SELECT name FROM p"), S_OK);
    EXPECT_EQ(AppendQuery(cat.Get(), false, u"Add_Name", u"INSERT INTO p VALUES (?, ?)"), S_OK);
    // Names are unique without regard to case across both kinds, so a procedure named like the
    // view clashes.
    EXPECT_EQ(AppendQuery(cat.Get(), false, u"GET_NAMES", u"SELECT id FROM p"), adErrObjectInCollection);
    // Are refused: SQL SQLite cannot prepare, two statements in one text, and a view whose
    // statement gives no columns.
    EXPECT_EQ(AppendQuery(cat.Get(), false, u"Broken", u"SELECT FROM WHERE"), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(AppendQuery(cat.Get(), false, u"Two", u"DELETE FROM p; DROP TABLE p"), DB_E_ERRORSINCOMMAND);
    EXPECT_EQ(AppendQuery(cat.Get(), true, u"NotAView", u"DELETE FROM p"), DB_E_ERRORSINCOMMAND);
    // Read straight from the file: only the two accepted queries were stored.
    EXPECT_EQ(CountRows(dir_ / "new.db", "SELECT count(*) FROM tyx_stored_queries"), 2);

    ComPtr<Procedures> procs;
    ComPtr<Views> views;
    cat->get_Procedures(procs.ReleaseAndGetAddressOf());
    cat->get_Views(views.ReleaseAndGetAddressOf());
    LONG n = 0;
    procs->get_Count(&n);
    EXPECT_EQ(n, 1);
    ComPtr<Procedure> proc;
    com::Variant name;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"get_names");
    // Lookup keeps to one kind, so the procedures do not find the view, even by its name in
    // another case.
    EXPECT_EQ(procs->get_Item(name, proc.ReleaseAndGetAddressOf()), adErrItemNotFound);  // a view, not a procedure
    ComPtr<View> view;
    ASSERT_EQ(views->get_Item(name, view.ReleaseAndGetAddressOf()), S_OK);

    // The procedure runs through its command with parameters; the view reads its rows.
    com::Variant add;
    // Add_Name is the only procedure, so it is index 0.
    ASSERT_EQ(procs->get_Item(I4(0), proc.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(proc->get_Command(&add), S_OK);
    ComPtr<_Command> addCmd;
    ASSERT_EQ(add.pdispVal->QueryInterface(IID__Command, addCmd.ReleaseAndGetVoidAddressOf()), S_OK);
    // The two values are bound in order to the two placeholders, and one row is reported changed.
    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT* slots = static_cast<VARIANT*>(values->pvData);
    slots[0] = I4(5);
    slots[1].vt = VT_BSTR;
    slots[1].bstrVal = SysAllocString(u"five");
    com::Variant args;
    args.vt = VT_ARRAY | VT_VARIANT;
    args.parray = values;
    com::Variant affected;
    ASSERT_EQ(addCmd->Execute(&affected, &args, adCmdStoredProc, nullptr), S_OK);
    EXPECT_EQ(affected.lVal, 1);

    com::Variant get;
    ASSERT_EQ(view->get_Command(&get), S_OK);
    ComPtr<_Command> getCmd;
    get.pdispVal->QueryInterface(IID__Command, getCmd.ReleaseAndGetVoidAddressOf());
    ComPtr<_Recordset> rs;
    // Running the view's command gives the row the procedure just added.
    ASSERT_EQ(getCmd->Execute(nullptr, nullptr, adCmdStoredProc, rs.ReleaseAndGetAddressOf()), S_OK);
    com::Variant v;
    ASSERT_EQ(Value(rs.Get(), 0, v), S_OK);
    EXPECT_EQ(com::ViewOf(v.bstrVal), u"five");
}

TEST_F(AdoTest, ATableSetWritesItsRows)
{
    MakeDb(dir_ / "t.db",
           "CREATE TABLE t (id INTEGER PRIMARY KEY, code VARCHAR(4), note TEXT DEFAULT 'n/a');"
           "INSERT INTO t (code) VALUES ('a'), ('b');");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    ComPtr<_Recordset> rs;
    ASSERT_EQ(CoCreateInstance(CLSID_Recordset, nullptr, CLSCTX_ALL, IID__Recordset, rs.ReleaseAndGetVoidAddressOf()),
              S_OK);
    com::Variant source, conn;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(u"SELECT * FROM t WHERE id > 0");
    conn.vt = VT_DISPATCH;
    // A VT_DISPATCH VARIANT holds a reference of its own, so one is added beside the one c keeps.
    conn.pdispVal = c.Get();
    c->AddRef();
    // A set opened from one table's rows with a pessimistic lock can write them.
    ASSERT_EQ(rs->Open(source, conn, adOpenStatic, adLockPessimistic, -1), S_OK);

    ComPtr<Fields> fields;
    rs->get_Fields(fields.ReleaseAndGetAddressOf());
    ComPtr<Field> code;
    fields->get_Item(I4(1), code.ReleaseAndGetAddressOf());
    com::Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"toolong");
    // Four characters fit VARCHAR(4); "toolong" has seven, so the write is refused and the row
    // keeps its value.
    EXPECT_EQ(code->put_Value(text), DB_E_ERRORSOCCURRED);  // VARCHAR(4) holds four characters
    SysReAllocString(&text.bstrVal, u"bb");
    ASSERT_EQ(rs->MoveLast(), S_OK);
    ASSERT_EQ(code->put_Value(text), S_OK);
    // The change to the last row is written when the set leaves it, with no Update call. The first
    // row, id 1, is then deleted.
    ASSERT_EQ(rs->MoveFirst(), S_OK);  // leaving the row writes it
    EXPECT_EQ(rs->Delete(adAffectCurrent), S_OK);

    ASSERT_EQ(rs->AddNew(Missing(), Missing()), S_OK);
    SysReAllocString(&text.bstrVal, u"c");
    ASSERT_EQ(code->put_Value(text), S_OK);
    // After Update the set holds the row as the table stored it, so the note column shows its
    // default.
    ASSERT_EQ(rs->Update(Missing(), Missing()), S_OK);
    com::Variant v;
    ASSERT_EQ(Value(rs.Get(), 2, v), S_OK);
    EXPECT_EQ(com::ViewOf(v.bstrVal), u"n/a");  // the row as the table made it
    // Two rows remain in all, and both have ids above 1 with the new codes, so the first row
    // really was deleted.
    EXPECT_EQ(CountRows(dir_ / "t.db", "SELECT count(*) FROM t WHERE code IN ('bb', 'c') AND id > 1"), 2);
    EXPECT_EQ(CountRows(dir_ / "t.db", "SELECT count(*) FROM t"), 2);

    // A set that is not one table's rows is read-only.
    ComPtr<_Recordset> joined = Run(c.Get(), u"SELECT * FROM t");
    // A set from Connection.Execute, here over the same table, refuses AddNew.
    EXPECT_EQ(joined->AddNew(Missing(), Missing()), adErrFeatureNotAvailable);
}

TEST_F(AdoTest, TransactionsRollBackAndNest)
{
    MakeDb(dir_ / "t.db", "CREATE TABLE t (a INTEGER)");
    ComPtr<_Connection> c = Open(dir_ / "t.db");
    // CommitTrans with no transaction open is refused.
    EXPECT_EQ(c->CommitTrans(), XACT_E_NOTRANSACTION);
    LONG level = 0;
    ASSERT_EQ(c->BeginTrans(&level), S_OK);
    EXPECT_EQ(level, 1);
    Run(c.Get(), u"INSERT INTO t VALUES (1)");
    ASSERT_EQ(c->BeginTrans(&level), S_OK);
    EXPECT_EQ(level, 2);
    Run(c.Get(), u"INSERT INTO t VALUES (2)");
    // The rollback ends only the inner transaction and undoes row 2. The outer commit keeps row 1,
    // so the file holds one row.
    ASSERT_EQ(c->RollbackTrans(), S_OK);
    ASSERT_EQ(c->CommitTrans(), S_OK);
    EXPECT_EQ(CountRows(dir_ / "t.db", "SELECT count(*) FROM t"), 1);
    ASSERT_EQ(c->BeginTrans(&level), S_OK);
    Run(c.Get(), u"INSERT INTO t VALUES (3)");
    // A rolled-back top-level transaction leaves the file as it was: still one row.
    ASSERT_EQ(c->RollbackTrans(), S_OK);
    EXPECT_EQ(CountRows(dir_ / "t.db", "SELECT count(*) FROM t"), 1);
}

}  // namespace

TEST_F(AdoTest, StatementsRunAgainSeeTheirNewValuesAndTheTablesAsTheyAreNow)
{
    MakeDb(dir_ / "again.db", "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    ComPtr<_Connection> c = Open(dir_ / "again.db");
    ComPtr<_Catalog> cat = CatalogOn(c.Get());
    // The name holds letters beyond ASCII, and the query has one placeholder.
    ASSERT_EQ(AppendQuery(cat.Get(), false, u"Get_Größe", u"SELECT * FROM t WHERE a = ?"), S_OK);
    ComPtr<Procedures> procs;
    ASSERT_EQ(cat->get_Procedures(procs.ReleaseAndGetAddressOf()), S_OK);

    // Found by a name in other case, letters beyond ASCII included.
    com::Variant name;
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(u"GET_GRÖßE");
    ComPtr<Procedure> proc;
    // "GET_GRÖßE" differs from the stored name in the case of Ö and the other letters, and must
    // still be found.
    ASSERT_EQ(procs->get_Item(name, proc.ReleaseAndGetAddressOf()), S_OK);
    com::Variant holder;
    ASSERT_EQ(proc->get_Command(&holder), S_OK);
    ComPtr<_Command> cmd;
    ASSERT_EQ(holder.pdispVal->QueryInterface(IID__Command, cmd.ReleaseAndGetVoidAddressOf()), S_OK);

    // Runs the procedure with `a` bound to its placeholder. Reports the column count through
    // `columns`, and gives -1 when no row matched or else the first field.
    auto run = [&](LONG a, LONG* columns) -> LONG {
        SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        static_cast<VARIANT*>(values->pvData)[0] = I4(a);
        com::Variant args;
        args.vt = VT_ARRAY | VT_VARIANT;
        args.parray = values;
        ComPtr<_Recordset> rs;
        EXPECT_EQ(cmd->Execute(nullptr, &args, adCmdStoredProc, rs.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<Fields> fields;
        rs->get_Fields(fields.ReleaseAndGetAddressOf());
        fields->get_Count(columns);
        VARIANT_BOOL eof = VARIANT_TRUE;
        rs->get_EOF(&eof);
        if (eof) return -1;
        com::Variant v;
        EXPECT_EQ(Value(rs.Get(), 0, v), S_OK);
        return v.lVal;
    };
    LONG columns = 0;
    EXPECT_EQ(run(1, &columns), 1);
    // Running the same statement again with a new value must find the new row, not repeat the
    // first result.
    EXPECT_EQ(run(2, &columns), 2);  // the same statement, bound anew
    EXPECT_EQ(run(3, &columns), -1);
    EXPECT_EQ(columns, 1);
    Run(c.Get(), u"ALTER TABLE t ADD COLUMN b TEXT");
    // After ALTER TABLE the same text must give two columns, the table as it is now and not as the
    // statement last saw it.
    EXPECT_EQ(run(2, &columns), 2);
    EXPECT_EQ(columns, 2);  // the table as it is now

    // A table made anew with as many columns, of other types: the kept
    // statement's columns are read again, not taken from its last run.
    const auto typeOfU = [&] {
        ComPtr<_Recordset> rs = Run(c.Get(), u"SELECT a FROM u");
        com::Variant v;
        EXPECT_EQ(Value(rs.Get(), 0, v), S_OK);
        return v.vt;
    };
    Run(c.Get(), u"CREATE TABLE u (a INTEGER)");
    Run(c.Get(), u"INSERT INTO u VALUES (5)");
    EXPECT_EQ(typeOfU(), VT_I4);
    // The second run on the INTEGER table uses the kept statement and its kept columns.
    EXPECT_EQ(typeOfU(), VT_I4);
    Run(c.Get(), u"DROP TABLE u");
    Run(c.Get(), u"CREATE TABLE u (a TEXT)");
    Run(c.Get(), u"INSERT INTO u VALUES (5)");
    // The new table has the same single column but declared TEXT, so the kept columns must be read
    // again: the 5 reads as VT_BSTR.
    EXPECT_EQ(typeOfU(), VT_BSTR);
}
