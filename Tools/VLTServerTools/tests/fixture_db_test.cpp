// The maker's database of tests/data end to end: the server registered with
// tyxregsvr in a registry of its own, a tyxauto script that builds an
// article with CreateTYXFromDatabase and saves it, and the saved file opened
// with the luminaire objects and compared, member by member, with what the
// database holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>

#include "Tools/VLTServerTools/tests/server_fixture.h"
#include "luminaire/eulumdat.h"
#include "luminaire/objects.h"
#include "luminaire/tyx_file.h"
#include "luminaire/xml_file.h"
#include "platform/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using luminaire::AttachedFile;
using luminaire::DataItemModel;
using luminaire::LampDataModel;
using luminaire::LightEmittingObjModel;
using luminaire::PhotometricObjModel;
using luminaire::ProductModel;
using luminaire::Texts;
using luminaire::Vector3;
using servertest::Quote;
using servertest::RunTool;
using servertest::TempDir;
using servertest::ToolResult;

// Folder of the SQL scripts that create the database; the Eulumdat fixtures come from the shared
// test data instead. Both paths are computed once, at static initialisation.
const std::string kData = ::tyx::testing::SourceDir() + "/Tools/VLTServerTools/tests/data";
const std::string kLdt = ::tyx::testing::TestDataDir() + "/ldt";
// Language keys of the Texts maps and lamp names. Expected() fills both keys for most translated
// fields, and only kEnglish where the database has a single language.
constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 2057;

// ---- every member of a model as "path = value" lines

std::string Utf8(const std::u16string& s)
{
    // Keys and values of Lines are UTF-8, so the map's ordering and the failure text of
    // Differences are plain byte strings.
    return Utf16ToUtf8(s);
}

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// so 0.1 prints as "0.1". Two values therefore match as text only when they are equal as doubles,
// and 0 and -0 print differently. 32 characters hold any double in this form.
std::string Num(double v)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// Bracketed and space-separated: {0.95, 0.9, 0.8} gives "[0.95 0.9 0.8]", and an empty vector
// gives "[]".
std::string List(const std::vector<double>& values)
{
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) s += (i ? " " : "") + Num(values[i]);
    return s + "]";
}

// An attached file is compared by url, length and a 64-bit FNV-1a hash of its bytes, which keeps
// each line short. An empty file prints "0 bytes" and the hash's start value.
std::string File(const AttachedFile& f)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : f.bytes) hash = (hash ^ b) * 1099511628211ull;
    return Utf8(f.url) + " (" + std::to_string(f.bytes.size()) + " bytes, " + std::to_string(hash) + ")";
}

using Lines = std::map<std::string, std::string>;

// Callback handed to a model's VisitMembers. Each call stores one member under prefix + name, so
// prefixes such as "DataItem[0].LEO[1]." keep the members of nested objects apart. A name repeated
// under one prefix overwrites the earlier line.
struct MemberWriter {
    Lines& lines;
    std::string prefix;

    template <class T>
    void operator()(const char* name, const T& v) const
    {
        // operator[] creates an empty entry, which the Texts branch then appends to.
        std::string& out = lines[prefix + name];
        if constexpr (std::is_same_v<T, std::u16string>) {
            out = '"' + Utf8(v) + '"';
        } else if constexpr (std::is_same_v<T, double>) {
            out = Num(v);
        } else if constexpr (std::is_integral_v<T>) {
            out = std::to_string(v);
        } else if constexpr (std::is_same_v<T, Vector3>) {
            out = "(" + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + ")";
        } else if constexpr (std::is_same_v<T, Texts>) {
            // Each entry becomes language:"text" followed by a space, in the container's iteration
            // order. An empty Texts gives an empty value, and an entry with empty text still shows
            // its language.
            for (const auto& [language, text] : v) out += std::to_string(language) + ":\"" + Utf8(text) + "\" ";
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            out = List(v);
        } else {
            // Every other member type is treated as an optional list of doubles. An absent list
            // prints "none" and a present empty one prints "[]", so the two are told apart.
            out = v ? List(*v) : "none";
        }
    }
};

// Works for any model that offers VisitMembers. The Describe overloads below add by hand the
// nested objects, arrays and files that the visitor is not given.
template <class M>
void Visit(Lines& lines, const std::string& prefix, M model)
{
    model.VisitMembers(MemberWriter{lines, prefix});
}

// The count line comes first, so an extra or missing property shows even when two properties share
// a name and collapse into one UserProperty line.
void Describe(Lines& l, const std::string& p, const luminaire::UserProperties& properties)
{
    l[p + "UserProperties"] = std::to_string(properties.size());
    for (const auto& property : properties) {
        std::string& out = l[p + "UserProperty[" + Utf8(property.name) + "]"];
        for (const auto& t : property.texts)
            out += std::to_string(t.language) + ":\"" + Utf8(t.display) + "\"=\"" + Utf8(t.text) + "\" ";
    }
}

// The yes/none marker makes a missing photometric object show as one clear line, not only as a run
// of missing members.
void Describe(Lines& l, const std::string& p, const std::optional<PhotometricObjModel>& m)
{
    l[p + "Photometric"] = m ? "yes" : "none";
    if (m) Visit(l, p + "Photometric.", *m);
}

// The spectrum is written as wavelength:value pairs. An absent spectrum prints "none", and a
// present but empty one prints an empty value.
void Describe(Lines& l, const std::string& p, const LampDataModel& m)
{
    Visit(l, p, m);
    std::string& out = l[p + "Spectrum"];
    if (!m.spectrum) out = "none";
    else
        for (const auto& point : *m.spectrum) out += std::to_string(point.wavelength) + ":" + Num(point.value) + " ";
}

// The object's scalars come first, then its Eulumdat header under "Eulumdat.", the four
// maintenance-factor slots, the lamp-selection rows, the photometric object, and finally each lamp
// under "Lamp[i].".
void Describe(Lines& l, const std::string& p, const LightEmittingObjModel& m)
{
    Visit(l, p, m);
    Visit(l, p + "Eulumdat.", m.eulumdat);
    // Exactly four factor slots are read, and Expected fills all four, each with as many values as
    // there are maintenance intervals.
    for (int e = 0; e < 4; ++e) {
        const auto& f = m.maintenanceFactors[static_cast<size_t>(e)];
        l[p + "MaintenanceFactors[" + std::to_string(e) + "]"] = f ? List(*f) : "none";
    }
    l[p + "LampSelection"] = std::to_string(m.lampSelection.size());
    for (size_t i = 0; i < m.lampSelection.size(); ++i) {
        const auto& s = m.lampSelection[i];
        // The seven fields of a row are joined with "|" into one line. The row {u"a", 1, u"b",
        // u"c", u"d", 1200, 11} prints as "a|1|b|c|d|1200|11".
        l[p + "LampSelection[" + std::to_string(i) + "]"] = Utf8(s.text1) + "|" + std::to_string(s.number) + "|" +
                                                              Utf8(s.text2) + "|" + Utf8(s.text3) + "|" +
                                                              Utf8(s.text4) + "|" + Num(s.value1) + "|" + Num(s.value2);
    }
    Describe(l, p, m.photometric);
    // A count plus one block per lamp. An extra lamp therefore appears both as a count mismatch
    // and as "unexpected" lines.
    l[p + "LampData"] = std::to_string(m.lampData.size());
    for (size_t i = 0; i < m.lampData.size(); ++i) Describe(l, p + "Lamp[" + std::to_string(i) + "].", m.lampData[i]);
}

void Describe(Lines& l, const std::string& p, const DataItemModel& m)
{
    Visit(l, p, m);
    // Each of the three axes is a flag followed by four values. The axis {1, {1, -30, 30, 2.5}}
    // prints "1 [1 -30 30 2.5]". An axis Expected leaves unset still gets a line, so it is
    // compared too.
    for (size_t a = 0; a < 3; ++a) {
        const auto& axis = m.rotationAxes[a];
        l[p + "RotationAxis[" + std::to_string(a) + "]"] = std::to_string(axis.flag) + " " +
                                                             List({axis.values[0], axis.values[1], axis.values[2],
                                                                   axis.values[3]});
    }
    l[p + "M3D"] = m.model3D ? File(*m.model3D) : "none";
    Describe(l, p, m.userProperties);
    // Both counts are written before the object blocks. Emergency objects get their own "ELEO[i]."
    // prefix, so they never collide with the regular object at the same index.
    l[p + "LightEmitting"] = std::to_string(m.lightEmitting.size());
    l[p + "Emergency"] = std::to_string(m.emergency.size());
    for (size_t i = 0; i < m.lightEmitting.size(); ++i)
        Describe(l, p + "LEO[" + std::to_string(i) + "].", m.lightEmitting[i]);
    for (size_t i = 0; i < m.emergency.size(); ++i)
        Describe(l, p + "ELEO[" + std::to_string(i) + "].", m.emergency[i]);
}

// Flattens a whole product into a sorted map of paths. Differences compares two such maps.
Lines Describe(const ProductModel& m)
{
    Lines l;
    Visit(l, "", m);
    // One line per mounting kind for both distance and height, so all kMountingKinds slots are
    // compared, including those Expected leaves at their defaults.
    for (int k = 0; k < luminaire::kMountingKinds; ++k) {
        l["DefaultDistance[" + std::to_string(k) + "]"] = Num(m.defaultDistance[static_cast<size_t>(k)]);
        l["DefaultMountingHeight[" + std::to_string(k) + "]"] = Num(m.defaultMountingHeight[static_cast<size_t>(k)]);
    }
    l["M4D"] = m.model4D ? File(*m.model4D) : "none";
    l["Pictures"] = std::to_string(m.pictures.size());
    for (size_t i = 0; i < m.pictures.size(); ++i) l["Picture[" + std::to_string(i) + "]"] = File(m.pictures[i]);
    l["UserPictures"] = std::to_string(m.userPictures.size());
    // User pictures are keyed by their id, not their position. Ids 1 and 3 give "UserPicture[1]"
    // and "UserPicture[3]". A duplicate id collapses into one line, but the count line still
    // differs.
    for (const auto& u : m.userPictures) l["UserPicture[" + std::to_string(u.id) + "]"] = File(u.file);
    Describe(l, "", m.userProperties);
    // User data items are compared by count only.
    l["UserDataItems"] = std::to_string(m.userDataItems.size());
    l["DataItems"] = std::to_string(m.dataItems.size());
    for (size_t i = 0; i < m.dataItems.size(); ++i)
        Describe(l, "DataItem[" + std::to_string(i) + "].", m.dataItems[i]);
    return l;
}

// The members that differ, one per line; empty when the models agree.
std::string Differences(const ProductModel& expected, const ProductModel& actual)
{
    // std::map iterates in key order, so the report is sorted by path whatever order the members
    // were visited in.
    const Lines e = Describe(expected), a = Describe(actual);
    std::ostringstream out;
    // The first pass reports paths that are missing or changed. The second pass reports paths that
    // only the actual model has.
    for (const auto& [path, value] : e) {
        const auto it = a.find(path);
        if (it == a.end())
            out << path << ": expected " << value << ", missing\n";
        else if (it->second != value)
            out << path << ": expected " << value << "\n" << std::string(path.size(), ' ') << "  actual   "
                << it->second << "\n";
    }
    for (const auto& [path, value] : a)
        if (!e.count(path)) out << path << ": unexpected " << value << "\n";
    return out.str();
}

// ---- the database and its folders

std::string ReadText(const std::string& path)
{
    return servertest::ReadFile(path);
}

// The whole file is read as text and copied byte for byte. This gives the contents of the attached
// files that Expected builds.
std::vector<std::uint8_t> Bytes(const std::string& path)
{
    const std::string s = ReadText(path);
    return {s.begin(), s.end()};
}

// Runs any number of ;-separated statements in one sqlite3_exec. sqlite3_open creates a file that
// is not there, which is how SetUp and StoredDatabase make their databases. An ASSERT here ends
// only this helper, not the calling test.
void Exec(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The error text is copied before sqlite3_free releases it, so the failure message outlives
    // the buffer.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Column `column` of every row `sql` gives, as text.
std::vector<std::string> ColumnTexts(const std::string& path, const std::string& sql, int column = 0)
{
    // Opening read-only means a missing file gives no rows instead of creating an empty database.
    // A failed open or prepare also yields an empty vector, and a NULL column becomes "". Only the
    // first statement of sql is prepared.
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(s, column);
                texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        // When prepare failed, s is null, and sqlite3_finalize of a null statement is a no-op. The
        // close below also covers a handle that sqlite3_open_v2 returned together with an error.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return texts;
}

// One row of TyxFiles; the bytes are bound, as a tool loading a file does.
void StoreTyx(const std::string& path, LONG article, const std::string& bytes)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // The two placeholders are bound by position: the article id at 1 and the file at 2. The
    // INSERT gives no column names, so the table must have exactly two columns.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO TyxFiles VALUES (?, ?)", -1, &s, nullptr), SQLITE_OK);
    sqlite3_bind_int(s, 1, article);
    // SQLITE_TRANSIENT makes SQLite take its own copy before the step. The bytes are bound as a
    // blob, not as text.
    sqlite3_bind_blob(s, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// The server module that SetUp hands to the registration tool.
const std::string kModule = TYX_VLT_MODULE;

// Every test gets a fresh registry folder and work folder. Registration, the fixture folders and
// the database are rebuilt for each test, so a test may change any of them.
class FixtureDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)servertest::ProcessRegistry();
        // The object classes are registered in this process before anything reads or writes the
        // luminaire files here, such as ReadEulumdatPhotometry, SaveXmlFile and Open.
        luminaire::RegisterObjectClasses();
        // The server is registered into registry_, and BuildAndSave later runs its tool against
        // the same registry. A nonzero exit stops the test with the tool's error output.
        const ToolResult r = RunTool(TYX_TYXREGSVR_EXE, {kModule}, registry_.Path(), work_.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err;

        ldc_ = work_.File("photometry");
        pictures_ = work_.File("pictures");
        models_ = work_.File("models");
        // The eulumdat subfolder is needed because the main light's row names its file inside it.
        // Expected reads the same file from there.
        for (const std::string& d : {ldc_, ldc_ + "/eulumdat", pictures_, models_}) fs::create_directories(d);
        fs::copy_file(kLdt + "/symmetry_to_c0c180.ldt", ldc_ + "/eulumdat/arcus2.ldt");
        fs::copy_file(kLdt + "/rectangular_luminaire_round_luminous_opening_with_heights.ldt", ldc_ + "/spot_em.ldt");
        PhotometricObjModel accent;
        // The accent photometry is written as XML converted from an Eulumdat file. The build reads
        // the XML, and Expected loads the same XML back.
        ASSERT_EQ(luminaire::ReadEulumdatPhotometry(ReadText(kLdt + "/symmetry_to_c0c90c180c270.ldt"), accent), S_OK);
        ASSERT_EQ(luminaire::SaveXmlFile(Utf8ToUtf16(ldc_ + "/accent.xml"), accent), S_OK);
        // The four SVGs differ only in their title, so each picture has its own length and hash
        // and a swapped picture shows in Differences.
        for (const char* name : {"front", "beam", "logo", "dim"})
            servertest::WriteFile(pictures_ + "/arcus2_" + name + ".svg",
                                  std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                              "<title>") + name + "</title></svg>\n");
        // The model files' contents are arbitrary text, because they are compared only by url,
        // length and hash.
        servertest::WriteFile(models_ + "/arcus2.m4d", "M4D arcus 2 luminaire\n");
        servertest::WriteFile(models_ + "/arcus2_housing.m3d", "M3D arcus 2 housing\n");

        database_ = work_.File("lumenwerk.sqlite");
        // The relational database is recreated from the script in every SetUp, so changes made by
        // one test never reach another.
        Exec(database_, ReadText(kData + "/luminaire_db.sql"));
    }

    // Builds `article` of `database` and saves it to out.tyx; the file's
    // product on success.
    ToolResult BuildAndSave(const std::string& database, LONG article, ProductModel* saved = nullptr)
    {
        // ConnectionString returns UTF-16, and the script is written as UTF-8.
        const std::string connection = Utf16ToUtf8(servertest::ConnectionString(database));
        // The arguments go in this order: connection, article, photometric folder, picture folder,
        // model folder. Only the picture folder carries a trailing "/". The product is built,
        // handed on and then saved to Out(), and the failure tests check that Out() does not
        // appear when the build fails.
        const std::string script = "create h = Veltra.TYXServerHelper\n"
                                   "set p = CreateTYXFromDatabase " + Quote(connection) + ", " +
                                   std::to_string(article) + ", " + Quote(ldc_) + ", " + Quote(pictures_ + "/") +
                                   ", " + Quote(models_) + "\n"
                                   "put Product = $p\n"
                                   "call SaveTYX " + Quote(Out()) + "\n";
        const std::string path = work_.File("build.tyxa");
        servertest::WriteFile(path, script);
        // The tool runs with the registry and work folder from SetUp, so it finds the server
        // registered there.
        ToolResult r = RunTool(TYX_TYXAUTO_EXE, {"--script", path}, registry_.Path(), work_.Path());
        fs::remove(path);
        // The saved file is opened only after a run that exited with 0. A failed run leaves *saved
        // as it was.
        if (saved && r.exitCode == 0) *saved = Open(Out());
        return r;
    }

    std::string Out() const { return work_.File("out.tyx"); }

    // The saved file as the luminaire objects read it.
    static ProductModel Open(const std::string& file)
    {
        auto product = servertest::CreateObject<IProduct>(CLSID_Product);
        ComPtr<IPersistFile> persist;
        EXPECT_EQ(product->QueryInterface(IID_IPersistFile, persist.ReleaseAndGetVoidAddressOf()), S_OK);
        // Loading asks for read access and denies writes to others while the file is open.
        EXPECT_EQ(persist->Load(Utf8ToUtf16(file).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
        // Implementation gives the concrete Product behind the interface. If it gives null, an
        // empty ProductModel comes back, and every expected member then shows up in Differences.
        const auto* object = luminaire::Implementation<luminaire::Product>(product.Get());
        return object ? object->Snapshot() : ProductModel{};
    }

    // The url is the full path in UTF-16, and the bytes are read when this is called. Expected
    // must therefore run after SetUp has written the files.
    AttachedFile Attached(const std::string& path) const { return {Utf8ToUtf16(path), Bytes(path)}; }

    // A light-emitting object after its Eulumdat import: the file's
    // photometry and header; its lamp sets are dropped by the loader.
    static LightEmittingObjModel Imported(const std::string& bytes)
    {
        LightEmittingObjModel leo;
        EXPECT_EQ(luminaire::ReadEulumdatLightEmitting(bytes, leo), S_OK);
        // Expected then assigns the lamps that the database rows hold, instead of the file's.
        leo.lampData.clear();
        return leo;
    }

    // Article 1001 as the database describes it, built from the newest
    // query versions (the lamps of the emergency light through the fallback).
    ProductModel Expected() const
    {
        ProductModel p;
        p.manufacturer = u"Lumen Werk GmbH";
        p.timeStamp = 0x20240315;
        p.referencePlane = 1;
        p.type = 1;
        p.grossPrice = 249.5;
        p.currency = u"EUR";
        p.articleID = 1001;
        p.savePictures = 1;
        p.setupFlags = 8;
        // Bits 1 and 4 give 5, which the version-1 test checks directly. Only mounting kinds 0 and
        // 2 get distances and heights.
        p.mountingTypes = 1 | 4;
        p.defaultDistance[0] = 2.5;
        p.defaultMountingHeight[0] = 3.0;
        p.defaultDistance[2] = 0.0;
        p.defaultMountingHeight[2] = 2.75;
        p.articleNo = {{kGerman, u"AR2-830"}, {kEnglish, u"AR2-830"}};
        p.articleName = {{kGerman, u"Arcus 2 Einbauleuchte"}, {kEnglish, u"Arcus 2 recessed downlight"}};
        p.orderNo = {{kGerman, u"4711.830"}, {kEnglish, u"4711.830"}};
        p.description = {{kGerman, u"Einbau-Downlight mit LED"}, {kEnglish, u"Recessed LED downlight"}};
        p.advertisementText = {{kGerman, u"Blendfrei und sparsam"}, {kEnglish, u"Glare-free and thrifty"}};
        p.family = {{kGerman, u"Arcus"}, {kEnglish, u"Arcus"}};
        p.assortment = {{kGerman, u"Innenleuchten"}, {kEnglish, u"Indoor luminaires"}};
        p.model4D = Attached(models_ + "/arcus2.m4d");
        p.pictures = {Attached(pictures_ + "/arcus2_front.svg"), Attached(pictures_ + "/arcus2_beam.svg")};
        p.userPictures = {{1, Attached(pictures_ + "/arcus2_logo.svg")}, {3, Attached(pictures_ + "/arcus2_dim.svg")}};
        // Properties are keyed by name. The second one has a single language, so its line holds
        // one entry.
        p.userProperties = {{u"IP", {{kGerman, u"Schutzart", u"IP44"}, {kEnglish, u"Protection", u"IP44"}}},
                            {u"Colour.2", {{kEnglish, u"Second colour", u"Anthracite"}}}};

        DataItemModel housing;
        housing.articleID = 11;
        housing.color = 12632256;
        housing.size = {0.2, 0.2, 0.12};
        housing.type = 1;
        housing.shape3D = 2;
        housing.rotatable = 1;
        housing.includedInMeasurement = 1;
        housing.sizeM3D = {1, 1, 1};
        housing.rotationM3D = {0, 0, 90};
        housing.positionM3D = {0, 0, -0.06};
        housing.m3dName = u"Housing";
        housing.model3D = Attached(models_ + "/arcus2_housing.m3d");
        housing.articleNo = {{kGerman, u"AR2-G"}, {kEnglish, u"AR2-G"}};
        housing.articleName = {{kGerman, u"Gehaeuse"}, {kEnglish, u"Housing"}};
        housing.orderNo = {{kGerman, u"4711.001"}, {kEnglish, u"4711.001"}};
        housing.description = {{kGerman, u"Gehaeuse aus Aluminium"}, {kEnglish, u"Aluminium housing"}};
        housing.advertisementText = {{kGerman, u"Robust"}, {kEnglish, u"Sturdy"}};
        housing.userProperties = {{u"Finish", {{kEnglish, u"Finish", u"Matt white"}}}};
        // Axes 0 and 2 are set, and axis 1 keeps its default.
        housing.rotationAxes[0] = {1, {1, -30, 30, 2.5}};
        housing.rotationAxes[2] = {1, {1, -45, 45, 5}};

        // The database columns below override what the Eulumdat import gives. measureTilt
        // dereferences the photometric object that the import created.
        LightEmittingObjModel main = Imported(ReadText(ldc_ + "/eulumdat/arcus2.ldt"));
        main.name = u"Main light";
        main.rotDist = 15;
        main.rotMax = 345;
        main.tiltDist = 5;
        main.tiltMax = 90;
        main.shape2D = 2;
        main.size = {0.15, 0.15, 0};
        main.position = {0, 0, -0.05};
        main.dimValue = 100;
        main.lumDistType = 1;
        main.heightC0 = main.heightC90 = main.heightC180 = main.heightC270 = 0.01;
        main.photometric->measureTilt = 0;
        main.extraLongA = 7;
        main.extraDouble = 0.25;
        main.extraFlag = 1;
        main.extraLongB = 42;
        // Three intervals, and four factor sets of three values each, one value per interval.
        main.maintenanceIntervals = std::vector<double>{500, 1000, 2000};
        main.maintenanceFactors = {std::vector<double>{0.95, 0.90, 0.80}, std::vector<double>{0.92, 0.86, 0.75},
                                   std::vector<double>{0.90, 0.82, 0.70}, std::vector<double>{0.85, 0.75, 0.60}};
        main.lampSelection = {{u"LED 830", 1, u"warm white", u"LW-LED-830", u"standard", 1200, 11},
                              {u"LED 840", 2, u"neutral white", u"LW-LED-840", u"option", 1300, 11.5}};
        // Both lamps come from the newest lamp query. The second one has English texts only.
        LampDataModel l830;
        l830.noLamps = 2;
        l830.totalLoad = 24;
        l830.lampLoad = 11;
        l830.totalFlux = 2400;
        l830.colorIndex = 80;  // "1B" in quotes
        l830.correctionFactor = 1;
        l830.extraLongC = 3;
        l830.lifetime = 50;
        l830.extraLong = 7;
        l830.extraDouble = 0.5;
        l830.name = {{kGerman, u"LED-Modul 830"}, {kEnglish, u"LED module 830"}};
        l830.color = {{kGerman, u"warmweiss"}, {kEnglish, u"warm white"}};
        l830.burningTimes = std::vector<double>{10000, 25000, 50000};
        l830.lumenMaintenanceFactors = std::vector<double>{0.96, 0.90, 0.80};
        l830.survivalFactors = std::vector<double>{0.99, 0.97, 0.90};
        // Ten points. Describe prints each wavelength as an integer and each value through Num.
        l830.spectrum = std::vector<luminaire::SpectrumPoint>{{380, 0.01}, {430, 0.35}, {455, 0.92}, {480, 0.4},
                                                              {530, 0.61}, {580, 0.98}, {630, 0.87}, {680, 0.42},
                                                              {730, 0.12}, {780, 0.03}};
        l830.spectrumLabel = u"Lumen Werk lab, 2024-02";
        LampDataModel l840;
        l840.noLamps = 1;
        l840.totalLoad = 12;
        l840.lampLoad = 11;
        l840.totalFlux = 1300;
        l840.colorIndex = 85;
        l840.correctionFactor = 0.95;
        l840.extraLongC = 3;
        l840.lifetime = 35;
        l840.name = {{kEnglish, u"LED module 840"}};
        l840.color = {{kEnglish, u"neutral white"}};
        main.lampData = {l830, l840};

        // Photometry from the text column; the lamps of the first catalogue.
        LightEmittingObjModel emergency = Imported(EmergencyPhotometry());
        emergency.name = u"Emergency light";
        emergency.ldcRotation = 90;
        emergency.shape2D = 2;
        emergency.size = {0.02, 0.02, 0};
        emergency.position = {0.05, 0, -0.05};
        emergency.dimValue = 100;
        emergency.lumDistType = 2;
        emergency.isEmergency = 1;
        emergency.heightC0 = emergency.heightC90 = emergency.heightC180 = emergency.heightC270 = 0;
        // The url is the file name the row holds, even though the photometry comes from the text
        // column.
        emergency.photometric->url = u"arcus2_em.ldt";
        emergency.photometric->measureTilt = 0;
        LampDataModel legacy;
        legacy.noLamps = 1;
        legacy.totalLoad = 1.5;
        // Unlike the other lamps, this lamp's texts are keyed by language 0. The version-1 test
        // reads them with name.at(0).
        legacy.name = {{0, u"LED emergency module"}};
        legacy.lampLoad = 1.2;
        legacy.totalFlux = 120;
        legacy.color = {{0, u"cool white"}};
        legacy.colorIndex = 70;
        legacy.correctionFactor = 1;
        legacy.extraLongC = 3;
        emergency.lampData = {legacy};
        housing.lightEmitting = {main};
        housing.emergency = {emergency};

        DataItemModel spot;
        spot.articleID = 12;
        spot.color = 3355443;
        spot.size = {0.08, 0.08, 0.1};
        spot.rotation = {0, 15, 0};
        spot.position = {0.15, 0, -0.02};
        spot.type = 2;
        spot.shape3D = 1;
        spot.includedInMeasurement = 1;
        spot.articleNo = {{kEnglish, u"AR2-S"}};
        spot.articleName = {{kEnglish, u"Accent spot"}};
        spot.orderNo = {{kEnglish, u"4711.002"}};
        spot.description = {{kEnglish, u"Swivelling spot"}};
        // The English entry holds empty text, which Describe prints as a language with "" rather
        // than nothing. It therefore differs from a missing entry.
        spot.advertisementText = {{kEnglish, u""}};

        LightEmittingObjModel accent;
        PhotometricObjModel xml;
        // The accent's photometry is the XML written in SetUp. Tilt, geometry and lamps come from
        // the database columns set below.
        EXPECT_EQ(luminaire::LoadPhotometricXmlFile(Utf8ToUtf16(ldc_ + "/accent.xml"), xml), S_OK);
        accent.photometric = xml;
        accent.photometric->measureTilt = 15;
        accent.name = u"Accent";
        accent.tiltMax = 60;
        accent.tiltMin = -60;
        accent.shape2D = 1;
        accent.size = {0.05, 0.05, 0};
        accent.rotation = {0, 15, 0};
        accent.position = {0.15, 0, -0.06};
        accent.dimValue = 80;
        accent.lumDistType = 2;
        accent.heightC0 = accent.heightC90 = accent.heightC180 = accent.heightC270 = 0.02;
        accent.extraLongA = 3;
        accent.extraDouble = 1.5;
        LampDataModel spotLamp;
        spotLamp.noLamps = 1;
        spotLamp.totalLoad = 6.5;
        spotLamp.lampLoad = 6;
        spotLamp.totalFlux = 480;
        spotLamp.colorIndex = 60;  // the group digit 2
        spotLamp.correctionFactor = 1;
        spotLamp.extraLongC = 3;
        spotLamp.lifetime = 25;
        spotLamp.name = {{kEnglish, u"LED spot module"}};
        spotLamp.color = {{kEnglish, u"warm white"}};
        spotLamp.burningTimes = std::vector<double>{25000};
        spotLamp.lumenMaintenanceFactors = std::vector<double>{0.85};
        spotLamp.survivalFactors = std::vector<double>{0.95};
        accent.lampData = {spotLamp};

        // Starts from the import of spot_em.ldt, with a tilt of -10 from the database.
        LightEmittingObjModel spotEmergency = Imported(ReadText(ldc_ + "/spot_em.ldt"));
        spotEmergency.name = u"Spot emergency";
        spotEmergency.shape2D = 1;
        spotEmergency.size = {0.03, 0.03, 0};
        spotEmergency.position = {0.15, 0, -0.03};
        spotEmergency.dimValue = 50;
        spotEmergency.lumDistType = 1;
        spotEmergency.isEmergency = 1;
        spotEmergency.heightC0 = spotEmergency.heightC90 = spotEmergency.heightC180 = spotEmergency.heightC270 = 0.005;
        spotEmergency.photometric->measureTilt = -10;
        LampDataModel emergencyLamp;
        emergencyLamp.noLamps = 1;
        emergencyLamp.totalLoad = 3;
        emergencyLamp.lampLoad = 3;
        emergencyLamp.totalFlux = 150;
        emergencyLamp.colorIndex = 0;  // an empty text
        emergencyLamp.correctionFactor = 1;
        emergencyLamp.extraLongC = 3;
        spotEmergency.lampData = {emergencyLamp};
        spot.lightEmitting = {accent};
        spot.emergency = {spotEmergency};

        // The order gives housing at DataItem[0] and spot at DataItem[1].
        // ToleratedFaultsLeaveTheRestOfTheProduct relies on dataItems[0] being the housing.
        p.dataItems = {housing, spot};
        return p;
    }

    // The photometric data column of the emergency light.
    std::string EmergencyPhotometry() const
    {
        sqlite3* db = nullptr;
        std::string text;
        if (sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT PhotometricData FROM LightEmittingObjs WHERE LeoID = 112", -1, &s,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return text;
    }

    // The stored-products database: the relational one with TyxFiles and
    // Get_TYX added.
    std::string StoredDatabase()
    {
        const std::string path = work_.File("lumenwerk-stored.sqlite");
        Exec(path, ReadText(kData + "/luminaire_db.sql") + ReadText(kData + "/luminaire_db_stored.sql"));
        return path;
    }

    // The temporary folders live as long as the fixture. Every path in ldc_, pictures_, models_
    // and database_ lies inside work_.
    TempDir registry_;
    TempDir work_;
    std::string ldc_, pictures_, models_, database_;
};

// Compares every member, through Differences, of the product built relationally from article 1001.
TEST_F(FixtureDatabase, RelationalArticleReachesTheSavedFileWithEveryMember)
{
    ProductModel saved;
    const ToolResult r = BuildAndSave(database_, 1001, &saved);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Differences(Expected(), saved), "");
}

TEST_F(FixtureDatabase, EveryStoredQueryFindsItsRowsThroughAnIndex)
{
    // As the format's documentation asks of a maker's database: no stored
    // query reads a whole table to find its owner's rows.
    const std::vector<std::string> names = ColumnTexts(database_, "SELECT name FROM tyx_stored_queries ORDER BY name");
    // Both columns are read ordered by name, so names[i] and queries[i] belong to the same row.
    const std::vector<std::string> queries = ColumnTexts(database_, "SELECT sql FROM tyx_stored_queries ORDER BY name");
    ASSERT_EQ(names.size(), queries.size());
    // Guards against an empty query table passing the loop without checking anything.
    ASSERT_GT(names.size(), 30u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string plan;
        // Column 3 of EXPLAIN QUERY PLAN is the detail text of each step. Statements with unbound
        // ? parameters can still be explained. The steps are joined with "; ".
        for (const std::string& step : ColumnTexts(database_, "EXPLAIN QUERY PLAN " + queries[i], 3)) plan += step + "; ";
        // A SEARCH is required and no SCAN may appear anywhere. A query that finds one table
        // through an index but scans another therefore fails.
        EXPECT_NE(plan.find("SEARCH"), std::string::npos) << names[i] << ": " << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << names[i] << ": " << plan;
    }
}

TEST_F(FixtureDatabase, ADatabaseWithoutTheIndexesGivesTheSameProduct)
{
    // A maker's database as it was before the indexes: slower, and the same
    // product. The load leaves it as it was.
    const std::vector<std::string> indexes =
        ColumnTexts(database_, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    // At least 15 indexes, so the test really removes something before it builds.
    ASSERT_GE(indexes.size(), 15u);
    for (const std::string& name : indexes) Exec(database_, "DROP INDEX \"" + name + "\"");
    ProductModel saved;
    const ToolResult r = BuildAndSave(database_, 1001, &saved);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Differences(Expected(), saved), "");
    // The build must not create indexes of its own, so the table of indexes stays empty.
    EXPECT_TRUE(ColumnTexts(database_, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").empty());
}

TEST_F(FixtureDatabase, StoredArticleComesFromItsCompoundFileAlone)
{
    // A TYX file of the range, loaded into the table as the maker would.
    ProductModel stored = Expected();
    stored.articleID = 2001;
    stored.manufacturer = u"Lumen Werk GmbH (stored)";
    const std::string file = work_.File("arcus2-2001.tyx");
    ASSERT_EQ(luminaire::SaveTyxFile(Utf8ToUtf16(file), stored), S_OK);
    const std::string database = StoredDatabase();
    // The saved file's bytes are read as text and stored as a blob under article 2001.
    StoreTyx(database, 2001, ReadText(file));

    ProductModel saved;
    ToolResult r = BuildAndSave(database, 2001, &saved);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Differences(stored, saved), "");

    // The relational article of the same database is not built: Get_TYX
    // decides for the whole database.
    fs::remove(Out());
    r = BuildAndSave(database, 1001);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("CreateTYXFromDatabase failed: 0x80070490"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(FixtureDatabase, OlderQueryVersionsAreReadWithTheirOwnColumns)
{
    // The queries an earlier release of the server read: version 1 of every
    // family, the names without 2. The emergency light then needs its file.
    Exec(database_, "DELETE FROM tyx_stored_queries WHERE name GLOB '*[2-9]';");
    // The emergency light's photometry is then read from a file under the name its row holds, so a
    // file is placed there.
    fs::copy_file(kLdt + "/absolute.ldt", ldc_ + "/arcus2_em.ldt");
    ProductModel saved;
    const ToolResult r = BuildAndSave(database_, 1001, &saved);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Language 0 finds no product row: the fallback takes the first language.
    EXPECT_EQ(saved.articleName.at(0), u"Arcus 2 Einbauleuchte");
    EXPECT_EQ(saved.family.at(0), u"Arcus");
    EXPECT_EQ(saved.articleName.at(kEnglish), u"Arcus 2 recessed downlight");  // Get_Product_Text
    EXPECT_TRUE(saved.advertisementText.empty());
    EXPECT_EQ(saved.grossPrice, 0);
    EXPECT_EQ(saved.currency, u"");
    EXPECT_FALSE(saved.model4D);
    // 5 is 1 | 4, as in Expected.
    EXPECT_EQ(saved.mountingTypes, 5);
    EXPECT_EQ(saved.defaultDistance[0], 2.5);
    // In version 1 the distance is still read and the mounting height stays zero.
    EXPECT_EQ(saved.defaultMountingHeight[0], 0);

    ASSERT_EQ(saved.dataItems.size(), 2u);
    const DataItemModel& housing = saved.dataItems[0];
    EXPECT_EQ(housing.size, (Vector3{0.2, 0.2, 0.12}));
    EXPECT_EQ(housing.rotatable, 0);
    EXPECT_EQ(housing.m3dName, u"");
    EXPECT_TRUE(housing.model3D);  // the model file is a version-1 column
    EXPECT_EQ(housing.articleName.at(kGerman), u"Gehaeuse");  // Get_DataItem_Text
    EXPECT_EQ(housing.articleNo.at(0), u"");  // version 1 columns, no texts in language 0
    EXPECT_TRUE(housing.advertisementText.empty());

    ASSERT_EQ(housing.lightEmitting.size(), 1u);
    ASSERT_EQ(housing.emergency.size(), 1u);
    const LightEmittingObjModel& main = housing.lightEmitting[0];
    EXPECT_EQ(main.name, u"Main light");
    EXPECT_EQ(main.extraFlag, 0);
    ASSERT_TRUE(main.photometric);
    EXPECT_EQ(main.photometric->symmetry, 2);
    // Version 1 of the lamps reads the first catalogue only.
    EXPECT_TRUE(main.lampData.empty());
    const LightEmittingObjModel& emergency = housing.emergency[0];
    ASSERT_TRUE(emergency.photometric);
    PhotometricObjModel fromFile;
    // The same file is read directly, so the photometry names can be compared.
    ASSERT_EQ(luminaire::ReadEulumdatPhotometry(ReadText(ldc_ + "/arcus2_em.ldt"), fromFile), S_OK);
    EXPECT_EQ(emergency.photometric->name, fromFile.name);
    EXPECT_EQ(emergency.heightC0, 0);
    ASSERT_EQ(emergency.lampData.size(), 1u);
    EXPECT_EQ(emergency.lampData[0].name.at(0), u"LED emergency module");
    EXPECT_EQ(emergency.lampData[0].lifetime, 0);
}

TEST_F(FixtureDatabase, ToleratedFaultsLeaveTheRestOfTheProduct)
{
    // Names that leave their folder, text that is no photometry, columns of
    // other types and a data item query with too few columns.
    ProductModel expected = Expected();
    const std::string secret = work_.File("secret.svg");
    servertest::WriteFile(secret, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // The rows include picture names outside the picture folder (a relative one and an absolute
    // one), a user picture outside it, a product model path that climbs out and back in, and an
    // absolute data item model path. They also include text that is no photometry, a price table
    // with DATETIME and CURRENCY columns, and a Get_Product3 reading that table. Finally,
    // Get_Product_DataItems4 is cut to fourteen columns.
    Exec(database_,
         "INSERT INTO Pictures VALUES (1001, 3, '../secret.svg'), (1001, 4, '" + secret + "');"
         "INSERT INTO UserPictures VALUES (1001, 7, '../secret.svg');"
         "UPDATE Articles SET ModelFile = '../models/arcus2.m4d';"
         "UPDATE DataItems SET ModelFile = '" + models_ + "/arcus2_housing.m3d' WHERE DataItemID = 11;"
         "UPDATE LightEmittingObjs SET PhotometricData = 'no photometry' WHERE LeoID = 112;"
         "CREATE TABLE ArticlePrices (ArticleID INTEGER, TimeStamp DATETIME, ReferencePlane SMALLINT, "
         "    GrossPrice CURRENCY);"
         "INSERT INTO ArticlePrices VALUES (1001, '2024-03-15', 1, 249.5);"
         "UPDATE tyx_stored_queries SET sql = 'SELECT a.Manufacturer, p.TimeStamp, p.ReferencePlane, a.ProductType, "
         "    a.Catalogue, p.GrossPrice, a.Currency, a.ModelFile FROM Articles a JOIN ArticlePrices p "
         "    ON p.ArticleID = a.ArticleID WHERE a.ArticleID = ?' WHERE name = 'Get_Product3';"
         "UPDATE tyx_stored_queries SET sql = 'SELECT DataItemID, Color, SizeX, SizeY, SizeZ, RotX, RotY, RotZ, "
         "    PosX, PosY, PosZ, ItemType, Shape3D, ModelFile FROM DataItems WHERE ArticleID = ? ORDER BY Position'"
         "    WHERE name = 'Get_Product_DataItems4';");
    ProductModel saved;
    const ToolResult r = BuildAndSave(database_, 1001, &saved);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // With the joined price table, the timestamp, reference plane and price come out as zero.
    expected.timeStamp = 0;
    expected.referencePlane = 0;
    expected.grossPrice = 0;
    // "../models/arcus2.m4d" names no file within the model folder as given, so the product has no
    // 4D model. The pictures are unchanged: the added rows 3 and 4 and user picture 7 must not
    // appear.
    expected.model4D.reset();
    for (DataItemModel& item : expected.dataItems) {
        // With fourteen columns, each data item loses the values the dropped columns held.
        item.rotatable = item.includedInMeasurement = 0;
        item.sizeM3D = item.rotationM3D = item.positionM3D = Vector3{};
        item.m3dName.clear();
    }
    // The housing's absolute model path is not taken either.
    expected.dataItems[0].model3D.reset();
    LightEmittingObjModel& emergency = expected.dataItems[0].emergency[0];
    // The emergency object is rebuilt from nothing. It keeps its database geometry, dim value,
    // type and lamps, but has no photometry, no heights and none of the values the Eulumdat import
    // would add.
    LightEmittingObjModel bare;
    bare.name = emergency.name;
    bare.ldcRotation = emergency.ldcRotation;
    bare.shape2D = emergency.shape2D;
    bare.size = emergency.size;
    bare.position = emergency.position;
    bare.dimValue = emergency.dimValue;
    bare.lumDistType = emergency.lumDistType;
    bare.isEmergency = 1;
    bare.lampData = emergency.lampData;
    emergency = bare;
    EXPECT_EQ(Differences(expected, saved), "");
}

TEST_F(FixtureDatabase, BadInputFailsWithItsCodeAndWritesNothing)
{
    // A valid Eulumdat file in the work folder, outside the photometric folder.
    const std::string outside = work_.File("outside.ldt");
    fs::copy_file(kLdt + "/symmetry_to_c0c180.ldt", outside);
    servertest::WriteFile(ldc_ + "/broken.ldt", "Lumen Werk GmbH\nthis is no Eulumdat file\n");
    // (16 << 20) + 1 is 16777217 bytes, one byte over the 16 MiB bound.
    servertest::WriteFile(ldc_ + "/huge.ldt", std::string((16u << 20) + 1, 'x'));
    // Points the main light's row at another photometry file.
    auto leo111 = [](const std::string& name) {
        return "UPDATE LightEmittingObjs SET PhotometryFile = '" + name + "' WHERE LeoID = 111;";
    };
    // Each message about object 111 starts with this prefix, followed by the case's own text.
    const std::string leo = "\nthe light-emitting object 111 (\"Main light\") of the database: ";
    const struct {
        const char* what;
        std::string sql;  // applied to the relational database
        LONG article;
        std::string code;
        // find("") returns 0, so an empty reason always matches and checks only the code.
        std::string reason = "";  // the line after the code, or a part of it
    } relational[] = {
        {"no stored queries", "DROP TABLE tyx_stored_queries;", 1001, "0x800A0CC1",
         "\n" + database_ + ": the database has no stored query Get_Product3, Get_Product2 or Get_Product\n"},
        {"no data item query", "DELETE FROM tyx_stored_queries WHERE name LIKE 'Get_Product_DataItems%';", 1001,
         "0x800A0CC1", "\n" + database_ + ": the database has no stored query Get_Product_DataItems"},
        {"no lamp query", "DELETE FROM tyx_stored_queries WHERE name LIKE 'Get_LightEmittingObj_LampDatas%';", 1001,
         "0x800A0CC1", "\n" + database_ + ": the database has no stored query Get_LightEmittingObj_LampDatas"},
        {"no mounting-type query", "DELETE FROM tyx_stored_queries WHERE name LIKE 'Get_Product_MountingTypes%';",
         1001, "0x800A0CC1", ": the database has no stored query Get_Product_MountingTypes2 or Get_Product_MountingTypes\n"},
        {"a query whose column is gone", "ALTER TABLE LightEmittingObjs DROP COLUMN ExtraLongB;", 1001, "0x80040E14",
         "\n" + database_ + ": the statement \""},
        {"an article that does not exist", "", 4711, "0x80070490", ": the stored query Get_Product gives no row for the article 4711\n"},
        {"a photometry file over the bound", leo111("huge.ldt"), 1001, "0x800700DF",
         leo + ldc_ + "/huge.ldt: larger than 16 MiB, the most an Eulumdat file may have; it cannot be read\n"},
        {"a photometry name that leaves its folder", leo111("../outside.ldt"), 1001, "0x800700A1",
         leo + "its photometry file name \"../outside.ldt\" names no file inside the photometric data folder\n"},
        {"an absolute photometry name", leo111(outside), 1001, "0x800700A1",
         leo + "its photometry file name \"" + outside + "\" names no file inside"},
        {"a photometry file that is missing", leo111("eulumdat/missing.ldt"), 1001, "0x80070002",
         leo + "the photometry file " + ldc_ + "/eulumdat/missing.ldt: no such file\n"},
        {"a photometry file in a folder that is missing", leo111("gone/missing.ldt"), 1001, "0x80070003",
         leo + "the photometry file " + ldc_ + "/gone/missing.ldt: no such file; its folder " + ldc_ +
             "/gone does not exist\n"},
        {"a photometry file that is not Eulumdat", leo111("broken.ldt"), 1001, "0x8007000D",
         leo + ldc_ + "/broken.ldt, line 2: that line of the Eulumdat file is missing or does not read\n"},
        {"a light-emitting object without photometry", leo111(""), 1001, "0x800700A1",
         leo + "it has neither photometric data nor a photometry file name\n"},
        {"a missing database file", "", 1001, "0x80070002",
         "\nthe database file " + work_.File("missing.sqlite") + ": no such file\n"},
    };
    // Each case writes the pristine bytes back first, so its change does not carry over to the
    // next case.
    const std::string pristine = ReadText(database_);
    for (const auto& c : relational) {
        servertest::WriteFile(database_, pristine);
        if (!c.sql.empty()) Exec(database_, c.sql);
        // The missing-file case is recognised by its description and gets a path that was never
        // created.
        const bool missing = std::string_view(c.what) == "a missing database file";
        const ToolResult r = BuildAndSave(missing ? work_.File("missing.sqlite") : database_, c.article);
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("CreateTYXFromDatabase failed: " + c.code), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        // A failed build must leave no out.tyx.
        EXPECT_FALSE(fs::exists(Out())) << c.what;
    }
    // The photometric data folder itself is missing.
    servertest::WriteFile(database_, pristine);
    // The folder is renamed back right after the run, so the stored-product cases below find it
    // again.
    fs::rename(ldc_, ldc_ + ".away");
    const ToolResult away = BuildAndSave(database_, 1001);
    fs::rename(ldc_ + ".away", ldc_);
    EXPECT_EQ(away.exitCode, 1) << away.err;
    EXPECT_NE(away.err.find(leo + "the photometric data folder " + ldc_ +
                            " (bstrLDCPath) does not exist or is not a folder\n"),
              std::string::npos)
        << away.err;

    // The stored-products database is built once and restored from its pristine bytes before each
    // case.
    const std::string stored = StoredDatabase();
    const struct {
        const char* what;
        std::string sql;  // applied to the stored-products database
        std::string code;
    } blobs[] = {
        {"bytes that are no compound file", "INSERT INTO TyxFiles VALUES (2001, X'D0CF11E0A1B11AE1000000000000');",
         "0x800300FB"},
        {"a column that holds no bytes",
         "INSERT INTO TyxFiles VALUES (2001, X'00');"
         "UPDATE tyx_stored_queries SET sql = 'SELECT ArticleID FROM TyxFiles WHERE ArticleID = ?' "
         "WHERE name = 'Get_TYX';",
         "0x80070057"},
    };
    const std::string storedPristine = ReadText(stored);
    for (const auto& c : blobs) {
        servertest::WriteFile(stored, storedPristine);
        Exec(stored, c.sql);
        // Article 2001 exists only as a TyxFiles row, so each failure comes from reading that row.
        const ToolResult r = BuildAndSave(stored, 2001);
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("CreateTYXFromDatabase failed: " + c.code), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(Out())) << c.what;
    }
}

}  // namespace
