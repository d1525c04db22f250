// The server-helper object in the test process, with the luminaire objects
// of the process's class table.
#include "Tools/VLTServerTools/server_helper.h"

#include <functional>

#include "Tools/VLTServerTools/tests/server_fixture.h"
#include "luminaire/testing/hook.h"
#include "luminaire/tyx_file.h"
#include "platform/testing/special_files.h"
#include "platform/win/text.h"

namespace {

using servertest::ConnectionString;
using servertest::Manufacturer;
using servertest::StorageBlob;

// SetUp makes sure the registry variable is set before any registry call, registers the luminaire
// classes, and creates a fresh helper for each test. Each test also gets its own dir_.
class ServerHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)servertest::ProcessRegistry();
        luminaire::RegisterObjectClasses();
        ASSERT_EQ(CTYXServerHelper::Create(nullptr, IID_ITYXServerHelper, helper_.ReleaseAndGetVoidAddressOf()), S_OK);
    }

    ComPtr<IDispatch> Product(const std::u16string& manufacturer)
    {
        auto product = servertest::CreateObject<IProduct>(CLSID_Product);
        EXPECT_EQ(product->put_Manufacturer(com::BStr(manufacturer).Get()), S_OK);
        // This relies on IProduct converting to IDispatch. The new reference keeps the product
        // alive after the local ComPtr goes away.
        return ComPtr<IDispatch>(product.Get());
    }

    std::string DatabaseWith(const std::u16string& manufacturer)
    {
        const std::string path = dir_.File("products.db");
        // One row: article 42, holding the saved bytes of a product with the given manufacturer.
        servertest::MakeDatabase(path, {"42, " + StorageBlob(Product(manufacturer).Get())});
        return path;
    }

    HRESULT FromDatabase(const std::string& path, LONG article, IDispatch** out)
    {
        // All three folder arguments are passed as null here.
        return helper_->CreateTYXFromDatabase(com::BStr(ConnectionString(path)).Get(), article, nullptr, nullptr,
                                              nullptr, out);
    }

    servertest::TempDir dir_;
    ComPtr<ITYXServerHelper> helper_;
};

// Every call in the table must fail with its code before doing any work. None may write through
// `out`, and none may create a file in dir_.
TEST_F(ServerHelper, ArgumentFaultsComeBeforeAnyWork)
{
    com::BStr empty(u""), name(u"x.tyx"), connection(u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.db;");
    IDispatch* out = nullptr;
    ITYXServerHelper* h = helper_.Get();
    const struct {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    } cases[] = {
        {"empty connection string, null pVal",
         [&] { return h->CreateTYXFromDatabase(empty.Get(), 1, nullptr, nullptr, nullptr, nullptr); }, E_INVALIDARG},
        {"null connection string",
         [&] { return h->CreateTYXFromDatabase(nullptr, 1, nullptr, nullptr, nullptr, &out); }, E_INVALIDARG},
        {"null pVal", [&] { return h->CreateTYXFromDatabase(connection.Get(), 1, nullptr, nullptr, nullptr, nullptr); },
         E_POINTER},
        {"CreateFromFile without a name", [&] { return h->CreateFromFile(empty.Get(), &out); }, E_INVALIDARG},
        {"AddDataItem", [&] { return h->AddDataItem(); }, E_INVALIDARG},
        {"AddLightEmittingObj", [&] { return h->AddLightEmittingObj(); }, E_INVALIDARG},
        {"AddEmergencyLightEmittingObj", [&] { return h->AddEmergencyLightEmittingObj(); }, E_INVALIDARG},
        {"AddPhotometricObj", [&] { return h->AddPhotometricObj(); }, E_INVALIDARG},
        {"AddLampData", [&] { return h->AddLampData(); }, E_INVALIDARG},
        {"LoadPhotometricObjFromFile", [&] { return h->LoadPhotometricObjFromFile(name.Get()); }, E_INVALIDARG},
        {"SaveTYX without a name", [&] { return h->SaveTYX(nullptr); }, E_INVALIDARG},
        {"SaveTYX without a product", [&] { return h->SaveTYX(name.Get()); }, E_INVALIDARG},
        {"Product get without a product", [&] { return h->get_Product(&out); }, E_FAIL},
        {"Product put of nothing", [&] { return h->put_Product(nullptr); }, E_POINTER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
        // The test never assigns `out`, so a non-null value means some helper method wrote through
        // it.
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // One object of each pair is not enough.
    ASSERT_EQ(h->CreateLightEmittingObj(nullptr), S_OK);
    EXPECT_EQ(h->AddLampData(), E_INVALIDARG);
    EXPECT_EQ(h->AddDataItem(), E_INVALIDARG);
    ASSERT_EQ(h->CreateLampData(nullptr), S_OK);
    EXPECT_EQ(h->AddLampData(), S_OK);
    // None of the calls above left a file in the test folder.
    EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(ServerHelper, AnswersItsThreeInterfacesOnOnePointerAndDoesNotAggregate)
{
    ComPtr<IUnknown> unknown;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(helper_->QueryInterface(IID_IUnknown, unknown.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(helper_->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddressOf()), S_OK);
    // IUnknown and IDispatch must come back as the same pointer as the helper itself.
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(helper_.Get()));
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(helper_.Get()));
    for (const IID* other : {&IID_IPersistFile, &IID_IClassFactory, &IID_ITypeInfo, &IID_IProduct}) {
        // Each pointer is preset to 1 so the test can check that a refused QueryInterface writes
        // null into it.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(helper_->QueryInterface(*other, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    UINT count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(com::CreateClassFactory<CTYXServerHelper>(IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
    void* object = reinterpret_cast<void*>(1);
    // Passing an outer object is refused, and the out pointer is nulled.
    EXPECT_EQ(factory->CreateInstance(unknown.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);
}

// Products made through the class table come wrapped in a hook, which logs
// what the helper calls on them.
class HookedProducts final : public com::ComObject<HookedProducts, IClassFactory> {
public:
    HookedProducts(IClassFactory* real, luminaire::testing::Hook* hook) : real_(real), hook_(hook) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        ComPtr<IUnknown> object;
        HRESULT hr = real_->CreateInstance(outer, IID_IUnknown, object.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) return hr;
        return hook_->Wrap(object.Get())->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ComPtr<IClassFactory> real_;
    // Not owned. The hook is a local of the test, which revokes the registration before the hook
    // goes away.
    luminaire::testing::Hook* hook_;
};

TEST_F(ServerHelper, ProductSetupRunsOnlyWhenTheProductIsHandedOut)
{
    const std::string db = DatabaseWith(u"Stored");
    ComPtr<IClassFactory> real;
    // The real factory is taken before the hook factory is registered, so the wrapper delegates to
    // the original and not to itself.
    ASSERT_EQ(CoGetClassObjectFromProcessTable(CLSID_Product, IID_IClassFactory, real.ReleaseAndGetVoidAddressOf()),
              S_OK);
    auto seed = servertest::CreateObject<IProduct>(CLSID_Product);
    luminaire::testing::Hook hook(seed);
    DWORD cookie = 0;
    // After this registration, Product objects that the helper creates through CLSID_Product come
    // from HookedProducts.
    ASSERT_EQ(CoRegisterClassObject(CLSID_Product, HookedProducts::Make(real.Get(), &hook).Get(),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    const std::vector<std::string> setup{"Product.put_SetupFlags", "Product.ApplySetup"};
    // Keeps only the log entries that mention "Setup" and clears the log, so each check sees only
    // the calls made since the previous check.
    auto setupCalls = [&] {
        std::vector<std::string> calls;
        for (const std::string& c : hook.Log())
            if (c.find("Setup") != std::string::npos) calls.push_back(c);
        hook.ClearLog();
        return calls;
    };

    // With a null out parameter no product is handed out, so no set-up may run.
    EXPECT_EQ(helper_->CreateProduct(nullptr), S_OK);
    EXPECT_TRUE(setupCalls().empty());
    ComPtr<IDispatch> product;
    ASSERT_EQ(helper_->CreateProduct(&product), S_OK);
    // Set-up runs in this exact order: the flags are put first, then ApplySetup.
    EXPECT_EQ(setupCalls(), setup);
    // A product loaded from the database gets the same set-up as a created one.
    ASSERT_EQ(FromDatabase(db, 42, &product), S_OK);
    EXPECT_EQ(setupCalls(), setup);
    EXPECT_EQ(Manufacturer(product.Get()), u"Stored");
    // The flags the server sets are the ones in effect.
    ComPtr<IProductSetup> applied;
    ASSERT_EQ(product->QueryInterface(IID_IProductSetup, applied.ReleaseAndGetVoidAddressOf()), S_OK);
    LONG flags = 0;
    ASSERT_EQ(applied->get_SetupFlags(&flags), S_OK);
    EXPECT_EQ(flags, 8);
    hook.ClearLog();

    // A product without the set-up interface is handed out all the same.
    hook.RefuseInterface(IID_IProductSetup);
    ASSERT_EQ(helper_->CreateProduct(&product), S_OK);
    EXPECT_TRUE(setupCalls().empty());
    // Revoking restores the real factory for later tests in the same process.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ServerHelper, CreateFromFileLoadsOrLeavesNoProduct)
{
    ComPtr<IDispatch> product = Product(u"Acme");
    ASSERT_EQ(helper_->put_Product(product.Get()), S_OK);
    const std::u16string saved = dir_.File16("saved.tyx");
    ASSERT_EQ(helper_->SaveTYX(com::BStr(saved).Get()), S_OK);

    // Preset to a non-null value so the test can check that a failed load writes null.
    IDispatch* loaded = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(helper_->CreateFromFile(com::BStr(dir_.File16("missing.tyx")).Get(), &loaded), STG_E_FILENOTFOUND);
    EXPECT_EQ(loaded, nullptr);
    // A failed load also drops the product that put_Product set earlier.
    EXPECT_EQ(helper_->get_Product(&loaded), E_FAIL);

    ASSERT_EQ(helper_->CreateFromFile(com::BStr(saved).Get(), &loaded), S_OK);
    ComPtr<IDispatch> fromFile;
    fromFile.Attach(loaded);
    EXPECT_EQ(Manufacturer(fromFile.Get()), u"Acme");
    ComPtr<IDispatch> held;
    ASSERT_EQ(helper_->get_Product(&held), S_OK);
    // A successful load becomes the held product; get_Product returns the very same pointer.
    EXPECT_EQ(held.Get(), fromFile.Get());
    // A null out parameter is accepted; the product is only kept inside the helper.
    EXPECT_EQ(helper_->CreateFromFile(com::BStr(saved).Get(), nullptr), S_OK);
}

// The server's save writes through links and never over what is no file;
// its load refuses a FIFO without waiting on it.
TEST_F(ServerHelper, SaveAndLoadTakeRegularFilesOnly)
{
    ASSERT_EQ(helper_->put_Product(Product(u"Acme").Get()), S_OK);
    tyx::testing::TempDir dir("server-targets");
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        // The checks take a callback that reports success as a bool for a given target path.
        return helper_->SaveTYX(com::BStr(Utf8ToUtf16(path)).Get()) == S_OK;
    }, "saved.tyx");
    tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
        IDispatch* loaded = nullptr;
        const HRESULT hr = helper_->CreateFromFile(com::BStr(Utf8ToUtf16(path)).Get(), &loaded);
        // Releases any object a load returned, so a wrong success does not leak.
        if (loaded) loaded->Release();
        return SUCCEEDED(hr);
    }, "fifo.tyx");
}

TEST_F(ServerHelper, ProductPutTakesOnlyProducts)
{
    ASSERT_EQ(helper_->put_Product(Product(u"First").Get()), S_OK);
    auto item = servertest::CreateObject<IDataItem>(CLSID_DataItem);
    // A data item is not a product. The put fails, and the held "First" product is cleared as
    // well, so get_Product fails and SaveTYX has nothing to save.
    EXPECT_EQ(helper_->put_Product(item.Get()), E_NOINTERFACE);
    ComPtr<IDispatch> held;
    EXPECT_EQ(helper_->get_Product(&held), E_FAIL);
    EXPECT_EQ(helper_->SaveTYX(com::BStr(dir_.File16("x.tyx")).Get()), E_INVALIDARG);
}

TEST_F(ServerHelper, DatabaseProductIsHandedOutWithoutBecomingTheHeldOne)
{
    const std::string db = DatabaseWith(u"Stored");
    ComPtr<IDispatch> fromDb, held;
    ASSERT_EQ(FromDatabase(db, 42, &fromDb), S_OK);
    EXPECT_EQ(Manufacturer(fromDb.Get()), u"Stored");
    // A database load hands the product out only through the out parameter; the helper still holds
    // nothing.
    EXPECT_EQ(helper_->get_Product(&held), E_FAIL);

    ASSERT_EQ(helper_->put_Product(Product(u"Held").Get()), S_OK);
    ASSERT_EQ(FromDatabase(db, 42, &fromDb), S_OK);
    ASSERT_EQ(helper_->get_Product(&held), S_OK);
    // The held product stays the one put earlier, even after a second database load.
    EXPECT_EQ(Manufacturer(held.Get()), u"Held");
    const std::u16string file = dir_.File16("held.tyx");
    ASSERT_EQ(helper_->SaveTYX(com::BStr(file).Get()), S_OK);
    luminaire::ProductModel model;
    // The saved file is read back with the file layer, independently of the helper, to confirm
    // which product was written.
    ASSERT_EQ(luminaire::LoadTyxFile(file, model), S_OK);
    EXPECT_EQ(model.manufacturer, u"Held");

    // The folders are taken as they come (empty ones stay empty).
    ASSERT_EQ(helper_->CreateTYXFromDatabase(com::BStr(ConnectionString(db)).Get(), 42, com::BStr(u"").Get(),
                                             com::BStr(u"/pictures").Get(), nullptr, &fromDb),
              S_OK);
}

// Each case runs in a fresh folder. An expected code of S_OK means any failure code is accepted.
// Comparing the folder listing before and after the call checks that nothing is written beside the
// database.
TEST_F(ServerHelper, DatabaseFailuresGiveTheirCodeAndWriteNothing)
{
    auto item = servertest::CreateObject<IDataItem>(CLSID_DataItem);
    const std::string itemBlob = StorageBlob(item.Get());
    const std::string productBlob = StorageBlob(Product(u"Stored").Get());
    const struct {
        const char* what;
        std::vector<std::string> rows;  // empty with `noDatabase`: no file at all
        std::u16string getTyx;
        bool noDatabase;
        bool dropTable;
        HRESULT expected;  // S_OK: any failure
    } cases[] = {
        {"no database file", {}, u"", true, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"no row for the article", {"7, " + productBlob}, u"SELECT Data FROM Products WHERE ArticleID = ?", false,
         false, HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
        {"a value that is no byte array", {"42, " + productBlob}, u"SELECT ArticleID FROM Products WHERE ArticleID = ?",
         false, false, E_INVALIDARG},
        {"a stored object of another kind", {"42, " + itemBlob}, u"SELECT Data FROM Products WHERE ArticleID = ?",
         false, false, luminaire::kTyxForeignClass},
        {"bytes that are no compound file", {"42, X'00112233'"}, u"SELECT Data FROM Products WHERE ArticleID = ?",
         false, false, S_OK},
        {"a stored query whose table is gone", {"42, " + productBlob},
         u"SELECT Data FROM Products WHERE ArticleID = ?", false, true, S_OK},
        {"no stored query Get_TYX", {"42, " + productBlob}, u"", false, false, S_OK},
    };
    for (const auto& c : cases) {
        servertest::TempDir dir;
        const std::string path = dir.File("products.db");
        if (!c.noDatabase) servertest::MakeDatabase(path, c.rows, c.getTyx);
        // The table is dropped after the stored query was created over it, so the query refers to
        // a table that no longer exists.
        if (c.dropTable) {
            CDatabaseBase db;
            ASSERT_EQ(db.OpenDatabaseFile(Utf8ToUtf16(path).c_str(), 0), S_OK);
            ASSERT_EQ(servertest::ExecSql(db, u"DROP TABLE Products"), S_OK);
        }
        const std::vector<std::string> before = dir.Names();
        IDispatch* out = nullptr;
        const HRESULT hr = FromDatabase(path, 42, &out);
        if (c.expected == S_OK)
            EXPECT_TRUE(FAILED(hr)) << c.what;
        else
            EXPECT_EQ(hr, c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_EQ(dir.Names(), before) << c.what;
    }
    ComPtr<IDispatch> held;
    // None of the failed loads left a held product behind.
    EXPECT_EQ(helper_->get_Product(&held), E_FAIL);
}

}  // namespace
