// The database loader building relational products of N data items (the
// sizes of bench/scaling.h), each with 4 light-emitting objects (two with an
// Eulumdat file, two emergency ones with their photometry as text), 4 lamps
// per data item with texts, maintenance tables and a spectrum, pictures and
// 3-D models. The database of each size is the maker's fixture
// (Tools/VLTServerTools/tests/data/luminaire_db.sql, with its indexes) with
// the article 5001 generated from its rows; beside it the same database with
// every index dropped, as a maker's database without them would be.
//
// The peer is the same product built with the luminaire objects' calls
// directly, from values in memory, without the database: the same objects,
// the same files read, the same calls in the same order. The ratio ours/peer
// is the price of the queries. Prints the times at every size, the ratios
// and the growth exponents.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/VLTServerTools/database.h"
#include "Tools/VLTServerTools/product_loader.h"
#include "bench/scaling.h"
#include "colour/spectrum_text.h"
#include "luminaire/interfaces.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/win/text.h"
#include "storage/global_storage.h"

namespace {

namespace fs = std::filesystem;

// The article number that the generated rows carry and that both builds load; GenerateArticle
// copies the fixture's article 1001 under this number.
constexpr LONG kArticle = 5001;
// Objects per data item: positions 1 and 3 are main lights and 2 and 4 emergency lights, both in
// the generated rows and in Peer.
constexpr int kLeosPerItem = 4;

// Ends the whole run with status 1 after a message on stderr; every setup failure goes through
// here, so a broken fixture never reaches the timing.
[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bench_vlt_loader: %s\n", what.c_str());
    std::exit(1);
}

// Reads the whole file in binary mode, so the SQL script arrives byte for byte.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Die("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file and writes the text in binary mode; it is used only to lay down
// the small picture and model files.
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Folders of the run, set in main and MakeFolders before any build; the loader and Peer both take
// their file paths from them.
std::string g_root, g_ldc, g_pictures, g_models;

// The identifiers of the generated rows: data item i (1 ... N), its
// light-emitting object j (1 ... 4), that object's lamp k (1, 2).
LONG ItemId(int i)
{
    // Matches the SQL expression (100000 + n.i) in GenerateArticle, so Peer gives data item 3 the
    // same identifier 100003 that the loader reads.
    return 100000 + i;
}

void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    // sqlite3_exec runs every statement of the string in turn, so a whole script goes in one call;
    // the message shows the first 200 characters of the SQL.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        Die("fixture SQL: " + std::string(error ? error : "?") + "\n" + sql.substr(0, 200));
}

std::vector<std::string> ColumnsOf(sqlite3* db, const std::string& table)
{
    std::vector<std::string> columns;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info('" + table + "')").c_str(), -1, &s, nullptr) !=
        SQLITE_OK)
        Die("pragma_table_info");
    while (sqlite3_step(s) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return columns;
}

// Copies the template rows of `table` (as t) that `where` selects, once for
// every row of `also` (the series n(i) of the data items, m(j) of the
// objects), with the columns of `set` computed.
void Copy(sqlite3* db, const std::string& table, const std::string& also, const std::string& where,
          const std::map<std::string, std::string>& set)
{
    // Builds the column list and a matching select list: a column named in `set` takes its
    // expression, and any other column copies the template row's value.
    std::string columns, values;
    for (const std::string& c : ColumnsOf(db, table)) {
        columns += (columns.empty() ? "" : ", ") + c;
        const auto it = set.find(c);
        values += (values.empty() ? "" : ", ") + (it == set.end() ? "t." + c : it->second);
    }
    // The template table t is joined with `also`, so each template row that `where` selects is
    // inserted once per row of `also`; with n and m and N = 10, one template row yields 40 rows.
    Exec(db, "INSERT INTO " + table + " (" + columns + ") SELECT " + values + " FROM " + table + " t, " + also +
                 " WHERE " + where);
}

// The article 5001 of `items` data items, copied from the rows of the
// fixture's article 1001 and its data item 11.
void GenerateArticle(sqlite3* db, int items)
{
    // The temporary series: n holds 1 ... items through a recursive CTE, and m holds 1 ... 4, one
    // row per object of a data item.
    Exec(db, "CREATE TEMP TABLE n (i INTEGER PRIMARY KEY); CREATE TEMP TABLE m (j INTEGER PRIMARY KEY);"
             "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                 std::to_string(items) +
                 ") INSERT INTO n SELECT i FROM s;"
                 "INSERT INTO m VALUES (1), (2), (3), (4);");
    const std::string a = std::to_string(kArticle);
    // Article-level rows are copied once, through the one-row table (SELECT 1), with only
    // ArticleID replaced.
    for (const char* table : {"Articles", "ArticleTexts", "MountingTypes", "Pictures", "UserPictures"})
        Copy(db, table, "(SELECT 1)", "t.ArticleID = 1001", {{"ArticleID", a}});
    Copy(db, "UserProperties", "(SELECT 1)", "t.OwnerKind = 'A' AND t.OwnerID = 1001", {{"OwnerID", a}});

    // Identifier expressions: data item i gets 100000 + i, and its object j gets item * 10 + j;
    // for i = 3 and j = 2 that is 1000032.
    const std::string item = "(100000 + n.i)", leo = "(" + item + " * 10 + m.j)";
    // Position is set to i, and the copied row takes its other columns from data item 11.
    Copy(db, "DataItems", "n", "t.DataItemID = 11", {{"DataItemID", item}, {"ArticleID", a}, {"Position", "n.i"}});
    for (const char* table : {"DataItemTexts", "DataItemRotations"})
        Copy(db, table, "n", "t.DataItemID = 11", {{"DataItemID", item}});
    Copy(db, "UserProperties", "n", "t.OwnerKind = 'D' AND t.OwnerID = 11", {{"OwnerID", item}});
    // Odd: the main light with its Eulumdat file; even: the emergency light
    // with its photometry as text.
    const std::string source = "t.LeoID = CASE m.j % 2 WHEN 1 THEN 111 ELSE 112 END";
    Copy(db, "LightEmittingObjs", "n, m", source, {{"LeoID", leo}, {"DataItemID", item}, {"Position", "m.j"}});
    for (const char* table : {"LeoMaintenance", "LampSelection", "LegacyLamps"})
        Copy(db, table, "n, m", source, {{"LeoID", leo}});
    // A lamp's identifier is its object's identifier * 10 plus 1 or 2 for the template lamps 1111
    // and 1112, so object 1000031 gets lamps 10000311 and 10000312. Only the odd objects, the main
    // lights, get lamps, two each, so N data items have 4N lamps.
    const std::string lamp = "(" + leo + " * 10 + t.LampID - 1110)", lamps = "m.j % 2 = 1 AND t.LampID IN (1111, 1112)";
    Copy(db, "Lamps", "n, m", lamps, {{"LampID", lamp}, {"LeoID", leo}});
    for (const char* table : {"LampTexts", "LampMaintenance"}) Copy(db, table, "n, m", lamps, {{"LampID", lamp}});
    // Drops the series, so no temporary tables stay on the connection.
    Exec(db, "DROP TABLE temp.n; DROP TABLE temp.m;");
}

void MakeFolders()
{
    // Sets the three folder globals and fills them with one Eulumdat file, four pictures and two
    // model files, under the names that Peer opens by path.
    g_ldc = g_root + "/photometry";
    g_pictures = g_root + "/pictures";
    g_models = g_root + "/models";
    for (const std::string& d : {g_ldc + "/eulumdat", g_pictures, g_models}) fs::create_directories(d);
    // copy_file throws if the target exists; the folder is fresh from mkdtemp, so this runs once
    // per run.
    fs::copy_file(TYX_TEST_DATA_DIR "/ldt/symmetry_to_c0c180.ldt", g_ldc + "/eulumdat/arcus2.ldt");
    for (const char* name : {"front", "beam", "logo", "dim"})
        Write(g_pictures + "/arcus2_" + name + ".svg",
              std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><title>") + name +
                  "</title></svg>\n");
    Write(g_models + "/arcus2.m4d", "M4D arcus 2 luminaire\n");
    Write(g_models + "/arcus2_housing.m3d", "M3D arcus 2 housing\n");
}

// The fixture database with the article of `items` data items at `path`;
// `withIndexes` false drops every index the fixture makes.
void MakeDatabase(const std::string& path, int items, bool withIndexes)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
    // The fixture script runs after BEGIN and stays in one transaction with the generated rows and
    // any index drops until the COMMIT below.
    Exec(db, "BEGIN;\n" + ReadText(TYX_SOURCE_DIR "/Tools/VLTServerTools/tests/data/luminaire_db.sql"));
    GenerateArticle(db, items);
    if (!withIndexes) {
        std::vector<std::string> indexes;
        sqlite3_stmt* s = nullptr;
        // Indexes with NULL sql are the automatic ones behind PRIMARY KEY and UNIQUE constraints,
        // which SQLite does not allow to be dropped; only indexes made by CREATE INDEX are listed.
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1, &s,
                           nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // The names are collected and the statement finalized before any DROP INDEX runs, so the
        // schema does not change during an open read of sqlite_master.
        sqlite3_finalize(s);
        for (const std::string& name : indexes) Exec(db, "DROP INDEX \"" + name + "\"");
    }
    Exec(db, "COMMIT;");
    sqlite3_close(db);
}

// ---- ours: the loader on the opened database

ComPtr<IProduct3> Ours(CDatabaseBase& database)
{
    // A fresh loader on each build, so nothing loaded in one repetition is reused in the next; its
    // folders are the same ones Peer uses.
    CDatabaseLoader loader(database);
    loader.SetLdcPath(Utf8ToUtf16(g_ldc));
    loader.SetPicturePath(Utf8ToUtf16(g_pictures));
    loader.SetModelPath(Utf8ToUtf16(g_models));
    ComPtr<IProduct3> product;
    const HRESULT hr = loader.LoadProductFromDatabase(kArticle, 0, &product);
    // Any failure or empty result ends the run, since the time of a failed load would mean
    // nothing.
    if (FAILED(hr) || !product) Die("LoadProductFromDatabase failed");
    return product;
}

// ---- the peer: the same calls with the values in memory

struct Memory {
    std::string emergencyPhotometry;
    std::vector<LONG> wavelengths;
    std::vector<double> values;
};
Memory g_memory;

template <class I>
ComPtr<I> New(REFCLSID clsid)
{
    ComPtr<I> object;
    // Each object is a fresh instance created in the tool's create context; a failure ends the
    // run.
    if (FAILED(CoCreateInstance(clsid, nullptr, kTyxCreateContext, IidOf<I>, object.ReleaseAndGetVoidAddressOf())))
        Die("CoCreateInstance");
    return object;
}

com::BStr B(const char16_t* text)
{
    // The wrapper made from B(...) lives until the end of the full expression, so its .Get() stays
    // valid through the call it is passed to.
    return com::BStr(text);
}

com::BStr Path(const std::string& folder, const char* name)
{
    // Joins the folder and the name with a slash and converts the result to UTF-16 in a BSTR.
    return com::BStr(Utf8ToUtf16(folder + "/" + name));
}

void DropLamps(ILightEmittingObj4* leo)
{
    LONG count = 0;
    leo->get_LampDataCount(&count);
    // Removes from the last index down, so the indices still to be removed are not shifted; with 3
    // lamps it removes 2, 1, 0.
    for (LONG i = count - 1; i >= 0; --i) leo->RemoveLampData(i);
}

void SetLeo(ILightEmittingObj4* leo, const char16_t* name, double ldcRotation, LONG lumDistType, TYX_VECTOR3 size,
            TYX_VECTOR3 position, double height)
{
    // The settings both kinds of object share: rotation 0 ... 345 in steps of 15, tilt 0 ... 90 in
    // steps of 5, no rotation, dim value 100, and one height for all four C planes.
    leo->put_Name(B(name).Get());
    leo->put_LDCRotation(ldcRotation);
    leo->put_RotDist(15);
    leo->put_RotMax(345);
    leo->put_RotMin(0);
    leo->put_TiltDist(5);
    leo->put_TiltMax(90);
    leo->put_TiltMin(0);
    leo->put_Shape2D(2);
    leo->put_Size(&size);
    TYX_VECTOR3 rotation{0, 0, 0};
    leo->put_Rotation(&rotation);
    leo->put_Position(&position);
    leo->put_DimValue(100);
    leo->put_LumDistType(lumDistType);
    leo->put_HeightC0(height);
    leo->put_HeightC90(height);
    leo->put_HeightC180(height);
    leo->put_HeightC270(height);
}

void MainLight(ILightEmittingObj4* leo)
{
    leo->put_ExtraLongA(7);
    leo->put_ExtraDouble(0.25);
    leo->put_ExtraFlag(TRUE);
    leo->put_ExtraLongB(42);
    // The Eulumdat file is loaded first and the lamp data cleared after it, so the object ends
    // with exactly the two lamps added below; the photometric object is fetched after the load.
    if (FAILED(leo->LoadFromEulumdat(Path(g_ldc, "eulumdat/arcus2.ldt").Get()))) Die("LoadFromEulumdat");
    DropLamps(leo);
    ComPtr<IPhotometricObj> photometric;
    leo->get_PhotometricObj(&photometric);
    SetLeo(leo, u"Main light", 0, 1, {0.15, 0.15, 0}, {0, 0, -0.05}, 0.01);
    if (photometric) photometric->put_MeasureTilt(0);
    // Lamp 0 is two modules of 1200 lm (total flux 2400) with German and English texts, a
    // three-row maintenance table and the spectrum; lamp 1 is one module of 1300 lm (total flux
    // 1300) with English texts only.
    for (int k = 0; k < 2; ++k) {
        auto lamp = New<ILampData3>(CLSID_LampData);
        const LONG n = k == 0 ? 2 : 1;
        lamp->put_NoLamps(n);
        lamp->put_TotalLoad(k == 0 ? 24 : 12);
        lamp->put_LampLoad(11);
        lamp->put_TotalFlux(n * (k == 0 ? 1200.0 : 1300.0));
        lamp->put_ColorIndex(k == 0 ? 80 : 85);
        lamp->put_CorrectionFactor(k == 0 ? 1 : 0.95);
        lamp->put_ExtraLongC(3);
        lamp->put_Lifetime(k == 0 ? 50 : 35);
        lamp->put_ExtraLong(k == 0 ? 7 : 0);
        lamp->put_ExtraDouble(k == 0 ? 0.5 : 0);
        if (k == 0) {
            lamp->put_Name(1031, B(u"LED-Modul 830").Get());
            lamp->put_Color(1031, B(u"warmweiss").Get());
        }
        lamp->put_Name(2057, B(k == 0 ? u"LED module 830" : u"LED module 840").Get());
        lamp->put_Color(2057, B(k == 0 ? u"warm white" : u"neutral white").Get());
        double burning[] = {10000, 25000, 50000}, llmf[] = {0.96, 0.90, 0.80}, lsf[] = {0.99, 0.97, 0.90};
        // A count of 0 passes the arrays but no rows, so lamp 1 gets empty tables.
        const LONG rows = k == 0 ? 3 : 0;
        lamp->put_BurningTimes(rows, burning);
        lamp->put_LampLumenMaintenanceFactors(rows, llmf);
        lamp->put_LampSurvivalFactors(rows, lsf);
        if (k == 0) {
            // Copies of the parsed spectrum are passed, so g_memory's own buffers are never handed
            // to the object; the label is set only when the spectrum was accepted and the
            // interface is present.
            std::vector<LONG> wavelengths = g_memory.wavelengths;
            std::vector<double> values = g_memory.values;
            if (SUCCEEDED(lamp->put_Spectrum(static_cast<LONG>(wavelengths.size()), wavelengths.data(),
                                             values.data()))) {
                ComPtr<ILampDataSpectrum> spectrum;
                if (SUCCEEDED(lamp->QueryInterface(IID_ILampDataSpectrum, spectrum.ReleaseAndGetVoidAddressOf())))
                    spectrum->put_SpectrumLabel(B(u"Lumen Werk lab, 2024-02").Get());
            }
        }
        leo->AddLampData(lamp.Get());
    }
    double intervals[] = {500, 1000, 2000};
    // Four rows of maintenance factors, one per index e, each over the three intervals 500, 1000
    // and 2000.
    double factors[4][3] = {{0.95, 0.90, 0.80}, {0.92, 0.86, 0.75}, {0.90, 0.82, 0.70}, {0.85, 0.75, 0.60}};
    leo->put_MaintenanceIntervals(3, intervals);
    for (LONG e = 0; e < 4; ++e) leo->put_MaintenanceFactors(e, 3, factors[e]);
    // The BSTRs live in this array until put_LampSelectionData returns, because the records hold
    // only their raw pointers.
    com::BStr texts[8] = {B(u"LED 830"), B(u"warm white"), B(u"LW-LED-830"), B(u"standard"),
                          B(u"LED 840"), B(u"neutral white"), B(u"LW-LED-840"), B(u"option")};
    TYX_LAMP_SELECTION records[2] = {
        {1, texts[0].Get(), 1, texts[1].Get(), texts[2].Get(), texts[3].Get(), 1200, 11},
        {1, texts[4].Get(), 2, texts[5].Get(), texts[6].Get(), texts[7].Get(), 1300, 11.5}};
    leo->put_LampSelectionData(2, records);
}

void EmergencyLight(ILightEmittingObj4* leo)
{
    // The photometry text of template object 112 goes into a storage block and from there into a
    // variant of bytes, which is passed to put_PhotometricData.
    CGlobalStorage block;
    const std::string& text = g_memory.emergencyPhotometry;
    block.SetData(text.data(), text.size());
    com::Variant bytes;
    block.ToVariant(&bytes);
    leo->put_PhotometricData(bytes);
    DropLamps(leo);
    ComPtr<IPhotometricObj> photometric;
    leo->get_PhotometricObj(&photometric);
    // The URL and the tilt are set only when the object holds a photometric object.
    if (photometric) photometric->put_URL(B(u"arcus2_em.ldt").Get());
    SetLeo(leo, u"Emergency light", 90, 2, {0.02, 0.02, 0}, {0.05, 0, -0.05}, 0);
    if (photometric) photometric->put_MeasureTilt(0);
    auto lamp = New<ILampData3>(CLSID_LampData);
    lamp->put_NoLamps(1);
    lamp->put_TotalLoad(1.5);
    lamp->put_Name(0, B(u"LED emergency module").Get());
    lamp->put_LampLoad(1.2);
    lamp->put_TotalFlux(120);
    lamp->put_Color(0, B(u"cool white").Get());
    lamp->put_ColorIndex(70);
    lamp->put_CorrectionFactor(1);
    lamp->put_ExtraLongC(3);
    leo->AddLampData(lamp.Get());
    // A count of 0 with no array: the emergency light has no lamp selection.
    leo->put_LampSelectionData(0, nullptr);
}

ComPtr<IProduct3> Peer(int dataItems)
{
    // Builds in memory the product that the loader builds from article 5001: the product values,
    // pictures, user properties and texts in two languages, then N data items of four objects
    // each, and the luminaire model last.
    auto product = New<IProduct3>(CLSID_Product);
    product->put_ArticleID(kArticle);
    product->put_SavePictures(1);
    product->put_Manufacturer(B(u"Lumen Werk GmbH").Get());
    product->put_TimeStamp(0x20240315);
    product->put_ReferencePlane(1);
    product->put_Type(1);
    product->put_GrossPrice(249.5);
    product->put_Currency(B(u"EUR").Get());
    product->put_DefaultDistance(1, 2.5);
    product->put_DefaultMountingHeight(1, 3.0);
    product->put_DefaultDistance(4, 0.0);
    product->put_DefaultMountingHeight(4, 2.75);
    product->put_MountingTypes(5);
    product->AddPicture(Path(g_pictures, "arcus2_front.svg").Get(), 1);
    product->AddPicture(Path(g_pictures, "arcus2_beam.svg").Get(), 1);
    product->SetUserPicture(1, Path(g_pictures, "arcus2_logo.svg").Get());
    product->SetUserPicture(3, Path(g_pictures, "arcus2_dim.svg").Get());
    product->SetUserPropertyText(B(u"IP").Get(), 1031, B(u"Schutzart").Get(), B(u"IP44").Get());
    product->SetUserPropertyText(B(u"IP").Get(), 2057, B(u"Protection").Get(), B(u"IP44").Get());
    product->SetUserPropertyText(B(u"Colour.2").Get(), 2057, B(u"Second colour").Get(), B(u"Anthracite").Get());
    const struct {
        LANGID language;
        const char16_t* texts[7];
    } productTexts[] = {
        {1031, {u"AR2-830", u"Arcus 2 Einbauleuchte", u"4711.830", u"Einbau-Downlight mit LED",
                u"Blendfrei und sparsam", u"Arcus", u"Innenleuchten"}},
        {2057, {u"AR2-830", u"Arcus 2 recessed downlight", u"4711.830", u"Recessed LED downlight",
                u"Glare-free and thrifty", u"Arcus", u"Indoor luminaires"}},
    };
    // Seven texts per language, put in the order of the productTexts columns.
    for (const auto& t : productTexts) {
        product->put_ArticleNo(t.language, B(t.texts[0]).Get());
        product->put_ArticleName(t.language, B(t.texts[1]).Get());
        product->put_OrderNo(t.language, B(t.texts[2]).Get());
        product->put_Description(t.language, B(t.texts[3]).Get());
        product->put_AdvertisementText(t.language, B(t.texts[4]).Get());
        product->put_Family(t.language, B(t.texts[5]).Get());
        product->put_Assortment(t.language, B(t.texts[6]).Get());
    }
    // Data item i mirrors the generated row 100000 + i, and its objects alternate as in the SQL:
    // odd ones as main lights and even ones as emergency lights.
    for (int i = 1; i <= dataItems; ++i) {
        auto item = New<IDataItem2>(CLSID_DataItem);
        item->put_ArticleID(ItemId(i));
        item->put_Color(12632256);
        TYX_VECTOR3 size{0.2, 0.2, 0.12}, zero{0, 0, 0}, one{1, 1, 1}, modelRotation{0, 0, 90},
            modelPosition{0, 0, -0.06};
        item->put_Size(&size);
        item->put_Rotation(&zero);
        item->put_Position(&zero);
        item->put_Type(1);
        item->put_Shape3D(2);
        item->put_Rotatable(1);
        item->put_IncludedInMeasurement(1);
        item->put_SizeM3D(&one);
        item->put_RotationM3D(&modelRotation);
        item->put_PositionM3D(&modelPosition);
        item->put_M3DName(B(u"Housing").Get());
        item->SetUserPropertyText(B(u"Finish").Get(), 2057, B(u"Finish").Get(), B(u"Matt white").Get());
        const struct {
            LANGID language;
            const char16_t* texts[5];
        } itemTexts[] = {
            {1031, {u"AR2-G", u"Gehaeuse", u"4711.001", u"Gehaeuse aus Aluminium", u"Robust"}},
            {2057, {u"AR2-G", u"Housing", u"4711.001", u"Aluminium housing", u"Sturdy"}},
        };
        for (const auto& t : itemTexts) {
            item->put_ArticleNo(t.language, B(t.texts[0]).Get());
            item->put_ArticleName(t.language, B(t.texts[1]).Get());
            item->put_OrderNo(t.language, B(t.texts[2]).Get());
            item->put_Description(t.language, B(t.texts[3]).Get());
            item->put_AdvertisementText(t.language, B(t.texts[4]).Get());
        }
        for (int j = 1; j <= kLeosPerItem; ++j) {
            auto leo = New<ILightEmittingObj4>(CLSID_LightEmittingObj);
            if (j % 2) {
                MainLight(leo.Get());
                item->AddLightEmittingObj(leo.Get());
            } else {
                EmergencyLight(leo.Get());
                item->AddEmergencyLightEmittingObj(leo.Get());
            }
        }
        // The housing model and the two rotation axes are set after the objects and before the
        // item is added to the product.
        item->LoadM3DFile(Path(g_models, "arcus2_housing.m3d").Get());
        TYX_ROTATION_AXIS z{1, {1, -45, 45, 5}}, x{1, {1, -30, 30, 2.5}};
        item->put_RotationAxisZ(&z);
        item->put_RotationAxisX(&x);
        product->AddDataItem(item.Get());
    }
    product->LoadM4DFile(Path(g_models, "arcus2.m4d").Get());
    return product;
}

// The two products must be the same one, or the ratio means nothing.
void CheckSameShape(CDatabaseBase& database, int dataItems)
{
    // Builds once through the loader, untimed, and counts. For N = 10 it expects 10 data items, 40
    // objects and 40 lamps, with lamps counted only on the regular objects: two main lights per
    // item with two lamps each.
    CDatabaseLoader loader(database);
    loader.SetLdcPath(Utf8ToUtf16(g_ldc));
    loader.SetPicturePath(Utf8ToUtf16(g_pictures));
    loader.SetModelPath(Utf8ToUtf16(g_models));
    ComPtr<IProduct3> product;
    if (FAILED(loader.LoadProductFromDatabase(kArticle, 0, &product))) Die("the loader fails on the fixture");
    LONG items = 0, leos = 0, emergency = 0, lamps = 0;
    product->get_DataItemCount(&items);
    for (LONG i = 0; i < items; ++i) {
        ComPtr<IDataItem> item;
        product->GetDataItem(i, &item);
        LONG n = 0, e = 0;
        item->get_LightEmittingObjCount(&n);
        item->get_EmergencyLightEmittingObjCount(&e);
        leos += n;
        emergency += e;
        for (LONG j = 0; j < n; ++j) {
            ComPtr<ILightEmittingObj> leo;
            item->GetLightEmittingObj(j, &leo);
            LONG l = 0;
            leo->get_LampDataCount(&l);
            lamps += l;
        }
    }
    if (items != dataItems || leos + emergency != dataItems * kLeosPerItem || lamps != dataItems * 4)
        Die("the product of " + std::to_string(dataItems) + " data items is not the one timed: " +
            std::to_string(items) + " data items, " + std::to_string(leos + emergency) + " objects, " +
            std::to_string(lamps) + " lamps");
}

// The runs at each size: about the same time at every size, 5 at least;
// fewer (3 at least) on the slow database without indexes.
int Repetitions(int items, bool withIndexes)
{
    // `even` aims at about the same total time at every size: N = 100 gives 32, so 64 runs on the
    // indexed database and 16 on the bare one. N = 3200 gives 1, so the floors of 5 and 3 apply. N
    // of 0 or less takes 1 instead of dividing by zero.
    const int even = items > 0 ? 3200 / items : 1;
    return withIndexes ? std::max(5, 2 * even) : std::max(3, even / 2);
}

// One opened database of one size.
struct Fixture {
    int items = 0;
    // Both databases of one size stay open from setup until main clears fixtures.
    std::unique_ptr<CDatabaseBase> indexed, bare;
};

std::unique_ptr<CDatabaseBase> OpenDatabase(const std::string& path)
{
    auto database = std::make_unique<CDatabaseBase>();
    // Opens the file made by MakeDatabase through the database layer, with the path quoted in the
    // connection string; a failure ends the run.
    if (FAILED(database->Open((u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + Utf8ToUtf16(path) + u"\";").c_str(),
                              0)))
        Die("cannot open " + path);
    return database;
}

void ReadPeerValues(const std::string& path)
{
    sqlite3* db = nullptr;
    // Opened read-only and untimed, to take the two values Peer needs from the fixture: the
    // photometry text of template object 112, and spectrum 1 parsed into wavelengths and values. A
    // missing row leaves that value empty.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT PhotometricData FROM LightEmittingObjs WHERE LeoID = 112", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) g_memory.emergencyPhotometry = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "SELECT SpectrumText FROM Spectra WHERE SpectrumID = 1", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) {
        const std::u16string text = Utf8ToUtf16(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        ParseSpectrumText(text, g_memory.wavelengths, g_memory.values);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the new folder's name;
    // an unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-vlt-loader-XXXXXX";
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    g_root = pattern;
    // The database layer reads its settings from the registry: a fresh one.
    ::setenv("TYX_REGISTRY_DIR", (g_root + "/registry").c_str(), 1);
    // The object classes are registered before any CoCreateInstance in Peer or the loader.
    luminaire::RegisterObjectClasses();
    MakeFolders();

    const std::vector<int>& sizes = bench::kScalingSizes;
    std::vector<Fixture> fixtures;
    for (int n : sizes) {
        Fixture f;
        f.items = n;
        const std::string base = g_root + "/lumenwerk-" + std::to_string(n);
        MakeDatabase(base + ".sqlite", n, true);
        MakeDatabase(base + "-bare.sqlite", n, false);
        f.indexed = OpenDatabase(base + ".sqlite");
        f.bare = OpenDatabase(base + "-bare.sqlite");
        // The peer values are read from the first size only; every size has the same fixture rows
        // they come from.
        if (fixtures.empty()) ReadPeerValues(base + ".sqlite");
        CheckSameShape(*f.indexed, n);
        fixtures.push_back(std::move(f));
    }
    std::printf("Products of N data items, %d light-emitting objects and 4 lamps each\n", kLeosPerItem);

    // The fastest of several single builds at every size, the least
    // disturbed by other work on the machine: more of them for the short
    // builds of the small sizes. Ours and the peer's take turns within one
    // benchmark, so that both meet the machine in the same state. The time
    // of a build is on the wall; releasing the product afterwards, the same
    // for both, is the caller's and is not timed. The database without
    // indexes only up to 800 data items, where it already takes many times
    // as long.
    constexpr int kBareUpTo = 800;
    std::map<std::string, std::map<int, double>> fastest;  // job, N: seconds
    // Times one build on the steady clock and keeps the smallest time per job and size: the first
    // time at a size is stored as it is, and later ones only when they are lower.
    const auto timed = [&fastest](const std::string& job, int n, const std::function<ComPtr<IProduct3>()>& build) {
        const auto start = std::chrono::steady_clock::now();
        ComPtr<IProduct3> product = build();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Keeps the built product from being optimised away; it is released when product leaves
        // scope, after the clock has stopped.
        benchmark::DoNotOptimize(product.Get());
        auto [it, fresh] = fastest[job].emplace(n, seconds);
        if (!fresh && seconds < it->second) it->second = seconds;
        return seconds;
    };
    // Each repetition is one iteration whose time is the value that run returns, reported in
    // milliseconds; only the aggregates are printed, with the minimum added to them.
    const auto add = [&](const std::string& name, int repetitions, std::function<double(benchmark::State&)> run) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [run](benchmark::State& state) {
                                         for (auto _ : state) state.SetIterationTime(run(state));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    };
    for (Fixture& f : fixtures) {
        CDatabaseBase* indexed = f.indexed.get();
        CDatabaseBase* bare = f.bare.get();
        const int n = f.items;
        add("BuildProduct/ours-then-peer/" + std::to_string(n), Repetitions(n, true),
            [&timed, indexed, n, turn = std::make_shared<int>(0)](benchmark::State&) {
                const std::function<ComPtr<IProduct3>()> ours = [indexed] { return Ours(*indexed); };
                const std::function<ComPtr<IProduct3>()> peer = [n] { return Peer(n); };
                // In turn which goes first.
                const bool oursFirst = (*turn)++ % 2 == 0;
                const double a = timed(oursFirst ? "ours" : "peer", n, oursFirst ? ours : peer);
                const double b = timed(oursFirst ? "peer" : "ours", n, oursFirst ? peer : ours);
                // The benchmark reports the sum of both builds; the table below uses the per-job
                // minima in fastest.
                return a + b;
            });
        // Sizes above 800 get no bare run and show up as NaN in the table.
        if (n <= kBareUpTo)
            add("BuildProduct/ours-database-without-indexes/" + std::to_string(n), Repetitions(n, false),
                [&timed, bare, n](benchmark::State&) { return timed("bare", n, [bare] { return Ours(*bare); }); });
    }
    // The flags are parsed after registration, and the registered benchmarks then run through the
    // reporter.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto at = [&](const std::string& job) {
        std::vector<double> times;
        for (int n : sizes) {
            const auto it = fastest[job].find(n);
            // Seconds become milliseconds; a size without a time, such as the bare database above
            // 800, becomes NaN.
            times.push_back(it == fastest[job].end() ? std::numeric_limits<double>::quiet_NaN() : it->second * 1000);
        }
        return times;
    };
    const std::vector<double> ours = at("ours"), bare = at("bare"), peer = at("peer");
    bench::ScalingTable table("The database load of a product of N data items", sizes);
    table.Add("ours, indexed database", ours, "ms", 1.05);
    table.Add("ours, database without indexes", bare, "ms");
    table.Add("peer: direct calls", peer, "ms");
    table.AddRatio("ours / peer", ours, peer, 3.0);
    table.AddRatio("without indexes / peer", bare, peer);
    table.Print();

    // The opened databases are destroyed before Shutdown and before the folder with their files is
    // removed; an error in the removal is only stored in ec.
    fixtures.clear();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
