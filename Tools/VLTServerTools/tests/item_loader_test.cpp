// The loader below the product: data items, light-emitting objects and lamp
// data read from stored queries of SQLite files made in the tests, with
// photometry from an Eulumdat file, an XML file and a text column.

#include "Tools/VLTServerTools/failure_text.h"
#include "Tools/VLTServerTools/product_loader.h"
#include "platform/testing/test_data.h"
#include "Tools/VLTServerTools/tests/db_fixture.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/comobject.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/taskmem.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using vltdb_test::DbTest;

// Tests a database loader that builds a product's data items, their light-emitting objects and
// their lamp data from stored queries kept in fresh SQLite files. Each test writes its rows as
// literal SELECT statements under versioned query names. Open then stores them in a new database
// and starts a new product in the loader. The test calls LoadDataItems or one of the narrower load
// methods and reads the results back through the COM getters. SetUp puts photometry and model
// files in temporary folders. Every query filters on its bound parameter, so the value the loader
// binds decides whether a row comes back.
constexpr LONG kArticle = 100;
constexpr LONG kLanguage = 1031;
// The result the failure cases below expect when a stored query the loader needs is not in the
// database.
constexpr HRESULT kItemNotFound = static_cast<HRESULT>(0x800A0CC1);
// The result expected when a query's SQL has more ? placeholders than the loader binds, as in the
// case that appends " AND ? = 1".
constexpr HRESULT kTooFewParameters = static_cast<HRESULT>(0x80040E10);

// Reaches the loader's state as BuildProduct leaves it before the data items.
class TestLoader : public CDatabaseLoader {
public:
    using CDatabaseLoader::CDatabaseLoader;
    // DataItemRow's WHERE clauses compare against 100 and 1031, so these values must match
    // kArticle and kLanguage or the data item query returns no row. ReleaseAndGetVoidAddressOf
    // drops any product left by an earlier Open, so every database starts with an empty product.
    HRESULT Start(LONG article, LONG language)
    {
        m_articleId = article;
        m_language = language;
        return CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IProduct3,
                                m_product.ReleaseAndGetVoidAddressOf());
    }
    // A non-owning pointer that stays valid only until the next Start replaces the product.
    IProduct3* Product() const { return m_product.Get(); }
};

// A class factory whose objects never come: creation fails with `result`.
class RefusingFactory final : public com::ComObject<RefusingFactory, IClassFactory> {
public:
    // Refuse overwrites this before registering the factory, so every CreateInstance call fails
    // with the chosen code.
    HRESULT result = E_ACCESSDENIED;
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        // Clears the out pointer before failing, as COM callers expect, so no caller reads a stale
        // interface.
        if (ppv) *ppv = nullptr;
        return result;
    }
    // Nothing to lock; the factory only has to satisfy IClassFactory.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Light-emitting objects that log their calls in a hook.
class HookedLeoFactory final : public com::ComObject<HookedLeoFactory, IClassFactory> {
public:
    // Not owned; CreateInstance dereferences it, so it must be set before the factory is
    // registered and must outlive the registration.
    luminaire::testing::Hook* hook = nullptr;
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        ComPtr<IUnknown> real;
        // Calls the library directly instead of CoCreateInstance, so creation never comes back to
        // this factory, which the test registers for CLSID_LightEmittingObj.
        HRESULT hr = luminaire::CreateLightEmittingObj({}, IID_IUnknown, real.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) return hr;
        // The caller gets the requested interface of the wrapper, not of the real object, so each
        // call the loader makes passes through the hook and appears in its log; a null wrapper
        // ends in E_FAIL.
        ComPtr<IUnknown> wrapped = hook->Wrap(real.Get());
        return wrapped ? wrapped->QueryInterface(riid, ppv) : E_FAIL;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Builds an SQL string literal by doubling each single quote, e.g. it's becomes 'it''s', so model
// names and photometry text can be embedded in a row.
std::string Quote(std::string_view text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += '\'';
        q += c;
    }
    return q + "'";
}

// One row of tyx_stored_queries: the loader looks a query up by name and runs its SQL with the
// parameters it binds.
struct StoredQuery {
    std::string name;
    std::string sql;
};

// The getter's HRESULT is dropped, so a test expecting u"" cannot tell an empty string from a
// getter that failed and left the string unset.
template <class F> std::u16string TextOf(F&& get)
{
    com::BStr b;
    get(b.ReleaseAndGetAddressOf());
    return std::u16string(b.View());
}

// An array a getter hands out in task memory; empty when the getter fails.
template <class F> std::vector<double> ArrayOf(F&& get)
{
    // The getter reports the element count and a buffer it allocated with the COM task allocator.
    LONG count = 0;
    double* values = nullptr;
    // On failure nothing is freed and the result is empty, so a missing array and an empty one
    // compare alike.
    if (FAILED(get(&count, &values))) return {};
    std::vector<double> v(values, values + count);
    // The copy is taken first because the caller owns the buffer and must free it after use.
    CoTaskMemFree(values);
    return v;
}

// The label goes into the failure message so the vector that mismatched can be found.
void ExpectVector(const TYX_VECTOR3& v, double x, double y, double z, const char* what)
{
    EXPECT_DOUBLE_EQ(v.x, x) << what;
    EXPECT_DOUBLE_EQ(v.y, y) << what;
    EXPECT_DOUBLE_EQ(v.z, z) << what;
}

// ---------------------------------------------------------------------------
// Rows of the query families, by version, as a maker's queries give them.

// Data item 11 of article 100.
std::string DataItemRow(LONG version, std::string_view model = "model.m3d")
{
    // Columns: id 11, colour 255, size, rotation, position, type 2, 3-D shape 1 and the model file
    // name. Version 1 adds article number, name and description. Version 2 adds the rotatable and
    // included-in-measurement flags. Version 3 adds model size, rotation and position, and version
    // 4 adds the model name.
    std::string row = "SELECT 11, 255, 0.5, 0.25, 0.125, 10.0, 20.0, 30.0, 1.0, 2.0, 3.0, 2, 1, " + Quote(model);
    if (version == 1) row += ", 'A-11', 'Spot', 'A spot light'";
    if (version >= 2) row += ", 1, 1";
    if (version >= 3) row += ", 0.1, 0.2, 0.3, 5.0, 6.0, 7.0, 0.01, 0.02, 0.03";
    if (version >= 4) row += ", 'Spot model'";
    // Only version 1 binds the language as well as the article. Later versions bind the article
    // alone and get their texts from the text queries.
    return row + (version == 1 ? " WHERE ? = 100 AND ? = 1031" : " WHERE ? = 100");
}

// One light-emitting object row without a WHERE clause.
std::string LeoColumns(LONG version, LONG id, std::string_view photometry, LONG emergency = 0,
                       std::string_view text = "")
{
    // Column order as the values are checked below: id, name 'Lens', LDC rotation 15, rotation
    // distance, maximum and minimum, tilt distance, maximum and minimum (-45), 2-D shape 1, size
    // 0.3/0.2/0, rotation, position 0.1/0.2/0.3, dim value 80, photometry name, light distribution
    // type 2 and the emergency flag.
    std::string row = "SELECT " + std::to_string(id) +
                      ", 'Lens', 15.0, 10.0, 90.0, -90.0, 5.0, 45.0, -45.0, 1, 0.3, 0.2, 0.0, 0.0, 0.0, 180.0, "
                      "0.1, 0.2, 0.3, 80.0, " +
                      Quote(photometry) + ", 2, " + std::to_string(emergency);
    // Version 2 adds the heights at C0, C90, C180 and C270, the measured tilt 12.5 and a
    // photometry text. When that text is not empty it supplies the photometry, and the name serves
    // only as its URL.
    if (version >= 2) row += ", 0.01, 0.02, 0.03, 0.04, 12.5, " + Quote(text);
    // Version 3 adds extra long 42 and extra double 3.5. Version 4 adds extra flag 1 and extra
    // long B 43.
    if (version >= 3) row += ", 42, 3.5";
    if (version >= 4) row += ", 1, 43";
    return row;
}

// The light-emitting objects of data item 11.
std::string LeoQuery(std::initializer_list<std::string> rows)
{
    // Rows are joined with UNION ALL so several objects come from one query. The outer WHERE
    // matches only the bound data item id 11 of DataItemRow.
    std::string all;
    for (const std::string& r : rows)
        all += (all.empty() ? "" : " UNION ALL ") + r;
    return "SELECT * FROM (" + all + ") WHERE ? = 11";
}

// Lamp 77 of light-emitting object 5 (any object with `anyObject`).
std::string LampRow(LONG version, bool anyObject = false)
{
    // Columns: lamp count 2, total load 60, name (versions 1 to 3), lamp load 28, flux 1200,
    // colour text (versions 1 to 3), colour rendering group '1B' and correction factor 0.9. The
    // tests expect a total flux of 2400, which is 2 × 1200.
    std::string row = "SELECT 2, 60.0";
    if (version <= 3) row += ", 'T5 lamp'";
    row += ", 28.0, 1200.0";
    if (version <= 3) row += ", 'warm white'";
    row += ", '1B', 0.9";
    // Lamp id 77: the lamp text and lamp maintenance queries match on it, so versions without it
    // get neither.
    if (version >= 2) row += ", 77";
    // Version 3 adds lifetime 20, extra long 5 and extra double 0.5. Version 5 adds a spectrum
    // label and a spectrum of one "wavelength value" pair per line.
    if (version >= 3) row += ", 20.0, 5, 0.5";
    if (version >= 5) row += ", 'measured', '400 0.5\n500 1.0\n600 0.75\n'";
    // With anyObject every object id above 0 matches, so every object of a data item gets this
    // lamp.
    const std::string object = anyObject ? "? > 0" : "? = 5";
    // Version 1 binds the language. Versions 2 and 3 bind a second parameter compared with '%',
    // and versions from 4 on bind the object alone.
    if (version == 1) return row + " WHERE " + object + " AND ? = 1031";
    if (version <= 3) return row + " WHERE " + object + " AND ? = '%'";
    return row + " WHERE " + object;
}

// Version 1 keeps the bare name, and later versions append the number, e.g.
// ("Get_Product_DataItems", 3) gives "Get_Product_DataItems3".
std::string Versioned(const char* base, LONG version)
{
    return version == 1 ? base : base + std::to_string(version);
}

class ItemLoaderTest : public DbTest {
protected:
    void SetUp() override
    {
        // Must run before the CoCreateInstance calls below and in the tests, which create the
        // library's classes.
        luminaire::RegisterObjectClasses();
        ldt_ = Path("ldt");
        models_ = Path("models");
        const std::string data = tyx::testing::TestData("ldt") + "/";
        // This file carries three lamp sets, which the loader is expected to remove in favour of
        // the database's lamp.
        tyx::testing::WriteFile(ldt_ + "/lamps.ldt", tyx::testing::ReadFile(data + "multiple_lamp_sets.ldt"));
        // Kept as text as well, so a test can put the same photometry into the text column.
        heightsLdt_ = tyx::testing::ReadFile(data + "rectangular_luminaire_round_luminous_opening_with_heights.ldt");
        ASSERT_FALSE(heightsLdt_.empty());
        tyx::testing::WriteFile(ldt_ + "/heights.ldt", heightsLdt_);
        tyx::testing::WriteFile(models_ + "/model.m3d", "3-D model bytes");
        // Copies outside the model and photometry folders, so the tests can check that names
        // reaching them are not loaded.
        tyx::testing::WriteFile(Path("outside.m3d"), "3-D model bytes");
        tyx::testing::WriteFile(Path("outside.ldt"), heightsLdt_);

        // An XML photometry file, written by the objects themselves.
        ComPtr<IPhotometricObj> photometric;
        // Creates the XML file through the library itself, from heights.ldt under the name "From
        // XML", so the XML tests can recognise it by that name.
        ASSERT_EQ(CoCreateInstance(CLSID_PhotometricObj, nullptr, kTyxCreateContext, IID_IPhotometricObj,
                                   photometric.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        ASSERT_EQ(photometric->LoadFromFile(com::BStr(Utf8ToUtf16(ldt_ + "/heights.ldt")).Get()), S_OK);
        ASSERT_EQ(photometric->put_Name(com::BStr(u"From XML").Get()), S_OK);
        ASSERT_EQ(photometric->SaveToXmlFile(com::BStr(Utf8ToUtf16(ldt_ + "/photo.xml")).Get()), S_OK);

        // The folders are given only after their files exist. Tests that need another folder
        // overwrite these settings before Open.
        loader_.SetLdcPath(Utf8ToUtf16(ldt_));
        loader_.SetModelPath(Utf8ToUtf16(models_));
    }

    void TearDown() override
    {
        // Unregisters the factories that Register and Refuse left, so no later test creates
        // objects through them.
        for (DWORD cookie : cookies_)
            CoRevokeClassObject(cookie);
    }

    // A new database holding the stored queries, opened for the loader, and
    // a fresh product in the loader.
    void Open(const std::vector<StoredQuery>& queries)
    {
        // The name is the primary key with NOCASE, so two queries whose names differ only in case
        // cannot both be stored.
        std::string sql = "CREATE TABLE tyx_stored_queries (name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,"
                          " kind TEXT NOT NULL CHECK (kind IN ('procedure', 'view')), sql TEXT NOT NULL);";
        for (const StoredQuery& q : queries)
            sql += "INSERT INTO tyx_stored_queries VALUES (" + Quote(q.name) + ", 'view', " + Quote(q.sql) + ");";
        // Each Open uses a new file, so queries of an earlier Open in the same test cannot answer
        // this load.
        const std::string file = "db" + std::to_string(++databases_) + ".sqlite";
        MakeDb(Path(file.c_str()), sql.c_str());
        // db_ is the database the loader was built on, so opening it here is what the loader
        // queries next.
        ASSERT_EQ(db_.OpenDatabaseFile(WidePath(file.c_str()).c_str(), 0), S_OK);
        ASSERT_EQ(loader_.Start(kArticle, kLanguage), S_OK);
    }

    void Register(const CLSID& clsid, IClassFactory* factory)
    {
        DWORD cookie = 0;
        // The cookie is kept for TearDown.
        ASSERT_EQ(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        cookies_.push_back(cookie);
    }

    void Refuse(const CLSID& clsid, HRESULT result)
    {
        // Registered without Register because it sets the failure code first. The cookie still
        // goes to TearDown unless the test revokes it itself.
        ComPtr<RefusingFactory> factory = RefusingFactory::Make();
        factory->result = result;
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory.Get()), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        cookies_.push_back(cookie);
    }

    LONG DataItemCount()
    {
        // The -1 start value shows when the getter failed to write.
        LONG n = -1;
        loader_.Product()->get_DataItemCount(&n);
        return n;
    }
    ComPtr<IDataItem> DataItem(LONG index = 0)
    {
        ComPtr<IDataItem> item;
        loader_.Product()->GetDataItem(index, item.ReleaseAndGetAddressOf());
        return item;
    }
    // Emergency objects form a separate list with its own indexes, starting at 0.
    static ComPtr<ILightEmittingObj> Leo(IDataItem* item, LONG index, bool emergency = false)
    {
        ComPtr<ILightEmittingObj> leo;
        if (emergency)
            item->GetEmergencyLightEmittingObj(index, leo.ReleaseAndGetAddressOf());
        else
            item->GetLightEmittingObj(index, leo.ReleaseAndGetAddressOf());
        return leo;
    }
    static LONG LampCount(ILightEmittingObj* leo)
    {
        LONG n = -1;
        leo->get_LampDataCount(&n);
        return n;
    }
    // A standalone object for tests that call one narrow load method directly, without a data
    // item.
    static ComPtr<ILightEmittingObj4> NewLeo()
    {
        ComPtr<ILightEmittingObj4> leo;
        CoCreateInstance(CLSID_LightEmittingObj, nullptr, kTyxCreateContext, IID_ILightEmittingObj4,
                         leo.ReleaseAndGetVoidAddressOf());
        return leo;
    }

    // One data item whose objects are given, each with the lamp of LampRow(4).
    std::vector<StoredQuery> WithLeos(LONG leoVersion, std::string leoQuery)
    {
        // The data item row is version 2. LampRow(4, true) matches every object id, so each object
        // of the item gets exactly one lamp.
        return {{"Get_Product_DataItems2", DataItemRow(2)},
                {Versioned("Get_DataItem_LightEmittingObjs", leoVersion), std::move(leoQuery)},
                {"Get_LightEmittingObj_LampDatas4", LampRow(4, true)}};
    }

    std::string ldt_, models_, heightsLdt_;
    CDatabaseBase db_;
    // The loader keeps a reference to db_, so db_ must be declared above it and thus constructed
    // first.
    TestLoader loader_{db_};
    std::vector<DWORD> cookies_;
    // Counts Opens, to give each one its own file name.
    int databases_ = 0;
};

// ---------------------------------------------------------------------------

TEST(ColorRenderingGroupToRa, NumbersGroupsAndDigits)
{
    // Plain numbers are taken as Ra values, and group codes such as "1A" or "2B" map to fixed
    // values. Surrounding quotes are ignored, negative or non-numeric text gives 0, and a number
    // beyond LONG, like 99999999999, is clamped to 2147483647.
    const struct {
        const char* text;
        LONG ra;
    } cases[] = {
        {"85", 85},      {"1B", 80},     {"2", 60},  {"19", 0},          {"", 0},
        {"\"1A\"", 90},  {"\"85\"", 85}, {"1A", 90}, {"2A", 70},         {"2B", 60},
        {"1", 80},       {"3", 40},      {"4", 20},  {"5", 0},           {"20", 20},
        {" +25 Ra", 25}, {"-30", 0},     {"Ra", 0},  {"\"\"2B\"\"", 60}, {"99999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDatabaseLoader::ColorRenderingGroupToRa(c.text), c.ra) << c.text;
}

TEST_F(ItemLoaderTest, DataItemRowsOfEveryVersion)
{
    for (LONG version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        // The object query compares the bound id 11 with 0, so the item gets no objects and no
        // lamp query is needed.
        Open({{Versioned("Get_Product_DataItems", version), DataItemRow(version)},
              {"Get_DataItem_LightEmittingObjs", "SELECT 1 WHERE ? = 0"}});
        ASSERT_EQ(loader_.LoadDataItems(), S_OK);
        ASSERT_EQ(DataItemCount(), 1);
        ComPtr<IDataItem> item = DataItem();
        LONG n = 0;
        TYX_VECTOR3 v{};
        item->get_ArticleID(&n);
        EXPECT_EQ(n, 11);
        item->get_Color(&n);
        EXPECT_EQ(n, 255);
        item->get_Size(&v);
        ExpectVector(v, 0.5, 0.25, 0.125, "size");
        item->get_Rotation(&v);
        ExpectVector(v, 10, 20, 30, "rotation");
        item->get_Position(&v);
        ExpectVector(v, 1, 2, 3, "position");
        item->get_Type(&n);
        EXPECT_EQ(n, 2);
        item->get_Shape3D(&n);
        EXPECT_EQ(n, 1);
        item->get_HasM3D(&n);
        EXPECT_EQ(n, 1);

        const auto articleNo = TextOf([&](BSTR* b) { return item->get_ArticleNo(kLanguage, b); });
        // Only version 1 rows carry the article number, so later versions leave it empty.
        EXPECT_EQ(articleNo, version == 1 ? u"A-11" : u"");
        if (version == 1) {
            EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_ArticleName(kLanguage, b); }), u"Spot");
            EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_Description(kLanguage, b); }), u"A spot light");
        }
        item->get_Rotatable(&n);
        EXPECT_EQ(n, version >= 2 ? 1 : 0);
        item->get_IncludedInMeasurement(&n);
        EXPECT_EQ(n, version >= 2 ? 1 : 0);
        item->get_SizeM3D(&v);
        // Before version 3 the model vectors have no columns, so their values are not checked.
        if (version >= 3) ExpectVector(v, 0.1, 0.2, 0.3, "model size");
        item->get_RotationM3D(&v);
        if (version >= 3) ExpectVector(v, 5, 6, 7, "model rotation");
        item->get_PositionM3D(&v);
        if (version >= 3) ExpectVector(v, 0.01, 0.02, 0.03, "model position");
        EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_M3DName(b); }), version == 4 ? u"Spot model" : u"");
    }
}

TEST_F(ItemLoaderTest, AnEmptyDataItemResultIsReadAgainWithTheWildcardAndVersionOneColumns)
{
    // The version-3 query runs but returns nothing, so the loader must fall back to the unsuffixed
    // name. The 8 in the replace call is the length of "? = 1031", which becomes a comparison with
    // the wildcard '%' the fallback binds.
    Open({{"Get_Product_DataItems3", "SELECT 1 WHERE ? = 999"}, // no row for the article
          {"Get_Product_DataItems", DataItemRow(1).replace(DataItemRow(1).find("? = 1031"), 8, "? = '%'")},
          {"Get_DataItem_LightEmittingObjs", "SELECT 1 WHERE ? = 0"}});
    ASSERT_EQ(loader_.LoadDataItems(), S_OK);
    ASSERT_EQ(DataItemCount(), 1);
    EXPECT_EQ(TextOf([&](BSTR* b) { return DataItem()->get_ArticleNo(kLanguage, b); }), u"A-11");
}

TEST_F(ItemLoaderTest, DataItemTextsRotationAndUserProperties)
{
    // Get_DataItem_Text2 is expected to win: the older Get_DataItem_Text rows hold 'old' and must
    // not show up.
    Open({{"Get_Product_DataItems4", DataItemRow(4)},
          {"Get_DataItem_LightEmittingObjs", "SELECT 1 WHERE ? = 0"},
          {"Get_DataItem_Text2", "SELECT 1036, 'A-11-fr', 'Projecteur', 'O-1', 'Un projecteur', 'Neu' WHERE ? = 11"},
          {"Get_DataItem_Text", "SELECT 1036, 'old', 'old', 'old', 'old' WHERE ? = 11"},
          {"Get_DataItem_Rotation",
           "SELECT * FROM (SELECT 0, -10.0, 10.0, 1.0, 0.5 UNION ALL SELECT 3, 9.0, 9.0, 9.0, 9.0"
           " UNION ALL SELECT 2, -20.0, 20.0, 2.0, 0.25) WHERE ? = 11"},
          {"Get_DataItem_UserProperties", "SELECT 'Colour', 2, 1036, 'Couleur', 'rouge' WHERE ? = 11"}});
    ASSERT_EQ(loader_.LoadDataItems(), S_OK);
    ComPtr<IDataItem> item = DataItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_ArticleNo(1036, b); }), u"A-11-fr");
    EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_ArticleName(1036, b); }), u"Projecteur");
    EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_OrderNo(1036, b); }), u"O-1");
    EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_Description(1036, b); }), u"Un projecteur");
    EXPECT_EQ(TextOf([&](BSTR* b) { return item->get_AdvertisementText(1036, b); }), u"Neu");

    TYX_ROTATION_AXIS axis{};
    item->get_RotationAxisX(&axis);
    EXPECT_EQ(axis.flag, 1);
    EXPECT_DOUBLE_EQ(axis.values[0], -10.0);
    EXPECT_DOUBLE_EQ(axis.values[3], 0.5);
    axis = {};
    item->get_RotationAxisY(&axis); // axis 3 reaches no axis
    EXPECT_EQ(axis.flag, 0);
    EXPECT_DOUBLE_EQ(axis.values[0], 0.0);
    item->get_RotationAxisZ(&axis);
    EXPECT_EQ(axis.flag, 1);
    EXPECT_DOUBLE_EQ(axis.values[1], 20.0);

    com::BStr display, text;
    EXPECT_EQ(item->GetUserPropertyText(com::BStr(u"Colour.2").Get(), 1036, display.ReleaseAndGetAddressOf(),
                                        text.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(text.View(), u"rouge");

    // The older text layout has no advertisement column.
    Open({{"Get_DataItem_Text", "SELECT 1031, 'N', 'Name', 'O', 'D' WHERE ? = 11"}});
    ComPtr<IDataItem2> fresh;
    ASSERT_EQ(CoCreateInstance(CLSID_DataItem, nullptr, kTyxCreateContext, IID_IDataItem2,
                               fresh.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(loader_.LoadDataItemTexts(fresh.Get(), 11), S_OK);
    EXPECT_EQ(TextOf([&](BSTR* b) { return fresh->get_Description(1031, b); }), u"D");
    // This database has no rotation query, so the lookup fails with kItemNotFound.
    EXPECT_EQ(loader_.LoadDataItemRotation(fresh.Get(), 11), kItemNotFound);
}

TEST_F(ItemLoaderTest, AModelFileIsLoadedOnlyFromInsideItsFolder)
{
    const struct {
        const char* name;
        const char* folder;
        LONG loaded;
    } cases[] = {
        {"model.m3d", nullptr, 1},   {"../outside.m3d", nullptr, 0}, // exists, but outside the folder
        {"missing.m3d", nullptr, 0}, {"", nullptr, 0},
        {"model.m3d", "", 0}, // no model folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null folder in the table means the models folder from SetUp, and "" means no model
        // folder at all.
        loader_.SetModelPath(c.folder ? Utf8ToUtf16(c.folder) : Utf8ToUtf16(models_));
        Open({{"Get_Product_DataItems2", DataItemRow(2, c.name)},
              {"Get_DataItem_LightEmittingObjs", "SELECT 1 WHERE ? = 0"}});
        ASSERT_EQ(loader_.LoadDataItems(), S_OK);
        LONG has = -1;
        DataItem()->get_HasM3D(&has);
        EXPECT_EQ(has, c.loaded);
    }
}

TEST_F(ItemLoaderTest, PhotometryFromAnEulumdatFileAnXmlFileAndATextColumn)
{
    // Four rows: object 4 has the emergency flag, so the item is expected to hold three normal
    // objects and one emergency object.
    Open(WithLeos(4, LeoQuery({LeoColumns(4, 1, "lamps.ldt"), LeoColumns(4, 2, "photo.xml"),
                               LeoColumns(4, 3, "lens.ldt", 0, heightsLdt_), LeoColumns(4, 4, "lamps.ldt", 1)})));
    ASSERT_EQ(loader_.LoadDataItems(), S_OK);
    ComPtr<IDataItem> item = DataItem();
    ASSERT_TRUE(item);
    LONG n = -1;
    item->get_LightEmittingObjCount(&n);
    EXPECT_EQ(n, 3);
    item->get_EmergencyLightEmittingObjCount(&n);
    EXPECT_EQ(n, 1);

    // Eulumdat: the file's three lamp sets are gone, the database's lamp
    // stays; the row's values win over those of the file.
    ComPtr<ILightEmittingObj> eulumdat = Leo(item.Get(), 0);
    ASSERT_TRUE(eulumdat);
    ASSERT_EQ(LampCount(eulumdat.Get()), 1);
    ComPtr<ILampData> lamp;
    eulumdat->GetLampData(0, lamp.ReleaseAndGetAddressOf());
    double d = 0;
    lamp->get_TotalFlux(&d);
    // 2400 is LampRow's two lamps of 1200 each, which shows that the database lamp replaced the
    // file's sets.
    EXPECT_DOUBLE_EQ(d, 2400.0);
    EXPECT_EQ(TextOf([&](BSTR* b) { return eulumdat->get_Name(b); }), u"Lens");
    TYX_VECTOR3 v{};
    eulumdat->get_Size(&v);
    ExpectVector(v, 0.3, 0.2, 0.0, "size");
    eulumdat->get_HeightC90(&d);
    // 0.02 is the row's C90 height, which overrides whatever the file holds.
    EXPECT_DOUBLE_EQ(d, 0.02);
    eulumdat->get_LDCRotation(&d);
    EXPECT_DOUBLE_EQ(d, 15.0);
    eulumdat->get_TiltMin(&d);
    EXPECT_DOUBLE_EQ(d, -45.0);
    eulumdat->get_DimValue(&d);
    EXPECT_DOUBLE_EQ(d, 80.0);
    eulumdat->get_LumDistType(&n);
    EXPECT_EQ(n, 2);
    eulumdat->get_ExtraLongA(&n);
    EXPECT_EQ(n, 42);
    eulumdat->get_ExtraLongB(&n);
    EXPECT_EQ(n, 43);
    BOOL flag = FALSE;
    eulumdat->get_ExtraFlag(&flag);
    EXPECT_TRUE(flag);
    ComPtr<IPhotometricObj> photometric;
    eulumdat->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
    ASSERT_TRUE(photometric);
    photometric->get_MeasureTilt(&d);
    // 12.5 is the measured tilt from the row's version 2 columns.
    EXPECT_DOUBLE_EQ(d, 12.5);

    // XML: a photometric object of its own, read from the file.
    ComPtr<ILightEmittingObj> xml = Leo(item.Get(), 1);
    ASSERT_TRUE(xml);
    xml->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
    ASSERT_TRUE(photometric);
    EXPECT_EQ(TextOf([&](BSTR* b) { return photometric->get_Name(b); }), u"From XML");
    photometric->get_MeasureTilt(&d);
    EXPECT_DOUBLE_EQ(d, 12.5);
    EXPECT_EQ(LampCount(xml.Get()), 1);

    // Text: the photometry of the column, the file name as its URL.
    ComPtr<ILightEmittingObj> blob = Leo(item.Get(), 2);
    ASSERT_TRUE(blob);
    blob->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
    ASSERT_TRUE(photometric);
    // No lens.ldt file exists: the data comes from the text column, and the name is kept only as
    // the URL.
    EXPECT_EQ(TextOf([&](BSTR* b) { return photometric->get_URL(b); }), u"lens.ldt");
    photometric->get_IMax(&d);
    EXPECT_GT(d, 0.0);
    EXPECT_EQ(LampCount(blob.Get()), 1);

    ComPtr<ILightEmittingObj> emergency = Leo(item.Get(), 0, true);
    ASSERT_TRUE(emergency);
    EXPECT_EQ(LampCount(emergency.Get()), 1);
}

TEST_F(ItemLoaderTest, LightEmittingObjectRowsOfEveryVersion)
{
    for (LONG version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        Open(WithLeos(version, LeoQuery({LeoColumns(version, 1, "heights.ldt")})));
        ASSERT_EQ(loader_.LoadDataItems(), S_OK);
        ComPtr<ILightEmittingObj> leo = Leo(DataItem().Get(), 0);
        ASSERT_TRUE(leo);
        double d = 0;
        // Version 1 has no heights: those of the file stay.
        leo->get_HeightC0(&d);
        // Version 1 rows have no heights, so the heights come from heights.ldt: 0.011 at C0 and
        // 0.014 at C270.
        EXPECT_DOUBLE_EQ(d, version >= 2 ? 0.01 : 0.011);
        leo->get_HeightC270(&d);
        EXPECT_DOUBLE_EQ(d, version >= 2 ? 0.04 : 0.014);
        ComPtr<IPhotometricObj> photometric;
        leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
        ASSERT_TRUE(photometric);
        photometric->get_MeasureTilt(&d);
        EXPECT_DOUBLE_EQ(d, version >= 2 ? 12.5 : 0.0);
        LONG n = -1;
        leo->get_ExtraLongA(&n);
        EXPECT_EQ(n, version >= 3 ? 42 : 0);
        leo->get_ExtraDouble(&d);
        EXPECT_DOUBLE_EQ(d, version >= 3 ? 3.5 : 0.0);
        leo->get_ExtraLongB(&n);
        EXPECT_EQ(n, version >= 4 ? 43 : 0);
        TYX_VECTOR3 v{};
        leo->get_Position(&v);
        ExpectVector(v, 0.1, 0.2, 0.3, "position");
    }
    // Version 1 through an XML file: the measured tilt is 0.
    Open(WithLeos(1, LeoQuery({LeoColumns(1, 1, "photo.xml")})));
    // The XML file was written from heights.ldt, yet a version 1 row gives no measured tilt, so 0
    // is expected.
    ASSERT_EQ(loader_.LoadDataItems(), S_OK);
    ComPtr<IPhotometricObj> photometric;
    Leo(DataItem().Get(), 0)->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
    ASSERT_TRUE(photometric);
    double tilt = -1;
    photometric->get_MeasureTilt(&tilt);
    EXPECT_DOUBLE_EQ(tilt, 0.0);
}

TEST_F(ItemLoaderTest, ObjectValuesComeAfterThePhotometryInTheirFixedOrder)
{
    std::vector<StoredQuery> queries = WithLeos(4, LeoQuery({LeoColumns(4, 1, "lamps.ldt")}));
    // One maintenance interval with four factor columns is expected to produce one
    // put_MaintenanceIntervals and four put_MaintenanceFactors calls, one per factor column.
    queries.push_back({"Get_LightEmittingObj_MaintenanceFactors", "SELECT 1000.0, 0.9, 0.8, 0.7, 0.6 WHERE ? = 1"});
    queries.push_back(
        {"Get_LightEmittingObj_LampSelectionData", "SELECT 'T5', 1, 'G5', '830', 'w', 1.0, 2.0 WHERE ? = 1"});
    Open(queries);
    ComPtr<ILightEmittingObj> seed = NewLeo();
    luminaire::testing::Hook hook(seed);
    ComPtr<HookedLeoFactory> factory = HookedLeoFactory::Make();
    factory->hook = &hook;
    // Registered after Open, so only objects created during LoadDataItems come from the hooked
    // factory.
    Register(CLSID_LightEmittingObj, factory.Get());

    ASSERT_EQ(loader_.LoadDataItems(), S_OK);
    std::vector<std::string> calls;
    // Getters are dropped, so the comparison covers only writes and actions, in the order the
    // loader made them.
    for (const std::string& call : hook.Log())
        if (call.find(".get_") == std::string::npos) calls.push_back(call);
    const std::vector<std::string> expected = {
        // the values of versions 3 and 4 as soon as they are read
        "LightEmittingObj.put_ExtraLongA", "LightEmittingObj.put_ExtraDouble", "LightEmittingObj.put_ExtraFlag",
        "LightEmittingObj.put_ExtraLongB",
        // the file, then its three lamp sets removed from the last
        "LightEmittingObj.LoadFromEulumdat", "LightEmittingObj.RemoveLampData", "LightEmittingObj.RemoveLampData",
        "LightEmittingObj.RemoveLampData",
        // the row's values
        "LightEmittingObj.put_Name", "LightEmittingObj.put_LDCRotation", "LightEmittingObj.put_RotDist",
        "LightEmittingObj.put_RotMax", "LightEmittingObj.put_RotMin", "LightEmittingObj.put_TiltDist",
        "LightEmittingObj.put_TiltMax", "LightEmittingObj.put_TiltMin", "LightEmittingObj.put_Shape2D",
        "LightEmittingObj.put_Size", "LightEmittingObj.put_Rotation", "LightEmittingObj.put_Position",
        "LightEmittingObj.put_DimValue", "LightEmittingObj.put_LumDistType", "LightEmittingObj.put_HeightC0",
        "LightEmittingObj.put_HeightC90", "LightEmittingObj.put_HeightC180", "LightEmittingObj.put_HeightC270",
        "PhotometricObj.put_MeasureTilt",
        // then the children
        "LightEmittingObj.AddLampData", "LightEmittingObj.put_MaintenanceIntervals",
        "LightEmittingObj.put_MaintenanceFactors", "LightEmittingObj.put_MaintenanceFactors",
        "LightEmittingObj.put_MaintenanceFactors", "LightEmittingObj.put_MaintenanceFactors",
        "LightEmittingObj.put_LampSelectionData"};
    EXPECT_EQ(calls, expected);
}

TEST_F(ItemLoaderTest, PhotometricTextThatIsNotEulumdatLeavesTheObjectWithoutPhotometry)
{
    // The text column is not Eulumdat, so the object keeps no photometric object but still gets
    // its lamp and row values.
    Open(WithLeos(2, LeoQuery({LeoColumns(2, 1, "lens.ldt", 0, "no photometry here")})));
    ASSERT_EQ(loader_.LoadDataItems(), S_OK);
    ComPtr<ILightEmittingObj> leo = Leo(DataItem().Get(), 0);
    ASSERT_TRUE(leo);
    ComPtr<IPhotometricObj> photometric;
    EXPECT_EQ(leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(photometric);
    EXPECT_EQ(LampCount(leo.Get()), 1);
    TYX_VECTOR3 v{};
    leo->get_Size(&v);
    ExpectVector(v, 0.3, 0.2, 0.0, "size");
}

TEST_F(ItemLoaderTest, FailuresThatEndTheLoad)
{
    // A valid version 2 object query for data item 11, used where only another query should fail.
    const std::string good = LeoQuery({LeoColumns(2, 1, "heights.ldt")});
    const struct {
        const char* what;
        std::vector<StoredQuery> queries;
        // S_FALSE, itself a success code, here stands for any failing HRESULT, so a loader
        // returning S_FALSE would not pass.
        HRESULT expected; // S_FALSE: any failure
    } cases[] = {
        {"no data item query", {{"Get_DataItem_LightEmittingObjs", good}}, kItemNotFound},
        {"data item query with a parameter too many",
         {{"Get_Product_DataItems2", "SELECT 1"}, {"Get_DataItem_LightEmittingObjs", good}},
         E_INVALIDARG},
        {"no light-emitting object query", {{"Get_Product_DataItems2", DataItemRow(2)}}, kItemNotFound},
        {"light-emitting object query with a parameter too few",
         WithLeos(2, LeoQuery({LeoColumns(2, 1, "heights.ldt")}) + " AND ? = 1"), kTooFewParameters},
        {"no lamp query",
         {{"Get_Product_DataItems2", DataItemRow(2)}, {"Get_DataItem_LightEmittingObjs2", good}},
         kItemNotFound},
        // an empty result must be read again through the base name
        {"no lamp row and no base lamp query",
         {{"Get_Product_DataItems2", DataItemRow(2)},
          {"Get_DataItem_LightEmittingObjs2", good},
          {"Get_LightEmittingObj_LampDatas4", "SELECT 1 WHERE ? = 999"}},
         kItemNotFound},
        {"no data item row and no base data item query",
         {{"Get_Product_DataItems2", "SELECT 1 WHERE ? = 999"}, {"Get_DataItem_LightEmittingObjs2", good}},
         kItemNotFound},
        {"a name that leaves the folder", WithLeos(2, LeoQuery({LeoColumns(2, 1, "../outside.ldt")})),
         HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)},
        {"an absolute name", WithLeos(2, LeoQuery({LeoColumns(2, 1, Path("outside.ldt"))})),
         HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)},
        {"no name", WithLeos(2, LeoQuery({LeoColumns(2, 1, "")})), HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME)},
        {"a missing Eulumdat file", WithLeos(2, LeoQuery({LeoColumns(2, 1, "missing.ldt")})), S_FALSE},
        {"a missing XML file", WithLeos(2, LeoQuery({LeoColumns(2, 1, "missing.xml")})), S_FALSE},
    };
    // Written after SetUp, into the photometry folder, for the check after the loop.
    tyx::testing::WriteFile(ldt_ + "/broken.ldt", "not an Eulumdat file\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.queries);
        const HRESULT hr = loader_.LoadDataItems();
        if (c.expected == S_FALSE)
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        else
            EXPECT_EQ(hr, c.expected) << std::hex << hr;
        // Every failure must leave the product without data items, whatever step failed.
        EXPECT_EQ(DataItemCount(), 0);
    }
    Open(WithLeos(2, LeoQuery({LeoColumns(2, 1, "broken.ldt")})));
    EXPECT_TRUE(FAILED(loader_.LoadDataItems()));
    EXPECT_EQ(DataItemCount(), 0);
}

TEST_F(ItemLoaderTest, WithoutAPhotometricFolderThePhotometryFileIsMissing)
{
    // The name finds a real file from the root; without a folder it must
    // not be read from there.
    const std::string fromRoot = (ldt_ + "/heights.ldt").substr(1);
    loader_.SetLdcPath(u"");
    Open(WithLeos(2, LeoQuery({LeoColumns(2, 1, fromRoot)})));
    // Clears any error object left by earlier calls, so TakeErrorDescription reads only what this
    // load set.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(loader_.LoadDataItems(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(DataItemCount(), 0);
    const std::string why = Utf16ToUtf8(vlt::TakeErrorDescription());
    EXPECT_NE(why.find("\"" + fromRoot + "\" is not read: no photometric data folder was given"), std::string::npos)
        << why;
}

TEST_F(ItemLoaderTest, AnObjectThatCannotBeCreatedEndsTheLoadWithItsResult)
{
    // Each class in turn is refused, to show that a creation failure at any level passes its code
    // through unchanged.
    const CLSID* classes[] = {&CLSID_DataItem, &CLSID_LightEmittingObj, &CLSID_PhotometricObj, &CLSID_LampData};
    for (const CLSID* clsid : classes) {
        Open(WithLeos(2, LeoQuery({LeoColumns(2, 1, "photo.xml")}))); // before the refusal: Start makes a product
        Refuse(*clsid, E_ACCESSDENIED);
        EXPECT_EQ(loader_.LoadDataItems(), E_ACCESSDENIED) << clsid->Data1;
        EXPECT_EQ(DataItemCount(), 0);
        // Revoked at once, so the next class in the loop is created normally again.
        CoRevokeClassObject(cookies_.back());
        cookies_.pop_back();
    }
}

TEST_F(ItemLoaderTest, LampRowsOfEveryVersion)
{
    for (LONG version = 1; version <= 5; ++version) {
        SCOPED_TRACE(version);
        Open({{Versioned("Get_LightEmittingObj_LampDatas", version), LampRow(version)},
              {"Get_LampData_Text", "SELECT 1036, 'Lampe', 'blanc chaud' WHERE ? = 77"},
              {"Get_LampData_MaintenanceFactors",
               "SELECT * FROM (SELECT 6000.0, 0.8, 0.9 UNION ALL SELECT 2000.0, 0.95, 0.99"
               " UNION ALL SELECT 4000.0, 0.9, 0.95) WHERE ? = 77"}});
        ComPtr<ILightEmittingObj4> leo = NewLeo();
        ASSERT_TRUE(leo);
        // Object id 5 matches LampRow's "? = 5", and the lamp text and maintenance queries match
        // the lamp id 77 that versions 2 and up carry.
        ASSERT_EQ(loader_.LoadLampDatas(leo.Get(), 5), S_OK);
        ASSERT_EQ(LampCount(leo.Get()), 1);
        ComPtr<ILampData> lamp;
        leo->GetLampData(0, lamp.ReleaseAndGetAddressOf());
        LONG n = 0;
        double d = 0;
        lamp->get_NoLamps(&n);
        EXPECT_EQ(n, 2);
        lamp->get_TotalLoad(&d);
        EXPECT_DOUBLE_EQ(d, 60.0);
        lamp->get_LampLoad(&d);
        EXPECT_DOUBLE_EQ(d, 28.0);
        lamp->get_TotalFlux(&d);
        EXPECT_DOUBLE_EQ(d, 2400.0);
        lamp->get_ColorIndex(&n);
        // 80 is the Ra of the group '1B' in LampRow, as the ColorRenderingGroupToRa cases show.
        EXPECT_EQ(n, 80);
        lamp->get_CorrectionFactor(&d);
        EXPECT_DOUBLE_EQ(d, 0.9);
        lamp->get_ExtraLongC(&n);
        EXPECT_EQ(n, 3);
        EXPECT_EQ(TextOf([&](BSTR* b) { return lamp->get_Name(kLanguage, b); }), version <= 3 ? u"T5 lamp" : u"");
        EXPECT_EQ(TextOf([&](BSTR* b) { return lamp->get_Color(kLanguage, b); }), version <= 3 ? u"warm white" : u"");
        // The text in the second language comes from Get_LampData_Text through lamp id 77, which
        // version 1 rows lack.
        EXPECT_EQ(TextOf([&](BSTR* b) { return lamp->get_Name(1036, b); }), version >= 2 ? u"Lampe" : u"");
        lamp->get_Lifetime(&d);
        EXPECT_DOUBLE_EQ(d, version >= 3 ? 20.0 : 0.0);
        lamp->get_ExtraLong(&n);
        EXPECT_EQ(n, version >= 3 ? 5 : 0);
        lamp->get_ExtraDouble(&d);
        EXPECT_DOUBLE_EQ(d, version >= 3 ? 0.5 : 0.0);
        const auto times = ArrayOf([&](LONG* c, double** v) { return lamp->get_BurningTimes(c, v); });
        const auto survival = ArrayOf([&](LONG* c, double** v) { return lamp->get_LampSurvivalFactors(c, v); });
        if (version >= 3) {
            // Rows arrive as 6000, 2000 and 4000 hours and are expected to be sorted by burning
            // time, each with its own third column: 2000/0.99, 4000/0.95 and 6000/0.9.
            EXPECT_EQ(times, (std::vector<double>{2000, 4000, 6000}));
            EXPECT_EQ(survival, (std::vector<double>{0.99, 0.95, 0.9}));
        } else {
            EXPECT_TRUE(times.empty());
        }
        LONG count = 0;
        LONG* wavelengths = nullptr;
        double* values = nullptr;
        const HRESULT spectrum = lamp->get_Spectrum(&count, &wavelengths, &values);
        if (version == 5) {
            ASSERT_EQ(spectrum, S_OK);
            ASSERT_EQ(count, 3);
            // The text "400 0.5\n500 1.0\n600 0.75\n" gives wavelengths 400, 500 and 600 with
            // values 0.5, 1.0 and 0.75.
            EXPECT_EQ(wavelengths[1], 500);
            EXPECT_DOUBLE_EQ(values[2], 0.75);
            ComPtr<ILampDataSpectrum> side;
            ASSERT_EQ(lamp->QueryInterface(IID_ILampDataSpectrum, side.ReleaseAndGetVoidAddressOf()), S_OK);
            EXPECT_EQ(TextOf([&](BSTR* b) { return side->get_SpectrumLabel(b); }), u"measured");
        } else {
            EXPECT_TRUE(FAILED(spectrum) || count == 0);
        }
        // Freed on every path; CoTaskMemFree on a null pointer does nothing, so versions without a
        // spectrum are covered too.
        CoTaskMemFree(wavelengths);
        CoTaskMemFree(values);
    }
}

TEST_F(ItemLoaderTest, AnEmptyLampResultIsReadAgainWithTheWildcard)
{
    // The version 5 query is empty, so the lamp must come from the unsuffixed version 1 query,
    // whose language comparison is replaced by the wildcard.
    Open({{"Get_LightEmittingObj_LampDatas5", "SELECT 1 WHERE ? = 999"},
          {"Get_LightEmittingObj_LampDatas", LampRow(1).replace(LampRow(1).find("? = 1031"), 8, "? = '%'")}});
    ComPtr<ILightEmittingObj4> leo = NewLeo();
    ASSERT_EQ(loader_.LoadLampDatas(leo.Get(), 5), S_OK);
    ASSERT_EQ(LampCount(leo.Get()), 1);
    ComPtr<ILampData> lamp;
    leo->GetLampData(0, lamp.ReleaseAndGetAddressOf());
    EXPECT_EQ(TextOf([&](BSTR* b) { return lamp->get_Name(kLanguage, b); }), u"T5 lamp");
}

TEST_F(ItemLoaderTest, ASpectrumThatCannotBeReadSetsNeitherSpectrumNorLabel)
{
    std::string row = LampRow(5);
    // Only the spectrum literal is replaced, so the rest of the version 5 row still loads.
    row.replace(row.find("'400 0.5"), std::string("'400 0.5\n500 1.0\n600 0.75\n'").size(), "'no numbers'");
    Open({{"Get_LightEmittingObj_LampDatas5", row}});
    ComPtr<ILightEmittingObj4> leo = NewLeo();
    ASSERT_EQ(loader_.LoadLampDatas(leo.Get(), 5), S_OK); // missing lamp texts and maintenance are tolerated
    ComPtr<ILampData> lamp;
    leo->GetLampData(0, lamp.ReleaseAndGetAddressOf());
    ASSERT_TRUE(lamp);
    ComPtr<ILampDataSpectrum> side;
    ASSERT_EQ(lamp->QueryInterface(IID_ILampDataSpectrum, side.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(TextOf([&](BSTR* b) { return side->get_SpectrumLabel(b); }), u"");
}

TEST_F(ItemLoaderTest, MaintenanceRowsAreSortedWithTheirFactors)
{
    // Intervals 2000, 500 and 1000 are expected as 500, 1000 and 2000, with each factor column
    // reordered alongside: column index 0 gives 0.95, 0.9, 0.8 and index 3 gives 0.98, 0.93, 0.83.
    Open({{"Get_LightEmittingObj_MaintenanceFactors",
           "SELECT * FROM (SELECT 2000.0, 0.8, 0.81, 0.82, 0.83 UNION ALL SELECT 500.0, 0.95, 0.96, 0.97, 0.98"
           " UNION ALL SELECT 1000.0, 0.9, 0.91, 0.92, 0.93) WHERE ? = 5"}});
    ComPtr<ILightEmittingObj4> leo = NewLeo();
    ASSERT_EQ(loader_.LoadLeoMaintenanceFactors(leo.Get(), 5), S_OK);
    EXPECT_EQ(ArrayOf([&](LONG* c, double** v) { return leo->get_MaintenanceIntervals(c, v); }),
              (std::vector<double>{500, 1000, 2000}));
    EXPECT_EQ(ArrayOf([&](LONG* c, double** v) { return leo->get_MaintenanceFactors(0, c, v); }),
              (std::vector<double>{0.95, 0.9, 0.8}));
    EXPECT_EQ(ArrayOf([&](LONG* c, double** v) { return leo->get_MaintenanceFactors(3, c, v); }),
              (std::vector<double>{0.98, 0.93, 0.83}));

    // No rows, or no query: nothing is written.
    Open({{"Get_LightEmittingObj_MaintenanceFactors", "SELECT 1.0, 1.0, 1.0, 1.0, 1.0 WHERE ? = 999"}});
    EXPECT_EQ(loader_.LoadLeoMaintenanceFactors(leo.Get(), 5), S_OK);
    Open({});
    EXPECT_EQ(loader_.LoadLeoMaintenanceFactors(leo.Get(), 5), S_OK);
    // After an empty result and a missing query the three intervals of the first load are still
    // there.
    EXPECT_EQ(ArrayOf([&](LONG* c, double** v) { return leo->get_MaintenanceIntervals(c, v); }).size(), 3u);

    // Lamp maintenance is written also when empty; a missing query is a failure.
    ComPtr<ILampData3> lamp;
    ASSERT_EQ(
        CoCreateInstance(CLSID_LampData, nullptr, kTyxCreateContext, IID_ILampData3, lamp.ReleaseAndGetVoidAddressOf()),
        S_OK);
    double times[] = {100.0};
    lamp->put_BurningTimes(1, times);
    // Without a lamp maintenance query the load fails and the earlier single burning time is left
    // in place.
    EXPECT_EQ(loader_.LoadLampMaintenanceFactors(lamp.Get(), 77), kItemNotFound);
    EXPECT_EQ(ArrayOf([&](LONG* c, double** v) { return lamp->get_BurningTimes(c, v); }).size(), 1u);
    Open({{"Get_LampData_MaintenanceFactors", "SELECT 1.0, 1.0, 1.0 WHERE ? = 999"}});
    // An empty result, unlike the object case above, clears the burning times.
    EXPECT_EQ(loader_.LoadLampMaintenanceFactors(lamp.Get(), 77), S_OK);
    EXPECT_TRUE(ArrayOf([&](LONG* c, double** v) { return lamp->get_BurningTimes(c, v); }).empty());
}

TEST_F(ItemLoaderTest, LampSelectionRecordsInColumnOrderAlsoWhenThereAreNone)
{
    Open({{"Get_LightEmittingObj_LampSelectionData",
           "SELECT * FROM (SELECT 'T5', 2, 'G5', '830', 'warm', 28.0, 2600.0"
           " UNION ALL SELECT 'T8', 1, 'G13', '840', 'neutral', 36.0, 3350.0) WHERE ? = 5"}});
    ComPtr<ILightEmittingObj4> leo = NewLeo();
    ASSERT_EQ(loader_.LoadLampSelectionData(leo.Get(), 5), S_OK);
    LONG count = 0;
    TYX_LAMP_SELECTION* records = nullptr;
    // The caller owns the returned array and the BSTRs inside each record, so both are freed
    // below.
    ASSERT_EQ(leo->get_LampSelectionData(&count, &records), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[1].flag, 1);
    EXPECT_EQ(com::ViewOf(records[1].text1), u"T8");
    EXPECT_EQ(records[1].number, 1);
    EXPECT_EQ(com::ViewOf(records[1].text2), u"G13");
    EXPECT_EQ(com::ViewOf(records[1].text3), u"840");
    EXPECT_EQ(com::ViewOf(records[1].text4), u"neutral");
    EXPECT_DOUBLE_EQ(records[1].value1, 36.0);
    EXPECT_DOUBLE_EQ(records[1].value2, 3350.0);
    for (LONG i = 0; i < count; ++i)
        for (BSTR s : {records[i].text1, records[i].text2, records[i].text3, records[i].text4})
            SysFreeString(s);
    CoTaskMemFree(records);

    // A missing query leaves the records; an empty result clears them.
    Open({});
    EXPECT_EQ(loader_.LoadLampSelectionData(leo.Get(), 5), S_OK);
    leo->get_LampSelectionData(&count, &records);
    EXPECT_EQ(count, 2);
    for (LONG i = 0; i < count; ++i)
        for (BSTR s : {records[i].text1, records[i].text2, records[i].text3, records[i].text4})
            SysFreeString(s);
    CoTaskMemFree(records);
    Open({{"Get_LightEmittingObj_LampSelectionData", "SELECT 'x', 1, 'x', 'x', 'x', 1.0, 1.0 WHERE ? = 999"}});
    EXPECT_EQ(loader_.LoadLampSelectionData(leo.Get(), 5), S_OK);
    // Reset so that a getter which writes nothing cannot leave the freed array behind.
    records = nullptr;
    leo->get_LampSelectionData(&count, &records);
    EXPECT_EQ(count, 0);
    CoTaskMemFree(records);
}

} // namespace
