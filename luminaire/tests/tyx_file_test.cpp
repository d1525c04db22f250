// The TYX file and the storage forms: whole trees back member for member,
// the layout as an outside reader (olefile) sees it, and refusals that
// leave the caller's model as it was.
#include "luminaire/tyx_file.h"

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "luminaire/xml_file.h"
#include "platform/com/taskmem.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/text.h"
#include "sample_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace luminaire {
namespace {

using tyx::testing::TempDir;

// A compound file held in memory, whose lock bytes free their HGLOBAL on release. EXPECT is used
// rather than ASSERT because ASSERT cannot return from a function with a value; on failure the
// result is null.
ComPtr<IStorage> MemoryStorage()
{
    ComPtr<ILockBytes> lb;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
    ComPtr<IStorage> stg;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg),
              S_OK);
    return stg;
}

// Opens an existing child storage with exclusive sharing; it stays open until the returned pointer
// is released.
ComPtr<IStorage> Sub(IStorage* stg, std::u16string_view name)
{
    ComPtr<IStorage> s;
    EXPECT_EQ(stg->OpenStorage(std::u16string(name).c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                               0, &s),
              S_OK);
    return s;
}

// STGM_CREATE replaces any stream of that name, which is how the damage cases overwrite what the
// save wrote.
void PutStream(IStorage* stg, std::u16string_view name, const std::vector<uint8_t>& bytes)
{
    ComPtr<IStream> s;
    ASSERT_EQ(stg->CreateStream(std::u16string(name).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                &s),
              S_OK);
    ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

// One Read of at most 1 << 20 bytes; the vector is cut to what came back, and a stream that cannot
// be opened gives an empty vector.
std::vector<uint8_t> GetStream(IStorage* stg, std::u16string_view name)
{
    ComPtr<IStream> s;
    EXPECT_EQ(stg->OpenStream(std::u16string(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s), S_OK);
    std::vector<uint8_t> bytes(1 << 20);
    ULONG got = 0;
    if (s) s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
    return bytes;
}

// Lists the direct children only; EnumElements allocates each name, and the loop frees each one
// with CoTaskMemFree.
std::set<std::u16string> Elements(IStorage* stg)
{
    ComPtr<IEnumSTATSTG> e;
    EXPECT_EQ(stg->EnumElements(0, nullptr, 0, &e), S_OK);
    std::set<std::u16string> names;
    STATSTG st{};
    while (e && e->Next(1, &st, nullptr) == S_OK) {
        names.insert(st.pwcsName);
        CoTaskMemFree(st.pwcsName);
    }
    return names;
}

// A "Members" stream written by hand: header, then name/type/payload records.
struct MembersBytes {
    std::vector<uint8_t> b;
    // The header is a fixed tag word and then the format version, each written as four
    // little-endian bytes.
    explicit MembersBytes(uint32_t version = static_cast<uint32_t>(kTyxFormatVersion)) { U32(0x4D585954), U32(version); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Each record holds the name's byte count as a 16-bit little-endian value, so names must be
    // shorter than 256 bytes. Then come the name, one type byte, the payload size as four bytes,
    // and the payload.
    MembersBytes& Record(std::string_view name, uint8_t type, std::vector<uint8_t> payload)
    {
        b.push_back(static_cast<uint8_t>(name.size()));
        b.push_back(0);
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(type);
        U32(static_cast<uint32_t>(payload.size()));
        b.insert(b.end(), payload.begin(), payload.end());
        return *this;
    }
    // A type-2 record whose payload is v in little-endian order; -1 gives four 0xFF bytes.
    MembersBytes& Int(std::string_view name, int32_t v)
    {
        std::vector<uint8_t> p;
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return Record(name, 2, p);
    }
};

TEST(TyxStorage, EveryKindComesBackMemberForMember)
{
    const ProductModel product = samples::Product();
    const DataItemModel& item = product.dataItems[0];
    const LightEmittingObjModel& leo = item.emergency[0];

    ComPtr<IStorage> stg = MemoryStorage();
    ASSERT_EQ(SaveProductToStorage(stg.Get(), product), S_OK);
    ProductModel p;
    ASSERT_EQ(LoadProductFromStorage(stg.Get(), p), S_OK);
    // The == compares the whole tree; the next line checks one member four levels down on its own.
    EXPECT_TRUE(p == product);
    EXPECT_EQ(p.dataItems[1].lightEmitting[0].lampData[1], product.dataItems[1].lightEmitting[0].lampData[1]);

    // Saves a model into a fresh storage and loads it into a default-constructed copy, so every
    // member has to come from the storage. Works for any save/load pair taking an IStorage* and
    // the model.
    auto roundTrip = [](const auto& model, auto save, auto load) {
        ComPtr<IStorage> s = MemoryStorage();
        EXPECT_EQ(save(s.Get(), model), S_OK);
        std::decay_t<decltype(model)> back{};
        EXPECT_EQ(load(s.Get(), back), S_OK);
        return back == model;
    };
    EXPECT_TRUE(roundTrip(item, SaveDataItemToStorage, LoadDataItemFromStorage));
    EXPECT_TRUE(roundTrip(leo, SaveLightEmittingToStorage, LoadLightEmittingFromStorage));
    EXPECT_TRUE(roundTrip(leo.lampData[0], SaveLampDataToStorage, LoadLampDataFromStorage));
    EXPECT_TRUE(roundTrip(*leo.photometric, SavePhotometricToStorage, LoadPhotometricFromStorage));
    EXPECT_TRUE(roundTrip(product.userDataItems[0], SaveUserDataItemToStorage, LoadUserDataItemFromStorage));
    // Defaults, and a light-emitting object without its optional parts, have to survive as well as
    // fully set trees.
    EXPECT_TRUE(roundTrip(ProductModel{}, SaveProductToStorage, LoadProductFromStorage));
    LightEmittingObjModel bare;  // no photometry, no tables
    EXPECT_TRUE(roundTrip(bare, SaveLightEmittingToStorage, LoadLightEmittingFromStorage));
}

TEST(TyxStorage, SavingAgainReplacesWhatWasThere)
{
    ProductModel product = samples::Product();
    ComPtr<IStorage> stg = MemoryStorage();
    // A stream the save does not own; it has to survive the second save.
    PutStream(stg.Get(), u"\001CompObj", {1, 2, 3});  // the container's own
    ASSERT_EQ(SaveProductToStorage(stg.Get(), product), S_OK);
    // The second save has fewer data items, no pictures and no 4D model, so the children the first
    // save made for those have to go.
    product.dataItems.resize(1);
    product.pictures.clear();
    product.model4D.reset();
    ASSERT_EQ(SaveProductToStorage(stg.Get(), product), S_OK);
    // The two user pictures and two user data items show as .0 and .1 names, and the foreign
    // stream stays.
    EXPECT_EQ(Elements(stg.Get()), (std::set<std::u16string>{u"\001CompObj", u"Members", u"UserProperties",
                                                             u"UserPicture.0", u"UserPicture.1", u"DataItem.0",
                                                             u"UserDataItem.0", u"UserDataItem.1"}));
    ProductModel back;
    ASSERT_EQ(LoadProductFromStorage(stg.Get(), back), S_OK);
    EXPECT_TRUE(back == product);
}

TEST(TyxStorage, DamagedOrForeignStoragesLeaveTheModelAsItWas)
{
    const ProductModel product = samples::Product();
    ProductModel kept;
    kept.manufacturer = u"unchanged";

    // Each case saves a fresh full product, damages the storage, and loads into a copy of kept.
    // The load has to return the expected code and leave the copy equal to kept.
    struct Case {
        const char* what;
        HRESULT expected;
        void (*damage)(IStorage*);
    };
    const Case cases[] = {
        {"another class", kTyxForeignClass, [](IStorage* s) { ASSERT_EQ(s->SetClass(CLSID_DataItem), S_OK); }},
        {"no class", kTyxForeignClass, [](IStorage* s) { ASSERT_EQ(s->SetClass(GUID_NULL), S_OK); }},
        {"a newer major version", kTyxNewerVersion,
         [](IStorage* s) { PutStream(s, u"Members", MembersBytes(0x00020000).b); }},
        {"no members", STG_E_DOCFILECORRUPT, [](IStorage* s) { ASSERT_EQ(s->DestroyElement(u"Members"), S_OK); }},
        {"a truncated record", STG_E_DOCFILECORRUPT,
         [](IStorage* s) {
             auto b = GetStream(s, u"Members");
             // Dropping the last three bytes cuts the final record short; the guard stops at an
             // empty stream.
             for (int i = 0; i < 3 && !b.empty(); ++i) b.pop_back();
             PutStream(s, u"Members", b);
         }},
        {"a member of another type", STG_E_DOCFILECORRUPT,
         [](IStorage* s) { PutStream(s, u"Members", MembersBytes().Int("Manufacturer", 1).b); }},
        {"a member twice", STG_E_DOCFILECORRUPT,
         [](IStorage* s) { PutStream(s, u"Members", MembersBytes().Int("Type", 1).Int("Type", 2).b); }},
        {"more children than stored", STG_E_DOCFILECORRUPT,
         [](IStorage* s) { PutStream(s, u"Members", MembersBytes().Int("#DataItems", 1000000000).b); }},
        {"a negative count", STG_E_DOCFILECORRUPT,
         [](IStorage* s) { PutStream(s, u"Members", MembersBytes().Int("#Pictures", -1).b); }},
        {"a huge property count", STG_E_DOCFILECORRUPT,
         [](IStorage* s) { PutStream(s, u"UserProperties", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0}); }},
        {"a child of another class", kTyxForeignClass,
         [](IStorage* s) { ASSERT_EQ(Sub(s, u"DataItem.1")->SetClass(CLSID_LampData), S_OK); }},
        {"a huge lamp selection count", STG_E_DOCFILECORRUPT,
         [](IStorage* s) {
             // The nested Sub calls return temporaries released at the end of this statement,
             // before the load runs.
             PutStream(Sub(Sub(s, u"DataItem.0").Get(), u"LightEmitting.0").Get(), u"LampSelection",
                       {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
         }},
        {"intensities that do not fit the angles", STG_E_DOCFILECORRUPT,
         [](IStorage* s) {
             auto item = Sub(s, u"DataItem.0");
             auto leo = Sub(item.Get(), u"LightEmitting.0");
             auto photometric = Sub(leo.Get(), u"Photometric");
             PhotometricObjModel p = samples::Product().dataItems[0].lightEmitting[0].photometric.value();
             // SavePhotometricToStorage accepts one intensity too few; only the loader checks the
             // count against the angles.
             p.intensities.pop_back();
             ASSERT_EQ(SavePhotometricToStorage(photometric.Get(), p), S_OK);
         }},
        {"a spectrum out of order", STG_E_DOCFILECORRUPT,
         [](IStorage* s) {
             auto item = Sub(s, u"DataItem.1");
             auto leo = Sub(item.Get(), u"Emergency.0");
             auto lamp = Sub(leo.Get(), u"LampData.1");
             PutStream(lamp.Get(), u"Spectrum", {2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"a spectrum of the wrong size", STG_E_DOCFILECORRUPT,
         [](IStorage* s) {
             auto item = Sub(s, u"DataItem.1");
             auto leo = Sub(item.Get(), u"Emergency.0");
             auto lamp = Sub(leo.Get(), u"LampData.1");
             PutStream(lamp.Get(), u"Spectrum", {1, 0, 0, 0, 10, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IStorage> stg = MemoryStorage();
        ASSERT_EQ(SaveProductToStorage(stg.Get(), product), S_OK);
        c.damage(stg.Get());
        ProductModel m = kept;
        EXPECT_EQ(LoadProductFromStorage(stg.Get(), m), c.expected);
        EXPECT_TRUE(m == kept);
    }
}

// Texts longer than the objects' setters take are refused before they are
// copied, wherever the storage keeps them; one at the limit loads.
TEST(TyxStorage, TextsLongerThanTheObjectsTakeAreRefused)
{
    // One character past the limit. Each case first saves a text of exactly kMaxTextLength, which
    // has to load back.
    const std::u16string over(kMaxTextLength + 1, u'x');
    const struct {
        const char* what;
        void (*lengthen)(ProductModel&, const std::u16string&);
        const char* member;
    } cases[] = {
        {"a member", [](ProductModel& m, const std::u16string& t) { m.currency = t; }, "Currency"},
        {"a text of a language", [](ProductModel& m, const std::u16string& t) { m.articleName[1031] = t; },
         "ArticleName"},
        {"a picture's file name", [](ProductModel& m, const std::u16string& t) { m.pictures[0].url = t; }, "Url"},
        {"a user property's name", [](ProductModel& m, const std::u16string& t) { m.userProperties[0].name = t; },
         "UserProperty"},
        {"a user property's text",
         [](ProductModel& m, const std::u16string& t) { m.userProperties[0].texts[0].text = t; }, "Text"},
        {"a data item's text", [](ProductModel& m, const std::u16string& t) { m.dataItems[0].m3dName = t; },
         "M3DName"},
        {"a lamp selection's text",
         [](ProductModel& m, const std::u16string& t) { m.dataItems[0].lightEmitting[0].lampSelection[0].text3 = t; },
         "Text3"},
    };
    TempDir dir("tyx-longtext");
    const std::u16string path = Utf8ToUtf16(dir / "long.tyx");
    ProductModel kept;
    kept.manufacturer = u"kept";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductModel product = samples::Product();
        // Each lengthen indexes element 0 of these lists, so the sample has to have them.
        ASSERT_FALSE(product.pictures.empty() || product.userProperties.empty() || product.dataItems.empty() ||
                     product.dataItems[0].lightEmitting.empty() ||
                     product.dataItems[0].lightEmitting[0].lampSelection.empty());
        c.lengthen(product, std::u16string(kMaxTextLength, u'x'));
        ASSERT_EQ(SaveTyxFile(path, product), S_OK);
        ProductModel back;
        EXPECT_EQ(LoadTyxFile(path, back), S_OK);
        EXPECT_TRUE(back == product);

        c.lengthen(product, over);
        // Neither writer writes what its reader refuses; the file saved
        // before stays as it was.
        std::u16string why;
        // The path still holds the at-limit file from above, and the refused save has to leave it.
        EXPECT_EQ(SaveTyxFile(path, product, &why), E_INVALIDARG);
        EXPECT_EQ(Utf16ToUtf8(why), std::string("the text ") + c.member +
                                        " is longer than 65535 characters, the most the objects and the readers take");
        // The XML writer refuses too and creates no file.
        EXPECT_EQ(SaveXmlFile(Utf8ToUtf16(dir / "long.xml"), product, &why), E_INVALIDARG);
        EXPECT_NE(Utf16ToUtf8(why).find(std::string("the text ") + c.member + " is longer"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "long.xml"));
        EXPECT_EQ(LoadTyxFile(path, back), S_OK);
        // The file kept the at-limit text, so it no longer equals the lengthened product.
        EXPECT_TRUE(back != product);
        // A file with such a text, from another writer, is refused.
        {
            // Saving straight to storage accepts the over-long text, so this writes a file holding
            // it; the scope releases the storage before the load.
            ComPtr<IStorage> stg;
            ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg),
                      S_OK);
            ASSERT_EQ(SaveProductToStorage(stg.Get(), product), S_OK);
            ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
        }
        ProductModel m = kept;
        // The load names the member in why and leaves m unchanged.
        EXPECT_EQ(LoadTyxFile(path, m, &why), STG_E_DOCFILECORRUPT);
        EXPECT_EQ(Utf16ToUtf8(why), std::string("the text ") + c.member +
                                        " is longer than 65535 characters, the most the objects take");
        EXPECT_TRUE(m == kept);
        // Another failure says nothing more than its result.
        EXPECT_TRUE(FAILED(LoadTyxFile(Utf8ToUtf16(dir / "missing.tyx"), m, &why)));
        EXPECT_TRUE(why.empty());
    }
}

TEST(TyxStorage, NewerMinorVersionsAndUnknownMembersStillLoad)
{
    ComPtr<IStorage> stg = MemoryStorage();
    ASSERT_EQ(SavePhotometricToStorage(stg.Get(), PhotometricObjModel{}), S_OK);
    // The version is raised by 7 and still loads. An unknown member of type 99 comes before a
    // known one, so the loader has to pass over it.
    MembersBytes members(static_cast<uint32_t>(kTyxFormatVersion) + 7);
    members.Record("SomethingNew", 99, {1, 2, 3}).Int("Symmetry", 4);
    PutStream(stg.Get(), u"Members", members.b);
    PhotometricObjModel p;
    ASSERT_EQ(LoadPhotometricFromStorage(stg.Get(), p), S_OK);
    EXPECT_EQ(p.symmetry, 4);
    // Members was replaced wholesale, so directRatios is absent and keeps its default of ten
    // entries.
    EXPECT_EQ(p.directRatios.size(), 10u);  // absent members keep their defaults
}

class TyxFile : public ::testing::Test {
protected:
    // Each test gets its own temporary directory.
    TempDir dir_{"tyx-file"};
    std::u16string Path(std::string_view name) { return Utf8ToUtf16(dir_ / name); }
};

TEST_F(TyxFile, SavesLoadsAndIsRecognised)
{
    const ProductModel product = samples::Product();
    const std::u16string path = Path("lamp.tyx");
    ASSERT_EQ(SaveTyxFile(path, product), S_OK);
    EXPECT_TRUE(IsTyxFile(path));
    ProductModel back;
    ASSERT_EQ(LoadTyxFile(path, back), S_OK);
    EXPECT_TRUE(back == product);

    // Saving over it replaces it; nothing is left beside it.
    ProductModel smaller;
    smaller.manufacturer = u"Second";
    ASSERT_EQ(SaveTyxFile(path, smaller), S_OK);
    ASSERT_EQ(LoadTyxFile(path, back), S_OK);
    EXPECT_TRUE(back == smaller);
    // Exactly one entry: the overwrite left nothing beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);

    // A save that fails leaves the old file whole.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0500), 0);
    if (::geteuid() != 0) {  // root writes anyway
        EXPECT_TRUE(FAILED(SaveTyxFile(path, product)));
        ASSERT_EQ(LoadTyxFile(path, back), S_OK);
        EXPECT_TRUE(back == smaller);
    }
    // Restores write permission, so the next failure comes only from the missing parent directory.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0700), 0);
    EXPECT_TRUE(FAILED(SaveTyxFile(Path("missing/lamp.tyx"), product)));
}

TEST_F(TyxFile, RefusesOtherFilesWithoutTouchingTheModel)
{
    // Three refusals: a plain text file, a compound file whose root is a data item, and no file at
    // all.
    tyx::testing::WriteFile(dir_ / "text.tyx", "not a compound file");
    {
        ComPtr<IStorage> stg;
        ASSERT_EQ(StgCreateDocfile(Path("other.tyx").c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   &stg),
                  S_OK);
        ASSERT_EQ(SaveDataItemToStorage(stg.Get(), DataItemModel{}), S_OK);
        ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    }
    ProductModel m;
    m.manufacturer = u"kept";
    for (const char* name : {"text.tyx", "other.tyx", "missing.tyx"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsTyxFile(Path(name)));
        EXPECT_TRUE(FAILED(LoadTyxFile(Path(name), m)));
        EXPECT_EQ(m.manufacturer, u"kept");
    }
    // The compound file is reported as foreign, not with just any failure.
    EXPECT_EQ(LoadTyxFile(Path("other.tyx"), m), kTyxForeignClass);
}

TEST_F(TyxFile, SavesThroughLinksAndNeverOverWhatIsNoFile)
{
    const ProductModel product = samples::Product();
    tyx::testing::ExpectWritesOnlyRegularFiles(dir_, [&](const std::string& path) {
        return SUCCEEDED(SaveTyxFile(Utf8ToUtf16(path), product));
    }, "lamp.tyx");
    ProductModel back;
    // After the helper, this path holds the product that the save wrote through its link.
    ASSERT_EQ(LoadTyxFile(Path("targets-lamp.tyx/real-lamp.tyx"), back), S_OK);
    EXPECT_TRUE(back == product);
}

TEST_F(TyxFile, ReadersRefuseAFifoWithoutWaitingOnIt)
{
    // Both readers have to return false for a FIFO rather than block on it.
    tyx::testing::ExpectRefusesFifo(dir_, [&](const std::string& path) { return IsTyxFile(Utf8ToUtf16(path)); });
    tyx::testing::ExpectRefusesFifo(dir_, [&](const std::string& path) {
        ProductModel m;
        return SUCCEEDED(LoadTyxFile(Utf8ToUtf16(path), m));
    });
}

// A save killed half-way leaves its temporary file; the next save of the
// same file removes it, and the old file was whole all along.
TEST_F(TyxFile, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    const std::u16string path = Path("lamp.tyx");
    ProductModel old;
    old.manufacturer = u"Old";
    ASSERT_EQ(SaveTyxFile(path, old), S_OK);

    // Creates the docfile over the path and saves into it, then is killed before Commit. The
    // assertions below expect a second name in the directory and the old file still loading.
    ASSERT_TRUE(tyx::testing::KillWhenReached([&](const std::function<void()>& reached) {
        // The save's own steps, stopped before the commit.
        ComPtr<IStorage> stg;
        HRESULT hr = StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg);
        if (SUCCEEDED(hr)) hr = SaveProductToStorage(stg.Get(), samples::Product());
        if (SUCCEEDED(hr)) reached();
    }));
    // The two names are lamp.tyx and what the killed save left.
    ASSERT_EQ(tyx::testing::Names(dir_.Path()).size(), 2u) << "the killed save left no temporary file";

    ProductModel back;
    ASSERT_EQ(LoadTyxFile(path, back), S_OK);
    EXPECT_TRUE(back == old);
    ProductModel next;
    next.manufacturer = u"Next";
    // The next save of the same path removes the leftover, leaving lamp.tyx alone.
    ASSERT_EQ(SaveTyxFile(path, next), S_OK);
    EXPECT_EQ(tyx::testing::Names(dir_.Path()), std::vector<std::string>{"lamp.tyx"});
    ASSERT_EQ(LoadTyxFile(path, back), S_OK);
    EXPECT_TRUE(back == next);
}

// An outside reader sees a compound file with the Product class and the tree.
TEST_F(TyxFile, OlefileSeesTheClassAndTheTree)
{
    const std::string python = "/usr/bin/python3";
    // The test needs python3 with olefile and stops at once without it.
    ASSERT_EQ(tyx::testing::RunProgram(python, {"-c", "import olefile"}, dir_.Path()).code, 0)
        << "python3-olefile is missing: run scripts/install-deps";
    // A small tree with one of each kind, so each storage and stream name appears once.
    ProductModel product;
    product.dataItems.resize(1);
    product.dataItems[0].lightEmitting.resize(1);
    product.dataItems[0].lightEmitting[0].photometric = PhotometricObjModel{};
    product.dataItems[0].lightEmitting[0].lampData.resize(1);
    product.pictures.push_back({u"p.png", {1, 2}});
    ASSERT_EQ(SaveTyxFile(Path("tree.tyx"), product), S_OK);

    // Prints the root class, then each path with its class if it is a storage or the word stream
    // otherwise, sorted as text.
    const char* script = R"(import olefile, sys
o = olefile.OleFileIO(sys.argv[1])
print(o.root.clsid)
for e in sorted('/'.join(p) + ' ' + (o.getclsid(p) if o.get_type(p) == olefile.STGTY_STORAGE else 'stream')
                for p in o.listdir(streams=True, storages=True)):
    print(e)
)";
    const auto r = tyx::testing::RunProgram(python, {"-c", script, dir_ / "tree.tyx"}, dir_.Path());
    ASSERT_EQ(r.code, 0) << r.err;
    // Each storage carries its own class, the root included. Eulumdat, LampSelection, Members and
    // UserProperties streams appear even where the model left them empty. Lists with no entries,
    // such as user pictures, add no children.
    EXPECT_EQ(r.out,
              "1CB11142-62C6-11D4-A254-0060086E6D73\n"
              "DataItem.0 1CB11144-62C6-11D4-A254-0060086E6D73\n"
              "DataItem.0/LightEmitting.0 1CB11147-62C6-11D4-A254-0060086E6D73\n"
              "DataItem.0/LightEmitting.0/Eulumdat stream\n"
              "DataItem.0/LightEmitting.0/LampData.0 1CB1114B-62C6-11D4-A254-0060086E6D73\n"
              "DataItem.0/LightEmitting.0/LampData.0/Members stream\n"
              "DataItem.0/LightEmitting.0/LampSelection stream\n"
              "DataItem.0/LightEmitting.0/Members stream\n"
              "DataItem.0/LightEmitting.0/Photometric 1CB11149-62C6-11D4-A254-0060086E6D73\n"
              "DataItem.0/LightEmitting.0/Photometric/Members stream\n"
              "DataItem.0/Members stream\n"
              "DataItem.0/UserProperties stream\n"
              "Members stream\n"
              "Picture.0 stream\n"
              "UserProperties stream\n");
}

}  // namespace
}  // namespace luminaire
