// The product level of the loader: the product row in its versions, mounting
// types, pictures, user pictures, user properties and product texts, on
// SQLite databases made from SQL text.
#include "Tools/VLTServerTools/product_loader.h"

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Tools/VLTServerTools/failure_text.h"
#include "Tools/VLTServerTools/tests/db_fixture.h"
#include "Tools/VLTServerTools/tests/server_fixture.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"

namespace {

// Tables a maker's database could have; each test fills what it needs.
constexpr char kSchema[] = R"SQL(
CREATE TABLE tyx_stored_queries (name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, kind TEXT NOT NULL, sql TEXT NOT NULL);
CREATE TABLE Products (ArticleID INTEGER, Lang INTEGER, Manufacturer TEXT, Stamp INTEGER, Family TEXT,
    Assortment TEXT, RefPlane INTEGER, Type INTEGER, Note TEXT, ArticleNo TEXT, ArticleName TEXT, OrderNo TEXT,
    Description TEXT, Price DOUBLE, Currency TEXT, Model TEXT);
CREATE TABLE Mounting (ArticleID INTEGER, Kind INTEGER, Distance DOUBLE, Height DOUBLE);
CREATE TABLE Pictures (ArticleID INTEGER, No INTEGER, File TEXT);
CREATE TABLE UserPictures (ArticleID INTEGER, File TEXT, Id INTEGER);
CREATE TABLE UserProps (OwnerID INTEGER, Name TEXT, Idx INTEGER, Lang INTEGER, Display TEXT, Value TEXT);
CREATE TABLE Texts (ArticleID INTEGER, Lang INTEGER, ArticleNo TEXT, ArticleName TEXT, OrderNo TEXT,
    Description TEXT, Advert TEXT, Family TEXT, Assortment TEXT);
CREATE TABLE DataItems (ArticleID INTEGER, Id INTEGER);
)SQL";

// The stored queries, in the column order the loader reads.
constexpr char kProduct1[] =
    "SELECT Manufacturer, Stamp, Family, Assortment, RefPlane, Type, Note, ArticleNo, ArticleName, OrderNo, "
    "Description FROM Products WHERE ArticleID = ? AND Lang LIKE ?";
// The version-2 product row takes only the article id, with no language parameter, and replaces
// the text columns with Price and Currency; kProduct3 adds Model as an eighth column.
constexpr char kProduct2[] =
    "SELECT Manufacturer, Stamp, RefPlane, Type, Note, Price, Currency FROM Products WHERE ArticleID = ?";
constexpr char kProduct3[] =
    "SELECT Manufacturer, Stamp, RefPlane, Type, Note, Price, Currency, Model FROM Products WHERE ArticleID = ?";
// The newer mounting layout adds Height. Because the rows come back in rowid order, a later row
// for the same kind is read after an earlier one, and the tests expect the later values to be
// kept.
constexpr char kMounting2[] = "SELECT Kind, Distance, Height FROM Mounting WHERE ArticleID = ? ORDER BY rowid";
constexpr char kMounting[] = "SELECT Kind, Distance FROM Mounting WHERE ArticleID = ? ORDER BY rowid";
// The pictures come back ordered by No, so the product's picture URLs follow that column and not
// the insertion order.
constexpr char kPictures[] = "SELECT No, File FROM Pictures WHERE ArticleID = ? ORDER BY No";
constexpr char kUserPictures[] = "SELECT File, Id FROM UserPictures WHERE ArticleID = ? ORDER BY rowid";
// One reader text serves both the product family and the data-item family. OwnerID picks the
// product's or the item's rows, so owner 7 never sees owner 11's rows.
constexpr char kUserProps[] = "SELECT Name, Idx, Lang, Display, Value FROM UserProps WHERE OwnerID = ? ORDER BY rowid";
// The newer text layout has an Advert column between Description and Family. The older layout
// below lacks it, so a product loaded through it has no advertisement text.
constexpr char kTexts2[] = "SELECT Lang, ArticleNo, ArticleName, OrderNo, Description, Advert, Family, Assortment "
                           "FROM Texts WHERE ArticleID = ? ORDER BY rowid";
constexpr char kTexts[] = "SELECT Lang, ArticleNo, ArticleName, OrderNo, Description, Family, Assortment "
                          "FROM Texts WHERE ArticleID = ? ORDER BY rowid";
// Version 1 of the data items with its language, or the fallback's "*".
constexpr char kDataItems[] = "SELECT Id FROM DataItems WHERE ArticleID = ? AND ? IS NOT NULL";

// Builds an INSERT that registers `sql` under `name` as a stored query of kind 'view', as SQL text
// for MakeDb. Only the query text is escaped; the name is pasted in as it stands.
std::string Query(const char* name, const char* sql)
{
    // Each single quote is doubled so that the query stays inside the SQL string literal. For
    // example, "x = 'a'" becomes "x = ''a''".
    std::string quoted;
    for (const char* c = sql; *c; ++c) {
        quoted += *c;
        if (*c == '\'') quoted += '\'';
    }
    return std::string("INSERT INTO tyx_stored_queries VALUES ('") + name + "', 'view', '" + quoted + "');\n";
}

// What a build needs at least: a product row query, mounting types and the
// data items below the product.
std::string Minimal(const char* productQuery = kProduct1)
{
    // Without the product, mounting-type and data-item queries a build fails with
    // adErrItemNotFound, as the failure cases show. Every test that calls BuildProduct therefore
    // starts from this text.
    return kSchema + Query("Get_Product", productQuery) + Query("Get_Product_MountingTypes", kMounting) +
           Query("Get_Product_DataItems", kDataItems);
}

// These bytes are written into each picture file the tests create, so that the names meant to load
// point at a real file.
constexpr char kPng[] = "\x89PNG\r\n\x1a\n-picture-";

// Reaches the product-level readers with a product the test made.
class ReaderLoader : public CDatabaseLoader {
public:
    using CDatabaseLoader::CDatabaseLoader;
    // The product-level readers take their product, article and language from these members, so
    // Hold must come before any Load call. Each call replaces the product held before.
    void Hold(IProduct3* product, LONG article, LONG language)
    {
        m_product = ComPtr<IProduct3>(product);
        m_articleId = article;
        m_language = language;
    }
};

using TextGetter = HRESULT (IProduct::*)(LANGID, BSTR*);

std::u16string TextOf(IProduct* product, TextGetter get, LANGID language)
{
    com::BStr text;
    if (FAILED((product->*get)(language, text.ReleaseAndGetAddressOf()))) return u"<none>";
    return std::u16string(text.View());
}

std::u16string StringOf(IProduct* product, HRESULT (IProduct::*get)(BSTR*))
{
    com::BStr text;
    if (FAILED((product->*get)(text.ReleaseAndGetAddressOf()))) return u"<none>";
    return std::u16string(text.View());
}

// The getter's result is ignored. If it fails without writing, the -12345 start value comes back,
// and that never equals any value a test expects.
LONG LongOf(IProduct* product, HRESULT (IProduct::*get)(LONG*))
{
    LONG value = -12345;
    (void)(product->*get)(&value);
    return value;
}

// The fixture makes SQLite files from SQL text with the DbTest helpers and opens them. It keeps
// every opened database alive until the test ends, because the loaders hold on to the database
// they were given.
class ProductLoader : public vltdb_test::DbTest {
protected:
    // Registers the object classes before each test, so that CoCreateInstance can make products
    // and data items.
    void SetUp() override { luminaire::RegisterObjectClasses(); }

    // A database file `name` made from `sql`, opened.
    CDatabaseBase& Open(const char* name, const std::string& sql)
    {
        // The file is made from `sql` before it is opened. A failed open is recorded with EXPECT,
        // not ASSERT, so the reference is still returned and later checks report what went wrong.
        MakeDb(Path(name), sql.c_str());
        auto db = std::make_unique<CDatabaseBase>();
        EXPECT_EQ(db->OpenDatabaseFile(WidePath(name).c_str(), 0), S_OK) << name;
        // The vector holds unique_ptrs, so the database keeps its address when the vector grows.
        // The returned reference stays valid for loaders made earlier in the same test.
        databases_.push_back(std::move(db));
        return *databases_.back();
    }

    // Makes a fresh product through COM. If creation fails, the failure is recorded and an empty
    // ComPtr is returned.
    static ComPtr<IProduct3> NewProduct()
    {
        ComPtr<IProduct3> product;
        EXPECT_EQ(CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IProduct3,
                                   product.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        return product;
    }

    // Creates the folder and any missing parents under the test's path, then returns that path. A
    // folder that already exists is reused.
    std::string Folder(const char* name)
    {
        std::filesystem::create_directories(Path(name));
        return Path(name);
    }

    static void Write(const std::string& path, const std::string& bytes) { servertest::WriteFile(path, bytes); }

    std::vector<std::unique_ptr<CDatabaseBase>> databases_;
};

// Kinds 1 and 4 combine into the mask 1 | 4 = 5. Kind 4 has two rows, and the later one (7.5, 8.0)
// is the one kept.
TEST_F(ProductLoader, MountingKindsCombineIntoOneMaskAndTheNewerLayoutWins)
{
    // Article 7 has one row of kind 1 and two of kind 4. Article 8 has none, so the "no rows" case
    // reads an empty result.
    const std::string rows = "INSERT INTO Mounting VALUES (7, 1, 2.5, 3.0), (7, 4, 1.0, 2.0), (7, 4, 7.5, 8.0);";
    const struct {
        const char* what;
        std::string queries;
        LONG article;
        LONG mask;
        double distance4;
        double height4;
    } cases[] = {
        {"both layouts", Query("Get_Product_MountingTypes2", kMounting2) + Query("Get_Product_MountingTypes", kMounting),
         7, 5, 7.5, 8.0},
        {"older layout only", Query("Get_Product_MountingTypes", kMounting), 7, 5, 7.5, 0.0},
        {"no rows", Query("Get_Product_MountingTypes2", kMounting2), 8, 0, 0.0, 0.0},
    };
    // The counter gives each case its own database file.
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = "m" + std::to_string(n++) + ".sqlite";
        ReaderLoader loader(Open(file.c_str(), kSchema + rows + c.queries));
        ComPtr<IProduct3> product = NewProduct();
        // Without this, a load that ORs into the old mask would go unnoticed: 3 | 5 = 7 would fail
        // the check, and in the "no rows" case 3 would stay instead of becoming 0.
        ASSERT_EQ(product->put_MountingTypes(3), S_OK);  // a mask the load must replace
        loader.Hold(product.Get(), c.article, 0);
        EXPECT_EQ(loader.LoadMountingTypes(), S_OK) << c.what;
        EXPECT_EQ(LongOf(product.Get(), &IProduct::get_MountingTypes), c.mask) << c.what;
        double distance = -1, height = -1;
        // Asking for a kind that has no height, or no row at all, still succeeds and gives 0.0.
        // That is why the older layout yields height 0.0 and the empty case yields 0.0 for both
        // values.
        EXPECT_EQ(product->get_DefaultDistance(4, &distance), S_OK);
        EXPECT_EQ(product->get_DefaultMountingHeight(4, &height), S_OK);
        EXPECT_EQ(distance, c.distance4) << c.what;
        EXPECT_EQ(height, c.height4) << c.what;
    }
}

// Only names that stay inside the picture folder and name an existing file are kept. Rows for
// other articles are ignored too.
TEST_F(ProductLoader, PictureNamesJoinTheFolderOnceAndNeverLeaveIt)
{
    // The folder holds a.png, sub/b.png and u.png. Of the rows below, only a.png and sub/b.png
    // should load for article 7.
    const std::string pictures = Folder("pics");
    std::filesystem::create_directories(pictures + "/sub");
    for (const char* name : {"/a.png", "/sub/b.png", "/u.png"}) Write(pictures + name, kPng);
    // Real pictures outside the folder: a name reaching them must not load them.
    Write(Path("outside.png"), kPng);
    // Rejected rows: "../outside.png" climbs out of the folder, the absolute path names a file
    // outside it, and missing.png has no file. (8, 1, 'u.png') belongs to another article.
    const std::string sql = kSchema + Query("Get_Product_Pictures", kPictures) +
                            Query("Get_Product_UserPictures", kUserPictures) +
                            "INSERT INTO Pictures VALUES (7, 1, 'a.png'), (7, 2, '../outside.png'), (7, 3, '" +
                            Path("outside.png") + "'), (7, 4, 'sub/b.png'), (7, 5, 'missing.png'), (8, 1, 'u.png');" +
                            "INSERT INTO UserPictures VALUES (7, 'u.png', 5), (7, '../outside.png', 6), "
                            "(7, 'missing.png', 7), (7, 'sub/b.png', 9);";
    CDatabaseBase& db = Open("pictures.sqlite", sql);
    // The folder is tried with and without a trailing slash. Both must give the same URLs, so the
    // folder and the name are joined with exactly one separator.
    for (const std::string& folder : {pictures, pictures + "/"}) {
        // Each pass gets a new loader on the same database, so the picture path set in one pass
        // cannot carry into the next.
        ReaderLoader loader(db);
        loader.SetPicturePath(Utf8ToUtf16(folder));
        ComPtr<IProduct3> product = NewProduct();
        loader.Hold(product.Get(), 7, 0);
        EXPECT_EQ(loader.LoadPictures(), S_OK);
        EXPECT_EQ(loader.LoadUserPictures(), S_OK);

        std::vector<std::string> urls;
        // The count is read again on every pass; the product does not change inside the loop.
        for (LONG i = 0; i < LongOf(product.Get(), &IProduct::get_PictureCount); ++i) {
            com::BStr url;
            ASSERT_EQ(product->GetPictureUrl(i, url.ReleaseAndGetAddressOf()), S_OK);
            urls.push_back(Utf16ToUtf8(url.View()));
        }
        EXPECT_EQ(urls, (std::vector<std::string>{pictures + "/a.png", pictures + "/sub/b.png"})) << folder;

        EXPECT_EQ(LongOf(product.Get(), &IProduct::get_UserPictureCount), 2) << folder;
        // User-picture URLs are looked up by the Id column (5 and 9), not by position. Ids 6 and 7
        // belong to the rejected rows.
        for (const auto& [id, name] : {std::pair{5, "/u.png"}, std::pair{9, "/sub/b.png"}}) {
            com::BStr url;
            ASSERT_EQ(product->GetUserPictureUrl(id, url.ReleaseAndGetAddressOf()), S_OK) << id;
            EXPECT_EQ(Utf16ToUtf8(url.View()), pictures + name) << folder;
        }
    }

    // No picture folder: no picture is read, not even one the name finds
    // from the root ("" + "tmp/.../a.png" must not become "/tmp/.../a.png").
    const std::string fromRoot = (pictures + "/a.png").substr(1);
    // These rows name the picture by its path without the leading slash. Only an empty folder
    // joined to it would turn it back into the real file.
    CDatabaseBase& rooted = Open("rooted.sqlite", kSchema + Query("Get_Product_Pictures", kPictures) +
                                                      Query("Get_Product_UserPictures", kUserPictures) +
                                                      "INSERT INTO Pictures VALUES (7, 1, '" + fromRoot + "');" +
                                                      "INSERT INTO UserPictures VALUES (7, '" + fromRoot + "', 5);");
    // No picture path is set on this loader, so both readers succeed but keep nothing, even though
    // the name would reach a real file from the root.
    ReaderLoader loader(rooted);
    ComPtr<IProduct3> product = NewProduct();
    loader.Hold(product.Get(), 7, 0);
    EXPECT_EQ(loader.LoadPictures(), S_OK);
    EXPECT_EQ(loader.LoadUserPictures(), S_OK);
    EXPECT_EQ(LongOf(product.Get(), &IProduct::get_PictureCount), 0);
    EXPECT_EQ(LongOf(product.Get(), &IProduct::get_UserPictureCount), 0);
}

// A key is the name followed by "." and the index, except for index -1, which leaves the bare
// name. For example, ('Colour', 2) becomes "Colour.2", ('Last', 0) becomes "Last.0", and ('Plain',
// -1) stays "Plain".
TEST_F(ProductLoader, UserPropertyKeysCarryTheIndexAndTooLongKeysAreSkipped)
{
    // With ".2" added, 297 characters give a 299-character key, which fits.
    const std::string fits(297, 'k');     // with ".2": 299 characters and the NUL
    const std::string tooLong(298, 'l');  // with ".2": no room for the NUL
    const std::string sql =
        kSchema + Query("Get_Product_UserProperties", kUserProps) + Query("Get_DataItem_UserProperties", kUserProps) +
        "INSERT INTO UserProps VALUES (7, 'Colour', 2, 1031, 'Farbe', 'Rot'),"
        " (7, 'Plain', -1, " + std::to_string(0x10409) + ", 'Shown', 'Text'),"
        " (7, '" + fits + "', 2, 9, 'd', 'fits'), (7, '" + tooLong + "', 2, 9, 'd', 'too long'),"
        " (7, 'Last', 0, 9, 'd', 'after'), (11, 'Item', -1, 9, 'd', 'of the item');";
    // The too-long row sits before 'Last'. The later key "Last.0" still loads, so a skipped key
    // does not end the reader.
    CDatabaseBase& db = Open("props.sqlite", sql);
    ReaderLoader loader(db);
    ComPtr<IProduct3> product = NewProduct();
    loader.Hold(product.Get(), 7, 0);
    ASSERT_EQ(loader.LoadUserProperties(u"Get_Product_UserProperties", product.Get(), 7), S_OK);

    auto text = [](auto* object, const std::string& key, LANGID language) {
        com::BStr display, value;
        com::BStr name(Utf8ToUtf16(key));
        if (FAILED(object->GetUserPropertyText(name.Get(), language, display.ReleaseAndGetAddressOf(),
                                               value.ReleaseAndGetAddressOf())))
            return std::string("<none>");
        return Utf16ToUtf8(display.View()) + "|" + Utf16ToUtf8(value.View());
    };
    EXPECT_EQ(text(product.Get(), "Colour.2", 1031), "Farbe|Rot");
    // The bare name finds nothing, because the key carries the index.
    EXPECT_EQ(text(product.Get(), "Colour", 1031), "<none>");
    EXPECT_EQ(text(product.Get(), "Plain", 0x0409), "Shown|Text");  // the low 16 bits of the language
    EXPECT_EQ(text(product.Get(), fits + ".2", 9), "d|fits");
    EXPECT_EQ(text(product.Get(), tooLong + ".2", 9), "<none>");
    EXPECT_EQ(text(product.Get(), (tooLong + ".2").substr(0, 299), 9), "<none>");  // not cut either
    EXPECT_EQ(text(product.Get(), "Last.0", 9), "d|after");
    // The row for owner 11 does not reach the product, because the query is bound to article 7.
    EXPECT_EQ(text(product.Get(), "Item", 9), "<none>");

    // A data item takes its own rows through the same reader.
    ComPtr<IDataItem3> item;
    // A data item made separately, so the same loader can fill a second kind of owner.
    ASSERT_EQ(CoCreateInstance(CLSID_DataItem, nullptr, kTyxCreateContext, IID_IDataItem3,
                               item.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // With owner 11 the item gets only its own row. The product's "Colour.2" is absent from it.
    EXPECT_EQ(loader.LoadUserProperties(u"Get_DataItem_UserProperties", item.Get(), 11), S_OK);
    EXPECT_EQ(text(item.Get(), "Item", 9), "d|of the item");
    EXPECT_EQ(text(item.Get(), "Colour.2", 1031), "<none>");

    // A reader name with no stored query fails with adErrItemNotFound instead of leaving the
    // product empty.
    EXPECT_EQ(loader.LoadUserProperties(u"Get_Missing_UserProperties", product.Get(), 7), adErrItemNotFound);
}

// When both text queries are stored, the newer layout is used, whichever was inserted first. Each
// row's texts go under its own Lang column.
TEST_F(ProductLoader, ProductTextsFollowTheLayoutOfTheQueryFound)
{
    // Article 7 has texts in 1031 and 1033. The checks mix both languages to show that each row
    // keeps its own.
    const std::string rows = "INSERT INTO Texts VALUES (7, 1031, 'no-de', 'name-de', 'order-de', 'desc-de', 'ad-de',"
                             " 'family-de', 'range-de'), (7, 1033, 'no-en', 'name-en', 'order-en', 'desc-en', 'ad-en',"
                             " 'family-en', 'range-en');";
    const struct {
        const char* what;
        std::string queries;
        // The expected advertisement: the 1033 row's 'ad-en' with the newer layout, and nothing
        // with the older one.
        const char16_t* advert;
    } cases[] = {
        {"newer layout first", Query("Get_Product_Text", kTexts) + Query("Get_Product_Text2", kTexts2), u"ad-en"},
        {"older layout", Query("Get_Product_Text", kTexts), u""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = "t" + std::to_string(n++) + ".sqlite";
        ReaderLoader loader(Open(file.c_str(), kSchema + rows + c.queries));
        ComPtr<IProduct3> product = NewProduct();
        loader.Hold(product.Get(), 7, 0);
        // No language is held (0), yet both languages' texts are stored, because the language
        // comes from each row.
        ASSERT_EQ(loader.LoadProductTexts(), S_OK) << c.what;
        IProduct* p = product.Get();
        EXPECT_EQ(TextOf(p, &IProduct::get_ArticleNo, 1031), u"no-de") << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_ArticleName, 1033), u"name-en") << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_OrderNo, 1033), u"order-en") << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_Description, 1031), u"desc-de") << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_Family, 1033), u"family-en") << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_Assortment, 1031), u"range-de") << c.what;
        const std::u16string advert = TextOf(p, &IProduct::get_AdvertisementText, 1033);
        // A failing getter and an empty text are both counted as "no advertisement", so the older
        // layout may use either.
        EXPECT_EQ(advert == u"<none>" ? u"" : advert, c.advert) << c.what;
    }
    // With no text query at all, the reader reports adErrItemNotFound.
    ReaderLoader loader(Open("none.sqlite", kSchema));
    ComPtr<IProduct3> product = NewProduct();
    loader.Hold(product.Get(), 7, 0);
    EXPECT_EQ(loader.LoadProductTexts(), adErrItemNotFound);
}

// The version-1 query filters on the language it is given. The row's texts (Family, Assortment,
// ArticleNo and the rest) are stored under the language passed to BuildProduct, which is 0 or 1031
// here.
TEST_F(ProductLoader, VersionOneRowKeepsItsTextsUnderTheLoaderLanguage)
{
    for (const LONG language : {0, 1031}) {
        const std::string file = "v1-" + std::to_string(language) + ".sqlite";
        const std::string sql = Minimal() + "INSERT INTO Products (ArticleID, Lang, Manufacturer, Stamp, Family, "
                                "Assortment, RefPlane, Type, Note, ArticleNo, ArticleName, OrderNo, Description) "
                                "VALUES (7, " + std::to_string(language) + ", 'Kest', " +
                                std::to_string(0x20240131) + ", 'Fam', 'Range', 2, 1, 'dropped', 'A-7', 'Lamp',"
                                " 'O-7', 'Bright');";
        // BuildProduct on a database holding only the Minimal queries reads the product through
        // the version-1 query.
        CDatabaseLoader loader(Open(file.c_str(), sql));
        ComPtr<IProduct3> product;
        ASSERT_EQ(loader.BuildProduct(7, language, &product), S_OK) << language;
        IProduct* p = product.Get();
        // The texts are looked up under the same language the build was given. The row's Lang
        // column only decides whether the row is found.
        const auto lang = static_cast<LANGID>(language);
        EXPECT_EQ(StringOf(p, &IProduct::get_Manufacturer), u"Kest");
        EXPECT_EQ(LongOf(p, &IProduct::get_TimeStamp), 0x20240131);
        EXPECT_EQ(LongOf(p, &IProduct::get_ReferencePlane), 2);
        EXPECT_EQ(LongOf(p, &IProduct::get_Type), 1);
        EXPECT_EQ(LongOf(p, &IProduct::get_ArticleID), 7);
        EXPECT_EQ(LongOf(p, &IProduct::get_SavePictures), 1);
        EXPECT_EQ(TextOf(p, &IProduct::get_Family, lang), u"Fam");
        EXPECT_EQ(TextOf(p, &IProduct::get_Assortment, lang), u"Range");
        EXPECT_EQ(TextOf(p, &IProduct::get_ArticleNo, lang), u"A-7");
        EXPECT_EQ(TextOf(p, &IProduct::get_ArticleName, lang), u"Lamp");
        EXPECT_EQ(TextOf(p, &IProduct::get_OrderNo, lang), u"O-7");
        EXPECT_EQ(TextOf(p, &IProduct::get_Description, lang), u"Bright");
    }
}

// Version 3 finds nothing because the row's Price is 0. The build then reads the version-1 row
// even though its language 9999 is not the 1031 asked for. The texts it gives are stored under
// 1031.
TEST_F(ProductLoader, EmptyNewerVersionFallsBackToVersionOneWithAnyLanguage)
{
    // Version 3 knows no article 7, and version 1's row has a language that
    // only the "*" of the fallback matches.
    const std::string sql =
        Minimal() + Query("Get_Product3", "SELECT Manufacturer, Stamp, RefPlane, Type, Note, Price, Currency, Model "
                                          "FROM Products WHERE ArticleID = ? AND Price > 0") +
        "INSERT INTO Products (ArticleID, Lang, Manufacturer, Stamp, Family, RefPlane, Type, ArticleNo, Price)"
        " VALUES (7, 9999, 'Fallback', 0, 'Fam', 1, 2, 'A-7', 0);";
    CDatabaseLoader loader(Open("fallback.sqlite", sql));
    ComPtr<IProduct3> product;
    // The build still succeeds, with the version-1 values.
    ASSERT_EQ(loader.BuildProduct(7, 1031, &product), S_OK);
    EXPECT_EQ(StringOf(product.Get(), &IProduct::get_Manufacturer), u"Fallback");
    EXPECT_EQ(LongOf(product.Get(), &IProduct::get_Type), 2);
    EXPECT_EQ(TextOf(product.Get(), &IProduct::get_Family, 1031), u"Fam");
    EXPECT_EQ(TextOf(product.Get(), &IProduct::get_ArticleNo, 1031), u"A-7");
}

// Both newer layouts carry price and currency. HasM4D is 1 only for version 3 with a model name
// that names an existing file inside the model folder.
TEST_F(ProductLoader, NewerRowsCarryPriceCurrencyAndAModelThatMustExistInItsFolder)
{
    // Only lamp.m4d lies inside the model folder. escaped.m4d lies one level up, so
    // "../escaped.m4d" names a real file outside the folder.
    const std::string models = Folder("models");
    Write(models + "/lamp.m4d", "model");
    Write(Path("escaped.m4d"), "model");
    Write(Folder("pics") + "/a.png", kPng);
    const struct {
        const char* what;
        const char* name;
        const char* query;
        const char* model;
        // Version 2 gives 0 even for lamp.m4d, because its query has no Model column.
        LONG hasModel;
    } cases[] = {
        {"version 2", "Get_Product2", kProduct2, "lamp.m4d", 0},
        {"version 3", "Get_Product3", kProduct3, "lamp.m4d", 1},
        {"missing model", "Get_Product3", kProduct3, "gone.m4d", 0},
        {"model outside", "Get_Product3", kProduct3, "../escaped.m4d", 0},
        {"no model", "Get_Product3", kProduct3, "", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = "v" + std::to_string(n++) + ".sqlite";
        // Every product-level family, so that the build wires each reader in.
        const std::string sql =
            Minimal() + Query(c.name, c.query) + Query("Get_Product_MountingTypes2", kMounting2) +
            Query("Get_Product_Pictures", kPictures) + Query("Get_Product_UserPictures", kUserPictures) +
            Query("Get_Product_UserProperties", kUserProps) + Query("Get_Product_Text2", kTexts2) +
            "INSERT INTO Products (ArticleID, Manufacturer, Stamp, RefPlane, Type, Note, Price, Currency, Model)"
            " VALUES (7, 'Kest', 0, 4, 3, 'x', 12.5, 'EUR', '" + c.model + "');"
            "INSERT INTO Mounting VALUES (7, 2, 1.5, 2.5);"
            "INSERT INTO Pictures VALUES (7, 1, 'a.png');"
            "INSERT INTO UserPictures VALUES (7, 'a.png', 3);"
            "INSERT INTO UserProps VALUES (7, 'Colour', 2, 1031, 'Farbe', 'Rot');"
            "INSERT INTO Texts (ArticleID, Lang, ArticleNo, Advert) VALUES (7, 1031, 'A-de', 'Ad');";
        // Both paths are set before the build, so the model and picture checks run against real
        // folders.
        CDatabaseLoader loader(Open(file.c_str(), sql));
        loader.SetModelPath(Utf8ToUtf16(models));
        loader.SetPicturePath(Utf8ToUtf16(Path("pics")));
        ComPtr<IProduct3> product;
        ASSERT_EQ(loader.BuildProduct(7, 1031, &product), S_OK) << c.what;
        IProduct* p = product.Get();
        double price = 0;
        EXPECT_EQ(p->get_GrossPrice(&price), S_OK);
        EXPECT_EQ(price, 12.5) << c.what;
        EXPECT_EQ(StringOf(p, &IProduct::get_Currency), u"EUR") << c.what;
        EXPECT_EQ(LongOf(p, &IProduct::get_ReferencePlane), 4) << c.what;
        EXPECT_EQ(LongOf(p, &IProduct::get_HasM4D), c.hasModel) << c.what;
        // The Minimal older mounting query and the newer one are both stored. The single kind-2
        // row gives the mask 2.
        EXPECT_EQ(LongOf(p, &IProduct::get_MountingTypes), 2) << c.what;
        EXPECT_EQ(LongOf(p, &IProduct::get_PictureCount), 1) << c.what;
        EXPECT_EQ(LongOf(p, &IProduct::get_UserPictureCount), 1) << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_ArticleNo, 1031), u"A-de") << c.what;
        EXPECT_EQ(TextOf(p, &IProduct::get_AdvertisementText, 1031), u"Ad") << c.what;
        // The user property row ('Colour', 2) must be reachable under "Colour.2" after a full
        // build.
        com::BStr display, text, key(u"Colour.2");
        EXPECT_EQ(p->GetUserPropertyText(key.Get(), 1031, display.ReleaseAndGetAddressOf(),
                                         text.ReleaseAndGetAddressOf()),
                  S_OK)
            << c.what;
    }
}

// Hostile databases, made by the test: what one load reads is bounded in
// rows, bytes and time, a required reader that meets a bound ends the load
// with DB_E_ABORTLIMITREACHED and says which statement met which bound, and
// a tolerated one is left out.
TEST_F(ProductLoader, HostileDatabasesAreStoppedAtTheBoundsOfOneLoad)
{
    // The one real product row for article 7. The hostile cases need it so the load gets past the
    // row lookup and reaches the reader under test.
    const std::string row = "INSERT INTO Products (ArticleID, Lang, Manufacturer) VALUES (7, 0, 'Kest');";
    // A recursive CTE with no end condition, so any query built on it yields rows without limit.
    const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    // The two "? IS NOT NULL" terms give the article and language bindings a place. Without them
    // the query fails on binding (E_INVALIDARG, as in the failure test) instead of meeting a
    // bound.
    const std::string productRows = endless + "SELECT 'Kest', 0, 'F', 'A', 0, 1, '', '', '', '', '' FROM c"
                                              " WHERE ? IS NOT NULL AND ? IS NOT NULL";
    // count(*) must scan the endless CTE before it returns anything, so no row ever comes back and
    // only the time bound can stop it. That case sets a 1-second timeout.
    const std::string loop = endless + "SELECT count(*), 0.5 FROM c WHERE ? IS NOT NULL";
    const std::string dataItems = endless + "SELECT x FROM c WHERE ? IS NOT NULL AND ? IS NOT NULL";
    const std::string pictures = endless + "SELECT x, 'a.png' FROM c WHERE ? IS NOT NULL";
    // Each row doubles the blob. Row k holds 2^(k-1) bytes, so row 28 already holds 128 MiB and
    // the total size read keeps growing fast.
    const std::string doubling = "WITH RECURSIVE c(x, b) AS (SELECT 1, x'00' UNION ALL SELECT x + 1, b || b FROM c) "
                                 "SELECT b FROM c WHERE ? IS NOT NULL";
    const struct {
        const char* what;
        std::string sql;
        HRESULT expected;
        const char* why;  // what the error says, for a failed load
        // 30 is the default command timeout. Only the never-returning case lowers it to 1 second.
        LONG seconds = 30;
    } cases[] = {
        {"endless product rows", kSchema + Query("Get_Product", productRows.c_str()) + row, DB_E_ABORTLIMITREACHED,
         "the most one statement may read"},
        {"a mounting-type query that never returns",
         kSchema + Query("Get_Product", kProduct1) + Query("Get_Product_MountingTypes", loop.c_str()) +
             Query("Get_Product_DataItems", kDataItems) + row,
         DB_E_ABORTLIMITREACHED, "ran longer than 1 second,", 1},
        {"endless data items",
         kSchema + Query("Get_Product", kProduct1) + Query("Get_Product_MountingTypes", kMounting) +
             Query("Get_Product_DataItems", dataItems.c_str()) + row,
         DB_E_ABORTLIMITREACHED, "the most one statement may read"},
        {"a stored product of 140 MB", kSchema + Query("Get_TYX", "SELECT zeroblob(140000000) WHERE ? IS NOT NULL"),
         DB_E_ABORTLIMITREACHED, "meets a value larger than 128 MiB"},
        {"a stored product that doubles without end", kSchema + Query("Get_TYX", doubling.c_str()),
         DB_E_ABORTLIMITREACHED, "MiB, the most"},
        // A tolerated reader that meets a bound is left out; the rest is built.
        {"endless pictures", Minimal() + Query("Get_Product_Pictures", pictures.c_str()) + row, S_OK, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Names the case in every failure report inside the loop.
        SCOPED_TRACE(c.what);
        const std::string file = "hostile" + std::to_string(n++) + ".sqlite";
        CDatabaseBase& db = Open(file.c_str(), c.sql);
        ComPtr<_Connection> connection;
        // The timeout is set on the connection before the loader is made, so the loader's
        // statements run under it.
        ASSERT_EQ(db.GetConnection(connection.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(connection->put_CommandTimeout(c.seconds), S_OK);
        CDatabaseLoader loader(db);
        // A picture folder is set so that the endless-pictures reader actually runs. Without a
        // folder no picture would be read at all.
        loader.SetPicturePath(Utf8ToUtf16(Folder("pics")));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // On Linux ru_maxrss is the peak resident size in kilobytes. The difference divided by
        // 1024 below is therefore in MiB.
        const long peakBefore = usage.ru_maxrss;
        // Processor time, which a loaded machine does not stretch as it
        // stretches the clock on the wall.
        const auto processorTime = [](const rusage& u) {
            // User and system time are added together. The microsecond parts may add up past one
            // second, which the chrono sum carries over.
            return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        };
        const auto start = processorTime(usage);
        // Clears any error info left over, so that the description taken below belongs to this
        // load.
        SetErrorInfo(0, nullptr);
        ComPtr<IProduct3> product;
        // This call, not BuildProduct, also tries the stored product (Get_TYX), which the two
        // stored-product cases need.
        const HRESULT hr = loader.LoadProductFromDatabase(7, 0, product.ReleaseAndGetAddressOf());
        getrusage(RUSAGE_SELF, &usage);
        const auto took = processorTime(usage) - start;
        EXPECT_EQ(hr, c.expected) << std::hex << hr;
        // Below the 30 s a statement may run (the text says which bound
        // stopped it); the sanitizers' copies of the doubling values and a
        // loaded machine make the slowest case take some 17 s.
        EXPECT_LT(took, std::chrono::seconds(28));
        // At most 256 MiB of rows and a value of 128 MiB with its copies; the
        // sanitizers keep freed blocks a while, so allow for them.
        EXPECT_LT((usage.ru_maxrss - peakBefore) / 1024, 1024) << "MiB more at the peak";
        // A failed load hands out no product. Its text starts with the database path and ": the
        // statement \" and names the bound that was met.
        if (FAILED(c.expected)) {
            EXPECT_FALSE(product);
            const std::string why = Utf16ToUtf8(vlt::TakeErrorDescription());
            // rfind with position 0 matches only at the start, so this checks the prefix.
            EXPECT_EQ(why.rfind(Path(file.c_str()) + ": the statement \"", 0), 0u) << why;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            // The tolerated picture reader that met a bound is left out entirely: the product is
            // built, and its picture count is 0.
            ASSERT_TRUE(product);
            EXPECT_EQ(StringOf(product.Get(), &IProduct::get_Manufacturer), u"Kest");
            EXPECT_EQ(LongOf(product.Get(), &IProduct::get_PictureCount), 0);
        }
    }
}

// Every case checks that the out pointer is written, with a product only on S_OK and with null on
// any failure.
TEST_F(ProductLoader, FailuresEndTheBuildWithoutHandingOutAProduct)
{
    const std::string row = "INSERT INTO Products (ArticleID, Lang, Manufacturer) VALUES (7, 0, 'Kest');";
    // This text has the product and data-item queries but no mounting-type query, which is
    // required.
    const std::string full = kSchema + Query("Get_Product", kProduct1) + Query("Get_Product_DataItems", kDataItems);
    const struct {
        const char* what;
        std::string sql;
        LONG article;
        HRESULT expected;
    } cases[] = {
        {"no product query", kSchema + Query("Get_Product_MountingTypes", kMounting) + row, 7, adErrItemNotFound},
        {"no row even after the fallback", Minimal() + row, 8, HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
        {"a parameter the query has no place for",
         kSchema + Query("Get_Product2", "SELECT Manufacturer FROM Products") + row, 7, E_INVALIDARG},
        {"no mounting-type query", full + row, 7, adErrItemNotFound},
        {"no data-item query", kSchema + Query("Get_Product", kProduct1) + Query("Get_Product_MountingTypes", kMounting) +
                                   row,
         7, adErrItemNotFound},
        {"only the tolerated readers missing", Minimal() + row, 7, S_OK},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = "f" + std::to_string(n++) + ".sqlite";
        CDatabaseLoader loader(Open(file.c_str(), c.sql));
        // The address of n is used only as a value that is neither null nor a real product. It is
        // compared but never dereferenced.
        IProduct3* const unset = reinterpret_cast<IProduct3*>(&n);
        IProduct3* product = unset;  // must be overwritten in every outcome
        EXPECT_EQ(loader.BuildProduct(c.article, 0, &product), c.expected) << c.what;
        ASSERT_NE(product, unset) << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(product, nullptr);
            // Releasing here also drops the test's reference.
            EXPECT_EQ(product->Release(), 1u) << c.what;  // the other reference is the loader's
        } else {
            EXPECT_EQ(product, nullptr) << c.what;
        }
    }
}

// When Get_TYX is stored and finds a blob, the product comes from the blob. The Products row,
// whose Manufacturer is "Built", is then not used.
TEST_F(ProductLoader, StoredProductWinsOverTheProductQueries)
{
    // This product is saved into the Blobs table; its manufacturer "Stored" tells which path built
    // the result.
    ComPtr<IProduct3> stored = NewProduct();
    ASSERT_EQ(stored->put_Manufacturer(com::BStr(u"Stored").Get()), S_OK);
    const std::string built =
        Minimal() + "CREATE TABLE Blobs (ArticleID INTEGER, Data BLOB);"
                    "INSERT INTO Products (ArticleID, Lang, Manufacturer) VALUES (7, 0, 'Built');"
                    "INSERT INTO Blobs VALUES (7, " + servertest::StorageBlob(stored.Get()) + ");";
    // The same database text with Get_TYX added. Without it, the load falls back to the product
    // queries and gives "Built".
    const std::string withBlob = built + Query("Get_TYX", "SELECT Data FROM Blobs WHERE ArticleID = ?");
    for (const auto& [file, sql, expected] :
         {std::tuple{"stored.sqlite", withBlob, u"Stored"}, std::tuple{"built.sqlite", built, u"Built"}}) {
        CDatabaseLoader loader(Open(file, sql));
        ComPtr<IProduct3> product;
        ASSERT_EQ(loader.LoadProductFromDatabase(7, 0, &product), S_OK) << file;
        EXPECT_EQ(StringOf(product.Get(), &IProduct::get_Manufacturer), expected) << file;
    }
}

}  // namespace
