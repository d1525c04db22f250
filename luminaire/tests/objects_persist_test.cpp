// The objects' files: TYX (IPersistFile), XML, IPersistStorage on memory,
// Eulumdat imports; a failed load keeps what the object had.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "luminaire/tyx_file.h"
#include "luminaire/xml_file.h"
#include "objects_fixture.h"
#include "platform/com/errorinfo.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/testing/special_files.h"
#include "platform/xml/msxml.h"

using namespace objects_test;

namespace {

// Writes the bytes unchanged in binary mode, replacing any file of that name; the temporary stream
// closes at the end of the statement.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// EXPECT rather than ASSERT, since gtest's ASSERT cannot return a value; on failure the pointer
// comes back empty.
ComPtr<IProduct> FullProductObject()
{
    ComPtr<IProduct> p;
    EXPECT_EQ(luminaire::CreateProduct(FullProduct(), IID_IProduct, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// Compares part by part first, so a failure names the part that differs.
void ExpectSameProduct(const ProductModel& got, const ProductModel& want)
{
    // The sizes are asserted before indexing, so the loops never read past the shorter vector.
    ASSERT_EQ(got.dataItems.size(), want.dataItems.size());
    for (size_t i = 0; i < want.dataItems.size(); ++i) {
        const auto& g = got.dataItems[i];
        const auto& w = want.dataItems[i];
        ASSERT_EQ(g.lightEmitting.size(), w.lightEmitting.size());
        for (size_t k = 0; k < w.lightEmitting.size(); ++k) {
            EXPECT_EQ(g.lightEmitting[k].photometric, w.lightEmitting[k].photometric) << i << "/" << k;
            EXPECT_EQ(g.lightEmitting[k].lampData, w.lightEmitting[k].lampData) << i << "/" << k;
            EXPECT_EQ(g.lightEmitting[k].eulumdat, w.lightEmitting[k].eulumdat) << i << "/" << k;
            EXPECT_EQ(g.lightEmitting[k].lampSelection, w.lightEmitting[k].lampSelection) << i << "/" << k;
            // After the listed parts, the whole object is compared, to catch members the per-part
            // checks leave out.
            EXPECT_EQ(g.lightEmitting[k], w.lightEmitting[k]) << i << "/" << k;
        }
        EXPECT_EQ(g.emergency, w.emergency) << i;
        EXPECT_EQ(g.userProperties, w.userProperties) << i;
        EXPECT_EQ(g.model3D, w.model3D) << i;
        // The same whole-object check for the data item.
        EXPECT_EQ(g, w) << i;
    }
    EXPECT_EQ(got.pictures, want.pictures);
    EXPECT_EQ(got.userPictures, want.userPictures);
    EXPECT_EQ(got.userProperties, want.userProperties);
    EXPECT_EQ(got.userDataItems, want.userDataItems);
    EXPECT_EQ(got.model4D, want.model4D);
    // The last check covers product members none of the comparisons above name.
    EXPECT_EQ(got, want);
}

// A compound file on a memory-backed ILockBytes; TRUE frees the memory when the ILockBytes is
// released. A root storage opened read-write takes STGM_SHARE_EXCLUSIVE.
ComPtr<IStorage> MemoryStorage()
{
    ComPtr<ILockBytes> bytes;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    ComPtr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                           &storage),
              S_OK);
    return storage;
}

// A small Eulumdat file: rotational symmetry, 4 C planes, 3 gamma angles,
// one lamp set.
std::string Ldt(const std::string& name = "Downlight")
{
    const char* lines[] = {"Maker", "1", "1", "4", "90", "3", "45", "R-7", name.c_str(), "DL-1", "dl.ldt",
                           "2016-03-14", "600", "600", "80", "500", "0", "0", "0", "0", "0", "100", "81,5", "1",
                           "0", "1", "2", "T5 28W", "5200", "830", "80", "62", "0.5", "0.6", "0.7", "0.8", "0.85",
                           "0.9", "0.92", "0.94", "0.96", "0.98", "0", "90", "180", "270", "0", "45", "90", "300",
                           "200", "0"};
    std::string s;
    // Each value ends with CR LF.
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

}  // namespace

// The snapshot is taken before saving, so the comparison is against what the object held, not what
// the file holds.
TEST(ObjectsPersist, AFullProductRoundTripsThroughTheTyxFile)
{
    tyx::testing::TempDir dir("objects-tyx");
    ComPtr<IProduct> original = FullProductObject();
    const ProductModel want = SnapshotOf<ProductModel>(original.Get());
    const std::u16string path = U(dir / "full.tyx");
    // FALSE saves a copy without making the file the object's current one.
    ASSERT_EQ(As<IPersistFile>(original.Get())->Save(path.c_str(), FALSE), S_OK);

    ComPtr<IPersistFile> loaded = Create<IPersistFile>(CLSID_Product);
    // Loads into a fresh object of the stored class, as a reader of the file would.
    ASSERT_EQ(loaded->Load(path.c_str(), STGM_SHARE_DENY_WRITE), S_OK);
    ExpectSameProduct(SnapshotOf<ProductModel>(loaded.Get()), want);

    // LoadFromFile reads the same file.
    ComPtr<IProduct> viaLoad = Create<IProduct>(CLSID_Product);
    ASSERT_EQ(viaLoad->LoadFromFile(B(path).Get()), S_OK);
    EXPECT_EQ(SnapshotOf<ProductModel>(viaLoad.Get()), want);
}

TEST(ObjectsPersist, AFullProductRoundTripsThroughXml)
{
    tyx::testing::TempDir dir("objects-xml");
    ComPtr<IProduct> original = FullProductObject();
    const ProductModel want = SnapshotOf<ProductModel>(original.Get());
    const std::u16string path = U(dir / "full.xml");
    ASSERT_EQ(original->SaveToXmlFile(B(path).Get()), S_OK);
    ComPtr<IProduct> loaded = Create<IProduct>(CLSID_Product);
    ASSERT_EQ(loaded->LoadFromXmlFile(B(path).Get()), S_OK);
    ExpectSameProduct(SnapshotOf<ProductModel>(loaded.Get()), want);
}

TEST(ObjectsPersist, AFullProductRoundTripsThroughAStorageInMemory)
{
    ComPtr<IProduct> original = FullProductObject();
    const ProductModel want = SnapshotOf<ProductModel>(original.Get());
    ComPtr<IStorage> storage = MemoryStorage();
    ASSERT_EQ(As<IPersistStorage>(original.Get())->Save(storage.Get(), TRUE), S_OK);
    // Commits so that the saved streams are in the storage before it is read back.
    ASSERT_EQ(storage->Commit(0), S_OK);

    // As the database loader recreates it: by the stored class.
    CLSID clsid{};
    // The loader picks the class from the storage, so the save must have stamped the Product's
    // class on it.
    ASSERT_EQ(ReadClassStg(storage.Get(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Product);
    ComPtr<IPersistStorage> loaded = Create<IPersistStorage>(clsid);
    ASSERT_EQ(loaded->Load(storage.Get()), S_OK);
    ExpectSameProduct(SnapshotOf<ProductModel>(loaded.Get()), want);
}

namespace {

// Saves `original` into a storage, loads it into a new object of `clsid`,
// and answers whether both give the same model.
template <class Model>
void ExpectStorageRoundTrip(IUnknown* original, REFCLSID clsid, REFCLSID otherKind)
{
    ComPtr<IStorage> storage = MemoryStorage();
    ASSERT_EQ(As<IPersistStorage>(original)->Save(storage.Get(), TRUE), S_OK);
    ComPtr<IPersistStorage> pasted = Create<IPersistStorage>(clsid);
    ASSERT_EQ(pasted->Load(storage.Get()), S_OK);
    EXPECT_EQ(SnapshotOf<Model>(pasted.Get()), SnapshotOf<Model>(original));
    // A storage of one kind is refused by another.
    ComPtr<IPersistStorage> wrongKind = Create<IPersistStorage>(otherKind);
    // Only failure is checked, not which code the wrong kind gives.
    EXPECT_FALSE(SUCCEEDED(wrongKind->Load(storage.Get())));
}

}  // namespace

TEST(ObjectsPersist, EveryKindTravelsThroughAStorageAsTheClipboardCarriesIt)
{
    // Items deeper in the tree: the second data item, and the first emergency object of the first.
    // Each round trip pairs its kind with another kind that must refuse the storage.
    const ProductModel full = FullProduct();
    const luminaire::DataItemModel& item = full.dataItems[1];
    const luminaire::LightEmittingObjModel& leo = full.dataItems[0].emergency[0];
    // One pointer is reused; ReleaseAndGetVoidAddressOf drops the previous object before each
    // creation.
    ComPtr<IUnknown> o;
    ASSERT_EQ(luminaire::CreateDataItem(item, IID_IUnknown, o.ReleaseAndGetVoidAddressOf()), S_OK);
    ExpectStorageRoundTrip<luminaire::DataItemModel>(o.Get(), CLSID_DataItem, CLSID_LampData);
    ASSERT_EQ(luminaire::CreateLightEmittingObj(leo, IID_IUnknown, o.ReleaseAndGetVoidAddressOf()), S_OK);
    ExpectStorageRoundTrip<luminaire::LightEmittingObjModel>(o.Get(), CLSID_LightEmittingObj, CLSID_DataItem);
    ASSERT_EQ(luminaire::CreateLampData(leo.lampData[1], IID_IUnknown, o.ReleaseAndGetVoidAddressOf()), S_OK);
    ExpectStorageRoundTrip<luminaire::LampDataModel>(o.Get(), CLSID_LampData, CLSID_PhotometricObj);
    ASSERT_EQ(luminaire::CreatePhotometricObj(*leo.photometric, IID_IUnknown, o.ReleaseAndGetVoidAddressOf()), S_OK);
    ExpectStorageRoundTrip<luminaire::PhotometricObjModel>(o.Get(), CLSID_PhotometricObj, CLSID_LampData);
}

TEST(ObjectsPersist, AFailedLoadKeepsWhatTheObjectHad)
{
    tyx::testing::TempDir dir("objects-badload");
    WriteFile(dir / "garbage.tyx", "this is neither a compound file nor Eulumdat");
    // The first 60 characters end mid-header, so the reader runs out of lines.
    WriteFile(dir / "truncated.ldt", Ldt().substr(0, 60));
    WriteFile(dir / "bad.xml", "<Product><Text><de>unclosed");
    ComPtr<IProduct> p = FullProductObject();
    const ProductModel before = SnapshotOf<ProductModel>(p.Get());

    EXPECT_FALSE(SUCCEEDED(p->LoadFromFile(B(U(dir / "garbage.tyx")).Get())));
    EXPECT_FALSE(SUCCEEDED(p->LoadFromFile(B(U(dir / "truncated.ldt")).Get())));
    EXPECT_FALSE(SUCCEEDED(p->LoadFromFile(B(U(dir / "missing.tyx")).Get())));
    EXPECT_FALSE(SUCCEEDED(p->LoadFromXmlFile(B(U(dir / "bad.xml")).Get())));
    EXPECT_FALSE(SUCCEEDED(As<IPersistFile>(p.Get())->Load(U(dir / "garbage.tyx").c_str(), 0)));
    // An empty path must be refused with E_INVALIDARG exactly; the other failures only need to
    // fail.
    EXPECT_EQ(p->LoadFromFile(B(u"").Get()), E_INVALIDARG);
    // One snapshot after all six failures: none of them may have changed anything.
    EXPECT_EQ(SnapshotOf<ProductModel>(p.Get()), before);

    // The same for the photometry and the light-emitting object.
    ComPtr<ILightEmittingObj> leo;
    // Built from the model's first light-emitting object, so its snapshot must equal that model
    // after the failed loads. The comparison covers the photometric child fed the bad XML too.
    ASSERT_EQ(luminaire::CreateLightEmittingObj(before.dataItems[0].lightEmitting[0], IID_ILightEmittingObj,
                                                leo.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_FALSE(SUCCEEDED(leo->LoadFromEulumdat(B(U(dir / "truncated.ldt")).Get())));
    ComPtr<IPhotometricObj> photometric;
    ASSERT_EQ(leo->get_PhotometricObj(&photometric), S_OK);
    EXPECT_FALSE(SUCCEEDED(photometric->LoadFromFile(B(U(dir / "bad.xml")).Get())));
    EXPECT_EQ(SnapshotOf<luminaire::LightEmittingObjModel>(leo.Get()), before.dataItems[0].lightEmitting[0]);
}

// A file whose text is longer than the setters take is refused, and the
// error names the file, the member and the limit.
// Every way a file comes in gives a FIFO back at once, refused; every way a
// product goes out writes through links and never over what is no file.
TEST(ObjectsPersist, FilesInAndOutTakeRegularFilesOnly)
{
    // Each loader is wrapped in a lambda that answers whether the call succeeded. The four names
    // try each extension and none, for every loader.
    tyx::testing::TempDir dir("objects-fifo");
    for (const char* name : {"fifo.tyx", "fifo.xml", "fifo.ldt", "fifo"}) {
        SCOPED_TRACE(name);
        tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
            return SUCCEEDED(Create<IProduct>(CLSID_Product)->LoadFromFile(B(U(path)).Get()));
        }, name);
        tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
            return SUCCEEDED(Create<IProduct>(CLSID_Product)->LoadFromXmlFile(B(U(path)).Get()));
        }, name);
        tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
            return SUCCEEDED(Create<IPhotometricObj>(CLSID_PhotometricObj)->LoadFromFile(B(U(path)).Get()));
        }, name);
        tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
            return SUCCEEDED(Create<IPersistFile>(CLSID_Product)->Load(U(path).c_str(), STGM_READ));
        }, name);
    }
    // One product serves both writers: the TYX save through IPersistFile, and the XML save.
    ComPtr<IProduct> product = FullProductObject();
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        return SUCCEEDED(As<IPersistFile>(product.Get())->Save(U(path).c_str(), FALSE));
    }, "full.tyx");
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        return SUCCEEDED(product->SaveToXmlFile(B(U(path)).Get()));
    }, "full.xml");
}

TEST(ObjectsPersist, ATextLongerThanTheSettersTakeRefusesTheFileNamingIt)
{
    tyx::testing::TempDir dir("objects-longtext");
    // The setters and the writers would refuse this text, so the TYX file is written by
    // SaveProductToStorage directly and the XML by hand.
    ProductModel m;
    m.manufacturer.assign(luminaire::kMaxTextLength + 1, u'M');
    // Our writers refuse to write such files: others wrote these.
    {
        ComPtr<IStorage> stg;
        ASSERT_EQ(StgCreateDocfile(U(dir / "long.tyx").c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   &stg),
                  S_OK);
        ASSERT_EQ(luminaire::SaveProductToStorage(stg.Get(), m), S_OK);
        ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    }
    WriteFile(dir / "long.xml", "<?xml version=\"1.0\"?>\n<Product version=\"1.0\">\n<Manufacturer>" +
                                    std::string(luminaire::kMaxTextLength + 1, 'M') + "</Manufacturer>\n</Product>\n");
    // The expected text spells out the bound, 65535.
    const std::string why = ": the text Manufacturer is longer than 65535 characters, the most the objects take";
    const struct {
        const char* file;
        HRESULT expected;
        std::string at;
    } cases[] = {
        {"long.tyx", STG_E_DOCFILECORRUPT, ""},
        {"long.xml", luminaire::kXmlDamaged, ", line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IProduct> p = FullProductObject();
        const ProductModel before = SnapshotOf<ProductModel>(p.Get());
        // Clears the thread's error object, so GetErrorInfo can only return one set by this load.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(p->LoadFromFile(B(U(dir / c.file)).Get()), c.expected);
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
        com::BStr text;
        info->GetDescription(text.ReleaseAndGetAddressOf());
        // The description is the path, then the position, then the reason.
        EXPECT_EQ(Utf16ToUtf8(text.View()), dir / c.file + c.at + why);
        EXPECT_EQ(SnapshotOf<ProductModel>(p.Get()), before);
    }
}

// A product the readers would refuse is not saved: the save fails before
// anything is written, and its error names the file and the bound.
TEST(ObjectsPersist, ASaveOfWhatTheReadersRefuseFailsNamingTheBound)
{
    tyx::testing::TempDir dir("objects-refused-save");
    ProductModel m = FullProduct();
    // CreateProduct takes the model as it is, so the over-long currency reaches the save.
    m.currency.assign(luminaire::kMaxTextLength + 1, u'C');
    ComPtr<IProduct> p;
    ASSERT_EQ(luminaire::CreateProduct(m, IID_IProduct, p.ReleaseAndGetVoidAddressOf()), S_OK);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(p->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()), S_OK);
    const struct {
        const char* name;
        std::function<HRESULT(BSTR)> save;
    } saves[] = {
        {"refused.tyx", [&](BSTR path) { return file->Save(path, TRUE); }},
        {"refused.xml", [&](BSTR path) { return p->SaveToXmlFile(path); }},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.name);
        SetErrorInfo(0, nullptr);
        // TRUE for the TYX save would make the file current; the refusal must come first.
        EXPECT_EQ(s.save(B(U(dir / s.name)).Get()), E_INVALIDARG);
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
        com::BStr text;
        info->GetDescription(text.ReleaseAndGetAddressOf());
        EXPECT_EQ(Utf16ToUtf8(text.View()), dir / s.name +
                                               ": the text Currency is longer than 65535 characters, the most the "
                                               "objects and the readers take");
        // Checked after each save, so neither writer may leave even a partial or empty file.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

// An Eulumdat file with a text longer than the objects take is refused by
// each kind that imports it, naming the file, the line and the bound.
TEST(ObjectsPersist, AnEulumdatTextLongerThanTheObjectsTakeIsRefusedAtItsLine)
{
    tyx::testing::TempDir dir("objects-ldt-long");
    WriteFile(dir / "long.ldt", Ldt(std::string(luminaire::kMaxTextLength + 1, 'x')));
    // Built once and shared by reference by all three loaders.
    const com::BStr path = B(U(dir / "long.ldt"));
    ComPtr<IProduct> product = FullProductObject();
    ComPtr<IDataItem> item = Create<IDataItem>(CLSID_DataItem);
    ComPtr<IPhotometricObj> photometric = Create<IPhotometricObj>(CLSID_PhotometricObj);
    const struct {
        const char* what;
        std::function<HRESULT()> load;
    } loads[] = {
        {"product", [&] { return product->LoadFromFile(path.Get()); }},
        {"data item", [&] { return item->LoadFromEulumdat(path.Get()); }},
        {"photometric object", [&] { return photometric->LoadFromFile(path.Get()); }},
    };
    for (const auto& l : loads) {
        SCOPED_TRACE(l.what);
        SetErrorInfo(0, nullptr);
        // Each importer must give the same code and, below, the same text.
        EXPECT_EQ(l.load(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
        com::BStr text;
        info->GetDescription(text.ReleaseAndGetAddressOf());
        EXPECT_EQ(Utf16ToUtf8(text.View()),
                  dir / "long.ldt" + ", line 9: the luminaire name is longer than 65535 characters, the most the "
                                     "objects take");
    }
}

TEST(ObjectsPersist, EulumdatFillsTheLightEmittingObjectFromAFileOrBytes)
{
    tyx::testing::TempDir dir("objects-ldt");
    WriteFile(dir / "dl.ldt", Ldt());
    ComPtr<ILightEmittingObj> fromFile = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    // Set before the load, to show that members the file does not carry survive it.
    ASSERT_EQ(fromFile->put_ID(42), S_OK);
    ASSERT_EQ(fromFile->LoadFromEulumdat(B(U(dir / "dl.ldt")).Get()), S_OK);
    LONG lamps = 0, id = 0;
    ASSERT_EQ(fromFile->get_LampDataCount(&lamps), S_OK);
    EXPECT_EQ(lamps, 1);
    ASSERT_EQ(fromFile->get_ID(&id), S_OK);
    EXPECT_EQ(id, 42);  // what the file does not carry stays
    ComPtr<IPhotometricObj> photometric;
    ASSERT_EQ(fromFile->get_PhotometricObj(&photometric), S_OK);
    ASSERT_TRUE(photometric);
    double v = 0;
    // Rotational symmetry stores one row, 300, 200, 0, for gamma 0, 45, 90, so C plane 3 at gamma
    // index 1 reads 200.
    ASSERT_EQ(photometric->GetIntensity(3, 1, &v), S_OK);
    EXPECT_EQ(v, 200);

    // What the Eulumdat export reads back is what the file said.
    ComPtr<IEulumdatData> view = As<IEulumdatData>(fromFile.Get());
    com::BStr company, lampType;
    ASSERT_EQ(view->get_CompanyIdentification(company.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(company.View(), u"Maker");
    ASSERT_EQ(view->GetLampType(0, lampType.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(lampType.View(), u"T5 28W");
    LONG planes = 0;
    double flux = 0, lor = 0, dc = 0;
    ASSERT_EQ(view->get_CPlaneCount(&planes), S_OK);
    EXPECT_EQ(planes, 4);
    ASSERT_EQ(view->get_CPlaneDistance(&dc), S_OK);
    EXPECT_EQ(dc, 90);
    ASSERT_EQ(view->GetLampFlux(0, &flux), S_OK);
    EXPECT_EQ(flux, 5200);
    ASSERT_EQ(view->get_LightOutputRatio(&lor), S_OK);
    // The file's "81,5" is read as 81.5.
    EXPECT_EQ(lor, 81.5);  // a decimal comma in the file

    // The same text as a byte array, as the database hands it over.
    const std::string text = Ldt();
    // A one-dimensional byte array with lower bound 0. The copy goes between Access and Unaccess,
    // and the variant then carries the array.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
    ASSERT_TRUE(array);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, text.data(), text.size());
    SafeArrayUnaccessData(array);
    com::Variant bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = array;
    ComPtr<ILightEmittingObj> fromBytes = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ASSERT_EQ(fromBytes->put_PhotometricData(bytes), S_OK);
    // Bytes and file must give the same photometry.
    EXPECT_EQ(SnapshotOf<luminaire::LightEmittingObjModel>(fromBytes.Get()).photometric,
              SnapshotOf<luminaire::LightEmittingObjModel>(fromFile.Get()).photometric);
    com::Variant notBytes;
    notBytes.vt = VT_BSTR;
    // A BSTR variant is refused even when its text could begin a file: only the byte array is
    // taken.
    notBytes.bstrVal = SysAllocString(u"1\r\n");
    EXPECT_EQ(fromBytes->put_PhotometricData(notBytes), E_INVALIDARG);

    // A data item, a product and a photometric object read the same file.
    // The file describes a luminaire: the data item is one.
    ComPtr<IDataItem> item = Create<IDataItem>(CLSID_DataItem);
    ASSERT_EQ(item->LoadFromEulumdat(B(U(dir / "dl.ldt")).Get()), S_OK);
    LONG n = 0, type = 0;
    ASSERT_EQ(item->get_LightEmittingObjCount(&n), S_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(item->get_Type(&type), S_OK);
    // The data item gets type 1 both when loaded alone and inside the product.
    EXPECT_EQ(type, 1);
    ComPtr<IProduct> product = Create<IProduct>(CLSID_Product);
    ASSERT_EQ(product->LoadFromFile(B(U(dir / "dl.ldt")).Get()), S_OK);
    ASSERT_EQ(product->get_DataItemCount(&n), S_OK);
    EXPECT_EQ(n, 1);
    ComPtr<IDataItem> productItem;
    ASSERT_EQ(product->GetDataItem(0, productItem.ReleaseAndGetAddressOf()), S_OK);
    type = 0;
    ASSERT_EQ(productItem->get_Type(&type), S_OK);
    EXPECT_EQ(type, 1);
    ComPtr<IPhotometricObj> alone = Create<IPhotometricObj>(CLSID_PhotometricObj);
    ASSERT_EQ(alone->LoadFromFile(B(U(dir / "dl.ldt")).Get()), S_OK);
    // Only the intensities are compared; this object has no light-emitting parent.
    EXPECT_EQ(SnapshotOf<luminaire::PhotometricObjModel>(alone.Get()).intensities,
              SnapshotOf<luminaire::PhotometricObjModel>(photometric.Get()).intensities);

    // A photometric object's XML comes back through LoadFromFile.
    const std::u16string xml = U(dir / "photometry.XML");
    ASSERT_EQ(photometric->SaveToXmlFile(B(xml).Get()), S_OK);
    ComPtr<IPhotometricObj> fromXml = Create<IPhotometricObj>(CLSID_PhotometricObj);
    ASSERT_EQ(fromXml->LoadFromFile(B(xml).Get()), S_OK);
    EXPECT_EQ(SnapshotOf<luminaire::PhotometricObjModel>(fromXml.Get()),
              SnapshotOf<luminaire::PhotometricObjModel>(photometric.Get()));
}

// The Eulumdat values a light-emitting object hands out, as texts (numbers
// in their shortest form) so that one table holds them all.
std::map<std::string, std::u16string> EulumdatValues(IUnknown* object)
{
    ComPtr<IEulumdatData> d = As<IEulumdatData>(object);
    std::map<std::string, std::u16string> values;
    // An object without IEulumdatData gives an empty map, which differs from any expected table.
    if (!d) return values;
    auto text = [&](const char* name, HRESULT (IEulumdatData::*get)(BSTR*)) {
        com::BStr s;
        // A failed getter is recorded as "<failed>", so the map comparison names the value instead
        // of stopping.
        values[name] = (d.Get()->*get)(s.ReleaseAndGetAddressOf()) == S_OK ? std::u16string(s.View()) : u"<failed>";
    };
    auto number = [&](const char* name, HRESULT (IEulumdatData::*get)(DOUBLE*)) {
        double v = -1;
        if ((d.Get()->*get)(&v) != S_OK) {
            values[name] = u"<failed>";
            return;
        }
        char shortest[32];
        // to_chars with no format gives the shortest form that reads back to the same double:
        // 720.0 gives "720", 0.875 gives "0.875". 32 characters hold any such form.
        const std::to_chars_result end = std::to_chars(shortest, shortest + sizeof shortest, v);
        values[name] = U(std::string(shortest, end.ptr));
    };
    text("company", &IEulumdatData::get_CompanyIdentification);
    text("report", &IEulumdatData::get_MeasurementReportNumber);
    text("name", &IEulumdatData::get_LuminaireName);
    text("number", &IEulumdatData::get_LuminaireNumber);
    text("file", &IEulumdatData::get_FileName);
    text("date", &IEulumdatData::get_DateUser);
    number("length", &IEulumdatData::get_LuminaireLength);
    number("width", &IEulumdatData::get_LuminaireWidth);
    number("height", &IEulumdatData::get_LuminaireHeight);
    number("area length", &IEulumdatData::get_LuminousAreaLength);
    number("area width", &IEulumdatData::get_LuminousAreaWidth);
    number("dff", &IEulumdatData::get_DownwardFluxFraction);
    number("lorl", &IEulumdatData::get_LightOutputRatio);
    number("factor", &IEulumdatData::get_ConversionFactor);
    return values;
}

TEST(ObjectsPersist, TheEulumdatValuesAreThoseOfTheMembersThatHoldThem)
{
    ComPtr<IProduct> product = FullProductObject();
    ComPtr<IDataItem> item;
    ASSERT_EQ(product->GetDataItem(0, item.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<ILightEmittingObj> leo;
    ASSERT_EQ(item->GetLightEmittingObj(0, leo.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IPhotometricObj> photometric;
    ASSERT_EQ(leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(photometric);
    // Members changed after the header was kept.
    TYX_VECTOR3 luminaire{0.72, 0.36, 0.09}, area{0.4, 0.25, 0};
    ASSERT_EQ(item->put_Shape3D(1), S_OK);
    ASSERT_EQ(item->put_Size(&luminaire), S_OK);
    ASSERT_EQ(leo->put_Size(&area), S_OK);
    // 70.25 becomes the light output ratio and 0.875 the conversion factor; the header column
    // keeps 81.5 and 1.
    ASSERT_EQ(photometric->put_Eta(70.25), S_OK);
    ASSERT_EQ(photometric->put_CorrectionFactor(0.875), S_OK);
    ASSERT_EQ(photometric->put_Name(B(u"Renamed").Get()), S_OK);

    // Each value from the members, and from the header alone.
    struct Row {
        const char* value;
        std::u16string members, header;
    };
    // The members column is what the changed object must report; the header column is what the
    // header alone gives.
    const Row rows[] = {
        {"company", u"Photometer GmbH", u"Company"},
        {"report", u"P-2016-03", u"R-1"},
        {"name", u"Renamed", u"Downlight"},
        {"number", u"A-1e", u"DL-1"},
        {"file", u"http://example.org/ldc.ldt", u"dl.ldt"},
        {"date", u"2016-03-14 tester", u"2016-03-14 tester"},
        {"length", u"720", u"600"},
        {"width", u"360", u"300"},
        {"height", u"90", u"50"},
        // The light-emitting object's own size in both.
        {"area length", u"400", u"600"},
        {"area width", u"250", u"300"},
        {"dff", u"100", u"100"},
        {"lorl", u"70.25", u"81.5"},
        {"factor", u"0.875", u"1"},
    };
    std::map<std::string, std::u16string> expected, header;
    for (const Row& row : rows) {
        expected[row.value] = row.members;
        header[row.value] = row.header;
    }
    EXPECT_EQ(EulumdatValues(leo.Get()), expected);

    // Round outlines give their diameter and a width of 0.
    ASSERT_EQ(item->put_Shape3D(2), S_OK);
    ASSERT_EQ(leo->put_Shape2D(2), S_OK);
    expected["width"] = u"0";
    expected["area width"] = u"0";
    EXPECT_EQ(EulumdatValues(leo.Get()), expected);

    // Without a data item or a photometric object the header answers for
    // what they would hold.
    ComPtr<ILightEmittingObj> alone;
    ASSERT_EQ(luminaire::CreateLightEmittingObj(Leo(0, false), IID_ILightEmittingObj,
                                                alone.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // With no photometric object, and no data item above it, every value comes from the header
    // column.
    ASSERT_EQ(alone->put_PhotometricObj(nullptr), S_OK);
    EXPECT_EQ(EulumdatValues(alone.Get()), header);
}

TEST(ObjectsPersist, DirtyFlagAndStorageStatesFollowOle)
{
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ComPtr<IPersistStorage> persist = As<IPersistStorage>(p.Get());
    // A fresh object is clean; adding a child makes it dirty.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ComPtr<IDataItem> item = Create<IDataItem>(CLSID_DataItem);
    ASSERT_EQ(p->AddDataItem(item.Get()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    ComPtr<IStorage> storage = MemoryStorage();
    ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
    // Save with TRUE clears the flag.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // A change deep in the tree makes the product dirty.
    ASSERT_EQ(item->put_Type(1), S_OK);
    // The change is made on the child, yet the product reports it.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
    // SaveCompleted is allowed once per save.
    EXPECT_EQ(persist->SaveCompleted(nullptr), E_UNEXPECTED);  // no save pending
    ASSERT_EQ(persist->HandsOffStorage(), S_OK);
    // After HandsOffStorage the object holds no storage, so SaveCompleted must be given one.
    EXPECT_EQ(persist->SaveCompleted(nullptr), E_INVALIDARG);  // it needs a storage again
    EXPECT_EQ(persist->SaveCompleted(storage.Get()), S_OK);

    // A new object loads once; then it is initialised.
    ComPtr<IPersistStorage> fresh = Create<IPersistStorage>(CLSID_Product);
    // A null storage is refused without counting as the one load, since the next Load succeeds.
    EXPECT_EQ(fresh->Load(nullptr), E_POINTER);
    ASSERT_EQ(fresh->Load(storage.Get()), S_OK);
    EXPECT_EQ(fresh->Load(storage.Get()), CO_E_ALREADYINITIALIZED);
    // After one Load, both a second Load and InitNew are refused.
    EXPECT_EQ(fresh->InitNew(storage.Get()), CO_E_ALREADYINITIALIZED);

    // Saving a copy does not clear the flag; saving as the current file does.
    tyx::testing::TempDir dir("objects-dirty");
    ComPtr<IPersistFile> file = As<IPersistFile>(p.Get());
    // A null name means the current file, and there is none yet.
    EXPECT_EQ(file->Save(nullptr, FALSE), E_INVALIDARG);  // no current file yet
    ASSERT_EQ(file->Save(U(dir / "copy.tyx").c_str(), FALSE), S_OK);
    EXPECT_EQ(file->IsDirty(), S_OK);
    LPOLESTR current = nullptr;
    // Saving a copy set no current file, so GetCurFile answers S_FALSE; freeing what it wrote,
    // even null, is fine with CoTaskMemFree.
    EXPECT_EQ(file->GetCurFile(&current), S_FALSE);
    CoTaskMemFree(current);
    ASSERT_EQ(file->Save(U(dir / "main.tyx").c_str(), TRUE), S_OK);
    EXPECT_EQ(file->IsDirty(), S_FALSE);
    ASSERT_EQ(file->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), U(dir / "main.tyx"));
    CoTaskMemFree(current);
}

namespace {

// Gives the base names, without namespace prefix, of a node's direct children in document order. A
// null node or a failed child list gives an empty list; a child whose name cannot be read is
// skipped.
std::vector<std::u16string> ChildNames(IXMLDOMNode* node)
{
    std::vector<std::u16string> names;
    ComPtr<IXMLDOMNodeList> children;
    if (!node || FAILED(node->get_childNodes(&children))) return names;
    LONG n = 0;
    children->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IXMLDOMNode> child;
        BSTR name = nullptr;
        if (children->get_item(i, &child) == S_OK && SUCCEEDED(child->get_baseName(&name)))
            names.emplace_back(com::ViewOf(name));
        SysFreeString(name);
    }
    return names;
}

// Gives the first direct child with that base name, or null. Unlike ChildNames, it needs a
// non-null node.
ComPtr<IXMLDOMNode> ChildNamed(IXMLDOMNode* node, std::u16string_view name)
{
    ComPtr<IXMLDOMNodeList> children;
    node->get_childNodes(&children);
    LONG n = 0;
    children->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IXMLDOMNode> child;
        BSTR base = nullptr;
        children->get_item(i, &child);
        child->get_baseName(&base);
        const bool match = com::ViewOf(base) == name;
        SysFreeString(base);
        if (match) return child;
    }
    return nullptr;
}

}  // namespace

TEST(ObjectsPersist, SaveToXmlGivesTheFormTheHoldersReadLanguagesAndPropertiesFrom)
{
    // Registers the document class before the DOM document is created from it.
    xml::RegisterDocumentClass();
    // As the holders do it: the object writes itself under the document node.
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, kTyxCreateContext, IID_IXMLDOMDocument2,
                               document.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IXMLDOMNode> root = As<IXMLDOMNode>(document.Get());
    ComPtr<IDataItem> item;
    ASSERT_EQ(luminaire::CreateDataItem(FullProduct().dataItems[0], IID_IDataItem, item.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IXMLDOMNode> node;
    // The item writes itself under the root and hands back the node it created.
    ASSERT_EQ(item->SaveToXml(document.Get(), root.Get(), &node), S_OK);
    ASSERT_TRUE(node);

    ComPtr<IXMLDOMNode> texts = ChildNamed(node.Get(), u"Text");
    ASSERT_TRUE(texts);
    const auto languages = ChildNames(texts.Get());
    // The first data item carries three languages in the fixture, one of them "de".
    EXPECT_EQ(languages.size(), 3u);
    EXPECT_NE(std::find(languages.begin(), languages.end(), u"de"), languages.end());
    ComPtr<IXMLDOMNode> properties = ChildNamed(node.Get(), u"UserProperties");
    ASSERT_TRUE(properties);
    const auto names = ChildNames(properties.Get());
    ASSERT_EQ(names.size(), 2u);
    // Each name, in the form it has there, finds its property.
    for (const std::u16string& name : names) {
        BSTR display = nullptr, text = nullptr;
        // Each element name, read back with language 2057, must find its property, so names must
        // survive the XML form unchanged.
        EXPECT_EQ(item->GetUserPropertyText(B(name).Get(), 2057, &display, &text), S_OK) << Utf16ToUtf8(name);
        SysFreeString(display);
        SysFreeString(text);
    }
    // A null document is refused with E_POINTER.
    EXPECT_EQ(item->SaveToXml(nullptr, root.Get(), &node), E_POINTER);
}
